#include "tools/qvconvert/check_constraints.h"

#include "mysql/name_quoting.h"

std::u16string CheckConstraintQuery(const CQVMySQLVersion& version) {
  // MariaDB numbers its releases from 10 on; MySQL went from 5.7 to 8.0.
  if (version.major >= 10) {
    if (version < CQVMySQLVersion{10, 2, 1}) return {};
    return u"SELECT TABLE_NAME, CONSTRAINT_NAME, CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS "
           u"WHERE CONSTRAINT_SCHEMA = DATABASE() ORDER BY TABLE_NAME, CONSTRAINT_NAME";
  }
  if (version < CQVMySQLVersion{8, 0, 16}) return {};
  // MySQL names the table of a check in TABLE_CONSTRAINTS only.
  return u"SELECT t.TABLE_NAME, c.CONSTRAINT_NAME, c.CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS c "
         u"JOIN information_schema.TABLE_CONSTRAINTS t ON t.CONSTRAINT_SCHEMA = c.CONSTRAINT_SCHEMA AND "
         u"t.CONSTRAINT_NAME = c.CONSTRAINT_NAME AND t.CONSTRAINT_TYPE = 'CHECK' WHERE c.CONSTRAINT_SCHEMA = "
         u"DATABASE() ORDER BY t.TABLE_NAME, c.CONSTRAINT_NAME";
}

std::u16string AddCheckStatement(const std::u16string& table, const std::u16string& name,
                                 const std::u16string& condition) {
  return u"ALTER TABLE `" + qv::QuoteName(table) + u"` ADD CONSTRAINT `" + qv::QuoteName(name) + u"` CHECK (" +
         condition + u")";
}
