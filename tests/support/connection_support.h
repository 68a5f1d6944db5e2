// Helpers of the MySQL server tests: settings for the test server and error capture.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "tests/support/test_server.h"
#include "tests/support/wide_text.h"

namespace qvtest {

// Settings that reach the test server with its password user.
inline CQVMySQLDatabaseConnectionInfo ServerSettings(const std::u16string& charSet = u"utf8mb4",
                                                     const std::u16string& database = u"") {
  const ServerParams& s = Server();
  CQVMySQLDatabaseConnectionInfo info;
  info.SetHostName(W(s.host));
  info.SetHostPort(static_cast<int>(s.port));
  info.SetUserName(W(s.user));
  info.SetUserPass(W(s.password));
  info.SetCharSet(charSet);
  info.SetDatabaseName(database);
  return info;
}

// The engine exception a call throws, or nothing.
inline std::optional<CQVMySQLException> ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CQVMySQLException& e) {
    return e;
  }
  return std::nullopt;
}

inline std::string Describe(const std::optional<CQVMySQLException>& e) {
  if (!e) return "no exception";
  return "number " + std::to_string(e->GetErrNumber()) + " code " + std::to_string(e->GetErrCode()) + ": " +
         qv::Utf16ToUtf8(e->GetErrString());
}

}  // namespace qvtest
