// The progress line on stderr (tables done of all, rows, rows per second, time left) and the
// summary at the end (tables, rows, bytes, seconds, warnings). Safe to feed from several threads.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>

class Progress {
 public:
  // With show false nothing but the summary is written.
  Progress(bool show, int tables, long long rows);

  void AddRows(long long rows, long long bytes);
  void TableDone();
  // Ends the progress line.
  void Finish();
  // "qvconvert: <verb> N tables, N rows, N bytes in S s", then ", N warnings" when there were any.
  void PrintSummary(const char* verb, long long bytes);

  long long GetRows() const { return rows_; }
  long long GetBytes() const { return bytes_; }

 private:
  void PrintLocked(bool force);
  double Seconds() const;

  bool show_;
  int tables_;
  long long totalRows_;
  int tablesDone_ = 0;
  long long rows_ = 0;
  long long bytes_ = 0;
  bool printed_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastPrint_{};
  std::mutex lock_;
};
