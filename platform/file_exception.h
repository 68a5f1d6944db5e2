// The failure of a file operation, with its cause code.
//
// CQVFile throws these by pointer (throw new CQVFileException(...)); the catcher owns the
// object. CQVMySQLException's constructor from a file exception takes it over and deletes
// it, so engine code writes:
//   try { file.Write(...); } catch (CQVFileException* e) { throw CQVMySQLException(e); }
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVFileException {
 public:
  // Cause codes; each has a message of its own except Generic.
  enum Cause : int {
    None = 0,
    Generic = 1,
    FileNotFound = 2,
    BadPath = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidFile = 6,
    RemoveCurrentDir = 7,
    DirectoryFull = 8,
    BadSeek = 9,
    HardIO = 10,
    SharingViolation = 11,
    LockViolation = 12,
    DiskFull = 13,
    EndOfFile = 14,
  };

  CQVFileException(int cause, int osError, const std::u16string& fileName);
  virtual ~CQVFileException();

  int GetCause() const;
  // The errno value behind the cause (0 when there was none).
  int GetOsError() const;
  std::u16string GetFileName() const;

  // The cause an errno value stands for; unknown values give Generic.
  static int CauseFromErrno(int err);

 private:
  int cause_;
  int osError_;
  std::u16string fileName_;
};
