// Version of a connected MySQL server. Statement builders choose their SQL by it.
#pragma once

#include <string>
#include <tuple>

#include "base/qv_defs.h"

// Three numbers compared lexicographically: major first, then minor, then patch. A public
// type, so its comparisons are written out for hosts built as C++17.
struct QV_EXPORT CQVMySQLVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;

  bool operator==(const CQVMySQLVersion& other) const { return Tied() == other.Tied(); }
  bool operator!=(const CQVMySQLVersion& other) const { return Tied() != other.Tied(); }
  bool operator<(const CQVMySQLVersion& other) const { return Tied() < other.Tied(); }
  bool operator<=(const CQVMySQLVersion& other) const { return Tied() <= other.Tied(); }
  bool operator>(const CQVMySQLVersion& other) const { return Tied() > other.Tied(); }
  bool operator>=(const CQVMySQLVersion& other) const { return Tied() >= other.Tied(); }

 private:
  std::tuple<int, int, int> Tied() const { return {major, minor, patch}; }
};

namespace qv {

// Reads a server's version text with the pattern "%d.%d.%d": the leading numbers are taken
// and whatever follows them is ignored ("5.7.33-log" gives 5.7.33,
// "10.11.19-MariaDB-0+deb12u1" gives 10.11.19); numbers that do not parse stay 0.
QV_EXPORT CQVMySQLVersion ParseMySQLVersion(const std::u16string& text);

// Whether the server takes NOWAIT after a locking read (FOR UPDATE, LOCK IN SHARE MODE): MariaDB
// from 10.3, MySQL from 8.0.1. Without it a locking read waits for the rows it needs.
QV_EXPORT bool MySQLHasLockNoWait(const CQVMySQLVersion& version);

// "major.minor.patch", for messages and logs.
QV_EXPORT std::u16string MySQLVersionText(const CQVMySQLVersion& version);

}  // namespace qv
