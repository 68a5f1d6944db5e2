// The one exception type the engine throws.
//
// Engine numbers: -100 unknown, -6 server/client/tunnel failure (code = its error number),
// -3 memory exhausted, -1 file failure (code = file cause), 1..8 engine failures.
// Engine-neutral numbers (used by the dump writer) are a separate numbering, chosen with the
// CQVNeutralError constructor. Both have their names in base/error_numbers.h, and the
// constructors that take those names choose the numbering by the name's type.
#pragma once

#include <string>

#include "base/error_numbers.h"
#include "base/qv_defs.h"
#include "engine/exception.h"

class CQVFileException;

// Tag for the engine-neutral numbering: CQVMySQLException(CQVNeutralError{5}).
struct CQVNeutralError {
  int number;
};

class QV_EXPORT CQVMySQLException : public CQVException {
 public:
  // As from number -100: code -1, message 124.
  CQVMySQLException();
  // Engine numbering; code -1, message from the engine table (empty without a row).
  explicit CQVMySQLException(int number);
  // Engine-neutral numbering; code -1, message from the engine-neutral table.
  explicit CQVMySQLException(CQVNeutralError neutral);
  // The same two forms by name: CQVMySQLException(EngineErrors::InvalidArgument),
  // CQVMySQLException(NeutralErrors::WrongDatabaseType).
  explicit CQVMySQLException(EngineErrors number) : CQVMySQLException(static_cast<int>(number)) {}
  explicit CQVMySQLException(NeutralErrors number) : CQVMySQLException(CQVNeutralError{static_cast<int>(number)}) {}
  // A failure reported by the server, the client library or the tunnel: number -6.
  CQVMySQLException(const std::u16string& message, unsigned code);
  // A file failure: number -1, code = the cause; the file exception is deleted.
  explicit CQVMySQLException(CQVFileException* fileError);
  CQVMySQLException(const CQVMySQLException& other);
  CQVMySQLException& operator=(const CQVMySQLException& other);
  ~CQVMySQLException() override;

  void DoMessageBox(HWND parent) const override;
  int GetErrNumber() const override;
  int GetErrCode() const override;
  std::u16string GetErrString() const override;
  std::u16string GetErrMessage() const override;

 private:
  int code_ = -1;
  int number_ = -100;
  std::u16string message_;
};

namespace qv {
// Thrown wherever an allocation fails: number -3, message 126.
[[noreturn]] QV_EXPORT void ThrowOutOfMemory();

// Engine number 7 ("Invalid argument") unless p is set; returns p.
template <typename T>
T* RequireArgument(T* p) {
  if (!p) throw CQVMySQLException(EngineErrors::InvalidArgument);
  return p;
}
}  // namespace qv
