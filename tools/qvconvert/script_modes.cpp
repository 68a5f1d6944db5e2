#include "tools/qvconvert/script_modes.h"

#include <string>

#include "base/text.h"
#include "tools/qvconvert/session_modes.h"

namespace {

// Where a MySQL source's div_precision_increment is known, a script's session computes with it
// (a STORED generated column that divides is computed again where the script is loaded).
std::u16string DivPrecisionLine() {
  const int increment = DivPrecisionIncrement();
  if (increment < 0) return u"";
  return u"/*!50006 SET @OLD_DIV_PRECISION_INCREMENT=@@DIV_PRECISION_INCREMENT, DIV_PRECISION_INCREMENT=" +
         qv::Utf8ToUtf16(std::to_string(increment)) + u" */;";
}

}  // namespace

std::vector<std::u16string> ScriptHeader() {
  std::vector<std::u16string> header = {
      u"/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
      u"/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;",
      u"/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;",
      u"/*!40101 SET NAMES utf8mb4 */;",
      u"/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;",
      u"/*!40103 SET TIME_ZONE='+00:00' */;",
      u"/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;",
      u"/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;",
      u"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='" + std::u16string(kSqlModes) + u"' */;",
      u"/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;",
      // Each statement is committed as it ends: a server whose sessions start with autocommit
      // off would take back every row after the script's last DDL when the client leaves.
      u"/*!40101 SET @OLD_AUTOCOMMIT=@@AUTOCOMMIT, AUTOCOMMIT=1 */;",
      // A TIMESTAMP NOT NULL column gets no default of its own (MariaDB 10.1.8 and later; MySQL
      // 8.0.2+ has it on unless its global says otherwise, and reads no M! comment).
      u"/*M!100108 SET @OLD_EXPLICIT_DEFAULTS_FOR_TIMESTAMP=@@EXPLICIT_DEFAULTS_FOR_TIMESTAMP, "
      u"EXPLICIT_DEFAULTS_FOR_TIMESTAMP=1 */;",
  };
  if (const std::u16string line = DivPrecisionLine(); !line.empty()) header.push_back(line);
  return header;
}

std::vector<std::u16string> ScriptFooter() {
  std::vector<std::u16string> footer = {
      u"/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;",
      u"/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;",
      u"/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;",
      u"/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;",
      u"/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;",
      u"/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;",
      u"/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;",
      u"/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;",
      u"/*!40101 SET AUTOCOMMIT=@OLD_AUTOCOMMIT */;",
      u"/*M!100108 SET EXPLICIT_DEFAULTS_FOR_TIMESTAMP=@OLD_EXPLICIT_DEFAULTS_FOR_TIMESTAMP */;",
  };
  if (DivPrecisionIncrement() >= 0)
    footer.push_back(u"/*!50006 SET DIV_PRECISION_INCREMENT=@OLD_DIV_PRECISION_INCREMENT */;");
  return footer;
}
