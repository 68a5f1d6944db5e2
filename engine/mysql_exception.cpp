#include "engine/mysql_exception.h"

#include "base/format.h"
#include "engine/messages.h"
#include "platform/file_exception.h"
#include "platform/message_box.h"

namespace {

struct MessageRow {
  int number;
  unsigned message;
};

// Engine numbers 1..8.
constexpr MessageRow kEngineMessages[] = {
    {1, qv::kMsgMySQLInit},          {2, qv::kMsgCharSetInit},
    {3, qv::kMsgTableNoFields},      {4, qv::kMsgWrongDatabaseType},
    {5, qv::kMsgServerTooOld},       {6, qv::kMsgDropForeignKeyVersion},
    {7, qv::kMsgInvalidArgument},    {8, qv::kMsgNotConnected},
};

// The engine-neutral numbering; it overlaps the engine numbers with other meanings.
constexpr MessageRow kNeutralMessages[] = {
    {1, qv::kMsgUnsupported},
    {2, qv::kMsgWrongDatabaseType},
    {3, qv::kMsgMoveToTableNotFound},
    {4, qv::kMsgRecordsetWrongMode},
    {5, qv::kMsgTableNoFields},
    {6, qv::kMsgDeleteTableNoName},
    {7, qv::kMsgDeleteTableNotFound},
    {8, qv::kMsgRenameTableNoName},
    {9, qv::kMsgRenameTableNotFound},
    {16, qv::kMsgDeleteFieldNotFound},
    {17, qv::kMsgRenameFieldNotFound},
    {18, qv::kMsgDeleteIndexNotFound},
    {19, qv::kMsgDeleteForeignKeyNotFound},
};

// File causes; cause 1 (generic) has no message of its own.
constexpr MessageRow kFileCauseMessages[] = {
    {CQVFileException::None, qv::kMsgFileNoError},
    {CQVFileException::FileNotFound, qv::kMsgFileNotFound},
    {CQVFileException::BadPath, qv::kMsgFileBadPath},
    {CQVFileException::TooManyOpenFiles, qv::kMsgFileTooManyOpen},
    {CQVFileException::AccessDenied, qv::kMsgFileAccessDenied},
    {CQVFileException::InvalidFile, qv::kMsgFileInvalid},
    {CQVFileException::RemoveCurrentDir, qv::kMsgFileRemoveCurrentDir},
    {CQVFileException::DirectoryFull, qv::kMsgFileDirectoryFull},
    {CQVFileException::BadSeek, qv::kMsgFileBadSeek},
    {CQVFileException::HardIO, qv::kMsgFileHardIO},
    {CQVFileException::SharingViolation, qv::kMsgFileSharing},
    {CQVFileException::LockViolation, qv::kMsgFileLock},
    {CQVFileException::DiskFull, qv::kMsgFileDiskFull},
    {CQVFileException::EndOfFile, qv::kMsgFileEndOfFile},
};

template <size_t N>
std::u16string MessageFor(const MessageRow (&table)[N], int number) {
  for (const MessageRow& row : table)
    if (row.number == number) return qv::LoadMessage(row.message);
  return {};
}

// Numbers both numberings share; everything else comes from the given table.
template <size_t N>
std::u16string MessageForNumber(const MessageRow (&table)[N], int number) {
  if (number == -100) return qv::LoadMessage(qv::kMsgUnknownError);
  if (number == -3) return qv::LoadMessage(qv::kMsgOutOfMemory);
  return MessageFor(table, number);
}

}  // namespace

CQVMySQLException::CQVMySQLException() : CQVMySQLException(-100) {}

CQVMySQLException::CQVMySQLException(int number)
    : code_(-1), number_(number), message_(MessageForNumber(kEngineMessages, number)) {}

CQVMySQLException::CQVMySQLException(CQVNeutralError neutral)
    : code_(-1),
      number_(neutral.number),
      message_(MessageForNumber(kNeutralMessages, neutral.number)) {}

CQVMySQLException::CQVMySQLException(const std::u16string& message, unsigned code)
    : code_(static_cast<int>(code)), number_(-6), message_(message) {}

CQVMySQLException::CQVMySQLException(CQVFileException* fileError) : number_(-1) {
  // A missing file exception still reports a file failure, with the generic cause.
  code_ = fileError ? fileError->GetCause() : CQVFileException::Generic;
  delete fileError;
  message_ = MessageFor(kFileCauseMessages, code_);
}

CQVMySQLException::CQVMySQLException(const CQVMySQLException& other) = default;
CQVMySQLException& CQVMySQLException::operator=(const CQVMySQLException& other) = default;
CQVMySQLException::~CQVMySQLException() = default;

void CQVMySQLException::DoMessageBox(HWND parent) const {
  qv::ShowMessageBox(parent, GetErrMessage(), qv::LoadMessage(qv::kMsgVersion));
}

int CQVMySQLException::GetErrNumber() const { return number_; }
int CQVMySQLException::GetErrCode() const { return code_; }
std::u16string CQVMySQLException::GetErrString() const { return message_; }

std::u16string CQVMySQLException::GetErrMessage() const {
  if (message_.empty()) return qv::LoadMessage(qv::kMsgUnknownError);
  if (number_ == -6)
    return qv::Format(qv::LoadMessage(qv::kMsgServerError).c_str(), code_, message_.c_str());
  return qv::Format(qv::LoadMessage(qv::kMsgError).c_str(), message_.c_str());
}

namespace qv {
void ThrowOutOfMemory() { throw CQVMySQLException(-3); }
}  // namespace qv
