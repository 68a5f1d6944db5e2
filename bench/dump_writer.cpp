// Writes the mixed table's rows into a dump script through the dump classes, as a host does:
// the table through the table set, the rows in bulks through the dump row cursor. Prints the
// best time of the rounds in seconds. Driven by bench/dump_writer.sh, which times mariadb-dump
// on the same rows.
//
//   bench_dump_writer FILE DATABASE ROWS BULK ROUNDS
//
// Row n is the load tests' generated row n % 1000 with id n, so a run of any length needs only
// 1000 prepared rows: the writer's time is not mixed with making values. Each row still goes
// through AddBulk, as a host enters every row, and each bulk through SetEntries and Update.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/variant.h"
#include "dump/database_connection.h"
#include "dump/recordset.h"
#include "dump/table.h"
#include "dump/table_set.h"
#include "engine/QVCoreMySQL"
#include "engine/mysql_exception.h"
#include "mysql/field_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/table_info.h"
#include "tests/dump/mixed_rows.h"

namespace {

std::unique_ptr<CQVMySQLTableInfo> MixedTable() {
  auto table = std::make_unique<CQVMySQLTableInfo>();
  table->SetName(u"mixed");
  table->SetCharSet(u"utf8mb4");
  table->SetTableType(u"InnoDB");
  for (const auto& c : qvtest::MixedColumns()) {
    auto column = std::make_unique<CQVMySQLFieldInfo>(c.name, c.type, u"", u"", c.nullable, u"");
    column->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
    table->AddField(std::move(column));
  }
  auto primary = std::make_unique<CQVMySQLIndexInfo>(u"PRIMARY", 1, 0, 0, u"");
  primary->AddIndexField(new CQVMySQLIndexFieldInfo(table->GetField(0)->GetID(), 1, 0, 0));
  table->AddIndex(std::move(primary));
  return table;
}

CQVVariant ValueOf(const qvtest::MixedValue& value, int kind) {
  CQVVariant v;
  v.SetType(kind);
  if (!value) return v;
  if (kind == DataTypeBinary)
    v.SetBinary(value->data(), static_cast<unsigned>(value->size()), kind);
  else
    v.SetString(value->data(), static_cast<unsigned>(value->size()), CharSetUTF8, kind);
  return v;
}

double WriteOnce(const std::u16string& file, const std::u16string& database, long rows, long bulk,
                 std::vector<std::vector<CQVVariant>>& pool) {
  const auto start = std::chrono::steady_clock::now();
  CQVMySQLDumpDatabaseConnection dump;
  dump.Create(u"", file, u"\n", 1, 1);
  dump.DeleteDB(database, 0);
  dump.NewDB(database);
  CQVMySQLDumpTableSet set;
  set.Create(&dump);
  auto description = MixedTable();
  set.AddTableEx(description.get(), 1);
  CQVMySQLDumpTable table;
  table.Create(&set, u"mixed", u"", 0);
  CQVMySQLDumpRecordset cursor;
  cursor.Create(&table, nullptr, 0);

  const size_t columns = qvtest::MixedColumns().size();
  std::vector<CQVVariant> scratch(columns);
  std::vector<CQVVariant*> entries;
  for (long n = 0; n < rows; n += bulk) {
    entries.clear();
    const long count = std::min(bulk, rows - n);
    for (long k = 0; k < count; ++k) {
      cursor.AddBulk(scratch.data());
      std::vector<CQVVariant>& row = pool[static_cast<size_t>((n + k) % 1000)];
      const std::string id = std::to_string(n + k + 1);
      row[0].SetString(id.c_str(), CharSetUTF8, DataTypeNumber);
      entries.push_back(row.data());
    }
    cursor.SetEntries(entries);
    cursor.Update(1);
    cursor.ClearEntries();
  }
  dump.Close();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s FILE DATABASE ROWS BULK ROUNDS\n", argv[0]);
    return 2;
  }
  QVMySQLInit(u"");
  const std::u16string file = qv::Utf8ToUtf16(argv[1]);
  const std::u16string database = qv::Utf8ToUtf16(argv[2]);
  const long rows = std::atol(argv[3]);
  const long bulk = std::atol(argv[4]);
  const int rounds = std::atoi(argv[5]);
  std::vector<std::vector<CQVVariant>> pool;
  for (long n = 0; n < 1000; ++n) {
    const qvtest::MixedRow row = qvtest::GeneratedRow(n);
    std::vector<CQVVariant> values;
    for (size_t i = 0; i < row.size(); ++i) values.push_back(ValueOf(row[i], qvtest::MixedColumns()[i].kind));
    pool.push_back(std::move(values));
  }
  double best = 0;
  try {
    for (int r = 0; r < rounds; ++r) {
      const double t = WriteOnce(file, database, rows, bulk, pool);
      if (r == 0 || t < best) best = t;
    }
  } catch (const CQVMySQLException& e) {
    std::fprintf(stderr, "dump failed: %s\n", qv::Utf16ToUtf8(e.GetErrMessage()).c_str());
    return 1;
  }
  std::printf("%.3f\n", best);
  QVMySQLDestroy();
  return 0;
}
