// The JSON document of describe for a SQLite source: each column's declared type as written,
// apart from its attributes (which have fields of their own), beside the MySQL type a copy makes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/qvconvert/description_json.h"
#include "tools/qvconvert/sqlite_source.h"
#include "tools/qvconvert/warnings.h"

namespace {

// Creates a real SQLite file in a temporary directory, has SqliteSource describe it, and parses
// the text from DescriptionJson::Write back into JSON to compare it column by column. The database
// is closed before the source opens it, and the directory is removed before the checks on the
// document.
TEST(DescriptionJson, SqliteColumnsShowTheirDeclaredTypeApartFromAttributes) {
  char pattern[] = "/tmp/qvconvert-describe-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, path = dir + "/d.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db,
                   "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "name VARCHAR(20) NOT NULL COLLATE NOCASE DEFAULT 'x', price numeric(10, 2) CHECK (price > 0), "
                   "u int unsigned UNIQUE, seen DATETIME DEFAULT CURRENT_TIMESTAMP, anything);"
                   "INSERT INTO t(name, price, u, anything) VALUES ('a', 1.5, 7, x'00');",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  Warnings::Reset();
  std::string text;
  {
    // The inner block destroys the source before its file is deleted; the text outlives it.
    SqliteSource source(path);
    text = DescriptionJson::Write(source, source.Describe({}), "");
  }
  // Runs ahead of the assertions below, because a failing ASSERT returns at once and would skip
  // the removal.
  std::system(("rm -rf '" + dir + "'").c_str());
  const nlohmann::json document = nlohmann::json::parse(text);
  const nlohmann::json& columns = document["tables"][0]["columns"];
  // Must stop the test on a mismatch: the loop runs to columns.size(), and a seventh column would
  // read past the six expected rows.
  ASSERT_EQ(columns.size(), 6u);
  struct Expected {
    const char* name;
    // A JSON value rather than a string, so that the untyped column "anything" can expect null.
    nlohmann::json declared;
    const char* mysql;
  };
  const Expected expected[] = {
      {"id", "INTEGER", "BIGINT"},
      {"name", "VARCHAR(20)", "VARCHAR(20)"},
      {"price", "numeric(10, 2)", "DECIMAL(10,2)"},
      {"u", "int unsigned", "BIGINT"},
      {"seen", "DATETIME", "DATETIME"},
      {"anything", nullptr, "LONGBLOB"},
  };
  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i]["name"], expected[i].name);
    EXPECT_EQ(columns[i]["declared_type"], expected[i].declared) << expected[i].name;
    EXPECT_EQ(columns[i]["mysql_type"], expected[i].mysql) << expected[i].name;
  }
  EXPECT_EQ(columns[1]["nullable"], false);
  // The default is SQL text with its quotes, not the bare value x.
  EXPECT_EQ(columns[1]["default"], "'x'");
  EXPECT_EQ(columns[0]["auto_increment"], true);
}

}  // namespace
