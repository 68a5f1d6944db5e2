// Helpers of the dump-writer tests: a temporary folder for script files and the message table
// the comment texts come from.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "core/variant.h"
#include "mysql/field_info.h"
#include "mysql/table_info.h"
#include "engine/mysql_exception.h"
#include "tests/engine/resource_module.h"
#include "tests/support/connection_support.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace qvtest {

// Runs an action that must fail with a file error; returns the cause (-1 when it did not
// fail that way).
template <typename Action>
int FileCauseOf(Action action) {
  try {
    action();
  } catch (const CQVMySQLException& e) {
    if (e.GetErrNumber() != -1) return -100 - e.GetErrNumber();
    return e.GetErrCode();
  }
  return -1;
}

// The engine number of the exception an action throws; 0 when it throws none.
template <typename Action>
int ErrNumberOf(Action action) {
  try {
    action();
  } catch (const CQVMySQLException& e) {
    return e.GetErrNumber();
  }
  return 0;
}

// A table whose date and time columns default to the server's time: stamps(id INT NOT NULL,
// at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, made DATETIME NULL DEFAULT
// CURRENT_TIMESTAMP, word VARCHAR(20) NULL DEFAULT 'CURRENT_TIMESTAMP'), character set
// `charSet`, no engine named.
inline void FillStampsTable(CQVMySQLTableInfo& table, const char16_t* charSet) {
  table.SetName(u"stamps");
  table.SetCharSet(charSet);
  table.SetTableType(u"");
  table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"id", u"int(11)", u"", u"", 0, u""));
  table.GetField(0)->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
  table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"at", u"timestamp", u"", u"CURRENT_TIMESTAMP", 0, u""));
  table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"made", u"datetime", u"", u"CURRENT_TIMESTAMP", 1, u""));
  table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"word", u"varchar(20)", u"", u"CURRENT_TIMESTAMP", 1, u""));
}

// A test with the message table loaded and a folder for dump files.
class DumpTest : public WithMessages {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::u16string WPath(const std::string& name) const { return W(Path(name)); }

  TempFolder dir_;
};

}  // namespace qvtest
