/*
 * Turns an error code or a description of bad data into a thrown CQVMySQLException that carries an
 * errno value as its code.
 */
#include "settings/settings_error.h"

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "engine/mysql_exception.h"

namespace qv::settings {

void ThrowSystemError(const std::u16string& what, int err) {
  char buffer[256];
  // The GNU form of strerror_r may return text outside buffer, so its result is what gets used.
  const char* reason = strerror_r(err, buffer, sizeof buffer);
  throw CQVMySQLException(qv::Format(u"%s: %S", what.c_str(), reason), static_cast<unsigned>(err));
}

void ThrowBadData(const std::u16string& what) { throw CQVMySQLException(what, static_cast<unsigned>(EBADMSG)); }

}  // namespace qv::settings
