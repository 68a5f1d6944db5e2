// Reads a table through the MySQL row cursor, or writes its rows into another table in bulks,
// and prints how long that took and the peak memory of the process.
//
//   bench_row_transfer read  HOST PORT USER PASSWORD DATABASE TABLE CHUNK
//   bench_row_transfer write HOST PORT USER PASSWORD DATABASE SOURCE TARGET BULK
//
// read: the counting Create, then every chunk of CHUNK rows and every column of every row,
// as a transfer out of MySQL does. write: the rows of SOURCE are first read into memory (not
// timed); then they are written into TARGET (an empty table of the same columns) in bulks of
// BULK rows. Output: one line "rows=N seconds=S peak_kb=K".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/variant.h"
#include "engine/QVCoreMySQL"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "mysql/recordset.h"
#include "mysql/table.h"
#include "mysql/table_set.h"

namespace {

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::u16string W(const char* s) { return qv::Utf8ToUtf16(s); }

int Usage() {
  std::fprintf(stderr,
               "usage: bench_row_transfer read HOST PORT USER PASSWORD DATABASE TABLE CHUNK\n"
               "       bench_row_transfer write HOST PORT USER PASSWORD DATABASE SOURCE TARGET BULK\n");
  return 2;
}

// Every value of every row of the table, read in chunks; `keep` receives copies when given.
long ReadTable(CQVMySQLTable& table, unsigned chunk, std::vector<std::vector<CQVVariant>>* keep) {
  CQVMySQLRecordset cursor;
  cursor.SetQuantizationParameters(chunk);
  cursor.Create(&table, nullptr, 0);
  if (keep) keep->reserve(cursor.GetRecordCount());
  const int columns = cursor.GetFieldCount();
  long rows = 0;
  unsigned long long bytes = 0;
  while (cursor.GetNextRecordset(&table, nullptr, 1)) {
    for (; !cursor.GetEOF(); cursor.MoveNext(), ++rows) {
      if (keep) keep->emplace_back(columns);
      for (int c = 0; c < columns; ++c) {
        CQVVariant* value = cursor.GetFieldValue(c);
        bytes += value->GetLength();
        if (keep) (*keep)[rows][c] = *value;
      }
    }
  }
  if (bytes == 0 && rows > 0) std::fprintf(stderr, "no data read\n");
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9 && argc != 10) return Usage();
  const std::string mode = argv[1];
  if ((mode == "read" && argc != 9) || (mode == "write" && argc != 10) || (mode != "read" && mode != "write"))
    return Usage();
  QVMySQLInit(u"");
  int status = 0;
  try {
    CQVMySQLDatabaseConnectionInfo settings;
    settings.SetHostName(W(argv[2]));
    settings.SetHostPort(std::atoi(argv[3]));
    settings.SetUserName(W(argv[4]));
    settings.SetUserPass(W(argv[5]));
    settings.SetDatabaseName(W(argv[6]));
    settings.SetCharSet(u"utf8mb4");
    CQVMySQLDatabaseConnection connection;
    connection.Create(&settings);
    CQVMySQLTableSet tableSet;
    tableSet.Create(&connection);
    CQVMySQLTable source;
    source.Create(&tableSet, W(argv[7]), u"", 0);

    using Clock = std::chrono::steady_clock;
    long rows = 0;
    double seconds = 0;
    if (mode == "read") {
      const auto start = Clock::now();
      rows = ReadTable(source, static_cast<unsigned>(std::atoi(argv[8])), nullptr);
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } else {
      std::vector<std::vector<CQVVariant>> data;
      ReadTable(source, 30000, &data);
      CQVMySQLTable target;
      target.Create(&tableSet, W(argv[8]), u"", 0);
      const size_t bulk = static_cast<size_t>(std::atoi(argv[9]));
      CQVMySQLRecordset writer;
      const auto start = Clock::now();
      writer.Create(&target, nullptr, 0);
      std::vector<CQVVariant*> entries;
      entries.reserve(bulk);
      // AddBulk enters bulk adding (filling a scratch row with defaults); the rows written
      // are the ones read, handed over as the entries.
      std::vector<CQVVariant> scratch(target.GetFieldCount());
      for (size_t first = 0; first < data.size(); first += bulk) {
        entries.clear();
        for (size_t r = first; r < data.size() && r < first + bulk; ++r) entries.push_back(data[r].data());
        writer.AddBulk(scratch.data());
        writer.SetEntries(entries);
        writer.Update(1);
        writer.ClearEntries();
      }
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      rows = static_cast<long>(data.size());
    }
    std::printf("rows=%ld seconds=%.3f peak_kb=%ld\n", rows, seconds, PeakKb());
  } catch (const CQVException& e) {
    std::fprintf(stderr, "error %d: %s\n", e.GetErrNumber(), qv::Utf16ToUtf8(e.GetErrString()).c_str());
    status = 1;
  }
  QVMySQLDestroy();
  return status;
}
