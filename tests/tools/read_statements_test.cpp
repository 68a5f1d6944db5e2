// Statements the tool chooses by server version, and the lines a script starts and ends with.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "tools/qvconvert/same_database.h"
#include "tools/qvconvert/script_modes.h"
#include "tools/qvconvert/session_modes.h"
#include "tools/qvconvert/snapshot_sessions.h"

namespace {

// Converts the tool's UTF-16 statements to UTF-8, so they compare with plain literals and print
// readably when a check fails.
std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

TEST(ReadStatements, TheBarrierByServerVersion) {
  struct Case {
    CQVMySQLVersion version;
    const char* take;
    const char* release;
  };
  const Case cases[] = {
      {{10, 11, 6}, "BACKUP STAGE START; BACKUP STAGE BLOCK_COMMIT", "BACKUP STAGE END"},
      {{10, 4, 0}, "BACKUP STAGE START; BACKUP STAGE BLOCK_COMMIT", "BACKUP STAGE END"},
      {{11, 0, 2}, "BACKUP STAGE START; BACKUP STAGE BLOCK_COMMIT", "BACKUP STAGE END"},
      {{10, 3, 39}, "FLUSH TABLES WITH READ LOCK", "UNLOCK TABLES"},
      {{8, 0, 36}, "FLUSH TABLES WITH READ LOCK", "UNLOCK TABLES"},
      {{5, 7, 44}, "FLUSH TABLES WITH READ LOCK", "UNLOCK TABLES"},
      {{4, 0, 27}, "FLUSH TABLES WITH READ LOCK", "UNLOCK TABLES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
    const SnapshotBarrier barrier = SnapshotBarrierFor(c.version);
    std::string take;
    // Joining the statements in order lets one comparison check their number, text and sequence.
    for (const auto& statement : barrier.take) take += (take.empty() ? "" : "; ") + U8(statement);
    EXPECT_EQ(take, c.take);
    EXPECT_EQ(U8(barrier.release), c.release);
  }
}

// The 10.x and 11.x versions are MariaDB, which has no @@server_uuid, so a plain "5.6 or later"
// test would choose a query they reject.
TEST(ReadStatements, TheServerIdentityByVersion) {
  EXPECT_EQ(U8(ServerIdentityQuery({8, 0, 36})), "SELECT @@server_uuid, DATABASE()");
  EXPECT_EQ(U8(ServerIdentityQuery({5, 6, 10})), "SELECT @@server_uuid, DATABASE()");
  for (const CQVMySQLVersion& version :
       {CQVMySQLVersion{5, 5, 62}, CQVMySQLVersion{10, 11, 6}, CQVMySQLVersion{11, 4, 2}})
    EXPECT_EQ(U8(ServerIdentityQuery(version)), "SELECT @@hostname, @@port, @@datadir, DATABASE()");
}

// The header sets what the statements depend on, saving the loading session's settings; the
// footer restores every one of them; the sql_mode is that of the tool's own sessions.
TEST(ReadStatements, ScriptHeaderAndFooter) {
  std::string header, footer;
  for (const auto& line : ScriptHeader()) header += U8(line) + "\n";
  for (const auto& line : ScriptFooter()) footer += U8(line) + "\n";
  EXPECT_NE(header.find("/*!40101 SET NAMES utf8mb4 */;\n"), std::string::npos);
  EXPECT_NE(header.find("/*!40103 SET TIME_ZONE='+00:00' */;\n"), std::string::npos);
  // The old mode is saved in the same SET, ahead of the new value.
  EXPECT_NE(header.find("SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='" + U8(kSqlModes) + "' */;\n"), std::string::npos);
  EXPECT_NE(U8(kSessionModes).find("sql_mode='" + U8(kSqlModes) + "'"), std::string::npos);
  // Under this mode a backslash in a string literal stands for itself, so text escaped with one
  // would load altered.
  EXPECT_EQ(U8(kSqlModes).find("NO_BACKSLASH_ESCAPES"), std::string::npos);
  // Without this mode, a 0 stored in an AUTO_INCREMENT column would be replaced by the next
  // number.
  EXPECT_NE(U8(kSqlModes).find("NO_AUTO_VALUE_ON_ZERO"), std::string::npos);
  for (const char* saved : {"CHARACTER_SET_CLIENT", "CHARACTER_SET_RESULTS", "COLLATION_CONNECTION", "TIME_ZONE",
                            "UNIQUE_CHECKS", "FOREIGN_KEY_CHECKS", "SQL_MODE", "SQL_NOTES"}) {
    SCOPED_TRACE(saved);
    const std::string name = saved;
    // The match stops at the name because a line may go on to assign the new value, as the
    // SQL_MODE one does.
    EXPECT_NE(header.find("SET @OLD_" + name + "=@@" + name), std::string::npos);
    EXPECT_NE(footer.find("SET " + name + "=@OLD_" + name + " */;"), std::string::npos);
  }
  EXPECT_NE(header.find("UNIQUE_CHECKS=0 */;"), std::string::npos);
  // With the checks off, a table can be filled before the one it references.
  EXPECT_NE(header.find("FOREIGN_KEY_CHECKS=0 */;"), std::string::npos);
}

}  // namespace
