// The check of names MySQL cannot hold, the renames on a neutral description, and the exact
// number texts and ISO forms the SQLite scan relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/database_info.h"
#include "core/foreign_key_field_info.h"
#include "core/foreign_key_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "tools/qvconvert/sqlite_column_scan.h"
#include "tools/qvconvert/sqlite_field_info.h"
#include "tools/qvconvert/sqlite_foreign_key_info.h"
#include "tools/qvconvert/target_names.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

TEST(TargetNames, ProblemsOfNames) {
  struct Case {
    std::string name, problem;  // a part of the reason; empty: MySQL holds the name
  };
  const std::vector<Case> cases = {
      {"plain", ""},
      {std::string(64, 'x'), ""},
      {std::string(64, 'x') + "y", "is 65 characters long; MySQL names hold at most 64"},
      {std::string(60, 'x') + "üüüü", ""},  // characters, not bytes
      {"emoji😀", "holds the character U+1F600, outside the Basic Multilingual Plane"},
      {"trailing ", "ends with white space"},
      {"tab\t", "ends with white space"},
      {" leading", "begins with white space"},
      {"", "is empty"},
      {std::string("nul\0x", 5), "holds the character U+0000"},
      {"bad\xff", "is no well-formed UTF-8"},
      {"in side", ""},
      {"`quote'\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = TargetNames::Problem(c.name);
    if (c.problem.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

std::unique_ptr<CQVTableInfo> Table(const std::u16string& name, std::initializer_list<std::u16string> columns) {
  auto table = std::make_unique<CQVTableInfo>();
  table->SetName(name);
  table->SetSrcName(name);
  for (const std::u16string& c : columns) {
    auto field = std::make_unique<CQVSqliteFieldInfo>();
    field->SetName(c);
    field->SetSrcName(c);
    table->AddField(std::move(field));
  }
  return table;
}

// Every problem of every table in one pass; renames reach the names and both ends of a key,
// the source names stay for reading.
TEST(TargetNames, RenamesAndReportsEveryProblem) {
  CQVDatabaseInfo database;
  database.AddTable(Table(u"parent", {u"id", u"bad "}));
  database.AddTable(Table(std::u16string(65, u'p'), {u"id", u"ref"}));
  CQVTableInfo* parent = database.GetTable(0);
  CQVTableInfo* child = database.GetTable(1);
  auto key = std::make_unique<CQVSqliteForeignKeyInfo>();
  key->SetName(u"fk");
  key->SetReferencedTableName(u"parent");
  key->SetReferencedTableID(parent->GetID());
  auto* pair = new CQVForeignKeyFieldInfo(child->GetField(1)->GetID(), parent->GetField(0)->GetID());
  pair->SetFieldName(u"ref");
  pair->SetReferencedFieldName(u"id");
  key->AddForeignKeyField(pair);
  child->AddForeignKey(std::move(key));

  Warnings::Reset();
  const std::vector<std::string> problems = TargetNames(TargetNames::Renames{}).Apply(&database);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].rfind("column \"parent.bad \": ends with white space", 0), 0u) << problems[0];
  EXPECT_EQ(problems[1].rfind("table \"" + std::string(65, 'p') + "\": is 65 characters long", 0), 0u) << problems[1];
  EXPECT_EQ(Warnings::Count(), 2);
  try {
    TargetNames::Refuse(problems);
    ADD_FAILURE() << "no failure";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("2 names MySQL cannot hold; nothing was written: "), std::string::npos);
  }

  const std::vector<std::string> none = TargetNames(TargetNames::Renames{{"parent", "people"},
                                                                         {"parent.bad ", "good"},
                                                                         {std::string(65, 'p'), "kids"},
                                                                         {std::string(65, 'p') + ".ref", "parent_id"}})
                                            .Apply(&database);
  EXPECT_TRUE(none.empty());
  EXPECT_NO_THROW(TargetNames::Refuse(none));
  EXPECT_EQ(parent->GetName(), u"people");
  EXPECT_EQ(parent->GetSrcName(), u"parent");
  EXPECT_EQ(parent->GetField(1)->GetName(), u"good");
  EXPECT_EQ(child->GetField(1)->GetName(), u"parent_id");
  EXPECT_EQ(child->GetForeignKey(0)->GetReferencedTableName(), u"people");
  EXPECT_EQ(child->GetForeignKey(0)->GetForeignKeyField(0)->GetFieldName(), u"parent_id");

  EXPECT_THROW(TargetNames(TargetNames::Renames{{"parent.missing", "x"}}).Apply(&database), ToolError);
  Warnings::Reset();
}

TEST(SqliteColumnScan, RealsInTheirShortestExactForm) {
  struct Case {
    double value;
    const char* general;
    const char* fixed;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1", "0.1", "0.1"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
      {1.0, "1", "1", "1.0"},
      {-2.5, "-2.5", "-2.5", "-2.5"},
      {1e300, "1e+300", nullptr, "1e+300"},
      {1e20, "1e+20", "100000000000000000000", "1e+20"},
      {1e-7, "1e-07", "0.0000001", "1e-07"},
      {std::numeric_limits<double>::infinity(), "inf", "inf", "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general);
    EXPECT_EQ(SqliteColumnScan::ShortestReal(c.value, false), c.general);
    if (c.fixed) {
      EXPECT_EQ(SqliteColumnScan::ShortestReal(c.value, true), c.fixed);
    }
    EXPECT_EQ(SqliteColumnScan::RealAsText(c.value), c.text);
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(SqliteColumnScan::ShortestReal(c.value, true).c_str(), nullptr), c.value);
    }
  }
}

TEST(SqliteColumnScan, IsoDatesAndTimes) {
  struct Case {
    std::string text;
    bool date, dateTime, time;
    int fraction;
  };
  const std::vector<Case> cases = {
      {"2024-02-29", true, false, false, 0},
      {"2023-02-29", false, false, false, 0},
      {"2024-13-01", false, false, false, 0},
      {"2024-04-31", false, false, false, 0},
      {"2024-01-01 10:00:00", false, true, false, 0},
      {"2024-01-01T10:00:00.123", false, true, false, 3},
      {"2024-01-01 24:00:00", false, false, false, 0},
      {"2024-01-01 10:00", false, false, false, 0},
      {"2024-01-01 10:00:00.1234567", false, false, false, 0},
      {"10:11:12", false, false, true, 0},
      {"23:59:59.5", false, false, true, 1},
      {"1:2:3", false, false, false, 0},
      {"2024-01-01Z", false, false, false, 0},
      {"", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int fraction = -1;
    EXPECT_EQ(SqliteColumnScan::IsIsoDate(c.text.data(), c.text.size()), c.date);
    EXPECT_EQ(SqliteColumnScan::IsIsoDateTime(c.text.data(), c.text.size(), fraction), c.dateTime);
    if (c.dateTime) {
      EXPECT_EQ(fraction, c.fraction);
    }
    EXPECT_EQ(SqliteColumnScan::IsIsoTime(c.text.data(), c.text.size(), fraction), c.time);
    if (c.time) {
      EXPECT_EQ(fraction, c.fraction);
    }
  }
}

}  // namespace
