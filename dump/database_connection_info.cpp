/*
 * Holds the settings of a script dump, copies them and keeps them in a settings store. The dump
 * connection's Create reads them through the virtual getters, and its GetDatabaseConnectionInfo
 * fills a new object through the setters. Copying passes through CopyOwnMembers, and Serialize and
 * UnSerialize share one section and its keys, so a new field has to be added to all three.
 */
#include "dump/database_connection_info.h"

#include <memory>

#include "core/enums.h"
#include "base/format.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "engine/messages.h"
#include "mysql/product_compatibiliti.h"

namespace {

constexpr char16_t kSection[] = u"MySQLDump";
// VersionNew and LineFeedWindows are read by UnSerialize but not written by Serialize.
constexpr char16_t kKeyVersionNew[] = u"VersionNew";
constexpr char16_t kKeyLineFeedWindows[] = u"LineFeedWindows";
constexpr char16_t kKeyOutputFileName[] = u"OutputFileName";
constexpr char16_t kKeyLineFeedChars[] = u"LineFeedChars";
constexpr char16_t kKeyInsertComments[] = u"InsertComments";
constexpr char16_t kKeyQuoteNames[] = u"QuoteNames";

constexpr char16_t kDefaultUserName[] = u"root";

// The file name without its folder. Both separators count: the backslash of the paths the
// settings may come from and the slash of this system. A name ending in a separator is
// kept whole.
std::u16string ShortFileName(const std::u16string& path) {
  // For /tmp/a.sql the last separator is at 4 and substr(5) gives a.sql; for /tmp/ it is the last
  // character, so the path comes back whole rather than empty.
  const size_t last = path.find_last_of(u"\\/");
  if (last == std::u16string::npos || last + 1 == path.size()) return path;
  return path.substr(last + 1);
}

}  // namespace

CQVMySQLDumpDatabaseConnectionInfo::CQVMySQLDumpDatabaseConnectionInfo() : m_LineFeedChars(kWindowsLineFeed) {
  SetUserName(kDefaultUserName);
  SetProductCompatibility(std::make_shared<CQVMySQLProductCompatibiliti>());
}

CQVMySQLDumpDatabaseConnectionInfo::CQVMySQLDumpDatabaseConnectionInfo(const CQVMySQLDumpDatabaseConnectionInfo& other)
    : CQVDatabaseConnectionInfo(other) {
  CopyOwnMembers(other);
}

CQVMySQLDumpDatabaseConnectionInfo& CQVMySQLDumpDatabaseConnectionInfo::operator=(
    const CQVMySQLDumpDatabaseConnectionInfo& other) {
  if (this == &other) return *this;
  CQVDatabaseConnectionInfo::operator=(other);
  CopyOwnMembers(other);
  return *this;
}

// Runs when the target is known only by its base class, where the non-virtual overload above would
// not be reached. If other is of another kind, the file name, line feed and both flags here keep
// their values.
CQVDatabaseConnectionInfo& CQVMySQLDumpDatabaseConnectionInfo::operator=(const CQVDatabaseConnectionInfo& other) {
  if (this == &other) return *this;
  CQVDatabaseConnectionInfo::operator=(other);
  if (const auto* dump = dynamic_cast<const CQVMySQLDumpDatabaseConnectionInfo*>(&other)) CopyOwnMembers(*dump);
  return *this;
}

CQVMySQLDumpDatabaseConnectionInfo::~CQVMySQLDumpDatabaseConnectionInfo() = default;

// A member left out here would keep its default in a copy or a clone, without any error.
void CQVMySQLDumpDatabaseConnectionInfo::CopyOwnMembers(const CQVMySQLDumpDatabaseConnectionInfo& other) {
  m_OutputFileName = other.m_OutputFileName;
  m_LineFeedChars = other.m_LineFeedChars;
  m_InsertComments = other.m_InsertComments;
  m_QuoteNames = other.m_QuoteNames;
}

int CQVMySQLDumpDatabaseConnectionInfo::GetDBType() { return DBTypeMySQLDump; }
int CQVMySQLDumpDatabaseConnectionInfo::IsFileWriter() { return 1; }
std::u16string CQVMySQLDumpDatabaseConnectionInfo::GetDatabaseNameShort() { return GetDatabaseName(); }

std::u16string CQVMySQLDumpDatabaseConnectionInfo::GetDatabaseConnectionInfo() {
  const std::u16string format = qv::LoadMessage(qv::kMsgDumpSummary);
  const std::u16string file = ShortFileName(m_OutputFileName);
  // The message text must take two strings, file name first and database name second.
  return qv::Format(format.c_str(), file.c_str(), GetDatabaseName().c_str());
}

// The caller owns the returned object.
CQVDatabaseConnectionInfo* CQVMySQLDumpDatabaseConnectionInfo::Clone() {
  return new CQVMySQLDumpDatabaseConnectionInfo(*this);
}

void CQVMySQLDumpDatabaseConnectionInfo::Serialize(CQVSerializer* serializer) {
  CQVDatabaseConnectionInfo::Serialize(serializer);
  qv::SectionScope section(serializer, kSection, 1);
  serializer->WriteString(kKeyOutputFileName, m_OutputFileName, 0);
  // The 1 asks for the encoded form; UnSerialize must pass the same value to read the text back.
  serializer->WriteString(kKeyLineFeedChars, m_LineFeedChars, 1);
  serializer->WriteInt(kKeyInsertComments, m_InsertComments);
  serializer->WriteInt(kKeyQuoteNames, m_QuoteNames);
  section.Leave();
}

void CQVMySQLDumpDatabaseConnectionInfo::UnSerialize(CQVSerializer* serializer) {
  CQVDatabaseConnectionInfo::UnSerialize(serializer);
  qv::SectionScope section(serializer, kSection, 0);
  // Settings stored before the current keys existed still give their values as defaults.
  const int versionNew = serializer->ReadInt(kKeyVersionNew, 1);
  const int windowsLineFeed = serializer->ReadInt(kKeyLineFeedWindows, 1);
  m_OutputFileName = serializer->ReadString(kKeyOutputFileName, u"", 0);
  // With no LineFeedChars stored, LineFeedWindows 0 gives LF, and a value other than 0 or no such
  // key gives CR LF.
  m_LineFeedChars = serializer->ReadString(kKeyLineFeedChars, windowsLineFeed ? kWindowsLineFeed : kUnixLineFeed, 1);
  // A new object has comments on, but stored settings without this key load with them off.
  m_InsertComments = serializer->ReadInt(kKeyInsertComments, 0);
  m_QuoteNames = serializer->ReadInt(kKeyQuoteNames, versionNew);
  section.Leave();
}

std::u16string CQVMySQLDumpDatabaseConnectionInfo::GetOutputFileName() { return m_OutputFileName; }
int CQVMySQLDumpDatabaseConnectionInfo::GetInsertComments() { return m_InsertComments; }
std::u16string CQVMySQLDumpDatabaseConnectionInfo::GetLineFeedChars() { return m_LineFeedChars; }
int CQVMySQLDumpDatabaseConnectionInfo::GetVersionNew() { return m_QuoteNames; }

void CQVMySQLDumpDatabaseConnectionInfo::SetOutputFileName(const std::u16string& fileName) {
  m_OutputFileName = fileName;
}
void CQVMySQLDumpDatabaseConnectionInfo::SetInsertComments(int insert) { m_InsertComments = insert; }
// Not checked here: a lone CR is stored, and the connection's Create refuses it later.
void CQVMySQLDumpDatabaseConnectionInfo::SetLineFeedChars(const std::u16string& chars) { m_LineFeedChars = chars; }
void CQVMySQLDumpDatabaseConnectionInfo::SetVersionNew(int versionNew) { m_QuoteNames = versionNew; }
