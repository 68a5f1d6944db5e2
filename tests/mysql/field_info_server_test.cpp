// Column descriptions against what MariaDB itself reports: every column type is read from
// SHOW FULL COLUMNS into a description, its type string is built back, and a table created
// from the descriptions must read back exactly as the original.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/variant.h"
#include "mysql/field_info.h"
#include "mysql/value_literal.h"
#include "tests/support/test_server.h"

namespace {

// One row of SHOW FULL COLUMNS, as the server sent it.
struct ServerColumn {
  // An SQL NULL becomes an empty string in these, so a numeric column has an empty collation.
  std::string field, type, collation, null, key, extra, comment;
  // Kept optional because no default and an empty default differ: vcn has none, vce has ''.
  std::optional<std::string> defaultValue;
};

std::string Text(const char* value) { return value ? value : ""; }

std::vector<ServerColumn> ShowColumns(MYSQL* db, const std::string& table) {
  std::vector<ServerColumn> columns;
  const std::string sql = "SHOW FULL COLUMNS FROM `" + table + "`";
  EXPECT_EQ(mysql_query(db, sql.c_str()), 0) << mysql_error(db);
  MYSQL_RES* result = mysql_store_result(db);
  EXPECT_NE(result, nullptr) << mysql_error(db);
  // EXPECT does not leave the function, so the null result has to be caught here before any row is
  // fetched.
  if (!result) return columns;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    ServerColumn c;
    c.field = Text(row[0]);
    c.type = Text(row[1]);
    c.collation = Text(row[2]);
    c.null = Text(row[3]);
    c.key = Text(row[4]);
    if (row[5]) c.defaultValue = row[5];
    c.extra = Text(row[6]);
    // Index 7 holds the privileges, which play no part in a description.
    c.comment = Text(row[8]);
    columns.push_back(c);
  }
  mysql_free_result(result);
  return columns;
}

// The description a live table builds from a row: name, type, extra, nullability, the default
// as a text value tagged with the type's kind (no value for SQL NULL), collation, comment.
std::unique_ptr<CQVMySQLFieldInfo> Describe(const ServerColumn& c) {
  auto f = std::make_unique<CQVMySQLFieldInfo>();
  f->SetName(qv::Utf8ToUtf16(c.field));
  // The name goes in before the type, because a parse copies the name to the source name, and the
  // type before the default, whose normalisation depends on it.
  f->ParseTypeString(qv::Utf8ToUtf16(c.type));
  f->SetSQLTypeExtra(qv::Utf8ToUtf16(c.extra));
  f->SetNULLable(qv::EqualsNoCase(qv::Utf8ToUtf16(c.null), u"YES"));
  CQVVariant value;
  // With no default the value stays null, and SetDefault then clears the default instead of
  // storing an empty text.
  if (c.defaultValue)
    value.SetString(c.defaultValue->c_str(), CharSetUTF8, CQVMySQLFieldInfo::GetDataType(f->GetSQLType()));
  f->SetDefault(&value, u"");
  f->SetFieldCollation(qv::Utf8ToUtf16(c.collation));
  f->SetFieldComment(qv::Utf8ToUtf16(c.comment));
  // Taken after the null flag and the collation are set, so that the display text carries both.
  f->SetSrcTypeString(f->GetSQLTypeString());
  return f;
}

// The server's type text with the type name and the words after it in upper case; values in
// quotes stay as written.
std::string UpperOutsideQuotes(const std::string& text) {
  std::string out;
  bool inQuotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inQuotes) {
      // An escaped character is copied together with its backslash, so an escaped quote does not
      // end the literal. A doubled quote needs no case of its own: in 'it''s' the first closes,
      // the second opens again, and nothing lies between them.
      if (c == '\\' && i + 1 < text.size()) {
        out += c;
        c = text[++i];
      } else if (c == '\'') {
        inQuotes = false;
      }
    } else if (c == '\'') {
      inQuotes = true;
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    out += c;
  }
  return out;
}

// A column definition as the table set writes it: name, type, null clause, collate clause,
// default clause and extra, separated by single blanks.
std::string Definition(CQVMySQLFieldInfo& f) {
  // NULL is spelled out because a TIMESTAMP column without it may be made NOT NULL by the server.
  std::u16string text =
      u"`" + f.GetName() + u"` " + f.BuildTypeString() + u" " + (f.GetNULLable() ? u"NULL" : u"NOT NULL") + u" ";
  if (!f.GetFieldCollation().empty()) text += u"COLLATE " + f.GetFieldCollation();
  text += u" ";
  // A null default writes no clause, since the server refuses DEFAULT NULL on a NOT NULL column
  // such as vcn. The empty default of vce is not null and is written.
  if (f.HaveDefault() && !f.GetDefault()->IsNull()) text += u"DEFAULT " + qv::DefaultValueLiteral(*f.GetDefault());
  text += u" " + f.GetSQLTypeExtra();
  return qv::Utf16ToUtf8(text);
}

// Every MySQL column type, with defaults, collations and value lists holding quotes, blanks,
// parentheses and backslashes.
const char* const kAllTypes = R"SQL(
  id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  ti TINYINT DEFAULT -5,
  tiu TINYINT UNSIGNED DEFAULT 200,
  tiz TINYINT(3) UNSIGNED ZEROFILL DEFAULT 7,
  si SMALLINT NOT NULL DEFAULT 0,
  siu SMALLINT UNSIGNED,
  mi MEDIUMINT DEFAULT 1000,
  miz MEDIUMINT ZEROFILL,
  i INT DEFAULT 42 COMMENT 'the answer',
  iu INT UNSIGNED NOT NULL,
  iz INT(8) UNSIGNED ZEROFILL,
  bi BIGINT DEFAULT -9000000000,
  bit1 BIT,
  bit8 BIT(8),
  bo BOOL DEFAULT 1,
  de DECIMAL(10,2) DEFAULT 1.5,
  de0 DECIMAL,
  deu DECIMAL(20,6) UNSIGNED,
  fl FLOAT DEFAULT 2.5,
  fl2 FLOAT(7,3),
  dbl DOUBLE DEFAULT 0,
  dbl2 DOUBLE(12,4) DEFAULT -1.25,
  yr YEAR DEFAULT 2001,
  da DATE DEFAULT '2001-02-03',
  dz DATE NOT NULL,
  tm TIME DEFAULT '10:11:12',
  tm3 TIME(3) DEFAULT '10:11:12.500',
  dt DATETIME DEFAULT '2001-02-03 04:05:06',
  dtn DATETIME DEFAULT CURRENT_TIMESTAMP,
  dt6 DATETIME(6) DEFAULT CURRENT_TIMESTAMP(6),
  ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  ts0 TIMESTAMP NULL DEFAULT '2000-01-01 00:00:00',
  ts3 TIMESTAMP(3) NULL,
  ch CHAR(10) COLLATE latin1_bin DEFAULT 'a''b',
  ch0 CHAR(0),
  vc VARCHAR(20) DEFAULT 'x\\y',
  vce VARCHAR(5) NOT NULL DEFAULT '',
  vcn VARCHAR(5) NOT NULL,
  vcb VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT 'Null?',
  bn BINARY(4),
  vb VARBINARY(8),
  tt TINYTEXT,
  tx TEXT COLLATE utf8mb4_unicode_ci,
  mt MEDIUMTEXT,
  lt LONGTEXT,
  tb TINYBLOB,
  bl BLOB,
  mb MEDIUMBLOB,
  lb LONGBLOB,
  en ENUM('a b','it''s','c(d','x\\','','e f') DEFAULT 'a b',
  enn ENUM('x','y') NOT NULL,
  st SET('p q','r''s',' t ','(u)') DEFAULT 'p q',
  ge GEOMETRY,
  pt POINT NOT NULL,
  js JSON,
  `Mixed Case` INT
)SQL";

// Gives a test its own scratch database with a table src that holds the columns of kAllTypes.
// Without a server SetUp returns early and db stays null, so a test has to begin with
// QV_REQUIRE_SERVER before it touches the connection.
class MySQLFieldInfoServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qvtest::ServerAvailable()) return;
    scratch = std::make_unique<qvtest::ScratchDatabase>("qvcols");
    db = qvtest::ConnectRaw();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(mysql_select_db(db, scratch->name().c_str()), 0) << mysql_error(db);
    // The AUTO_INCREMENT column id must be a key, or the server refuses the table.
    qvtest::RawExec(db, std::string("CREATE TABLE src (") + kAllTypes + ", PRIMARY KEY (id))");
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp or an early return from it, when db may
    // still be null.
    if (db) mysql_close(db);
  }

  // Released with the fixture object, after TearDown has closed db.
  std::unique_ptr<qvtest::ScratchDatabase> scratch;
  MYSQL* db = nullptr;
};

}  // namespace

TEST_F(MySQLFieldInfoServer, TypeStringsRoundTripEveryColumnType) {
  QV_REQUIRE_SERVER();
  const std::vector<ServerColumn> columns = ShowColumns(db, "src");
  // Stops on a short list, as an empty one would pass the loop without a single check. The number
  // has to follow kAllTypes when columns are added there.
  ASSERT_EQ(columns.size(), 56u);
  for (const ServerColumn& c : columns) {
    SCOPED_TRACE(c.field + " " + c.type);
    auto f = Describe(c);
    // The server sends type names in lower case and the description builds them in upper case, so
    // only the text outside quotes is raised; an ENUM value has to match exactly.
    EXPECT_EQ(qv::Utf16ToUtf8(f->BuildTypeString()), UpperOutsideQuotes(c.type));
    EXPECT_EQ(qv::Utf16ToUtf8(f->GetName()), c.field);
    // The built text parses to the same description.
    CQVMySQLFieldInfo again = *f;
    again.ParseTypeString(f->BuildTypeString());
    EXPECT_TRUE(again == *f);
  }
}

TEST_F(MySQLFieldInfoServer, DescriptionsOfTheServerColumns) {
  QV_REQUIRE_SERVER();
  std::vector<std::unique_ptr<CQVMySQLFieldInfo>> described;
  for (const ServerColumn& c : ShowColumns(db, "src")) described.push_back(Describe(c));
  ASSERT_EQ(described.size(), 56u);
  // A missing column is reported as a failure and the first description stands in, so the
  // remaining checks still run. The size check above makes front() valid.
  auto find = [&](const std::u16string& name) -> CQVMySQLFieldInfo& {
    for (auto& f : described)
      if (f->GetName() == name) return *f;
    ADD_FAILURE() << "no column " << qv::Utf16ToUtf8(name);
    return *described.front();
  };
  // Keeps a null default apart from an empty one: vcn gives (null), vce gives an empty text.
  auto defaultText = [](CQVMySQLFieldInfo& f) {
    const char16_t* text = f.GetDefault()->GetWideString();
    return text ? qv::Utf16ToUtf8(text) : std::string("(null)");
  };
  CQVMySQLFieldInfo& id = find(u"id");
  EXPECT_TRUE(id.GetAutoIncrement());
  EXPECT_TRUE(id.GetUnsigned());
  EXPECT_EQ(id.GetNULLable(), 0);
  EXPECT_EQ(id.HaveDefault(), 0);
  // The display width 20 was not declared; the server adds it to BIGINT UNSIGNED.
  EXPECT_EQ(qv::Utf16ToUtf8(id.GetSQLTypeString()), "BIGINT(20) UNSIGNED AUTO_INCREMENT, NOT NULL");
  EXPECT_EQ(find(u"tiz").GetSQLTypeModifiers(), u"UNSIGNED ZEROFILL");
  // BOOL is a synonym on the server, which reports the column as tinyint(1).
  EXPECT_EQ(find(u"bo").GetSQLType(), u"TINYINT");
  EXPECT_EQ(find(u"bo").GetSQLLength(), 1);
  EXPECT_EQ(find(u"dbl2").GetSQLScale(), 4);
  // The server pads 1.5 to the two decimals of DECIMAL(10,2).
  EXPECT_EQ(defaultText(find(u"de")), "1.50");
  EXPECT_EQ(defaultText(find(u"da")), "2001-02-03 00:00:00");
  EXPECT_EQ(defaultText(find(u"tm3")), "10:11:12.500");
  EXPECT_EQ(defaultText(find(u"dtn")), "CURRENT_TIMESTAMP");
  EXPECT_EQ(defaultText(find(u"dt6")), "CURRENT_TIMESTAMP");
  EXPECT_EQ(defaultText(find(u"ts")), "CURRENT_TIMESTAMP");
  EXPECT_EQ(find(u"ts").GetSQLTypeExtra(), u"ON UPDATE CURRENT_TIMESTAMP()");
  // The default holds the plain characters of the literal 'a''b', whereas the ENUM and SET values
  // further down keep their quotes and escapes.
  EXPECT_EQ(defaultText(find(u"ch")), "a'b");
  EXPECT_EQ(find(u"ch").GetFieldCollation(), u"latin1_bin");
  EXPECT_EQ(defaultText(find(u"vc")), "x\\y");
  EXPECT_EQ(defaultText(find(u"vce")), "");
  EXPECT_EQ(defaultText(find(u"vcn")), "(null)");
  EXPECT_EQ(defaultText(find(u"vcb")), "Null?");
  EXPECT_EQ(find(u"en").GetSQLTypeValues(), u"'a b','it''s','c(d','x\\\\','','e f'");
  EXPECT_EQ(find(u"st").GetSQLTypeValues(), u"'p q','r''s',' t','(u)'");
  EXPECT_EQ(defaultText(find(u"st")), "p q");
  EXPECT_EQ(find(u"i").GetFieldComment(), u"the answer");
  EXPECT_EQ(find(u"lb").GetDataType(), DataTypeBinary);
  EXPECT_EQ(find(u"ge").GetDataType(), DataTypeString);
  EXPECT_EQ(find(u"dt6").GetDataTypeCategories(), CategoryDateTime);
}

TEST_F(MySQLFieldInfoServer, TableFromDescriptionsReadsBackTheSame) {
  QV_REQUIRE_SERVER();
  const std::vector<ServerColumn> source = ShowColumns(db, "src");
  std::vector<std::unique_ptr<CQVMySQLFieldInfo>> described;
  std::string sql = "CREATE TABLE copy (";
  for (const ServerColumn& c : source) {
    described.push_back(Describe(c));
    sql += Definition(*described.back()) + ",";
  }
  // The index is no part of a column description, so it is written by hand; the AUTO_INCREMENT of
  // id needs it.
  sql += "PRIMARY KEY (`id`))";
  qvtest::RawExec(db, sql);

  const std::vector<ServerColumn> copy = ShowColumns(db, "copy");
  ASSERT_EQ(copy.size(), source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    const ServerColumn& s = source[i];
    const ServerColumn& c = copy[i];
    SCOPED_TRACE(s.field + " " + s.type + ": " + Definition(*described[i]));
    EXPECT_EQ(c.field, s.field);
    EXPECT_EQ(c.type, s.type);
    EXPECT_EQ(c.collation, s.collation);
    EXPECT_EQ(c.null, s.null);
    EXPECT_EQ(c.extra, s.extra);
    EXPECT_EQ(c.defaultValue, s.defaultValue);
    // Column i loses its comment in the copy, as Definition writes none. The descriptions still
    // match because equality leaves the comment out.
    EXPECT_TRUE(*Describe(c) == *described[i]);
  }
}
