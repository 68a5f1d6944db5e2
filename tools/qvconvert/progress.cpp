/*
 * Adds up the rows, bytes and finished tables that threads report and redraws one status line on
 * stderr from the totals. AddRows and TableDone take the lock, update their counters and call
 * PrintLocked, which needs that lock already held and skips a redraw inside the interval unless
 * forced. Finish breaks the status line, so it belongs before the summary.
 */
#include "tools/qvconvert/progress.h"

#include "tools/qvconvert/warnings.h"

namespace {
constexpr auto kInterval = std::chrono::milliseconds(250);
}

Progress::Progress(bool show, int tables, long long rows) : show_(show), tables_(tables), totalRows_(rows) {}

double Progress::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::AddRows(long long rows, long long bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  rows_ += rows;
  bytes_ += bytes;
  PrintLocked(false);
}

void Progress::TableDone() {
  std::lock_guard<std::mutex> guard(lock_);
  ++tablesDone_;
  PrintLocked(true);
}

void Progress::PrintLocked(bool force) {
  if (!show_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastPrint_ < kInterval) return;
  lastPrint_ = now;
  const double seconds = Seconds();
  const double rate = seconds > 0 ? static_cast<double>(rows_) / seconds : 0;
  char left[32] = "-";
  // 25000 of 100000 rows after 25 seconds give a rate of 1000, so 75 seconds remain, shown as
  // 1:15. With no rate yet, or more rows than announced, the dash stays.
  if (rate > 0 && totalRows_ >= rows_) {
    const long long remaining = static_cast<long long>(static_cast<double>(totalRows_ - rows_) / rate);
    std::snprintf(left, sizeof left, "%lld:%02lld", remaining / 60, remaining % 60);
  }
  // Returning to the line start and clearing it keeps a shorter text from leaving the old tail
  // behind.
  std::fprintf(stderr, "\r\033[Ktables %d/%d  rows %lld/%lld  %.0f rows/s  %s left", tablesDone_, tables_, rows_,
               totalRows_, rate, left);
  std::fflush(stderr);
  printed_ = true;
}

void Progress::Finish() {
  std::lock_guard<std::mutex> guard(lock_);
  if (printed_) std::fputc('\n', stderr);
  printed_ = false;
}

void Progress::PrintSummary(const char* verb, long long bytes) {
  const int warnings = Warnings::Count();
  char counted[48] = "";
  if (warnings > 0) std::snprintf(counted, sizeof counted, ", %d warning%s", warnings, warnings == 1 ? "" : "s");
  std::fprintf(stderr, "qvconvert: %s %d tables, %lld rows, %lld bytes in %.2f s%s\n", verb, tables_, rows_, bytes,
               Seconds(), counted);
}
