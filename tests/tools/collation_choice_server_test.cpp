// The collations a MySQL 8 source may name, as the real target takes them: each is written as a
// collation the server has, the statements it is put into are accepted, and the _0900_ ones,
// which do not pad with spaces, keep 'a' and 'a ' apart in a unique key.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "tests/support/test_server.h"
#include "tools/qvconvert/collation_choice.h"
#include "tools/qvconvert/database_url.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/warnings.h"

namespace {

// MySQL 8.0's UCA 9.0.0 collations.
std::vector<std::string> Mysql8Collations() {
  std::vector<std::string> names = {"utf8mb4_0900_ai_ci",   "utf8mb4_0900_as_ci",    "utf8mb4_0900_as_cs",
                                    "utf8mb4_0900_bin",     "utf8mb4_ja_0900_as_cs", "utf8mb4_ja_0900_as_cs_ks",
                                    "utf8mb4_zh_0900_as_cs"};
  for (const char* language :
       {"cs", "da", "de_pb", "eo", "es", "es_trad", "et", "hr", "hu", "is", "la",      "lt", "lv", "pl",
        "ro", "ru", "sk",    "sl", "sv", "tr",      "vi", "bs", "bg", "gl", "mn_cyrl", "nb", "nn", "sr_latn"})
    for (const char* suffix : {"_0900_ai_ci", "_0900_as_cs"})
      names.push_back(std::string("utf8mb4_") + language + suffix);
  return names;
}

TEST(CollationChoiceServer, EveryMysql8CollationBecomesOneTheTargetTakes) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase target("qvcoll");
  const auto& s = qvtest::Server();
  DatabaseUrl url =
      DatabaseUrl::Parse("mysql://" + s.user + "@" + s.host + ":" + std::to_string(s.port) + "/" + target.name());
  url.SetPassword(s.password);
  auto settings = LiveTarget::Settings(url);
  LiveSession session(settings.get());
  const CollationChoice choice(CollationChoice::Read(session.GetConnection()));
  ASSERT_FALSE(choice.Empty());
  Warnings::Reset();
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  int n = 0;
  for (const std::string& name : Mysql8Collations()) {
    const std::string table = "t" + std::to_string(n++);
    // As MySQL 8's SHOW CREATE TABLE writes it.
    const std::string statement =
        "CREATE TABLE `" + target.name() + "`.`" + table + "` (\n  `k` varchar(10) COLLATE " + name +
        " NOT NULL,\n  UNIQUE KEY `k` (`k`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=" + name;
    const std::string written = qv::Utf16ToUtf8(choice.Apply(qv::Utf8ToUtf16(statement), "table `" + table + "`"));
    EXPECT_EQ(written.find("0900"), std::string::npos) << written;
    ASSERT_EQ(mysql_query(db, written.c_str()), 0) << name << ": " << mysql_error(db) << "\n" << written;
    // Trailing spaces count in every _0900_ collation: where the server has a NO PAD
    // collation close to it, they count in the copy too.
    if (name.find("_ai_ci") != std::string::npos || name.find("_as_cs") != std::string::npos) {
      const std::string insert = "INSERT INTO `" + target.name() + "`.`" + table + "` VALUES ('a'), ('a ')";
      EXPECT_EQ(mysql_query(db, insert.c_str()), 0) << name << " as " << written << ": " << mysql_error(db);
    }
  }
  mysql_close(db);
  // One warning for each table.
  EXPECT_EQ(Warnings::Count(), n);
  Warnings::Reset();
}

}  // namespace
