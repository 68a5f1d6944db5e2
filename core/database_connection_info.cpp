/*
 * Holds the engine-neutral connection settings, moves them to and from a serializer, and appends
 * refused statements to text files. Database name, user name and password are the settings stored
 * in the Common section; the other members live only in memory and travel by assignment, which the
 * copy constructor reuses. Settings that only some engines have get constant answers here and
 * setters that drop their value, until a derived class overrides them. SaveErrQuery works apart
 * from this state and uses only its arguments.
 */
#include "core/database_connection_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/product_compatibility.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "platform/documents_folder.h"

namespace {

// A starting size for the hash map, not a limit; the map grows when more names are added.
constexpr size_t kTableNameBuckets = 10;
constexpr char16_t kFolderName[] = u"KetterlyErrQuery";
constexpr char16_t kFolderError[] = u"Error create KetterlyErrQuery folder.";

// The name becomes a file name only: separators and characters that file names should
// not hold are replaced, so the file always lies inside the folder.
std::u16string SafeFileName(const std::u16string& name) {
  // Works on a copy and replaces character by character, so the length stays the same: "a/b:c"
  // becomes "a_b_c". Names that differ only in replaced characters, such as "a/b" and "a:b",
  // therefore share one file.
  std::u16string out = name;
  for (char16_t& c : out) {
    // The test against 0x20 catches the control characters, tab and line breaks included.
    if (c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
        c == u'>' || c == u'|')
      c = u'_';
  }
  return out;
}

}  // namespace

CQVDatabaseConnectionInfo::CQVDatabaseConnectionInfo() : tableNames_(kTableNameBuckets) {}

CQVDatabaseConnectionInfo::CQVDatabaseConnectionInfo(const CQVDatabaseConnectionInfo& other)
    : tableNames_(kTableNameBuckets) {
  // The members already hold their defaults here, so assignment works on a complete object. The
  // qualified name selects this class's version explicitly, as a derived part does not exist yet.
  CQVDatabaseConnectionInfo::operator=(other);
}

CQVDatabaseConnectionInfo::~CQVDatabaseConnectionInfo() = default;

CQVDatabaseConnectionInfo& CQVDatabaseConnectionInfo::operator=(const CQVDatabaseConnectionInfo& other) {
  // Without this test, assigning an object to itself would clear the table names before the loop
  // below could copy them.
  if (this == &other) return *this;
  connectionFlag_ = other.connectionFlag_;
  tableNames_.clear();
  for (const auto& [key, value] : other.tableNames_) tableNames_[key] = value;
  databaseName_ = other.databaseName_;
  userName_ = other.userName_;
  userPass_ = other.userPass_;
  productCompatibility_ = other.productCompatibility_;
  hostFlag_ = other.hostFlag_;
  return *this;
}

void CQVDatabaseConnectionInfo::ReservedAction() {}
void CQVDatabaseConnectionInfo::SetConnectionFlag(int flag) { connectionFlag_ = flag; }
int CQVDatabaseConnectionInfo::GetConnectionFlag() { return connectionFlag_; }
int CQVDatabaseConnectionInfo::GetTriggersVersion() { return 0; }

// The keys and the last argument of each call match those in UnSerialize; a change on one side
// must be made on the other. The password is the one value written with 1 there.
void CQVDatabaseConnectionInfo::Serialize(CQVSerializer* serializer) {
  qv::SectionScope common(serializer, u"Common", 1);
  // UnSerialize does not read this entry back: the type comes from the derived class through
  // GetDBType, so loading cannot change it.
  serializer->WriteInt(u"DBType", GetDBType());
  serializer->WriteString(u"DatabaseName", databaseName_, 0);
  serializer->WriteString(u"UserName", userName_, 0);
  serializer->WriteString(u"UserPass", userPass_, 1);
  common.Leave();
}

void CQVDatabaseConnectionInfo::UnSerialize(CQVSerializer* serializer) {
  qv::SectionScope common(serializer, u"Common", 0);
  // Each value overwrites the current one, and empty text is passed as the fallback for an entry
  // that is not there.
  databaseName_ = serializer->ReadString(u"DatabaseName", u"", 0);
  userName_ = serializer->ReadString(u"UserName", u"", 0);
  userPass_ = serializer->ReadString(u"UserPass", u"", 1);
  common.Leave();
}

// The settings from here on have no storage in this class. A value given to one of the setters
// cannot be read back through its getter, so an engine that supports a setting has to override
// both.
int CQVDatabaseConnectionInfo::ReservedIntQuery() { return 0; }
void CQVDatabaseConnectionInfo::ReservedIntSetter(int) {}
std::u16string CQVDatabaseConnectionInfo::GetCharSet() { return {}; }
std::u16string CQVDatabaseConnectionInfo::GetHostName() { return {}; }
long CQVDatabaseConnectionInfo::GetHostPort() { return 0; }
void CQVDatabaseConnectionInfo::SetCharSet(const std::u16string&) {}
void CQVDatabaseConnectionInfo::SetHostName(const std::u16string&) {}
void CQVDatabaseConnectionInfo::SetHostPort(int) {}
int CQVDatabaseConnectionInfo::GetUseSSH() { return 0; }
void CQVDatabaseConnectionInfo::SetUseSSH(int) {}
void CQVDatabaseConnectionInfo::SetSSHInfo(void*) {}
void* CQVDatabaseConnectionInfo::GetSSHInfoForAll() { return nullptr; }
int CQVDatabaseConnectionInfo::GetUseSSL() { return 0; }
void CQVDatabaseConnectionInfo::SetUseSSL(int) {}
void CQVDatabaseConnectionInfo::SetSSLInfo(void*) {}
void* CQVDatabaseConnectionInfo::GetSSLInfoForAll() { return nullptr; }

// The constants are not uniform: slots 01, 03 and 09 answer 1 and slot 06 answers 2, while the
// other getters answer zero, false or empty text.
int CQVDatabaseConnectionInfo::OtherEngineSlot01() { return 1; }
void CQVDatabaseConnectionInfo::OtherEngineSlot02(int) {}
int CQVDatabaseConnectionInfo::OtherEngineSlot03() { return 1; }
void CQVDatabaseConnectionInfo::OtherEngineSlot04(int) {}
void CQVDatabaseConnectionInfo::OtherEngineSlot05(int) {}
int CQVDatabaseConnectionInfo::OtherEngineSlot06() { return 2; }
std::u16string CQVDatabaseConnectionInfo::OtherEngineSlot07() { return {}; }
void CQVDatabaseConnectionInfo::OtherEngineSlot08(const std::u16string&) {}
int CQVDatabaseConnectionInfo::OtherEngineSlot09() { return 1; }
bool CQVDatabaseConnectionInfo::OtherEngineSlot10() { return false; }
void CQVDatabaseConnectionInfo::OtherEngineSlot11(int) {}
int CQVDatabaseConnectionInfo::OtherEngineSlot12() { return 0; }
int CQVDatabaseConnectionInfo::OtherEngineSlot13() { return 0; }
std::u16string CQVDatabaseConnectionInfo::OtherEngineSlot14() { return {}; }
std::u16string CQVDatabaseConnectionInfo::OtherEngineSlot15() { return {}; }
std::u16string CQVDatabaseConnectionInfo::OtherEngineSlot16() { return {}; }
void CQVDatabaseConnectionInfo::OtherEngineSlot17(int) {}
void CQVDatabaseConnectionInfo::OtherEngineSlot18(int) {}
void CQVDatabaseConnectionInfo::OtherEngineSlot19(const std::u16string&) {}
void CQVDatabaseConnectionInfo::OtherEngineSlot20(const std::u16string&) {}
void CQVDatabaseConnectionInfo::OtherEngineSlot21(const std::u16string&) {}
bool CQVDatabaseConnectionInfo::OtherEngineSlot22() { return false; }
void CQVDatabaseConnectionInfo::OtherEngineSlot23(int) {}

int CQVDatabaseConnectionInfo::GetHaveBidirectional() { return 0; }
int CQVDatabaseConnectionInfo::GetHaveTriggers() { return 0; }
void CQVDatabaseConnectionInfo::ReservedSetter(int) {}
bool CQVDatabaseConnectionInfo::ReservedBoolQuery() { return false; }
std::u16string CQVDatabaseConnectionInfo::GetOutputFileName() { return {}; }
int CQVDatabaseConnectionInfo::GetInsertComments() { return 0; }
std::u16string CQVDatabaseConnectionInfo::GetLineFeedChars() { return {}; }
int CQVDatabaseConnectionInfo::GetVersionNew() { return 0; }
void CQVDatabaseConnectionInfo::SetOutputFileName(const std::u16string&) {}
void CQVDatabaseConnectionInfo::SetInsertComments(int) {}
void CQVDatabaseConnectionInfo::SetLineFeedChars(const std::u16string&) {}
void CQVDatabaseConnectionInfo::SetVersionNew(int) {}
void* CQVDatabaseConnectionInfo::ReservedPointerQuery() { return nullptr; }
void CQVDatabaseConnectionInfo::ReservedPointerSetter(void*) {}

// Failures are treated in two ways: a folder that cannot be found or created throws, while a file
// that cannot be opened or written is passed over silently.
void CQVDatabaseConnectionInfo::SaveErrQuery(const std::u16string& name, const std::u16string& statement) {
  const std::u16string documents = qv::DocumentsFolder();
  if (documents.empty()) throw CQVMySQLException(kFolderError, ENOENT);
  const std::filesystem::path folder = std::filesystem::path(qv::Utf16ToUtf8(documents)) / qv::Utf16ToUtf8(kFolderName);
  std::error_code ec;
  // With an error code argument the call reports failure through ec instead of throwing, and a
  // folder that already exists is no error.
  std::filesystem::create_directories(folder, ec);
  // ENOTDIR stands in when no system error was reported but the path is still not a directory, so
  // the exception carries a non-zero code.
  if (ec || !std::filesystem::is_directory(folder, ec))
    throw CQVMySQLException(kFolderError, static_cast<unsigned>(ec ? ec.value() : ENOTDIR));

  // The name is cleaned before the extension is added: "db/1" gives "db_1.txt".
  const std::string path = (folder / qv::Utf16ToUtf8(SafeFileName(name) + u".txt")).string();
  // O_APPEND puts each write at the current end of the file, whoever wrote last. The process's
  // umask narrows the 0666 mode, and O_CLOEXEC keeps the descriptor out of programs started by
  // exec.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;  // a log that cannot be opened is skipped
  // The whole entry goes out in one append, so entries of concurrent writers stay whole.
  const std::string entry = qv::Utf16ToUtf8(statement + u"\r\n\r\n");
  // Counts the bytes already written, since write may accept fewer than asked: if it takes 60 of
  // 100 bytes, the next call sends the 40 bytes from offset 60.
  size_t done = 0;
  while (done < entry.size()) {
    const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
    // A signal interrupted the call before anything was written, so the same remainder is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // Zero ends the loop as well, since retrying without progress might never finish.
    if (n <= 0) break;  // write errors of the log are swallowed
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}
