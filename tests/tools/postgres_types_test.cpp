// The PostgreSQL side of qvconvert without a server: URLs, the type table, value conversion,
// CHECK conditions and defaults in MySQL's words, and the names MySQL cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "tools/qvconvert/database_url.h"
#include "core/database_info.h"
#include "core/table_info.h"
#include "tools/qvconvert/postgres_foreign_key_info.h"
#include "tools/qvconvert/postgres_index_info.h"
#include "tools/qvconvert/postgres_source.h"
#include "tools/qvconvert/postgres_row_reader.h"
#include "tools/qvconvert/postgres_types.h"
#include "tools/qvconvert/tool_error.h"

namespace {

using Form = PostgresTypes::Form;

std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

PostgresTypes::Type BuiltIn(const std::string& name, const std::string& formatted, char category = 'N') {
  PostgresTypes::Type type;
  type.name = name;
  type.schema = "pg_catalog";
  type.formatted = formatted;
  type.category = category;
  return type;
}

TEST(PostgresUrl, PartsDefaultsAndErrors) {
  const DatabaseUrl url =
      DatabaseUrl::Parse("postgresql://me:p%40ss@db.example:6543/shop?schema=sales,public&sslmode=require");
  EXPECT_TRUE(url.IsPostgres());
  EXPECT_EQ(url.GetUser(), "me");
  EXPECT_EQ(url.GetPassword(), "p@ss");
  EXPECT_EQ(url.GetHost(), "db.example");
  EXPECT_TRUE(url.HasPort());
  EXPECT_EQ(url.GetPort(), 6543);
  EXPECT_EQ(url.GetDatabase(), "shop");
  EXPECT_EQ(url.GetSchemas(), (std::vector<std::string>{"sales", "public"}));
  EXPECT_EQ(url.GetSslMode(), "require");
  EXPECT_EQ(url.Display(), "postgresql://me:***@db.example:6543/shop");

  // Without port, password and sslmode libpq takes PGPORT, PGPASSWORD / ~/.pgpass, PGSSLMODE.
  const DatabaseUrl plain = DatabaseUrl::Parse("postgres://me@[::1]/shop");
  EXPECT_TRUE(plain.IsPostgres());
  EXPECT_FALSE(plain.HasPort());
  EXPECT_FALSE(plain.HasPassword());
  EXPECT_EQ(plain.GetHost(), "::1");
  EXPECT_EQ(plain.GetSchemas(), std::vector<std::string>{"public"});
  EXPECT_TRUE(plain.GetSslMode().empty());
  EXPECT_EQ(plain.Display(), "postgresql://me@[::1]/shop");

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"postgresql://db/shop", "without a user name"},
      {"postgresql://me@db", "without a database name"},
      {"postgresql://me@db:0/shop", "bad port"},
      {"postgresql://me@db:99999/shop", "bad port"},
      {"postgresql://me@:5432/shop", "without a host name"},
      {"postgresql://me@db/shop?schema=a,,b", "empty schema name"},
      {"postgresql://me@db/shop?sslmode=sometimes", "unknown sslmode"},
      {"postgresql://me@db/shop?options=-c%20x", "unknown postgresql:// URL parameter \"options\""},
      {"postgresql://me:se%2xret@db/shop", "bad percent-encoding in the password"},
  };
  for (const auto& [text, message] : bad) {
    try {
      DatabaseUrl::Parse(text);
      ADD_FAILURE() << text << " parsed";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << text << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("se%2xret"), std::string::npos);
    }
  }
}

TEST(PostgresTypes, EachTypeHasItsClosestMySQLType) {
  struct Case {
    PostgresTypes::Type type;
    bool indexed;
    long longest;
    const char16_t* mysql;
    int length, scale;
    Form form;
    bool warns;
  };
  PostgresTypes::Type mood;
  mood.name = "mood";
  mood.schema = "public";
  mood.kind = 'e';
  mood.formatted = "mood";
  mood.labels = {"sad", "it's \\ ok"};
  PostgresTypes::Type padded = mood;
  padded.labels = {"a", "b "};
  PostgresTypes::Type pair = BuiltIn("pair", "pair");
  pair.schema = "public";
  pair.kind = 'c';
  const std::vector<Case> cases = {
      {BuiltIn("int2", "smallint"), false, 0, u"SMALLINT", 0, -1, Form::Integer, false},
      {BuiltIn("int4", "integer"), false, 0, u"INT", 0, -1, Form::Integer, false},
      {BuiltIn("int8", "bigint"), false, 0, u"BIGINT", 0, -1, Form::Integer, false},
      {BuiltIn("numeric", "numeric(10,2)"), false, 0, u"DECIMAL", 10, 2, Form::Decimal, false},
      {BuiltIn("numeric", "numeric"), false, 0, u"DECIMAL", 65, 30, Form::Decimal, true},
      {BuiltIn("numeric", "numeric(70,2)"), false, 0, u"DECIMAL", 65, 2, Form::Decimal, true},
      {BuiltIn("numeric", "numeric(40,35)"), false, 0, u"DECIMAL", 35, 30, Form::Decimal, true},
      {BuiltIn("float4", "real"), false, 0, u"FLOAT", 0, -1, Form::Float, false},
      {BuiltIn("float8", "double precision"), false, 0, u"DOUBLE", 0, -1, Form::Float, false},
      {BuiltIn("bool", "boolean"), false, 0, u"BOOL", 0, -1, Form::Bool, false},
      {BuiltIn("text", "text"), false, 0, u"LONGTEXT", 0, -1, Form::Text, false},
      {BuiltIn("text", "text"), true, 300, u"VARCHAR", 300, -1, Form::Text, false},
      {BuiltIn("text", "text"), true, 5000, u"LONGTEXT", 0, -1, Form::Text, false},
      {BuiltIn("varchar", "character varying(20)"), false, 0, u"VARCHAR", 20, -1, Form::Text, false},
      {BuiltIn("varchar", "character varying(20000)"), false, 0, u"LONGTEXT", 0, -1, Form::Text, false},
      {BuiltIn("varchar", "character varying(2000)"), true, 10, u"VARCHAR", 255, -1, Form::Text, false},
      {BuiltIn("bpchar", "character(4)"), false, 0, u"CHAR", 4, -1, Form::Text, false},
      {BuiltIn("bytea", "bytea"), false, 0, u"LONGBLOB", 0, -1, Form::Bytea, false},
      {BuiltIn("bytea", "bytea"), true, 16, u"VARBINARY", 255, -1, Form::Bytea, false},
      {BuiltIn("date", "date"), false, 0, u"DATE", 0, -1, Form::Date, false},
      {BuiltIn("time", "time without time zone"), false, 0, u"TIME", 6, -1, Form::Time, false},
      {BuiltIn("timetz", "time(2) with time zone"), false, 0, u"TIME", 2, -1, Form::Time, true},
      {BuiltIn("timestamp", "timestamp(0) without time zone"), false, 0, u"DATETIME", 0, -1, Form::Timestamp, false},
      {BuiltIn("timestamptz", "timestamp with time zone"), false, 0, u"DATETIME", 6, -1, Form::TimestampUtc, false},
      {BuiltIn("interval", "interval"), false, 0, u"VARCHAR", 255, -1, Form::Text, true},
      {BuiltIn("uuid", "uuid"), false, 0, u"CHAR", 36, -1, Form::Text, false},
      {BuiltIn("jsonb", "jsonb"), false, 0, u"JSON", 0, -1, Form::Text, false},
      {BuiltIn("_int4", "integer[]", 'A'), false, 0, u"JSON", 0, -1, Form::Text, true},
      {pair, false, 0, u"JSON", 0, -1, Form::Text, true},
      {mood, false, 0, u"ENUM", 0, -1, Form::Text, false},
      {padded, false, 0, u"VARCHAR", 63, -1, Form::Text, true},
      {BuiltIn("inet", "inet"), false, 0, u"VARCHAR", 43, -1, Form::Text, false},
      {BuiltIn("macaddr", "macaddr"), false, 0, u"VARCHAR", 17, -1, Form::Text, false},
      {BuiltIn("tsvector", "tsvector"), false, 0, u"LONGTEXT", 0, -1, Form::Text, true},
  };
  for (const Case& c : cases) {
    const PostgresTypes::Mapping m = PostgresTypes::Map(c.type, c.indexed, c.longest);
    const std::string what = c.type.formatted + (c.indexed ? " (indexed)" : "");
    EXPECT_EQ(U8(m.choice.type), U8(c.mysql)) << what;
    EXPECT_EQ(m.choice.length, c.length) << what;
    EXPECT_EQ(m.choice.scale, c.scale) << what;
    EXPECT_EQ(m.form, c.form) << what;
    EXPECT_EQ(!m.warning.empty(), c.warns) << what << ": " << m.warning;
  }
  EXPECT_EQ(U8(PostgresTypes::Map(mood, false, 0).choice.values), "'sad','it''s \\\\ ok'");
  EXPECT_EQ(PostgresTypes::Map(BuiltIn("_int4", "integer[]", 'A'), false, 0).select, "to_json(%s)");
}

TEST(PostgresTypes, ValuesBecomeTheirMySQLFormOrAreRefused) {
  struct Case {
    PostgresTypes::Type type;
    std::string text;
    std::string expected;  // the value's bytes, or a part of the refusal
    bool refused;
  };
  const std::vector<Case> cases = {
      {BuiltIn("bool", "boolean"), "t", "1", false},
      {BuiltIn("bool", "boolean"), "f", "0", false},
      {BuiltIn("bytea", "bytea"), "\\x00ff41",
       std::string("\0\xff"
                   "A",
                   3),
       false},
      {BuiltIn("bytea", "bytea"), "\\x", "", false},
      {BuiltIn("bytea", "bytea"), "\\x0g", "not in hex form", true},
      {BuiltIn("numeric", "numeric"), "-0012.5000", "-12.5000", false},
      {BuiltIn("numeric", "numeric"), "0.100000000000000000000000000000000000", "0.100000000000000000000000000000",
       false},
      {BuiltIn("numeric", "numeric"), "0.0000000000000000000000000000001", "does not fit DECIMAL(65,30)", true},
      {BuiltIn("numeric", "numeric"), "123456789012345678901234567890123456", "does not fit", true},
      {BuiltIn("numeric", "numeric"), "12345678901234567890123456789012345", "12345678901234567890123456789012345",
       false},
      {BuiltIn("numeric", "numeric"), "NaN", "no MySQL DECIMAL form", true},
      {BuiltIn("numeric", "numeric"), "Infinity", "no MySQL DECIMAL form", true},
      {BuiltIn("numeric", "numeric(5,2)"), "999.99", "999.99", false},
      {BuiltIn("float8", "double precision"), "-2.5e-300", "-2.5e-300", false},
      {BuiltIn("float8", "double precision"), "NaN", "no MySQL floating-point form", true},
      {BuiltIn("float4", "real"), "-Infinity", "no MySQL floating-point form", true},
      {BuiltIn("date", "date"), "0001-01-01", "0001-01-01", false},
      {BuiltIn("date", "date"), "infinity", "no MySQL date", true},
      {BuiltIn("date", "date"), "0044-03-15 BC", "before year 1", true},
      {BuiltIn("timestamp", "timestamp"), "10000-01-01 00:00:00", "after year 9999", true},
      {BuiltIn("timestamptz", "timestamptz"), "2024-01-01 07:00:00.5+00", "2024-01-01 07:00:00.5", false},
      {BuiltIn("timestamptz", "timestamptz"), "-infinity", "no MySQL date", true},
      {BuiltIn("time", "time"), "24:00:00", "24:00:00", false},
      {BuiltIn("text", "text"), "NULL", "NULL", false},
  };
  for (const Case& c : cases) {
    const PostgresTypes::Mapping m = PostgresTypes::Map(c.type, false, 0);
    CQVVariant value;
    const std::string problem = PostgresTypes::Convert(m, c.text.c_str(), c.text.size(), value);
    if (c.refused) {
      EXPECT_NE(problem.find(c.expected), std::string::npos) << c.text << ": " << problem;
      continue;
    }
    ASSERT_EQ(problem, "") << c.text;
    EXPECT_EQ(std::string(static_cast<const char*>(value.GetData()), value.GetLength()), c.expected) << c.text;
  }
}

TEST(PostgresTypes, ChecksInMySQLWordsOrNone) {
  const std::set<std::string> columns = {"price", "qty", "name", "Mixed Case"};
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"CHECK ((price > (0)::numeric))", "((`price` > (0)))"},
      {"CHECK (((price >= (0)::numeric) AND (qty <> 0)))", "(((`price` >= (0)) AND (`qty` <> 0)))"},
      {"CHECK ((qty > '-5'::integer))", "((`qty` > -5))"},
      {"CHECK ((qty > (- 5)))", "((`qty` > (-5)))"},
      {"CHECK (((name)::text <> 'it''s \\ x'::text))", "(((`name`) <> 'it''s \\\\ x'))"},
      {"CHECK ((name IS NOT NULL) OR (qty IS NULL))", "((`name` IS NOT NULL) OR (`qty` IS NULL))"},
      {"CHECK ((\"Mixed Case\" <> 1.5e3))", "((`Mixed Case` <> 1.5e3))"},
      {"CHECK (NOT (qty = 3))", "(NOT (`qty` = 3))"},
  };
  for (const auto& [pg, mysql] : kept) {
    const auto translated = PostgresTypes::TranslateCheck(pg, columns);
    ASSERT_TRUE(translated.has_value()) << pg;
    EXPECT_EQ(U8(*translated), mysql) << pg;
  }
  const std::vector<std::string> refused = {
      "CHECK ((lower(name) <> 'x'::text))",
      "CHECK (((name)::text ~ '^[0-9]+$'::text))",
      "CHECK (((name)::text = ANY ((ARRAY['a'::character varying, 'b'::character varying])::text[])))",
      "CHECK (((qty)::numeric > (0)::numeric))",
      "CHECK ((other > 0))",
      "CHECK (((price / (2)::numeric) > (1)::numeric))",
      "CHECK ((qty > 0)) NOT VALID",
      "CHECK ((name <> E'x'))",
      "CHECK (((name)::text > 'm'::text))",
      "CHECK (('a'::text <= (name)::text))",
  };
  for (const std::string& pg : refused) EXPECT_FALSE(PostgresTypes::TranslateCheck(pg, columns).has_value()) << pg;
  // In a domain's condition VALUE is the column.
  const auto domain = PostgresTypes::TranslateCheck("CHECK ((VALUE > 0))", columns, "qty");
  ASSERT_TRUE(domain.has_value());
  EXPECT_EQ(U8(*domain), "((`qty` > 0))");
}

TEST(PostgresTypes, DefaultsThatMySQLHolds) {
  const auto text = PostgresTypes::Map(BuiltIn("varchar", "character varying(20)"), false, 0);
  const auto number = PostgresTypes::Map(BuiltIn("numeric", "numeric(10,2)"), false, 0);
  const auto flag = PostgresTypes::Map(BuiltIn("bool", "boolean"), false, 0);
  const auto stamp = PostgresTypes::Map(BuiltIn("timestamptz", "timestamp with time zone"), false, 0);
  const auto day = PostgresTypes::Map(BuiltIn("date", "date"), false, 0);
  struct Case {
    const PostgresTypes::Mapping& mapping;
    std::string expression;
    const char* expected;  // null: no MySQL default
  };
  const std::vector<Case> cases = {
      {text, "'it''s new'::character varying", "it's new"},
      {text, "'a'::text", "a"},
      {text, "upper('a'::text)", nullptr},
      {number, "0", "0"},
      {number, "(-5.5)", "-5.5"},
      {number, "'-7'::numeric", "-7"},
      {flag, "true", "1"},
      {flag, "false", "0"},
      {stamp, "now()", "Now()"},
      {stamp, "CURRENT_TIMESTAMP", "Now()"},
      {stamp, "'2024-01-01 10:00:00+00'::timestamp with time zone", "2024-01-01 10:00:00"},
      {stamp, "'2024-01-01 10:00:00+02'::timestamp with time zone", nullptr},
      {day, "CURRENT_DATE", nullptr},
      {day, "'2020-02-29'::date", "2020-02-29"},
      {day, "'infinity'::date", nullptr},
      {number, "nextval('s'::regclass)", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = PostgresTypes::DefaultText(c.expression, c.mapping);
    if (!c.expected) {
      EXPECT_FALSE(got.has_value()) << c.expression << " gave " << got.value_or("");
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.expression;
    EXPECT_EQ(*got, c.expected) << c.expression;
  }
}

TEST(PostgresTypes, TheRowsAreReadInKeyOrderWithQuotedNames) {
  PostgresRowReader::Table table;
  table.schema = "sales";
  table.name = "odd \"name\"";
  table.columns = {{"id", PostgresTypes::Map(BuiltIn("int4", "integer"), false, 0)},
                   {"tags", PostgresTypes::Map(BuiltIn("_text", "text[]", 'A'), false, 0)}};
  table.key = {"id"};
  EXPECT_EQ(PostgresRowReader::SelectStatement(table),
            "SELECT \"id\", to_json(\"tags\") FROM ONLY \"sales\".\"odd \"\"name\"\"\" ORDER BY \"id\"");
  EXPECT_EQ(
      PostgresRowReader::SelectStatement(table, std::string("-5"), std::string("100")),
      "SELECT \"id\", to_json(\"tags\") FROM ONLY \"sales\".\"odd \"\"name\"\"\" WHERE \"id\" >= -5 AND \"id\" < 100 "
      "ORDER BY \"id\"");
  EXPECT_EQ(
      PostgresRowReader::SelectStatement(table, std::nullopt, std::string("7")),
      "SELECT \"id\", to_json(\"tags\") FROM ONLY \"sales\".\"odd \"\"name\"\"\" WHERE \"id\" < 7 ORDER BY \"id\"");
  EXPECT_THROW(PostgresRowReader::SelectStatement(table, std::string("1; DROP TABLE x"), std::nullopt), ToolError);
}

// Names of indexes, foreign keys and checks that MySQL cannot hold are refused (those of tables
// and columns are checked by the transfer, after --rename).
TEST(PostgresSourceNames, IndexForeignKeyAndCheckNamesMySQLCannotHold) {
  CQVDatabaseInfo database;
  auto table = std::make_unique<CQVTableInfo>();
  table->SetName(u"t");
  auto addIndex = [&](const std::u16string& name, bool primary) {
    auto index = std::make_unique<CQVPostgresIndexInfo>();
    index->SetName(name);
    index->SetPrimaryKey(primary);
    table->AddIndex(std::move(index));
  };
  addIndex(u"PRIMARY", true);
  addIndex(std::u16string(64, u'i'), false);
  addIndex(std::u16string(65, u'j'), false);
  auto key = std::make_unique<CQVPostgresForeignKeyInfo>();
  key->SetName(qv::Utf8ToUtf16("fk_\xF0\x9F\x98\x80"));
  table->AddForeignKey(std::move(key));
  database.AddTable(std::move(table));
  const std::vector<PostgresSource::PendingCheck> checks = {{"t", "ok_check", "CHECK ((a > 0))", ""},
                                                            {"t", std::string(70, 'c'), "CHECK ((a > 0))", ""}};
  const std::vector<std::string> problems = PostgresSource::ObjectNameProblems(&database, checks);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("index t.jjjj"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("65 characters long"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("foreign key t.fk_"), std::string::npos) << problems[1];
  EXPECT_NE(problems[1].find("outside the Basic Multilingual Plane"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("check t.cccc"), std::string::npos) << problems[2];
}

}  // namespace
