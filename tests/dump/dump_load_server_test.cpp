// A dump written through the dump classes loads with the mariadb client into the server, and
// the loaded tables hold exactly the rows written: compared with the same rows inserted live
// through bound parameters (CHECKSUM TABLE, then row by row).
#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "core/variant.h"
#include "dump/database_connection.h"
#include "dump/recordset.h"
#include "dump/table.h"
#include "dump/table_set.h"
#include "engine/messages.h"
#include "mysql/field_info.h"
#include "mysql/foreign_key_field_info.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/recordset.h"
#include "mysql/table.h"
#include "mysql/table_info.h"
#include "mysql/table_set.h"
#include "tests/dump/dump_load.h"
#include "tests/dump/dump_support.h"
#include "tests/support/test_server.h"

namespace {

using qvtest::MixedColumns;
using qvtest::MixedRow;
using qvtest::W;

// The hand-picked rows: every value kind of the row transfer, NULLs, and the characters a
// literal has to escape.
std::vector<MixedRow> EdgeRows() {
  // The length is given because the literal contains a zero byte; built from a plain pointer, the
  // string would end after "LF ". The count of 33 covers everything from q to the b of sub. The
  // tail adds characters of two, three and four UTF-8 bytes.
  const std::string tricky =
      std::string("q'uo\"te\\ back\r\nCR LF \0 zero \x1a sub", 33) + " \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  std::vector<MixedRow> rows;
  // A fresh row holds no values, so every column is NULL until set; only the first, the id, gets
  // one.
  MixedRow nulls(MixedColumns().size());
  nulls[0] = "1";
  rows.push_back(nulls);
  // Values go by position and must match MixedColumns() in number: ValueOf is called with the kind
  // at the same index, and InsertLive reads one value per column. The row mixes range limits such
  // as -128, a decimal comma, the word NULL as text, a lone quote, a lone backslash, empty strings
  // and zero bytes.
  rows.push_back({"2",
                  "-128",
                  "-32768",
                  "-8388608",
                  "-9223372036854775808",
                  "4294967295",
                  "-1.5",
                  "3,25",
                  "-999999999.999",
                  "1",
                  "1000-01-01",
                  "9999-12-31 23:59:59",
                  "2038-01-19 03:14:07",
                  "-838:59:59",
                  "2155",
                  "",
                  "NULL",
                  "'",
                  "\\",
                  tricky,
                  tricky,
                  "c",
                  "x,y,z",
                  std::string("\0\0\0\0", 4),
                  "",
                  std::string("\0", 1),
                  std::string("\xff\x00\x27\x5c", 4),
                  "",
                  std::string("\x0a\xff", 2)});
  return rows;
}

// Turns one test value into a typed variant. Text and binary both pass with an explicit size, so
// zero bytes inside a value are kept.
CQVVariant ValueOf(const qvtest::MixedValue& value, int kind) {
  CQVVariant v;
  v.SetType(kind);
  // A missing value returns with its type set and no content, which stands for NULL. An empty
  // string is a present value and goes on, so '' and NULL stay apart.
  if (!value) return v;
  if (kind == DataTypeBinary)
    v.SetBinary(value->data(), static_cast<unsigned>(value->size()), kind);
  else
    v.SetString(value->data(), static_cast<unsigned>(value->size()), CharSetUTF8, kind);
  return v;
}

// Describes the main table from MixedColumns(), then adds its keys. The columns have to come
// first, since each key looks its column up by name and stores that column's ID.
std::unique_ptr<CQVMySQLTableInfo> MixedTable() {
  auto table = std::make_unique<CQVMySQLTableInfo>();
  table->SetName(u"mixed");
  table->SetCharSet(u"utf8mb4");
  table->SetTableType(u"InnoDB");
  for (const auto& c : MixedColumns()) {
    auto column = std::make_unique<CQVMySQLFieldInfo>(c.name, c.type, u"", u"", c.nullable, u"");
    column->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
    table->AddField(std::move(column));
  }
  struct Key {
    const char16_t* name;
    const char16_t* column;
    int primary, unique, fullText;
  };
  // One key of each sort: primary, plain, unique and full-text. Because by_varchar is unique, the
  // rows must not repeat an s_varchar value, NULLs aside.
  for (const Key k : {Key{u"PRIMARY", u"id", 1, 0, 0}, Key{u"by_small", u"i_small", 0, 0, 0},
                      Key{u"by_varchar", u"s_varchar", 0, 1, 0}, Key{u"words", u"s_text", 0, 0, 1}}) {
    auto index = std::make_unique<CQVMySQLIndexInfo>(k.name, k.primary, k.unique, k.fullText, u"");
    auto* item = new CQVMySQLIndexFieldInfo(table->GetFieldByName(k.column)->GetID(), 1, 0, 0);
    item->SetFieldName(k.column);
    index->AddIndexField(item);
    table->AddIndex(std::move(index));
  }
  return table;
}

// A child table whose parent column refers to mixed.id.
std::unique_ptr<CQVMySQLTableInfo> ChildTable(CQVTableInfo& parent) {
  // The foreign key stores the parent's table ID and column ID, so the parent passed in must be
  // the description the dump itself holds; another copy could carry other IDs.
  auto table = std::make_unique<CQVMySQLTableInfo>();
  table->SetName(u"child");
  table->SetCharSet(u"utf8mb4");
  table->SetTableType(u"InnoDB");
  table->AddField(std::make_unique<CQVMySQLFieldInfo>(u"id", u"int(11)", u"auto_increment", u"", 0, u""));
  table->AddField(std::make_unique<CQVMySQLFieldInfo>(u"parent", u"int(11)", u"", u"", 0, u""));
  table->GetField(0)->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
  auto primary = std::make_unique<CQVMySQLIndexInfo>(u"PRIMARY", 1, 0, 0, u"");
  primary->AddIndexField(new CQVMySQLIndexFieldInfo(table->GetField(0)->GetID(), 1, 0, 0));
  table->AddIndex(std::move(primary));
  // InnoDB needs an index on the referencing column of a foreign key; here it is described
  // explicitly.
  auto byParent = std::make_unique<CQVMySQLIndexInfo>(u"by_parent", 0, 0, 0, u"");
  byParent->AddIndexField(new CQVMySQLIndexFieldInfo(table->GetField(1)->GetID(), 1, 0, 0));
  table->AddIndex(std::move(byParent));
  auto key = std::make_unique<CQVMySQLForeignKeyInfo>();
  key->SetName(u"fk_parent");
  key->SetReferencedTableName(parent.GetName());
  key->SetReferencedTableID(parent.GetID());
  key->AddForeignKeyField(
      new CQVMySQLForeignKeyFieldInfo(table->GetField(1)->GetID(), parent.GetFieldByName(u"id")->GetID()));
  // The two actions differ on purpose of the check: the test reads DELETE_RULE back and expects
  // CASCADE, which the update action could not supply.
  key->SetActionDelete(ActionCascade);
  key->SetActionUpdate(ActionRestrict);
  table->AddForeignKey(std::move(key));
  return table;
}

std::vector<std::vector<CQVVariant>> ValuesOf(const std::vector<MixedRow>& rows) {
  std::vector<std::vector<CQVVariant>> values;
  for (const MixedRow& row : rows) {
    std::vector<CQVVariant> v;
    for (size_t i = 0; i < row.size(); ++i) v.push_back(ValueOf(row[i], MixedColumns()[i].kind));
    values.push_back(std::move(v));
  }
  return values;
}

// Writes the rows through a row cursor of the table's engine: the first two one at a time,
// the others in bulks of 100.
template <class Recordset>
void WriteRowsWith(Recordset& cursor, const std::vector<MixedRow>& rows) {
  // The cursor is handed addresses of these variants, so they are kept for the whole call. An
  // ASSERT that fails in here leaves only this function; the caller carries on.
  auto values = ValuesOf(rows);
  for (size_t r = 0; r < 2 && r < values.size(); ++r) {
    ASSERT_EQ(cursor.AddNew(), 1);
    for (size_t i = 0; i < values[r].size(); ++i)
      ASSERT_EQ(cursor.SetFieldValue(static_cast<int>(i), &values[r][i]), 1);
    ASSERT_EQ(cursor.Update(1), 1);
  }
  // With the 502 rows of the load test this makes five bulks, starting at index 2, 102, 202, 302
  // and 402; the last ends at index 501. The second bound on k also allows a shorter final bulk.
  for (size_t r = 2; r < values.size(); r += 100) {
    std::vector<std::vector<CQVVariant>> bulk;
    for (size_t k = r; k < r + 100 && k < values.size(); ++k) {
      std::vector<CQVVariant> row(values[k].size());
      // The cursor sees the new array before it has values; they are copied in afterwards. Moving
      // the vector into bulk keeps its heap buffer, so the array stays at the same address.
      cursor.AddBulk(row.data());
      for (size_t i = 0; i < row.size(); ++i) row[i] = values[k][i];
      bulk.push_back(std::move(row));
    }
    // The pointers are collected after bulk is complete and refer to arrays that bulk owns.
    // ClearEntries has to run before the end of this pass, when bulk is destroyed, or the cursor
    // would be left with dangling entries.
    std::vector<CQVVariant*> entries;
    for (auto& row : bulk) entries.push_back(row.data());
    cursor.SetEntries(entries);
    ASSERT_EQ(cursor.Update(1), 1);
    cursor.ClearEntries();
  }
}

void WriteRows(CQVMySQLDumpTable& table, const std::vector<MixedRow>& rows) {
  CQVMySQLDumpRecordset cursor;
  cursor.Create(&table, nullptr, 0);
  WriteRowsWith(cursor, rows);
}

// Inserts the rows through a prepared statement with every value bound: no literal of ours
// is involved.
void InsertLive(MYSQL* db, const std::string& table, const std::vector<MixedRow>& rows) {
  const auto& columns = MixedColumns();
  // One placeholder per column and no column list, so the values must follow the table's own
  // column order. Three columns would give VALUES (?,?,?).
  std::string sql = "INSERT INTO " + table + " VALUES (";
  for (size_t i = 0; i < columns.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  MYSQL_STMT* stmt = mysql_stmt_init(db);
  ASSERT_EQ(mysql_stmt_prepare(stmt, sql.c_str(), sql.size()), 0) << mysql_stmt_error(stmt);
  for (const MixedRow& row : rows) {
    // The binds point into the other three vectors. All are sized before the loop and live until
    // the statement has run, so no address changes in between.
    std::vector<MYSQL_BIND> binds(columns.size());
    std::vector<my_bool> nulls(columns.size());
    std::vector<unsigned long> lengths(columns.size());
    std::vector<std::string> texts(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      MYSQL_BIND& b = binds[i];
      b = MYSQL_BIND{};
      nulls[i] = !row[i].has_value();
      // For NULL the text is only a filler; the flag in nulls decides what the server stores.
      texts[i] = row[i].value_or("");
      // A decimal comma is the dump's number form; the server reads a point.
      if (columns[i].kind == DataTypeNumber)
        for (char& ch : texts[i])
          if (ch == ',') ch = '.';
      // The length comes from the string's size, not from a terminator, so a value with zero bytes
      // is sent whole.
      lengths[i] = texts[i].size();
      // Binary values go as a blob, free of character set conversion. All others go as text,
      // numbers and dates included, and the server converts them to the column's type.
      b.buffer_type = columns[i].kind == DataTypeBinary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      b.buffer = texts[i].data();
      b.buffer_length = lengths[i];
      b.length = &lengths[i];
      b.is_null = &nulls[i];
    }
    ASSERT_EQ(mysql_stmt_bind_param(stmt, binds.data()), 0) << mysql_stmt_error(stmt);
    ASSERT_EQ(mysql_stmt_execute(stmt), 0) << mysql_stmt_error(stmt);
  }
  mysql_stmt_close(stmt);
}

// The result row holds the table's name and then its checksum, hence row[1]. If the query fails,
// the expectation is recorded and an empty text returned.
std::string Checksum(MYSQL* db, const std::string& table) {
  EXPECT_EQ(mysql_query(db, ("CHECKSUM TABLE " + table).c_str()), 0) << mysql_error(db);
  MYSQL_RES* res = mysql_store_result(db);
  if (!res) return {};
  MYSQL_ROW row = mysql_fetch_row(res);
  std::string sum = row && row[1] ? row[1] : "NULL";
  mysql_free_result(res);
  return sum;
}

// Every row as one text: each value in hex, or N for NULL.
std::vector<std::string> Rows(MYSQL* db, const std::string& table) {
  // The hex form keeps cases apart that plain text would blur: "1" becomes 31|, an empty string
  // becomes | and NULL becomes N|. Ordering by id lets two tables be compared position by
  // position.
  std::vector<std::string> out;
  EXPECT_EQ(mysql_query(db, ("SELECT * FROM " + table + " ORDER BY id").c_str()), 0) << mysql_error(db);
  MYSQL_RES* res = mysql_store_result(db);
  if (!res) return out;
  const unsigned n = mysql_num_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    // Needed because values may contain zero bytes. The lengths belong to the row just fetched, so
    // they are read anew for each row.
    unsigned long* lengths = mysql_fetch_lengths(res);
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
      if (!row[i]) {
        text += "N|";
        continue;
      }
      static const char* hex = "0123456789abcdef";
      for (unsigned long j = 0; j < lengths[i]; ++j) {
        const unsigned char c = static_cast<unsigned char>(row[i][j]);
        text += hex[c >> 4];
        text += hex[c & 15];
      }
      text += '|';
    }
    out.push_back(text);
  }
  mysql_free_result(res);
  return out;
}

class DumpLoad : public qvtest::DumpTest {};

// Writes one script, loads it, and fills two more tables with the same rows, one through bound
// parameters and one through the live engine's cursor. All three must agree; after that the
// indexes, the foreign key and the child row are checked.
TEST_F(DumpLoad, LoadsWithTheClientAndHoldsTheRowsWritten) {
  QV_REQUIRE_SERVER();
  struct Mode {
    int quoteNames;
    const char16_t* lineFeed;
  };
  // Two runs: quoted names with CRLF line ends, then unquoted names with LF. Each has its own pair
  // of databases.
  for (const Mode mode : {Mode{1, u"\r\n"}, Mode{0, u"\n"}}) {
    qvtest::ScratchDatabase dumped("qvdump");
    qvtest::ScratchDatabase live("qvlive");
    std::vector<MixedRow> rows = EdgeRows();
    // Adds 500 generated rows, numbered 3 to 502 so that they follow the edge rows' ids 1 and 2.
    for (long n = 3; n < 503; ++n) rows.push_back(qvtest::GeneratedRow(n));

    const std::string path = Path("load.sql");
    {
      CQVMySQLDumpDatabaseConnection dump;
      // The empty database name starts a new script; ContinuedFileLoads passes a name to go on
      // with an existing one.
      dump.Create(u"", W(path), mode.lineFeed, mode.quoteNames, 1);
      // These calls put statements into the script and run nothing on the server yet. Since the
      // script creates and selects its database itself, the client is later started without a
      // database name.
      dump.DeleteDB(dumped.wname(), 0);
      dump.NewDB(dumped.wname());
      CQVMySQLDumpTableSet set;
      set.Create(&dump);
      auto mixed = MixedTable();
      ASSERT_EQ(set.AddTableEx(mixed.get(), 1), 1);
      // Uses the description held by the set and not the local one, so that the foreign key
      // carries IDs known to the dump. The dereference relies on the ASSERT above having passed.
      auto child = ChildTable(*set.FindTable(u"mixed"));
      // The link to the dump's database description is set only while the child is written, and is
      // taken off again before the local object is destroyed.
      child->SetDatabaseInfo(dump.GetDumpDatabaseInfo());
      ASSERT_EQ(set.AddTableEx(child.get(), 1), 1);
      child->SetDatabaseInfo(nullptr);

      // The rows through the dump's row cursor: the edge rows one statement each, the rest
      // in bulks of 100.
      CQVMySQLDumpTable table;
      table.Create(&set, u"mixed", u"", 0);
      WriteRows(table, rows);
      CQVMySQLDumpTable childTable;
      childTable.Create(&set, u"child", u"", 0);
      CQVMySQLDumpRecordset childRows;
      childRows.Create(&childTable, nullptr, 0);
      // Only parent is set, so the id is left to auto_increment. The 2 refers to the second edge
      // row, which comes earlier in the script, so the foreign key holds when the row is loaded.
      childRows.AddNew();
      CQVVariant parent;
      parent.SetWideString(u"2", DataTypeNumber);
      childRows.SetFieldValue(u"parent", &parent);
      childRows.Update(1);
      dump.Close();
    }

    std::string errors;
    ASSERT_EQ(qvtest::LoadWithClient(path, "", &errors), 0) << qvtest::ReadBytes(path).substr(0, 3000) << "\n"
                                                            << errors;
    // Exit status 0 is not enough: the client must not have printed anything to its error output
    // either.
    EXPECT_EQ(errors, "");

    MYSQL* db = qvtest::ConnectRaw();
    ASSERT_NE(db, nullptr);
    // LIKE copies columns and indexes from the loaded table, so any difference found below comes
    // from the rows and not from the definition.
    qvtest::RawExec(db, "CREATE TABLE `" + live.name() + "`.mixed LIKE `" + dumped.name() + "`.mixed");
    InsertLive(db, "`" + live.name() + "`.mixed", rows);
    qvtest::RawExec(db, "CREATE TABLE `" + live.name() + "`.engine_mixed LIKE `" + dumped.name() + "`.mixed");
    {
      // The same rows written live through the engine's own row cursor.
      CQVMySQLDatabaseConnectionInfo settings = qvtest::ServerSettings(u"utf8mb4", live.wname());
      CQVMySQLDatabaseConnection connection;
      connection.Create(&settings);
      CQVMySQLTableSet tables;
      tables.Create(&connection);
      CQVMySQLTable table;
      table.Create(&tables, u"engine_mixed", u"", 0);
      CQVMySQLRecordset cursor;
      cursor.Create(&table, nullptr, 0);
      // The same helper that fed the dump cursor, so both cursors get the same sequence of calls
      // and values.
      WriteRowsWith(cursor, rows);
    }
    const std::string dumpedTable = "`" + dumped.name() + "`.mixed";
    const std::string liveTable = "`" + live.name() + "`.mixed";
    const std::string engineTable = "`" + live.name() + "`.engine_mixed";
    EXPECT_EQ(Checksum(db, dumpedTable), Checksum(db, liveTable));
    EXPECT_EQ(Checksum(db, dumpedTable), Checksum(db, engineTable));
    const auto dumpedRows = Rows(db, dumpedTable);
    // Checking the count first rules out a match between tables that are equally empty or equally
    // short.
    ASSERT_EQ(dumpedRows.size(), rows.size());
    EXPECT_EQ(dumpedRows, Rows(db, liveTable));
    EXPECT_EQ(dumpedRows, Rows(db, engineTable));

    // The structure came through: indexes (the full-text one too) and the foreign key.
    qvtest::RawExec(db, "USE `" + dumped.name() + "`");
    // STATISTICS has one row per indexed column. Each key here has a single column, so that is one
    // row per index. The expected order ignores case, which puts PRIMARY between by_varchar and
    // words.
    ASSERT_EQ(mysql_query(db,
                          "SELECT INDEX_NAME, INDEX_TYPE FROM information_schema.STATISTICS "
                          "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'mixed' ORDER BY INDEX_NAME"),
              0);
    MYSQL_RES* res = mysql_store_result(db);
    std::string indexes;
    while (MYSQL_ROW row = mysql_fetch_row(res)) indexes += std::string(row[0]) + ":" + row[1] + " ";
    mysql_free_result(res);
    EXPECT_EQ(indexes, "by_small:BTREE by_varchar:BTREE PRIMARY:BTREE words:FULLTEXT ");
    ASSERT_EQ(mysql_query(db,
                          "SELECT CONSTRAINT_NAME, REFERENCED_TABLE_NAME, DELETE_RULE FROM "
                          "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE()"),
              0);
    res = mysql_store_result(db);
    MYSQL_ROW row = mysql_fetch_row(res);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row[0]) + " " + row[1] + " " + row[2], "fk_parent mixed CASCADE");
    mysql_free_result(res);
    ASSERT_EQ(mysql_query(db, "SELECT id, parent FROM child"), 0);
    res = mysql_store_result(db);
    row = mysql_fetch_row(res);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row[0]) + "," + row[1], "1,2");
    mysql_free_result(res);
    mysql_close(db);
  }
}

// Create with a database name continues a file: a second run's statements load after the
// first's.
// A strict server loads the script: a timestamp left at its computed default gets the
// server's time (a text column keeps the word as text), and keys that differ only in case stay
// two rows under the binary collation the description names.
TEST_F(DumpLoad, StrictServerLoadsComputedDefaultsAndBinaryKeys) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase dumped("qvdumpdef");
  const std::string path = Path("defaults.sql");
  {
    CQVMySQLDumpDatabaseConnection dump;
    dump.Create(u"", W(path), u"\n", 1, 1);
    dump.DeleteDB(dumped.wname(), 0);
    dump.NewDB(dumped.wname());
    // Strict mode is set inside the script, ahead of the tables and rows, so it applies to the
    // client's session whatever the server's own setting is.
    dump.WriteQuery(u"SET SESSION sql_mode = 'STRICT_ALL_TABLES';");
    CQVMySQLDumpTableSet set;
    set.Create(&dump);

    CQVMySQLTableInfo stamps;
    qvtest::FillStampsTable(stamps, u"utf8mb4");
    ASSERT_EQ(set.AddTableEx(&stamps, 1), 1);

    CQVMySQLTableInfo codes;
    codes.SetName(u"codes");
    codes.SetCharSet(u"utf8mb4");
    // The collation is given for the table and again for its column; the two information_schema
    // queries at the end check each one separately.
    codes.SetCollation(u"utf8mb4_bin");
    codes.SetTableType(u"InnoDB");
    codes.AddField(std::make_unique<CQVMySQLFieldInfo>(u"k", u"varchar(10)", u"", u"", 0, u"utf8mb4_bin"));
    codes.GetField(0)->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
    auto primary = std::make_unique<CQVMySQLIndexInfo>(u"PRIMARY", 1, 0, 0, u"");
    auto* item = new CQVMySQLIndexFieldInfo(codes.GetField(0)->GetID(), 1, 0, 0);
    item->SetFieldName(u"k");
    primary->AddIndexField(item);
    codes.AddIndex(std::move(primary));
    ASSERT_EQ(set.AddTableEx(&codes, 1), 1);

    CQVMySQLDumpTable stampTable;
    stampTable.Create(&set, u"stamps", u"", 0);
    CQVMySQLDumpRecordset stampRows;
    stampRows.Create(&stampTable, nullptr, 0);
    CQVVariant one(u"1"), two(u"2"), fixed(u"2020-01-02 03:04:05");
    one.SetType(DataTypeNumber);
    two.SetType(DataTypeNumber);
    fixed.SetType(DataTypeDateTime);
    // The first row sets only the id and leaves the other columns to their defaults. The second
    // also sets columns 1 and 2, so an explicit value has to win over the computed default, while
    // the text column keeps its default in both rows.
    ASSERT_EQ(stampRows.AddNew(), 1);
    stampRows.SetFieldValue(0, &one);
    ASSERT_EQ(stampRows.Update(1), 1);
    ASSERT_EQ(stampRows.AddNew(), 1);
    stampRows.SetFieldValue(0, &two);
    stampRows.SetFieldValue(1, &fixed);
    stampRows.SetFieldValue(2, &fixed);
    ASSERT_EQ(stampRows.Update(1), 1);

    CQVMySQLDumpTable keyTable;
    keyTable.Create(&set, u"codes", u"", 0);
    CQVMySQLDumpRecordset keyRows;
    keyRows.Create(&keyTable, nullptr, 0);
    // Under a collation that ignores case these two would be the same primary key, and the load
    // would stop with a duplicate key error.
    for (const char16_t* k : {u"a", u"A"}) {
      CQVVariant value(k);
      ASSERT_EQ(keyRows.AddNew(), 1);
      keyRows.SetFieldValue(0, &value);
      ASSERT_EQ(keyRows.Update(1), 1);
    }
    dump.Close();
  }
  std::string errors;
  ASSERT_EQ(qvtest::LoadWithClient(path, "", &errors), 0) << errors << qvtest::ReadBytes(path);

  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  // Runs a query and joins the result into one text: each value is followed by |, each row by a
  // line break, and NULL appears as N.
  auto rows = [&](const std::string& sql) {
    std::string out;
    EXPECT_EQ(mysql_query(db, sql.c_str()), 0) << mysql_error(db);
    if (MYSQL_RES* res = mysql_store_result(db)) {
      while (MYSQL_ROW row = mysql_fetch_row(res)) {
        for (unsigned i = 0; i < mysql_num_fields(res); ++i) out += std::string(row[i] ? row[i] : "N") + "|";
        out += "\n";
      }
      mysql_free_result(res);
    }
    return out;
  };
  const std::string in = "`" + dumped.name() + "`.";
  // The server's time, not a zero date.
  EXPECT_EQ(rows("SELECT id, at > '2001-01-01', made > '2001-01-01', word FROM " + in + "stamps ORDER BY id"),
            "1|1|1|CURRENT_TIMESTAMP|\n2|1|1|CURRENT_TIMESTAMP|\n");
  EXPECT_EQ(rows("SELECT at, made FROM " + in + "stamps WHERE id = 2"), "2020-01-02 03:04:05|2020-01-02 03:04:05|\n");
  // Binary order sorts by code, so A (0x41) comes before a (0x61).
  EXPECT_EQ(rows("SELECT k FROM " + in + "codes ORDER BY k"), "A|\na|\n");
  EXPECT_EQ(rows("SELECT COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + dumped.name() +
                 "' AND TABLE_NAME = 'codes'"),
            "utf8mb4_bin|\n");
  EXPECT_EQ(rows("SELECT TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + dumped.name() +
                 "' AND TABLE_NAME = 'codes'"),
            "utf8mb4_bin|\n");
  mysql_close(db);
}

TEST_F(DumpLoad, ContinuedFileLoads) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase dumped("qvdump");
  const std::string path = Path("continued.sql");
  {
    CQVMySQLDumpDatabaseConnection dump;
    dump.Create(u"", W(path), u"\r\n", 1, 1);
    dump.DeleteDB(dumped.wname(), 0);
    dump.NewDB(dumped.wname());
    CQVMySQLDumpTableSet set;
    set.Create(&dump);
    auto table = std::make_unique<CQVMySQLTableInfo>();
    table->SetName(u"t");
    table->AddField(std::make_unique<CQVMySQLFieldInfo>(u"a", u"varchar(10)", u"", u"", 1, u""));
    // No Close in this run: the destructor at the end of the scope has to leave a complete file
    // behind, which the second connection then opens under the same path.
    set.AddTableEx(table.get(), 1);
  }
  {
    CQVMySQLDumpDatabaseConnection dump;
    dump.Create(dumped.wname(), W(path), u"\r\n", 1, 1);
    // The continued run has no description of t: its row goes straight to the file.
    dump.WriteRowQuery(u"INSERT INTO `t` (`a`) VALUES ('second run');");
    dump.Close();
  }
  const std::string text = qvtest::ReadBytes(path);
  // A match of rfind at position 0 means the text starts with the header. The search from position
  // 1 then shows that the second run added no other.
  EXPECT_EQ(text.rfind("-- File name:", 0), 0u);
  EXPECT_EQ(text.find("-- File name:", 1), std::string::npos) << "one header only";
  std::string errors;
  ASSERT_EQ(qvtest::LoadWithClient(path, "", &errors), 0) << errors;
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  // The table exists only through the first run's statements and the row only through the
  // second's, so finding the row proves that both parts were loaded in order.
  ASSERT_EQ(mysql_query(db, ("SELECT a FROM `" + dumped.name() + "`.t").c_str()), 0);
  MYSQL_RES* res = mysql_store_result(db);
  MYSQL_ROW row = mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "second run");
  mysql_free_result(res);
  mysql_close(db);
}

}  // namespace
