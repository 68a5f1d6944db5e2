/*
 * Turns error numbers, server reports and file causes into one exception object that carries its
 * own text. The constructors that take a number or a file exception look the text up at once, so
 * it depends on the resource module loaded at the throw and stays with the object if that module
 * is freed later. GetErrMessage loads the pattern around that text only when it is called, so
 * display still needs a loaded module.
 */
#include "engine/mysql_exception.h"

#include "base/format.h"
#include "engine/messages.h"
#include "platform/file_exception.h"
#include "platform/message_box.h"

namespace {

// The two enum constructors let tables be written with names. A row does not record its numbering,
// so a number has a meaning only together with the table it is searched in.
struct MessageRow {
  int number;
  unsigned message;
  constexpr MessageRow(int n, unsigned m) : number(n), message(m) {}
  constexpr MessageRow(EngineErrors n, unsigned m) : number(static_cast<int>(n)), message(m) {}
  constexpr MessageRow(NeutralErrors n, unsigned m) : number(static_cast<int>(n)), message(m) {}
};

// Engine numbers 1..8.
constexpr MessageRow kEngineMessages[] = {
    {EngineErrors::ClientInitFailed, qv::kMsgMySQLInit},
    {EngineErrors::OptionRefused, qv::kMsgCharSetInit},
    {EngineErrors::NoFields, qv::kMsgTableNoFields},
    {EngineErrors::WrongDatabaseType, qv::kMsgWrongDatabaseType},
    {EngineErrors::ServerTooOld, qv::kMsgServerTooOld},
    {EngineErrors::DropForeignKeyVersion, qv::kMsgDropForeignKeyVersion},
    {EngineErrors::InvalidArgument, qv::kMsgInvalidArgument},
    {EngineErrors::NotConnected, qv::kMsgNotConnected},
};

// The engine-neutral numbering; it overlaps the engine numbers with other meanings.
constexpr MessageRow kNeutralMessages[] = {
    {NeutralErrors::Unsupported, qv::kMsgUnsupported},
    {NeutralErrors::WrongDatabaseType, qv::kMsgWrongDatabaseType},
    {NeutralErrors::MoveToTableNotFound, qv::kMsgMoveToTableNotFound},
    {NeutralErrors::WrongMode, qv::kMsgRecordsetWrongMode},
    {NeutralErrors::NoFields, qv::kMsgTableNoFields},
    {NeutralErrors::DeleteTableNoName, qv::kMsgDeleteTableNoName},
    {NeutralErrors::DeleteTableNotFound, qv::kMsgDeleteTableNotFound},
    {NeutralErrors::RenameTableNoName, qv::kMsgRenameTableNoName},
    {NeutralErrors::RenameTableNotFound, qv::kMsgRenameTableNotFound},
    {NeutralErrors::DeleteFieldNotFound, qv::kMsgDeleteFieldNotFound},
    {NeutralErrors::RenameFieldNotFound, qv::kMsgRenameFieldNotFound},
    {NeutralErrors::DeleteIndexNotFound, qv::kMsgDeleteIndexNotFound},
    {NeutralErrors::DeleteForeignKeyNotFound, qv::kMsgDeleteForeignKeyNotFound},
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

// Linear search where the first matching row wins. A number without a row gives an empty text,
// which GetErrMessage later shows as message 124.
template <size_t N>
std::u16string MessageFor(const MessageRow (&table)[N], int number) {
  for (const MessageRow& row : table)
    if (row.number == number) return qv::LoadMessage(row.message);
  return {};
}

// Numbers both numberings share; everything else comes from the given table.
template <size_t N>
std::u16string MessageForNumber(const MessageRow (&table)[N], int number) {
  // Tested before the table, so neither table needs rows for these two: -3 gives message 126 in
  // both numberings.
  if (number == EngineErrors::Unknown) return qv::LoadMessage(qv::kMsgUnknownError);
  if (number == EngineErrors::OutOfMemory) return qv::LoadMessage(qv::kMsgOutOfMemory);
  return MessageFor(table, number);
}

}  // namespace

CQVMySQLException::CQVMySQLException() : CQVMySQLException(EngineErrors::Unknown) {}

CQVMySQLException::CQVMySQLException(int number)
    : code_(-1), number_(number), message_(MessageForNumber(kEngineMessages, number)) {}

// The tag only selects the table and is not stored: CQVNeutralError{5} yields message 140, but
// GetErrNumber then returns a plain 5.
CQVMySQLException::CQVMySQLException(CQVNeutralError neutral)
    : code_(-1), number_(neutral.number), message_(MessageForNumber(kNeutralMessages, neutral.number)) {}

// Keeps the caller's text as it is, with no table lookup; the number is fixed at -6 and the
// caller's code tells failures apart.
CQVMySQLException::CQVMySQLException(const std::u16string& message, unsigned code)
    : code_(static_cast<int>(code)), number_(static_cast<int>(EngineErrors::ServerError)), message_(message) {}

// Takes ownership of the file exception, so the caller must not use or delete it afterwards.
CQVMySQLException::CQVMySQLException(CQVFileException* fileError) : number_(static_cast<int>(EngineErrors::FileError)) {
  // A missing file exception still reports a file failure, with the generic cause.
  code_ = fileError ? fileError->GetCause() : CQVFileException::Generic;
  // Must follow the reading of the cause; deleting null does nothing.
  delete fileError;
  // The generic cause has no row, so a null argument ends with code 1 and an empty message.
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

// The empty test comes first, so a failure without text shows message 124 whatever its number.
// Number -6 uses pattern 101, which is given the code and the text; the others use pattern 102
// with the text alone.
std::u16string CQVMySQLException::GetErrMessage() const {
  if (message_.empty()) return qv::LoadMessage(qv::kMsgUnknownError);
  if (number_ == EngineErrors::ServerError)
    return qv::Format(qv::LoadMessage(qv::kMsgServerError).c_str(), code_, message_.c_str());
  return qv::Format(qv::LoadMessage(qv::kMsgError).c_str(), message_.c_str());
}

namespace qv {
// NewObject calls this in place of letting std::bad_alloc out, so a host that catches CQVException
// also receives memory exhaustion.
void ThrowOutOfMemory() { throw CQVMySQLException(EngineErrors::OutOfMemory); }
}  // namespace qv
