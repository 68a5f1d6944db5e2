/*
 * Holds the settings of one MySQL connection and carries them between objects, stored form and a
 * readable summary. Both assignment operators and the copy constructor, which Clone uses, let the
 * base class copy its part and then hand the MySQL part to CopyOwnMembers. Serialize and
 * UnSerialize mirror each other over the same section and keys, the base values going first. The
 * setters only store what they get, so values are not checked against each other here.
 */
#include "mysql/database_connection_info.h"

#include <memory>

#include "core/enums.h"
#include "base/format.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "engine/messages.h"
#include "mysql/product_compatibiliti.h"

namespace {

// Serialize and UnSerialize share these names, so renaming one makes values stored under the old
// name read as missing. The blank in "Use SSH" is part of the key.
constexpr char16_t kSection[] = u"MySQL";
constexpr char16_t kKeyHostName[] = u"HostName";
constexpr char16_t kKeyHostPort[] = u"HostPort";
constexpr char16_t kKeyCharSet[] = u"CharSet";
constexpr char16_t kKeyUseSSH[] = u"Use SSH";
constexpr char16_t kKeyUseSSL[] = u"UseSSL";

// Any non-zero flag counts as yes, not just 1.
std::u16string YesNo(int flag) { return qv::LoadMessage(flag ? qv::kMsgYes : qv::kMsgNo); }

}  // namespace

CQVMySQLDatabaseConnectionInfo::CQVMySQLDatabaseConnectionInfo()
    : m_CharSet(kDefaultCharSet), m_HostName(kDefaultHostName), m_HostPort(kDefaultHostPort) {
  // The user name and the compatibility lists belong to the base class, so they are set here
  // through its setters and not in the initialiser list.
  SetUserName(kDefaultUserName);
  SetProductCompatibility(std::make_shared<CQVMySQLProductCompatibiliti>());
}

CQVMySQLDatabaseConnectionInfo::CQVMySQLDatabaseConnectionInfo(const CQVMySQLDatabaseConnectionInfo& other)
    : CQVDatabaseConnectionInfo(other) {
  // m_HostPort has no initialiser in the class, so in a copy it holds no defined value until this
  // call sets it.
  CopyOwnMembers(other);
}

CQVMySQLDatabaseConnectionInfo& CQVMySQLDatabaseConnectionInfo::operator=(const CQVMySQLDatabaseConnectionInfo& other) {
  if (this == &other) return *this;
  // The qualified name calls the base version directly, without virtual dispatch.
  CQVDatabaseConnectionInfo::operator=(other);
  CopyOwnMembers(other);
  return *this;
}

// Overrides the base assignment, so assigning through base references still reaches the MySQL
// members. The cast decides at run time: when `other` describes another engine, only the base part
// changes and the host, port, SSH and SSL settings here stay as they were.
CQVDatabaseConnectionInfo& CQVMySQLDatabaseConnectionInfo::operator=(const CQVDatabaseConnectionInfo& other) {
  if (this == &other) return *this;
  CQVDatabaseConnectionInfo::operator=(other);
  if (const auto* mysql = dynamic_cast<const CQVMySQLDatabaseConnectionInfo*>(&other)) CopyOwnMembers(*mysql);
  return *this;
}

CQVMySQLDatabaseConnectionInfo::~CQVMySQLDatabaseConnectionInfo() = default;

// The one list of MySQL members for every kind of copy. A new member must be added here too, or
// clones and assigned objects silently miss it.
void CQVMySQLDatabaseConnectionInfo::CopyOwnMembers(const CQVMySQLDatabaseConnectionInfo& other) {
  m_CharSet = other.m_CharSet;
  m_HostName = other.m_HostName;
  m_HostPort = other.m_HostPort;
  m_UseSSH = other.m_UseSSH;
  m_SSHInfo = other.m_SSHInfo;
  m_UseSSL = other.m_UseSSL;
  m_SSLInfo = other.m_SSLInfo;
  m_SslMode = other.m_SslMode;
  m_SocketPath = other.m_SocketPath;
  m_Compress = other.m_Compress;
  m_ConnectTimeout = other.m_ConnectTimeout;
  m_ReadWriteTimeout = other.m_ReadWriteTimeout;
}

int CQVMySQLDatabaseConnectionInfo::GetTriggersVersion() { return 1; }
int CQVMySQLDatabaseConnectionInfo::GetDBType() { return DBTypeMySQL; }
int CQVMySQLDatabaseConnectionInfo::IsFileWriter() { return 0; }
std::u16string CQVMySQLDatabaseConnectionInfo::GetDatabaseNameShort() { return GetDatabaseName(); }

std::u16string CQVMySQLDatabaseConnectionInfo::GetDatabaseConnectionInfo() {
  const std::u16string format = qv::LoadMessage(qv::kMsgConnectionSummary);
  // Named strings keep the buffers behind c_str() alive until Format has run. The unnamed results
  // of GetUserName and GetDatabaseName in the call last to the end of that full expression, which
  // is enough.
  const std::u16string host = GetHostName();
  const std::u16string password = YesNo(!GetUserPass().empty());
  const std::u16string charSet = GetCharSet();
  const std::u16string ssh = YesNo(GetUseSSH());
  const std::u16string ssl = YesNo(GetUseSSL());
  // The argument order must match the placeholders of the message. The port is cast because
  // GetHostPort returns long, whose size differs from int on some platforms, and a variadic format
  // would then read the wrong width.
  return qv::Format(format.c_str(), host.c_str(), static_cast<int>(GetHostPort()), GetUserName().c_str(),
                    password.c_str(), GetDatabaseName().c_str(), charSet.c_str(), ssh.c_str(), ssl.c_str());
}

// The new object belongs to the caller, who must delete it.
CQVDatabaseConnectionInfo* CQVMySQLDatabaseConnectionInfo::Clone() { return new CQVMySQLDatabaseConnectionInfo(*this); }

void CQVMySQLDatabaseConnectionInfo::Serialize(CQVSerializer* serializer) {
  CQVDatabaseConnectionInfo::Serialize(serializer);
  qv::SectionScope section(serializer, kSection, 1);
  serializer->WriteString(kKeyHostName, m_HostName, 0);
  serializer->WriteInt(kKeyHostPort, m_HostPort);
  serializer->WriteString(kKeyCharSet, m_CharSet, 0);
  serializer->WriteInt(kKeyUseSSH, m_UseSSH);
  // Written while the "MySQL" section is still open, whether or not SSH is switched on, so the
  // settings are kept while the tunnel is off. The SSL block below is treated the same way.
  m_SSHInfo.Serialize(serializer);
  serializer->WriteInt(kKeyUseSSL, m_UseSSL);
  m_SSLInfo.Serialize(serializer);
  section.Leave();
}

// Overwrites just the members that Serialize writes. The others keep what they held before: an
// object with a socket path still has it after reading.
void CQVMySQLDatabaseConnectionInfo::UnSerialize(CQVSerializer* serializer) {
  CQVDatabaseConnectionInfo::UnSerialize(serializer);
  qv::SectionScope section(serializer, kSection, 0);
  m_HostName = serializer->ReadString(kKeyHostName, u"", 0);
  m_HostPort = serializer->ReadInt(kKeyHostPort, 0);
  SetCharSet(serializer->ReadString(kKeyCharSet, u"", 0));
  m_UseSSH = serializer->ReadInt(kKeyUseSSH, 0);
  m_SSHInfo.UnSerialize(serializer);
  m_UseSSL = serializer->ReadInt(kKeyUseSSL, 0);
  m_SSLInfo.UnSerialize(serializer);
  section.Leave();
}

std::u16string CQVMySQLDatabaseConnectionInfo::GetCharSet() { return m_CharSet; }
std::u16string CQVMySQLDatabaseConnectionInfo::GetHostName() { return m_HostName; }
long CQVMySQLDatabaseConnectionInfo::GetHostPort() { return m_HostPort; }
void CQVMySQLDatabaseConnectionInfo::SetCharSet(const std::u16string& charSet) { m_CharSet = charSet; }
void CQVMySQLDatabaseConnectionInfo::SetHostName(const std::u16string& hostName) { m_HostName = hostName; }
void CQVMySQLDatabaseConnectionInfo::SetHostPort(int port) { m_HostPort = port; }
int CQVMySQLDatabaseConnectionInfo::GetUseSSH() { return m_UseSSH; }
void CQVMySQLDatabaseConnectionInfo::SetUseSSH(int use) { m_UseSSH = use; }

// The static_cast cannot check the pointer, so passing anything but a CQVSSHTunnelInfo is
// undefined behaviour. The settings are copied, and the use-SSH flag is not touched; it has its
// own setter.
void CQVMySQLDatabaseConnectionInfo::SetSSHInfo(void* sshInfo) {
  if (sshInfo) m_SSHInfo = *static_cast<const CQVSSHTunnelInfo*>(sshInfo);
}

// Points into this object: writes through it change the description directly, and it must not be
// used after the description is destroyed.
void* CQVMySQLDatabaseConnectionInfo::GetSSHInfoForAll() { return &m_SSHInfo; }
int CQVMySQLDatabaseConnectionInfo::GetUseSSL() { return m_UseSSL; }
void CQVMySQLDatabaseConnectionInfo::SetUseSSL(int use) { m_UseSSL = use; }

void CQVMySQLDatabaseConnectionInfo::SetSSLInfo(void* sslInfo) {
  if (sslInfo) m_SSLInfo = *static_cast<const CQVSSLInfo*>(sslInfo);
}

void* CQVMySQLDatabaseConnectionInfo::GetSSLInfoForAll() { return &m_SSLInfo; }
int CQVMySQLDatabaseConnectionInfo::GetHaveBidirectional() { return 1; }
int CQVMySQLDatabaseConnectionInfo::GetHaveTriggers() { return 1; }
