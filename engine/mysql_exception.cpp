// Minimal definitions so the tree links; the engine-module work replaces this file.
#include "engine/mysql_exception.h"

CQVMySQLException::CQVMySQLException() = default;
CQVMySQLException::CQVMySQLException(int number) : number_(number) {}
CQVMySQLException::CQVMySQLException(CQVNeutralError neutral) : number_(neutral.number) {}
CQVMySQLException::CQVMySQLException(const std::u16string& message, unsigned code)
    : code_(static_cast<int>(code)), number_(-6), message_(message) {}
CQVMySQLException::CQVMySQLException(CQVFileException*) : number_(-1) {}
CQVMySQLException::CQVMySQLException(const CQVMySQLException& other) = default;
CQVMySQLException& CQVMySQLException::operator=(const CQVMySQLException& other) = default;
CQVMySQLException::~CQVMySQLException() = default;
void CQVMySQLException::DoMessageBox(HWND) const {}
int CQVMySQLException::GetErrNumber() const { return number_; }
int CQVMySQLException::GetErrCode() const { return code_; }
std::u16string CQVMySQLException::GetErrString() const { return message_; }
std::u16string CQVMySQLException::GetErrMessage() const { return message_; }

namespace qv {
void ThrowOutOfMemory() { throw CQVMySQLException(-3); }
}  // namespace qv
