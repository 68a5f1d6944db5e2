// The MySQL row cursor against the test server: round trips of every column type through
// bulk and single inserts, chunked reading by key continuation, updates and deletes by key and
// without one, change statements replayed elsewhere, and the failures a transfer meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/field_info.h"
#include "core/filter_info.h"
#include "core/filter_item_info.h"
#include "base/format.h"
#include "base/text.h"
#include "mysql/char_set_text.h"
#include "mysql/database_connection.h"
#include "mysql/field.h"
#include "mysql/filter_info.h"
#include "mysql/filter_item_info.h"
#include "mysql/recordset.h"
#include "mysql/table.h"
#include "mysql/table_set.h"
#include "tests/support/connection_support.h"
#include "tests/support/test_server.h"

namespace {

using qvtest::ErrorOf;
using qvtest::W;

std::string U8(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

// A filter with a fixed WHERE text, standing for an engine filter with conditions.
class ClauseItem : public CQVFilterItemInfo {
 public:
  // The item adds no text of its own. It exists so that ClauseFilter has a condition, while the
  // whole clause comes from the filter's BuildQuery.
  std::u16string BuildQuery() override { return {}; }
  CQVFilterItemInfo* Clone() const override { return new ClauseItem(*this); }
};
class ClauseFilter : public CQVFilterInfo {
 public:
  // The clause is used as given, without outer brackets, so whoever joins it with another
  // condition has to add them.
  explicit ClauseFilter(std::u16string clause) : clause_(std::move(clause)) { AddCondition(new ClauseItem()); }
  DBTypes GetDBType() override { return DBTypeMySQL; }
  std::u16string BuildQuery() override { return clause_; }
  CQVFilterInfo* Clone() const override { return new ClauseFilter(*this); }

 private:
  std::u16string clause_;
};

// Bytes of a value; nullopt for NULL.
std::optional<std::string> BytesOf(const CQVVariant* v) {
  // A missing value and an SQL NULL both become nullopt, so a comparison cannot tell them apart.
  // Other values are copied by length, which keeps embedded zero bytes.
  if (!v || v->IsNull()) return std::nullopt;
  unsigned length = 0;
  const char* data = v->GetData(length);
  return std::string(data, length);
}

// Works with two sessions on one scratch database: raw creates tables and checks results through
// the plain client library, while connection carries the cursor under test. What the cursor writes
// is thus verified without the code that wrote it.
class RecordsetServer : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER();
    scratch = std::make_unique<qvtest::ScratchDatabase>("qvrows");
    raw = qvtest::ConnectRaw();
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(mysql_select_db(raw, scratch->name().c_str()), 0) << mysql_error(raw);
  }
  // Released from the users down to what they use: cursors refer to tables, tables to the table
  // set, and the table set to the connection. Another order would leave live objects with pointers
  // to destroyed ones. The raw handle may still be null when SetUp stopped early.
  void TearDown() override {
    cursors.clear();
    tables.clear();
    tableSet.reset();
    connection.reset();
    if (raw) mysql_close(raw);
  }

  // The settings are a member because the connection is created from their address, and a test
  // that loses its session creates the connection from them a second time.
  void Connect(const std::u16string& charSet = u"utf8mb4") {
    settings = qvtest::ServerSettings(charSet, scratch->wname());
    connection = std::make_unique<CQVMySQLDatabaseConnection>();
    connection->Create(&settings);
    tableSet = std::make_unique<CQVMySQLTableSet>();
    tableSet->Create(connection.get());
  }
  // Returns a borrowed pointer. The vector holds unique_ptrs, so the table stays at its address
  // when later tables make the vector grow; the same goes for NewCursor.
  CQVMySQLTable* Open(const std::u16string& name) {
    auto t = std::make_unique<CQVMySQLTable>();
    t->Create(tableSet.get(), name, u"", 0);
    tables.push_back(std::move(t));
    return tables.back().get();
  }
  CQVMySQLRecordset* NewCursor() {
    cursors.push_back(std::make_unique<CQVMySQLRecordset>());
    return cursors.back().get();
  }
  void Exec(const std::string& sql) { qvtest::RawExec(raw, sql); }
  // Every row of a statement on the raw session, as bytes.
  std::vector<std::vector<std::optional<std::string>>> Rows(const std::string& sql, MYSQL* db = nullptr) {
    db = db ? db : raw;
    std::vector<std::vector<std::optional<std::string>>> rows;
    EXPECT_EQ(mysql_query(db, sql.c_str()), 0) << mysql_error(db);
    MYSQL_RES* result = mysql_store_result(db);
    // A statement that yields no result set gives an empty list; a failed one has already been
    // reported by the check above.
    if (!result) return rows;
    const unsigned n = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      // The lengths belong to the row just fetched, so they are read again for each row. They are
      // needed because values here contain zero bytes; a null row[i] is an SQL NULL and becomes
      // nullopt.
      unsigned long* lengths = mysql_fetch_lengths(result);
      std::vector<std::optional<std::string>> values;
      for (unsigned i = 0; i < n; ++i)
        values.push_back(row[i] ? std::optional<std::string>(std::string(row[i], lengths[i])) : std::nullopt);
      rows.push_back(std::move(values));
    }
    mysql_free_result(result);
    return rows;
  }
  // Gives the text "NULL" both for an SQL NULL and for a statement without rows, so a test that
  // must tell these apart has to use Rows.
  std::string Scalar(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
  }

  // Reads the whole table through a cursor in chunks; returns the rows as bytes.
  std::vector<std::vector<std::optional<std::string>>> ReadAll(CQVMySQLTable* table, unsigned chunk,
                                                               std::vector<long>* chunkSizes = nullptr,
                                                               CQVFilterInfo* filter = nullptr) {
    // The chunk size is set before Create. After that the outer loop fetches chunks until
    // GetNextRecordset returns 0, and the inner loop walks one chunk to its end. For 250 rows and
    // a size of 100, chunkSizes receives 100, 100 and 50.
    CQVMySQLRecordset* cursor = NewCursor();
    cursor->SetQuantizationParameters(chunk);
    cursor->Create(table, filter, 0);
    std::vector<std::vector<std::optional<std::string>>> rows;
    while (cursor->GetNextRecordset(table, filter, 1)) {
      long inChunk = 0;
      for (; !cursor->GetEOF(); cursor->MoveNext(), ++inChunk) {
        std::vector<std::optional<std::string>> row;
        // The bytes are copied out before the cursor moves on, so the returned rows do not depend
        // on the cursor or on the chunk they came from.
        for (int i = 0; i < cursor->GetFieldCount(); ++i) row.push_back(BytesOf(cursor->GetFieldValue(i)));
        rows.push_back(std::move(row));
      }
      if (chunkSizes) chunkSizes->push_back(inChunk);
    }
    return rows;
  }

  std::unique_ptr<qvtest::ScratchDatabase> scratch;
  MYSQL* raw = nullptr;
  CQVMySQLDatabaseConnectionInfo settings;
  std::unique_ptr<CQVMySQLDatabaseConnection> connection;
  std::unique_ptr<CQVMySQLTableSet> tableSet;
  std::vector<std::unique_ptr<CQVMySQLTable>> tables;
  std::vector<std::unique_ptr<CQVMySQLRecordset>> cursors;
};

// ---- Round trip of every column type ---------------------------------------------------

enum class Kind { Number, Text, Bytes };

// The kind decides which variant type ValueToWrite gives the value: number, text or binary.
struct TypeColumn {
  const char* name;
  const char* definition;
  Kind kind;
};

// The position of an entry is the column index used by Expected and ValueToWrite. A new entry
// needs a branch in Expected, or its expected value is nullopt in all rows and just NULLs are
// tested. Reordering also moves the NULL pattern and the contents of the larger blobs, which
// depend on the index.
const TypeColumn kColumns[] = {
    {"id", "INT NOT NULL PRIMARY KEY", Kind::Number},
    {"ti", "TINYINT", Kind::Number},
    {"tiu", "TINYINT UNSIGNED", Kind::Number},
    {"si", "SMALLINT", Kind::Number},
    {"siu", "SMALLINT UNSIGNED", Kind::Number},
    {"mi", "MEDIUMINT", Kind::Number},
    {"i", "INT", Kind::Number},
    {"iu", "INT UNSIGNED", Kind::Number},
    {"bi", "BIGINT", Kind::Number},
    {"biu", "BIGINT UNSIGNED", Kind::Number},
    {"b1", "BIT(1)", Kind::Number},
    {"b16", "BIT(16)", Kind::Number},
    {"b64", "BIT(64)", Kind::Number},
    {"bo", "BOOL", Kind::Number},
    {"de", "DECIMAL(12,2)", Kind::Number},
    {"fl", "FLOAT", Kind::Number},
    {"db", "DOUBLE", Kind::Number},
    {"yr", "YEAR", Kind::Number},
    {"da", "DATE", Kind::Text},
    {"tm", "TIME(6)", Kind::Text},
    {"dt", "DATETIME(6)", Kind::Text},
    {"ts", "TIMESTAMP NULL DEFAULT NULL", Kind::Text},
    {"ch", "CHAR(10)", Kind::Text},
    {"vc", "VARCHAR(300)", Kind::Text},
    {"bn", "BINARY(4)", Kind::Bytes},
    {"vb", "VARBINARY(300)", Kind::Bytes},
    {"tt", "TINYTEXT", Kind::Text},
    {"tx", "TEXT", Kind::Text},
    {"mt", "MEDIUMTEXT", Kind::Text},
    {"lt", "LONGTEXT", Kind::Text},
    {"tb", "TINYBLOB", Kind::Bytes},
    {"bl", "BLOB", Kind::Bytes},
    {"mb", "MEDIUMBLOB", Kind::Bytes},
    {"lb", "LONGBLOB", Kind::Bytes},
    {"en", "ENUM('a','it''s','x\\\\y')", Kind::Text},
    {"st", "SET('p','q','r')", Kind::Text},
    {"ge", "GEOMETRY", Kind::Text},
    {"pt", "POINT", Kind::Text},
    {"js", "JSON", Kind::Text},
};
constexpr int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

std::string Num(long long v) { return std::to_string(v); }
// to_chars writes the shortest text that reads back as the same double. The values used are
// multiples of 1/4 or 1/8, which binary floating point holds exactly: (1 % 40) / 4.0 - 3 becomes
// "-2.75".
std::string Dbl(double v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof(b), v);
  return std::string(b, r.ptr);
}
// Bytes counting up from r and wrapping after 255. With n = 256 each byte value occurs once,
// whatever r is; with n = 255 one is left out, for r = 1 the zero byte.
std::string Rotated(int r, size_t n) {
  std::string s(n, '\0');
  for (size_t k = 0; k < n; ++k) s[k] = static_cast<char>((k + r) & 0xff);
  return s;
}
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The bytes row r stores in column c, as the server gives them back on a utf8mb4 session.
std::optional<std::string> Expected(int r, int c) {
  const std::string name = kColumns[c].name;
  // Spreads NULLs diagonally, so they fall in different columns from row to row: column 1 is NULL
  // in rows 12, 25 and so on. The key is exempt because it cannot be NULL.
  if (name != "id" && (r + c) % 13 == 0) return std::nullopt;
  const std::string nul("\0", 1);
  const bool zero = r % 10 == 0;
  if (name == "id") return Num(r + 1);
  // Runs through the whole signed range, -128 to 127, and starts over at row 256.
  if (name == "ti") return Num(r % 256 - 128);
  if (name == "tiu") return Num(r % 256);
  if (name == "si") return Num(-32768 + r * 100);
  if (name == "siu") return Num(65535 - r);
  if (name == "mi") return Num(-8388608 + r);
  if (name == "i") return Num(-2147483647LL - 1 + r);
  if (name == "iu") return Num(4294967295LL - r);
  // Row 1 takes the smallest signed 64-bit value; other rows multiply in 64 bits, as the LL suffix
  // requires, so row 3 gives -3000000021.
  if (name == "bi") return r == 1 ? std::string("-9223372036854775808") : Num(-r * 1000000007LL);
  if (name == "biu") return r == 2 ? std::string("18446744073709551615") : Num(r * 3);
  if (name == "b1") return Num(r % 2);
  // Puts the row number in the high byte and leaves the low byte zero: row 1 gives 256, row 255
  // gives 65280, and row 256 is back at 0.
  if (name == "b16") return Num((r * 256) % 65536);
  // A 64-bit BIT value is expected as a signed number: all bits set reads as -1, and the top bit
  // alone as the smallest 64-bit integer.
  if (name == "b64") return r == 3 ? std::string("-1") : r == 4 ? std::string("-9223372036854775808") : Num(r * 12345);
  if (name == "bo") return Num(r % 2);
  if (name == "de") return (r % 2 ? "-" : "") + Num(r) + ".25";
  if (name == "fl") return Dbl((r % 40) / 4.0 - 3);
  if (name == "db") return Dbl((r % 80) / 8.0 - 2);
  // Covers 1901 to 2155, the full range of YEAR, with row 5 taking the special year 0000.
  if (name == "yr") return r == 5 ? std::string("0000") : Num(1901 + r % 255);
  // Each tenth row is the zero date. Row 13 gives 2001-02-14: 13 / 12 adds one year, 13 % 12 + 1
  // is month 2 and 13 % 28 + 1 is day 14. Days stop at 28, so the date exists in any month.
  if (name == "da")
    return zero ? std::string("0000-00-00") : Num(2000 + r / 12) + "-" + Two(r % 12 + 1) + "-" + Two(r % 28 + 1);
  // Rows ending in 1 take the lowest TIME value, which has three hour digits and a sign, so the
  // code under test cannot assume a time of day.
  if (name == "tm")
    return r % 10 == 1 ? std::string("-838:59:59.000000")
                       : Two(r % 24) + ":" + Two(r % 60) + ":07." + std::string("123456").substr(0, 6);
  // Adding the row number to 100000 keeps the fraction at six digits, so it needs no padding to
  // match the column's precision.
  if (name == "dt")
    return zero ? std::string("0000-00-00 00:00:00.000000") : "2001-02-03 04:05:" + Two(r % 60) + "." + Num(100000 + r);
  if (name == "ts") return zero ? std::string("0000-00-00 00:00:00") : "2001-02-03 04:" + Two(r % 60) + ":06";
  if (name == "ch") return "c'\\" + Num(r);
  // Combines what escaping or text handling could damage: a quote, a backslash, a CR LF pair, a
  // tab, a zero byte, and characters of four and two UTF-8 bytes.
  if (name == "vc") return "it's a \\ back\r\nslash\t" + nul + "\xF0\x9F\x98\x80\xC3\xA9 " + Num(r);
  if (name == "bn") return std::string{static_cast<char>(r & 0xff), '\0', '\xff', '\''};
  if (name == "vb") return Rotated(r, 256);
  if (name == "tt") return "tiny \xE2\x82\xAC " + Num(r);
  if (name == "tx")
    return std::string("text with ") + nul + " and 'quotes' \"double\" \\n " + Num(r) + " \xF0\x90\x8D\x88";
  if (name == "mt") return "medium\nline\rbreaks " + Num(r);
  if (name == "lt") return std::string(300, 'x') + Num(r) + "\xE4\xB8\xAD";
  if (name == "tb") return Rotated(r, 255);
  if (name == "bl" || name == "mb" || name == "lb") return Rotated(r + c, 256);
  // The list repeats the members of the ENUM definition in kColumns as plain text, without the SQL
  // escaping; the two have to be changed together.
  if (name == "en") {
    const char* values[] = {"a", "it's", "x\\y"};
    return std::string(values[r % 3]);
  }
  // The combined members are listed in the order of the SET definition, which is how the server
  // returns them; the last entry is the empty set.
  if (name == "st") {
    const char* values[] = {"p", "q", "p,r", "p,q,r", ""};
    return std::string(values[r % 5]);
  }
  // Geometry values are written and expected as well-known text, not as the server's binary form,
  // which is why these columns have the Text kind.
  if (name == "ge") return r % 2 ? std::string("LINESTRING(0 0,1 1)") : "POINT(" + Num(r) + " 2)";
  if (name == "pt") return "POINT(" + Num(r) + " 1.5)";
  if (name == "js") return "{\"k\": \"it's\", \"n\": " + Num(r) + "}";
  return std::nullopt;
}

// The value written for row r, column c: texts and numbers alternately as UTF-16 and as bytes
// in the session's character set, binary data as bytes.
CQVVariant ValueToWrite(int r, int c, int charSet) {
  // Starts from the bytes of Expected, so the written and the expected value cannot drift apart.
  // Those bytes are UTF-8, so the odd rows are right when charSet is that of a utf8mb4 session.
  CQVVariant v;
  const std::optional<std::string> bytes = Expected(r, c);
  const int kind = kColumns[c].kind == Kind::Number  ? DataTypeNumber
                   : kColumns[c].kind == Kind::Bytes ? DataTypeBinary
                                                     : DataTypeString;
  if (!bytes) {
    // Setting a type without a value leaves the variant NULL but typed for its column.
    v.SetType(kind);
    return v;
  }
  if (kind == DataTypeBinary)
    v.SetBinary(bytes->data(), static_cast<unsigned>(bytes->size()), kind);
  else if (r % 2)
    v.SetString(bytes->data(), static_cast<unsigned>(bytes->size()), charSet, kind);
  else
    v.SetWideString(qv::Utf8ToUtf16(*bytes), kind);
  return v;
}

TEST_F(RecordsetServer, EveryColumnTypeRoundTripsThroughBulkAndSingleInserts) {
  std::string ddl = "CREATE TABLE alltypes (";
  // Builds one column clause per entry of kColumns, so that the table's field index equals the
  // index used in the loops below.
  for (int c = 0; c < kColumnCount; ++c)
    ddl += std::string(c ? ", `" : "`") + kColumns[c].name + "` " + kColumns[c].definition;
  Exec(ddl + ") CHARACTER SET utf8mb4");
  Connect(u"utf8mb4");
  CQVMySQLTable* table = Open(u"alltypes");
  ASSERT_EQ(table->GetFieldCount(), kColumnCount);
  CQVMySQLRecordset* writer = NewCursor();
  writer->Create(table, nullptr, 0);
  const int cs = connection->GetCharSet();

  // Bulks of 100 (the kept statement, twice), one of 37, single rows, then 100 again.
  int next = 0;
  // Rows are numbered from next, which moves on after the write, so table row r holds Expected(r)
  // whichever way it was inserted. A failing ASSERT leaves just the lambda, so the test goes on
  // and the row count check below reports the gap.
  auto bulk = [&](int n) {
    std::vector<std::vector<CQVVariant>> rows(n, std::vector<CQVVariant>(kColumnCount));
    std::vector<CQVVariant*> entries;
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(writer->AddBulk(rows[k].data()), 1);
      for (int c = 0; c < kColumnCount; ++c) rows[k][c] = ValueToWrite(next + k, c, cs);
      entries.push_back(rows[k].data());
    }
    writer->SetEntries(entries);
    ASSERT_EQ(writer->Update(1), 1);
    writer->ClearEntries();
    next += n;
  };
  auto single = [&]() {
    ASSERT_EQ(writer->AddNew(), 1);
    for (int c = 0; c < kColumnCount; ++c) {
      CQVVariant v = ValueToWrite(next, c, cs);
      ASSERT_EQ(writer->SetFieldValue(c, &v), 1);
    }
    ASSERT_EQ(writer->Update(1), 1);
    ++next;
  };
  bulk(100);
  bulk(100);
  // A different size in between, then single rows, then 100 again: each change of form must not
  // disturb the statement used afterwards. In all 100 + 100 + 37 + 13 + 100 + 1 = 351 rows are
  // written.
  bulk(37);
  for (int k = 0; k < 13; ++k) single();
  bulk(100);
  single();
  ASSERT_EQ(Scalar("SELECT COUNT(*) FROM alltypes"), Num(next));

  std::vector<long> chunks;
  const auto rows = ReadAll(table, 7, &chunks);
  ASSERT_EQ(static_cast<int>(rows.size()), next);
  // Rounds up: 351 rows in chunks of 7 give (351 + 6) / 7 = 51 chunks, the last with a single row.
  EXPECT_EQ(chunks.size(), static_cast<size_t>((next + 6) / 7));
  // The ids are r + 1 and the table is read in key order, so the position in the result is the row
  // number.
  for (int r = 0; r < next; ++r) {
    for (int c = 0; c < kColumnCount; ++c) {
      const auto expected = Expected(r, c);
      ASSERT_EQ(rows[r][c].has_value(), expected.has_value()) << "row " << r << " column " << kColumns[c].name;
      if (expected) {
        EXPECT_EQ(*rows[r][c], *expected) << "row " << r << " column " << kColumns[c].name;
      }
    }
  }
}

TEST_F(RecordsetServer, SingleByteCharacterSetsRoundTrip) {
  struct Case {
    const char16_t* charSet;
    const char* serverCharSet;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {u"latin1", "latin1", u"Gr\u00fc\u00dfe '\u00ff' \\ \u00e9\r\n"},
      {u"cp1251", "cp1251", u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 '\u0451' \\ \u0416"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serverCharSet);
    const std::string name = std::string("t_") + c.serverCharSet;
    Exec("CREATE TABLE " + name + " (id INT PRIMARY KEY, v VARCHAR(60), x TEXT) CHARACTER SET " + c.serverCharSet);
    Connect(c.charSet);
    CQVMySQLTable* table = Open(W(name));
    CQVMySQLRecordset* writer = NewCursor();
    writer->Create(table, nullptr, 0);
    // The zero byte followed by more text shows whether a value is cut at the first zero byte on
    // the way in or out.
    std::u16string withNul = c.text;
    withNul.push_back(u'\0');
    withNul += u"end";
    std::vector<std::vector<CQVVariant>> rows(3, std::vector<CQVVariant>(3));
    std::vector<CQVVariant*> entries;
    for (int r = 0; r < 3; ++r) {
      writer->AddBulk(rows[r].data());
      rows[r][0].SetWideString(qv::Format(u"%d", r + 1), DataTypeNumber);
      rows[r][1].SetWideString(c.text, DataTypeString);
      rows[r][2].SetWideString(withNul, DataTypeString);
      entries.push_back(rows[r].data());
    }
    writer->SetEntries(entries);
    ASSERT_EQ(writer->Update(1), 1);
    // Rows 1 to 3 went in as a bulk; the fourth goes through the single insert, so both paths
    // encode the same texts.
    writer->AddNew();
    CQVVariant id(u"4"), v(c.text), x(withNul);
    id.SetType(DataTypeNumber);
    writer->SetFieldValue(0, &id);
    writer->SetFieldValue(1, &v);
    writer->SetFieldValue(2, &x);
    ASSERT_EQ(writer->Update(1), 1);

    // The cursor hands texts back in the character set of the session, so the expected bytes are
    // encoded with that set and not in UTF-8.
    const std::string encoded = qv::EncodeText(c.text, connection->GetCharSet());
    const std::string encodedNul = qv::EncodeText(withNul, connection->GetCharSet());
    const auto read = ReadAll(table, 7);
    ASSERT_EQ(read.size(), 4u);
    for (const auto& row : read) {
      EXPECT_EQ(row[1], encoded);
      EXPECT_EQ(row[2], encodedNul);
    }
    // The server holds the characters themselves, not their bytes in another set.
    EXPECT_EQ(Scalar("SELECT HEX(CONVERT(v USING utf8mb4)) FROM " + name + " WHERE id = 4"),
              Scalar("SELECT HEX(CONVERT(_utf8mb4 x'" + [&] {
                std::string hex;
                // The element type is unsigned so that bytes from 0x80 up give valid digit
                // indexes: 0xC3 splits into 12 and 3, "C3". With a signed char the shift could
                // give a negative index.
                for (unsigned char ch : qv::Utf16ToUtf8(c.text)) {
                  const char* digits = "0123456789ABCDEF";
                  hex += digits[ch >> 4];
                  hex += digits[ch & 15];
                }
                return hex;
              }() + "' USING utf8mb4))"));
  }
}

// ---- Chunks -------------------------------------------------------------------------------

TEST_F(RecordsetServer, ChunksFollowTheIntegerKey) {
  Exec("CREATE TABLE c250 (id INT NOT NULL PRIMARY KEY, v VARCHAR(10))");
  std::string insert = "INSERT INTO c250 VALUES ";
  // Keys out of insertion order, with gaps: continuation must follow the values.
  for (int r = 0; r < 250; ++r) insert += std::string(r ? "," : "") + "(" + Num((r * 37) % 250 * 3 + 1) + ",'v')";
  Exec(insert);
  Connect();
  CQVMySQLTable* table = Open(u"c250");

  // The statements as the server received them.
  Exec("SET GLOBAL log_output = 'TABLE'");
  Exec("TRUNCATE TABLE mysql.general_log");
  Exec("SET GLOBAL general_log = 1");
  std::vector<long> chunks;
  const auto rows = ReadAll(table, 100, &chunks);
  Exec("SET GLOBAL general_log = 0");
  EXPECT_EQ(chunks, (std::vector<long>{100, 100, 50}));
  ASSERT_EQ(rows.size(), 250u);
  for (int r = 0; r < 250; ++r) EXPECT_EQ(rows[r][0], Num(r * 3 + 1));

  std::vector<std::string> selects;
  for (const auto& row :
       Rows("SELECT argument FROM mysql.general_log WHERE argument LIKE 'SELECT `id`, `v` FROM `c250`%' "
            "ORDER BY event_time"))
    selects.push_back(*row[0]);
  // Sorted as text, the four statements fall in the order they were sent.
  std::sort(selects.begin(), selects.end());
  // Each bound is the last key of the chunk before: 99 * 3 + 1 = 298, 199 * 3 + 1 = 598 and 249 *
  // 3 + 1 = 748. The third chunk was short, yet a fourth statement is sent, and its empty result
  // ends the read.
  EXPECT_EQ(selects, (std::vector<std::string>{
                         "SELECT `id`, `v` FROM `c250` ORDER BY `id` LIMIT 0, 100",
                         "SELECT `id`, `v` FROM `c250` WHERE `id` > 298 ORDER BY `id` LIMIT 100",
                         "SELECT `id`, `v` FROM `c250` WHERE `id` > 598 ORDER BY `id` LIMIT 100",
                         "SELECT `id`, `v` FROM `c250` WHERE `id` > 748 ORDER BY `id` LIMIT 100",
                     }));
}

TEST_F(RecordsetServer, RowsRemovedBetweenChunksDoNotShiftTheNextChunk) {
  Exec("CREATE TABLE shift (id BIGINT UNSIGNED NOT NULL PRIMARY KEY, v INT)");
  std::string insert = "INSERT INTO shift VALUES ";
  for (int r = 1; r <= 30; ++r) insert += std::string(r > 1 ? "," : "") + "(" + Num(r) + "," + Num(r) + ")";
  Exec(insert);
  Connect();
  CQVMySQLTable* table = Open(u"shift");
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->SetQuantizationParameters(10);
  cursor->Create(table, nullptr, 0);
  std::vector<std::string> seen;
  while (cursor->GetNextRecordset(table, nullptr, 1)) {
    for (; !cursor->GetEOF(); cursor->MoveNext()) seen.push_back(*BytesOf(cursor->GetFieldValue(0)));
    // Another session removes rows already read: windows by offset would now skip rows.
    if (seen.size() == 10) {
      Exec("DELETE FROM shift WHERE id <= 5");
    }
  }
  ASSERT_EQ(seen.size(), 30u);
  for (int r = 0; r < 30; ++r) EXPECT_EQ(seen[r], Num(r + 1));
}

TEST_F(RecordsetServer, TablesWithoutANumericKeyReadEveryRowOnce) {
  Exec("CREATE TABLE nokey (a INT, b VARCHAR(10))");
  Exec("CREATE TABLE textkey (k VARCHAR(10) NOT NULL PRIMARY KEY, n INT)");
  Exec("CREATE TABLE twokey (a INT NOT NULL, b INT NOT NULL, PRIMARY KEY (a, b))");
  std::string a = "INSERT INTO nokey VALUES ", b = "INSERT INTO textkey VALUES ", c = "INSERT INTO twokey VALUES ";
  for (int r = 0; r < 250; ++r) {
    const std::string sep = r ? "," : "";
    a += sep + "(" + Num(r) + ",'x')";
    b += sep + "('k" + Num(r) + "'," + Num(r) + ")";
    // The first key column repeats every seven rows, so neither it alone nor a single key value
    // can mark where the next chunk starts; the second column is distinct and is the one checked.
    c += sep + "(" + Num(r % 7) + "," + Num(r) + ")";
  }
  Exec(a);
  Exec(b);
  Exec(c);
  Connect();
  struct Case {
    const char16_t* table;
    int column;
  };
  for (const Case& k : {Case{u"nokey", 0}, Case{u"textkey", 1}, Case{u"twokey", 1}}) {
    SCOPED_TRACE(U8(k.table));
    std::vector<long> chunks;
    const auto rows = ReadAll(Open(k.table), 100, &chunks);
    EXPECT_EQ(chunks, (std::vector<long>{100, 100, 50}));
    // The chunk sizes add up to 250 rows, and 250 distinct values among them mean that no row came
    // twice and none is missing.
    std::set<std::string> values;
    for (const auto& row : rows) values.insert(*row[k.column]);
    EXPECT_EQ(values.size(), 250u);
  }
}

// Rows deleted by another session while a table is read in chunks never make the read skip
// rows that are there the whole time: composite keys (text in a case-insensitive collation,
// bytes, dates) continue after the last key read; a table without a usable key (none, a
// DOUBLE key, a nullable unique key) is read by one streamed statement.
TEST_F(RecordsetServer, DeletionsDuringAReadSkipNoRow) {
  Exec(
      "CREATE TABLE ck (a INT NOT NULL, s VARCHAR(10) COLLATE utf8mb4_general_ci NOT NULL, "
      "h VARBINARY(4) NOT NULL, d DATE NOT NULL, n INT, PRIMARY KEY (a, s, h, d))");
  Exec("CREATE TABLE sk (s VARCHAR(10) NOT NULL, n INT, UNIQUE KEY (s))");
  Exec("CREATE TABLE dk (d DOUBLE NOT NULL PRIMARY KEY, n INT)");
  Exec("CREATE TABLE nk (s VARCHAR(10), n INT, UNIQUE KEY (s))");
  Exec("CREATE TABLE zk (n INT)");
  const char* const words[] = {"a", "B", "c", "It's", "\\x", "\xc3\xa9", "Z", "z "};
  std::string ck = "INSERT INTO ck VALUES ", sk = "INSERT INTO sk VALUES ", dk = "INSERT INTO dk VALUES ",
              nk = "INSERT INTO nk VALUES ", zk = "INSERT INTO zk VALUES ";
  for (int r = 0; r < 240; ++r) {
    const std::string sep = r ? "," : "";
    // The four key columns depend on r modulo 3, 8, 5, 2, 4 and 9, a combination that repeats
    // after 360 rows, so the 240 rows have distinct keys. The words bring in quotes, backslashes,
    // an accented letter and mixed case, which a continuation condition has to quote and compare
    // as the server does.
    ck += sep + "(" + Num(r % 3) + ",'" + (r % 8 == 3 ? std::string("It\\'s") : std::string(words[r % 8])) +
          Num(r % 5) + "',0x" + (r % 2 ? "00ff" : "ff00") + Num(r % 4) + ",'2020-01-" + Num(1 + r % 9) + "'," + Num(r) +
          ")";
    sk += sep + "('w" + Num(r) + "'," + Num(r) + ")";
    dk += sep + "(" + Num(r) + ".25," + Num(r) + ")";
    // Each tenth row has a NULL in the unique column. Such a key allows many NULLs, and a
    // comparison with the last key would pass them over.
    nk += sep + "(" + (r % 10 == 0 ? std::string("NULL") : "'v" + Num(r) + "'") + "," + Num(r) + ")";
    zk += sep + "(" + Num(r) + ")";
  }
  Exec(ck);
  Exec(sk);
  Exec(dk);
  Exec(nk);
  Exec(zk);
  Connect();
  for (const char16_t* name : {u"ck", u"sk", u"dk", u"nk", u"zk"}) {
    SCOPED_TRACE(U8(name));
    CQVMySQLTable* table = Open(name);
    // Looked up by name because n stands at a different index in these tables: 4 in ck, 1 in sk,
    // dk and nk, and 0 in zk.
    const int n = table->GetFieldIndexByName(u"n");
    CQVMySQLRecordset* cursor = NewCursor();
    cursor->SetQuantizationParameters(50);
    cursor->Create(table, nullptr, 0);
    // A multiset keeps duplicates, so a row read twice shows up in the counts below; a set would
    // hide it.
    std::multiset<int> seen;
    std::set<int> deleted;
    int chunks = 0;
    while (cursor->GetNextRecordset(table, nullptr, 1)) {
      ++chunks;
      for (; !cursor->GetEOF(); cursor->MoveNext()) seen.insert(std::stoi(*BytesOf(cursor->GetFieldValue(n))));
      if (chunks == 1) {
        // 60 rows already read go, from another session.
        std::string list;
        // Takes the lowest values of n already read, at most 60, or as many as the first chunk
        // held when that is fewer. Rows not yet read are never deleted, so all 240 must still be
        // seen.
        for (int v : seen)
          if (deleted.size() < 60) {
            deleted.insert(v);
            list += (list.empty() ? "" : ",") + Num(v);
          }
        Exec("DELETE FROM " + U8(name) + " WHERE n IN (" + list + ")");
      }
    }
    // Makes sure the read really was split. If one chunk had held everything, the deletion would
    // have come after the read and proved nothing.
    EXPECT_GE(chunks, 4);
    EXPECT_EQ(seen.size(), 240u);
    for (int v = 0; v < 240; ++v) EXPECT_EQ(seen.count(v), 1u) << v;
  }
}

// A chunk holds at most its byte bound (and at least one row), also when the chunk paged by
// key was asked for more rows; no row is lost or read twice on the way.
TEST_F(RecordsetServer, ChunksStayWithinTheirBytes) {
  Exec("CREATE TABLE big (a INT NOT NULL, b INT NOT NULL, v MEDIUMBLOB, PRIMARY KEY (a, b))");
  Exec("CREATE TABLE bigs (v MEDIUMBLOB)");
  // Row 7 alone is far larger than the byte bound set below, which tests that an oversized row is
  // still delivered.
  for (int r = 0; r < 40; ++r) {
    Exec("INSERT INTO big VALUES (" + Num(r / 10) + "," + Num(r) + ", REPEAT('x', " + Num(r == 7 ? 300000 : 10000) +
         "))");
    Exec("INSERT INTO bigs VALUES (REPEAT('y', 10000))");
  }
  Connect();
  for (const char16_t* name : {u"big", u"bigs"}) {
    SCOPED_TRACE(U8(name));
    CQVMySQLTable* table = Open(name);
    CQVMySQLRecordset* cursor = NewCursor();
    // The row limit is far above the 40 rows, so the byte bound of 50000 is what ends a chunk.
    cursor->SetQuantizationParameters(1000);
    cursor->SetChunkBytes(50000);
    cursor->Create(table, nullptr, 0);
    std::vector<long> sizes;
    long rows = 0;
    while (cursor->GetNextRecordset(table, nullptr, 1)) {
      long inChunk = 0;
      size_t bytes = 0;
      for (; !cursor->GetEOF(); cursor->MoveNext()) {
        unsigned length = 0;
        // The blob is the last column in both tables, whether they have three columns or one. The
        // call is made for the length it stores in its argument.
        cursor->GetFieldValue(table->GetFieldCount() - 1)->GetData(length);
        bytes += length;
        ++inChunk;
      }
      // The bound is reached by the row that crosses it.
      EXPECT_LE(bytes, 50000u + 300000u);
      sizes.push_back(inChunk);
      rows += inChunk;
    }
    EXPECT_EQ(rows, 40);
    // Five rows of 10000 bytes reach the bound, so 40 rows need at least 40 / 5 = 8 chunks.
    EXPECT_GE(sizes.size(), 8u);
  }
}

TEST_F(RecordsetServer, FiltersWindowsAndStatementRows) {
  Exec("CREATE TABLE f (id INT NOT NULL PRIMARY KEY, n INT)");
  std::string insert = "INSERT INTO f VALUES ";
  for (int r = 1; r <= 50; ++r) insert += std::string(r > 1 ? "," : "") + "(" + Num(r) + "," + Num(r % 5) + ")";
  Exec(insert);
  Connect();
  CQVMySQLTable* table = Open(u"f");

  // A filter with an OR keeps its meaning next to the key condition.
  ClauseFilter filter(u"`n` = 0 OR `n` = 1");
  CQVMySQLRecordset* counting = NewCursor();
  counting->Create(table, &filter, 0);
  EXPECT_EQ(counting->GetRecordCount(), 20);
  std::vector<long> chunks;
  const auto rows = ReadAll(table, 6, &chunks, &filter);
  EXPECT_EQ(rows.size(), 20u);
  EXPECT_EQ(chunks, (std::vector<long>{6, 6, 6, 2}));

  // The window form.
  CQVMySQLRecordset* window = NewCursor();
  // Skips 2 rows and takes 3 in the order given, so the window holds ids 3, 4 and 5 and is
  // readable without GetNextRecordset.
  window->Create(table, nullptr, 2, 3, u"`id`");
  EXPECT_EQ(window->GetRecordCount(), 3);
  EXPECT_EQ(BytesOf(window->GetFieldValue(0)), "3");
  EXPECT_EQ(window->MoveOffset(2), 1);
  // The field is named id in the table: the lookup by name ignores case.
  EXPECT_EQ(BytesOf(window->GetFieldValue(u"ID")), "5");
  EXPECT_EQ(window->MoveOffset(-1), 1);
  EXPECT_EQ(BytesOf(window->GetFieldValue(0)), "4");
  EXPECT_EQ(window->GetAbsolutePos(), 2);
  // MovePrev is refused and the position stays at 2, which is why the first MoveNext still
  // succeeds, onto id 5, and the second runs off the end.
  EXPECT_EQ(window->MovePrev(), 0);
  EXPECT_EQ(window->MoveNext(), 1);
  EXPECT_EQ(window->MoveNext(), 0);
  EXPECT_EQ(window->GetEOF(), 1);
  // Past the end this cursor returns a NULL of the column's type, where the statement cursor
  // throws.
  EXPECT_TRUE(window->GetFieldValue(1)->IsNull());
  EXPECT_EQ(window->GetFieldValue(1)->GetType(), DataTypeNumber);

  // A filter with its own statement: its rows are the cursor's, and no chunk follows.
  ClauseFilter sql(u"");
  // Once this flag is set, the rows come from the filter's own statement, so the empty clause is
  // not used.
  sql.SetUseSQLQuery(1);
  sql.SetSQLQuery(u"SELECT * FROM `f` WHERE id > 47 ORDER BY id");
  CQVMySQLRecordset* own = NewCursor();
  own->Create(table, &sql, 0);
  EXPECT_EQ(own->GetRecordCount(), 3);
  EXPECT_EQ(BytesOf(own->GetFieldValue(0)), "48");
  EXPECT_EQ(own->GetNextRecordset(table, &sql, 1), 0);

  // Sorting re-counts and orders the chunks.
  CQVMySQLRecordset* sorted = NewCursor();
  EXPECT_EQ(sorted->GetNextRecordset(table, nullptr, 1), 0);  // not created yet
  sorted->SetQuantizationParameters(20);
  sorted->Create(table, nullptr, 0);
  // The second argument 0 asks for descending order, as the check at the end shows. An unknown
  // name is refused with 0, and the field can also be given by its index.
  EXPECT_EQ(sorted->SetSort(u"n", 0), 1);
  EXPECT_EQ(sorted->SetSort(u"missing", 0), 0);
  EXPECT_EQ(sorted->SetSort(1, 0), 1);
  std::vector<std::string> order;
  while (sorted->GetNextRecordset(table, nullptr, 1))
    for (; !sorted->GetEOF(); sorted->MoveNext()) order.push_back(*BytesOf(sorted->GetFieldValue(1)));
  ASSERT_EQ(order.size(), 50u);
  // Read backwards, a descending list is ascending. Comparing as text is enough because n is a
  // single digit, 0 to 4.
  EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend()));
}

// ---- Updates, deletes, change statements ---------------------------------------------------

// Selects the named columns of the table for the next update.
void Select(CQVMySQLTable* table, std::initializer_list<const char16_t*> names) {
  // The mark is set on the table's own field information, not on the cursor, so it is shared by
  // whatever uses that table object.
  for (const char16_t* n : names) table->GetField(table->GetFieldIndexByName(n))->GetFieldInfo()->SetSelected(1);
}

// The same table is built in a second database. Each change made through the cursor is replayed
// there from the statement text the cursor reports, and the two tables must then be equal.
TEST_F(RecordsetServer, UpdateAndDeleteByKeyAndChangeStatementsReplayElsewhere) {
  qvtest::ScratchDatabase replica("qvrows_replica");
  const char* ddl = "CREATE TABLE u (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), n INT)";
  const char* rows = "INSERT INTO u (name, n) VALUES ('a', 1), ('b', NULL), ('c''s', 3), (NULL, 4), ('e', 5)";
  Exec(ddl);
  Exec(rows);
  MYSQL* other = qvtest::ConnectRaw();
  ASSERT_EQ(mysql_select_db(other, replica.name().c_str()), 0);
  qvtest::RawExec(other, ddl);
  qvtest::RawExec(other, rows);
  Connect();
  CQVMySQLTable* table = Open(u"u");
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->Create(table, nullptr, 0);
  // The table holds ids 1 to 5, so the next automatic value is 6.
  EXPECT_EQ(cursor->GetAutoincrementValue(), 6);
  ASSERT_EQ(cursor->GetNextRecordset(table, nullptr, 1), 1);
  ASSERT_EQ(cursor->MoveOffset(2), 1);  // id 3

  // Browse mode takes no values.
  CQVVariant value(u"x");
  EXPECT_EQ(cursor->SetFieldValue(1, &value), 0);
  EXPECT_EQ(cursor->Update(1), 0);

  ASSERT_EQ(cursor->Edit(), 1);
  // Edit mode is already on, so a second Edit is refused and the pending row is kept.
  EXPECT_EQ(cursor->Edit(), 0);
  CQVVariant name(u"new 'name' \\");
  CQVVariant nullNumber;
  // The variant has a type but no value, so it writes NULL into n.
  nullNumber.SetType(DataTypeNumber);
  ASSERT_EQ(cursor->SetFieldValue(u"name", &name), 1);
  ASSERT_EQ(cursor->SetFieldValue(u"n", &nullNumber), 1);
  Select(table, {u"id", u"name", u"n"});
  ASSERT_EQ(cursor->Update(1), 1);
  EXPECT_EQ(Rows("SELECT name, n FROM u WHERE id = 3")[0],
            (std::vector<std::optional<std::string>>{"new 'name' \\", std::nullopt}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM u WHERE name = 'new ''name'' \\\\'"), "1");

  // Both texts are taken after Update and describe that one change: the first repeats it, the
  // second puts the old values back.
  const std::string update = U8(cursor->getDiffQuery(QueryUpdate));
  const std::string reverse = U8(cursor->getDiffQuery(QueryReverseUpdate));
  qvtest::RawExec(other, update);
  EXPECT_EQ(Rows("SELECT * FROM u ORDER BY id"), Rows("SELECT * FROM u ORDER BY id", other));
  qvtest::RawExec(other, reverse);
  EXPECT_EQ(Rows("SELECT name, n FROM u WHERE id = 3", other)[0],
            (std::vector<std::optional<std::string>>{"c's", "3"}));
  // The reverse statement has just undone the change in the replica, so it is applied once more;
  // otherwise the full comparison at the end would differ on id 3.
  qvtest::RawExec(other, update);

  // Delete the row with id 4 (a NULL name) and replay it.
  ASSERT_EQ(cursor->MoveNext(), 1);
  ASSERT_EQ(cursor->DeleteRecord(), 1);
  // After a deletion the cursor stands on no usable row: values are null pointers, so callers must
  // check before use, and Edit and another DeleteRecord are refused. AddNew still works, as used
  // below.
  EXPECT_EQ(cursor->GetFieldValue(0), nullptr);
  EXPECT_EQ(cursor->GetFieldValue(u"name"), nullptr);
  EXPECT_EQ(cursor->Edit(), 0);
  EXPECT_EQ(cursor->DeleteRecord(), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM u WHERE id = 4"), "0");
  qvtest::RawExec(other, U8(cursor->getDiffQuery(QueryDelete)));

  // A single insert, then its statement replayed.
  ASSERT_EQ(cursor->AddNew(), 1);
  CQVVariant id(u"10"), text(u"inserted\nline");
  id.SetType(DataTypeNumber);
  cursor->SetFieldValue(0, &id);
  cursor->SetFieldValue(1, &text);
  ASSERT_EQ(cursor->Update(1), 1);
  qvtest::RawExec(other, U8(cursor->getDiffQuery(QueryInsert)));
  EXPECT_EQ(Rows("SELECT * FROM u ORDER BY id"), Rows("SELECT * FROM u ORDER BY id", other));
  // The explicit id 10 moved the table's counter on, so the next automatic value is 11.
  EXPECT_EQ(cursor->GetAutoincrementValue(), 11);
  // A value that is none of the known kinds gives an empty text and no exception.
  EXPECT_EQ(cursor->getDiffQuery(static_cast<QUERY_TYPE>(9)), u"");
  mysql_close(other);
}

TEST_F(RecordsetServer, TablesWithoutAKeyUpdateAndDeleteByAllColumns) {
  Exec("CREATE TABLE k (a INT, b VARCHAR(10), c DOUBLE)");
  Exec("INSERT INTO k VALUES (1, NULL, 2.5), (1, NULL, 2.5), (2, 'x', -1), (3, 'y', NULL)");
  Connect();
  CQVMySQLTable* table = Open(u"k");
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->Create(table, nullptr, 0);
  ASSERT_EQ(cursor->GetNextRecordset(table, nullptr, 1), 1);
  // The first of two equal rows: exactly one of them changes.
  ASSERT_EQ(cursor->Edit(), 1);
  CQVVariant b(u"changed");
  cursor->SetFieldValue(1, &b);
  Select(table, {u"b"});
  ASSERT_EQ(cursor->Update(1), 1);
  // The two rows (1, NULL, 2.5) cannot be told apart by their values, so a condition on all
  // columns matches both and the update must stop after one. The NULL in b also has to be matched
  // as NULL, since = never finds it.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM k WHERE b = 'changed'"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM k WHERE a = 1 AND b IS NULL"), "1");

  // The row with a NULL value is deleted, and only that one.
  ASSERT_EQ(cursor->MoveOffset(3), 1);
  EXPECT_EQ(BytesOf(cursor->GetFieldValue(0)), "3");
  ASSERT_EQ(cursor->DeleteRecord(), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM k"), "3");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM k WHERE a = 3"), "0");
}

TEST_F(RecordsetServer, AFailedDeleteRollsItsTransactionBack) {
  Exec("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
  Exec("CREATE TABLE child (id INT PRIMARY KEY, p INT, FOREIGN KEY (p) REFERENCES parent (id)) ENGINE=InnoDB");
  Exec("INSERT INTO parent VALUES (1), (2)");
  Exec("INSERT INTO child VALUES (10, 1)");
  Connect();
  CQVMySQLTable* table = Open(u"parent");
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->Create(table, nullptr, 0);
  ASSERT_EQ(cursor->GetNextRecordset(table, nullptr, 1), 1);
  // Id 1 comes first in key order and is referenced by the child row, so the foreign key makes the
  // server refuse the deletion.
  const auto error = ErrorOf([&] { cursor->DeleteRecord(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  // Asked on the cursor's own connection, because the transaction state belongs to the session;
  // the raw session would not see it. A 0 means no transaction was left open by the failure.
  MYSQL_RES* state = connection->ExecuteStoreResult(u"SELECT @@in_transaction");
  MYSQL_ROW row = mysql_fetch_row(state);
  EXPECT_STREQ(row[0], "0");
  mysql_free_result(state);
  // The next row deletes normally.
  ASSERT_EQ(cursor->MoveNext(), 1);
  EXPECT_EQ(cursor->DeleteRecord(), 1);
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(id) FROM parent"), "1");
}

// ---- Writing: values, statements and failures ---------------------------------------------

TEST_F(RecordsetServer, ValuesAreCutAndNormalisedForTheirColumns) {
  Exec(
      "CREATE TABLE v (id INT NOT NULL PRIMARY KEY, tm TIME(6), dt DATETIME(6), de DECIMAL(6,2), n INT DEFAULT 42, "
      "s VARCHAR(5) DEFAULT 'dflt', b TINYINT)");
  Connect();
  CQVMySQLTable* table = Open(u"v");
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->Create(table, nullptr, 0);
  ASSERT_EQ(cursor->AddNew(), 1);
  // Seven fraction digits against columns that hold six: the extra digit is cut, not rounded, as
  // .9999999 would otherwise carry over to second 07. The decimal comma becomes a point and TRUE
  // becomes 1. Columns n and s are not set and take their defaults.
  CQVVariant id(u"1"), tm(u"12:30:45.1234567"), dt(u"2001-02-03 04:05:06.9999999"), de(u"3,25"), b(u"TRUE");
  cursor->SetFieldValue(0, &id);
  cursor->SetFieldValue(u"tm", &tm);
  cursor->SetFieldValue(u"dt", &dt);
  cursor->SetFieldValue(u"de", &de);
  cursor->SetFieldValue(u"b", &b);
  ASSERT_EQ(cursor->Update(1), 1);
  EXPECT_EQ(Rows("SELECT tm, dt, de, n, s, b FROM v")[0],
            (std::vector<std::optional<std::string>>{"12:30:45.123456", "2001-02-03 04:05:06.999999", "3.25", "42",
                                                     "dflt", "1"}));
  // Update(0) drops the pending row.
  ASSERT_EQ(cursor->AddNew(), 1);
  EXPECT_EQ(cursor->Update(0), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM v"), "1");
}

TEST_F(RecordsetServer, ARefusedBulkStoresNothingAndTheNextBulkIsWritten) {
  Exec("CREATE TABLE s (id INT NOT NULL PRIMARY KEY, v TINYINT NOT NULL, t VARCHAR(3)) ENGINE=InnoDB");
  Connect();
  CQVMySQLTable* table = Open(u"s");
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->Create(table, nullptr, 0);
  // Writes n good rows with ids from first on, except that bad replaces v and t for the row
  // positions it names. Returns the error thrown by Update, or an empty result when the bulk was
  // stored.
  auto bulk = [&](int first, int n, const std::map<int, std::pair<std::u16string, std::u16string>>& bad) {
    std::vector<std::vector<CQVVariant>> rows(n, std::vector<CQVVariant>(3));
    std::vector<CQVVariant*> entries;
    for (int k = 0; k < n; ++k) {
      cursor->AddBulk(rows[k].data());
      rows[k][0].SetWideString(qv::Format(u"%d", first + k), DataTypeNumber);
      rows[k][1].SetWideString(u"7", DataTypeNumber);
      rows[k][2].SetWideString(u"ok", DataTypeString);
      if (auto it = bad.find(k); it != bad.end()) {
        rows[k][1].SetWideString(it->second.first, DataTypeNumber);
        rows[k][2].SetWideString(it->second.second, DataTypeString);
      }
      entries.push_back(rows[k].data());
    }
    cursor->SetEntries(entries);
    return ErrorOf([&] { cursor->Update(1); });
  };
  // The faulty row stands at the start, inside and at the very end of the hundred, so rows
  // accepted ahead of it must be undone as well.
  const std::vector<std::map<int, std::pair<std::u16string, std::u16string>>> refused = {
      {{50, {u"300", u"ok"}}},  // out of range for TINYINT
      {{99, {u"-129", u"ok"}}},
      {{10, {u"abc", u"ok"}}},  // no number
      {{0, {u"1", u"long"}}},   // too long for VARCHAR(3)
  };
  for (const auto& bad : refused) {
    const auto error = bulk(1, 100, bad);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetErrNumber(), -6) << qvtest::Describe(error);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM s"), "0");
  }
  // The same ids 1 to 100 as in the refused bulks: a row left over from one of them would now
  // clash on the primary key.
  EXPECT_FALSE(bulk(1, 100, {}));
  EXPECT_FALSE(bulk(101, 37, {}));
  EXPECT_TRUE(bulk(201, 37, {{5, {u"1000", u"ok"}}}));
  EXPECT_FALSE(bulk(201, 100, {}));
  // 100 + 37 + 100; the refused bulk of 37 in between adds nothing.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM s"), "237");
  // An empty bulk writes nothing.
  cursor->SetEntries({});
  CQVVariant row[3];
  // A row handed to AddBulk but missing from the entries is not written: Update goes by the
  // entries, and with none it still reports success.
  cursor->AddBulk(row);
  EXPECT_EQ(cursor->Update(1), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM s"), "237");
}

TEST_F(RecordsetServer, ALostConnectionThrowsAndTheCursorCanBeCreatedAgain) {
  Exec("CREATE TABLE lost (id INT NOT NULL PRIMARY KEY)");
  std::string insert = "INSERT INTO lost VALUES ";
  for (int r = 1; r <= 30; ++r) insert += std::string(r > 1 ? "," : "") + "(" + Num(r) + ")";
  Exec(insert);
  Connect();
  CQVMySQLTable* table = Open(u"lost");
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->SetQuantizationParameters(10);
  cursor->Create(table, nullptr, 0);
  ASSERT_EQ(cursor->GetNextRecordset(table, nullptr, 1), 1);
  // Prepare an insert on the session that goes away.
  cursor->AddNew();
  CQVVariant id(u"100");
  cursor->SetFieldValue(0, &id);
  ASSERT_EQ(cursor->Update(1), 1);

  // Ends the cursor's session from the raw one, by its thread id, so the client side learns of it
  // at its next call.
  Exec("KILL " + Num(mysql_thread_id(connection->GetMySQL())));
  const auto error = ErrorOf([&] { cursor->GetNextRecordset(table, nullptr, 1); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);

  // The same connection object is opened again, so the pointers held by the table set, the table
  // and the cursor stay valid; just the cursor has to be created anew.
  connection->Create(&settings);
  cursor->Create(table, nullptr, 0);
  // The 30 rows of the set-up and id 100, which was stored before the session was ended.
  EXPECT_EQ(cursor->GetRecordCount(), 31);
  long rows = 0;
  while (cursor->GetNextRecordset(table, nullptr, 1))
    for (; !cursor->GetEOF(); cursor->MoveNext()) ++rows;
  EXPECT_EQ(rows, 31);
  // The insert statement is prepared again on the new session.
  cursor->AddNew();
  CQVVariant id2(u"101");
  cursor->SetFieldValue(0, &id2);
  ASSERT_EQ(cursor->Update(1), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM lost"), "32");
}

}  // namespace

namespace {

// Statements the cursor's session has prepared so far.
long Prepared(CQVMySQLDatabaseConnection* connection) {
  // The counter is per session, so it has to be read through the cursor's connection, and the raw
  // session's work does not count. A result without a number gives -1.
  MYSQL_RES* result = connection->ExecuteStoreResult(u"SHOW SESSION STATUS LIKE 'Com_stmt_prepare'");
  MYSQL_ROW row = mysql_fetch_row(result);
  const long count = row && row[1] ? std::strtol(row[1], nullptr, 10) : -1;
  mysql_free_result(result);
  return count;
}

TEST_F(RecordsetServer, TheHundredRowBulkStaysPreparedAndEachInsertRunsItsOwnStatement) {
  Exec("CREATE TABLE p (id INT NOT NULL PRIMARY KEY, v VARCHAR(10))");
  Connect();
  CQVMySQLTable* table = Open(u"p");
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->Create(table, nullptr, 0);
  int next = 1;
  auto bulk = [&](int n) {
    std::vector<std::vector<CQVVariant>> rows(n, std::vector<CQVVariant>(2));
    std::vector<CQVVariant*> entries;
    // Sets the id and leaves v as AddBulk prepared it. The ids continue through next across both
    // lambdas, so they have no gaps.
    for (auto& row : rows) {
      cursor->AddBulk(row.data());
      row[0].SetWideString(qv::Format(u"%d", next++), DataTypeNumber);
      entries.push_back(row.data());
    }
    cursor->SetEntries(entries);
    ASSERT_EQ(cursor->Update(1), 1);
  };
  auto single = [&] {
    cursor->AddNew();
    CQVVariant id(qv::Format(u"%d", next++));
    cursor->SetFieldValue(0, &id);
    ASSERT_EQ(cursor->Update(1), 1);
  };
  const long start = Prepared(connection.get());
  struct Step {
    int rows;  // 0: a single insert, -1: RefreshRecordset
    long prepares;
  };
  // The hundred-row statement is prepared once and survives bulks of other sizes, which prepare
  // their own. A single insert is kept as well, but switching between it and the hundred-row bulk
  // costs a new preparation. RefreshRecordset prepares nothing itself, yet the next bulk of 100
  // must prepare again.
  const std::vector<Step> steps = {{100, 1}, {100, 0}, {37, 1},  {100, 0}, {0, 1},   {0, 0},
                                   {100, 1}, {-1, 0},  {100, 1}, {1, 1},   {100, 0}, {0, 1}};
  long expected = start;
  for (const Step& step : steps) {
    if (step.rows > 0) bulk(step.rows);
    if (step.rows == 0) single();
    if (step.rows < 0) cursor->RefreshRecordset();
    expected += step.prepares;
    EXPECT_EQ(Prepared(connection.get()), expected) << "after a step of " << step.rows;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM p"), Num(next - 1));
  // The steps write 641 rows. With ids counted from 1, a highest id equal to the row count shows
  // that none was lost.
  EXPECT_EQ(Scalar("SELECT MAX(id) FROM p"), Num(next - 1));
}

}  // namespace

namespace {

TEST_F(RecordsetServer, TheEngineFilterRestrictsEveryChunk) {
  Exec("CREATE TABLE ef (id INT NOT NULL PRIMARY KEY, name VARCHAR(10), n INT)");
  std::string insert = "INSERT INTO ef VALUES ";
  for (int r = 1; r <= 40; ++r)
    insert += std::string(r > 1 ? "," : "") + "(" + Num(r) + ",'" + (r % 4 ? "x" : "Ab") + "'," + Num(r) + ")";
  Exec(insert);
  Connect();
  CQVMySQLTable* table = Open(u"ef");
  // n > 30 OR UPPER(name) = UPPER('ab'): ids 4, 8, ..., 28 and 31 to 40.
  CQVMySQLFilterInfo filter;
  auto* over = new CQVMySQLFilterItemInfo();
  over->SetFieldID(u"n");
  // By the condition above, 4 stands for "greater than" here and 0, further down, for equality;
  // SetConditionAdd(1) joins the second item with OR.
  over->SetCondition(4);
  CQVVariant thirty(u"30");
  thirty.SetType(DataTypeNumber);
  over->SetValue(thirty);
  filter.AddCondition(over);
  auto* named = new CQVMySQLFilterItemInfo();
  named->SetFieldID(u"name");
  named->SetCondition(0);
  named->SetConditionAdd(1);
  // The table stores "Ab", so the rows are found when the comparison ignores case.
  named->SetValue(CQVVariant(u"ab"));
  filter.AddCondition(named);
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->Create(table, &filter, 0);
  // Seven multiples of four from 4 to 28 and ten ids from 31 to 40. Ids 32, 36 and 40 meet both
  // conditions and count once, so 17.
  EXPECT_EQ(cursor->GetRecordCount(), 17);
  std::vector<long> chunks;
  const auto rows = ReadAll(table, 5, &chunks, &filter);
  EXPECT_EQ(chunks, (std::vector<long>{5, 5, 5, 2}));
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(*row[0]);
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "8", "12", "16", "20", "24", "28", "31", "32", "33", "34", "35", "36",
                                           "37", "38", "39", "40"}));
}

}  // namespace

namespace {

TEST_F(RecordsetServer, ComputedDefaultsOfRowsLeftAsAddedAreTheServers) {
  Exec(
      "CREATE TABLE cd (id INT NOT NULL PRIMARY KEY, ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
      "dt DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), v VARCHAR(5) DEFAULT 'dflt')");
  Connect();
  CQVMySQLTable* table = Open(u"cd");
  CQVMySQLRecordset* cursor = NewCursor();
  cursor->Create(table, nullptr, 0);
  // The single insert leaves ts, dt and v untouched; the bulk below does the same, so both paths
  // must let the server compute the defaults.
  ASSERT_EQ(cursor->AddNew(), 1);
  CQVVariant id(u"1");
  cursor->SetFieldValue(0, &id);
  ASSERT_EQ(cursor->Update(1), 1);
  std::vector<std::vector<CQVVariant>> rows(2, std::vector<CQVVariant>(4));
  std::vector<CQVVariant*> entries;
  for (int r = 0; r < 2; ++r) {
    cursor->AddBulk(rows[r].data());
    rows[r][0].SetWideString(qv::Format(u"%d", r + 2), DataTypeNumber);
    entries.push_back(rows[r].data());
  }
  // A value given for such a column is written as given.
  rows[1][2].SetWideString(u"2001-02-03 04:05:06.789", DataTypeDateTime);
  cursor->SetEntries(entries);
  ASSERT_EQ(cursor->Update(1), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM cd WHERE ts > NOW() - INTERVAL 1 HOUR AND v = 'dflt'"), "3");
  // Row 3 was given a date in 2001, so two of the three rows have a recent dt, while all three
  // have a recent ts. A default written as a fixed value instead of being computed would fail the
  // one-hour limit.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM cd WHERE dt > NOW() - INTERVAL 1 HOUR"), "2");
  EXPECT_EQ(Scalar("SELECT dt FROM cd WHERE id = 3"), "2001-02-03 04:05:06.789");
}

}  // namespace
