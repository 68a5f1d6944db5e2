/*
 * Holds the settings of one SSH tunnel and moves them to and from a CQVSerializer. Serialize and
 * UnSerialize use the same keys and the same last argument for each field, and must be changed
 * together. Values are stored as given, except that the authentication kind is forced to a known
 * one; CQVSSHTunnel::Create does the checking of hosts and ports. The local port is a result that
 * Create writes back, so it is not saved.
 */
#include "ssh/ssh_tunnel_info.h"

#include "core/serializer.h"
#include "base/text.h"
#include "platform/home_folder.h"

namespace {

// These names are part of the stored format: after renaming one, its previously saved value would
// no longer be found.
constexpr const char16_t* kKeyHost = u"SSHHost";
constexpr const char16_t* kKeyPort = u"SSHPort";
constexpr const char16_t* kKeyUser = u"SSHUser";
constexpr const char16_t* kKeyAuthKind = u"SSHAuthKind";
constexpr const char16_t* kKeyPassword = u"SSHPassword";
constexpr const char16_t* kKeyKeyFile = u"SSHKeyFile";
constexpr const char16_t* kKeyPassphrase = u"SSHPassphrase";
constexpr const char16_t* kKeyKnownHosts = u"SSHKnownHostsFile";
constexpr const char16_t* kKeyRemoteHost = u"SSHRemoteHost";
constexpr const char16_t* kKeyRemotePort = u"SSHRemotePort";

// A number that is neither the private-key nor the agent kind becomes password login, so authKind_
// holds one of the three kinds even after reading a damaged or foreign value.
SSHAuthKinds AuthKindFromInt(int value) {
  switch (value) {
    case SSHAuthPrivateKey: return SSHAuthPrivateKey;
    case SSHAuthAgent: return SSHAuthAgent;
    default: return SSHAuthPassword;
  }
}

}  // namespace

CQVSSHTunnelInfo::CQVSSHTunnelInfo() = default;
CQVSSHTunnelInfo::CQVSSHTunnelInfo(const CQVSSHTunnelInfo& other) = default;
CQVSSHTunnelInfo& CQVSSHTunnelInfo::operator=(const CQVSSHTunnelInfo& other) = default;
CQVSSHTunnelInfo::~CQVSSHTunnelInfo() = default;

// Password and passphrase pass 1 as the last argument and the other strings pass 0. A new secret
// field should follow the first two, here and in UnSerialize. A null serializer writes nothing.
void CQVSSHTunnelInfo::Serialize(CQVSerializer* serializer) const {
  if (!serializer) return;
  serializer->WriteString(kKeyHost, sshHost_, 0);
  serializer->WriteInt(kKeyPort, static_cast<int>(sshPort_));
  serializer->WriteString(kKeyUser, sshUser_, 0);
  serializer->WriteInt(kKeyAuthKind, authKind_);
  serializer->WriteString(kKeyPassword, password_, 1);
  serializer->WriteString(kKeyKeyFile, keyFile_, 0);
  serializer->WriteString(kKeyPassphrase, passphrase_, 1);
  serializer->WriteString(kKeyKnownHosts, knownHostsFile_, 0);
  serializer->WriteString(kKeyRemoteHost, remoteHost_, 0);
  serializer->WriteInt(kKeyRemotePort, static_cast<int>(remotePort_));
}

// Each read names a fallback beside its key, so settings saved without a field can still be
// loaded. A null serializer leaves all fields as they were.
void CQVSSHTunnelInfo::UnSerialize(CQVSerializer* serializer) {
  if (!serializer) return;
  sshHost_ = serializer->ReadString(kKeyHost, u"", 0);
  sshPort_ = serializer->ReadInt(kKeyPort, static_cast<int>(kDefaultSSHPort));
  sshUser_ = serializer->ReadString(kKeyUser, u"", 0);
  authKind_ = AuthKindFromInt(serializer->ReadInt(kKeyAuthKind, SSHAuthPassword));
  password_ = serializer->ReadString(kKeyPassword, u"", 1);
  keyFile_ = serializer->ReadString(kKeyKeyFile, u"", 0);
  passphrase_ = serializer->ReadString(kKeyPassphrase, u"", 1);
  knownHostsFile_ = serializer->ReadString(kKeyKnownHosts, kDefaultKnownHostsFile, 0);
  remoteHost_ = serializer->ReadString(kKeyRemoteHost, kDefaultRemoteHost, 0);
  remotePort_ = serializer->ReadInt(kKeyRemotePort, static_cast<int>(kDefaultRemotePort));
  // A port from an earlier tunnel does not belong to the settings just read.
  localPort_ = 0;
}

std::u16string CQVSSHTunnelInfo::GetSSHHost() const { return sshHost_; }
void CQVSSHTunnelInfo::SetSSHHost(const std::u16string& host) { sshHost_ = host; }
long CQVSSHTunnelInfo::GetSSHPort() const { return sshPort_; }
void CQVSSHTunnelInfo::SetSSHPort(long port) { sshPort_ = port; }
std::u16string CQVSSHTunnelInfo::GetSSHUser() const { return sshUser_; }
void CQVSSHTunnelInfo::SetSSHUser(const std::u16string& user) { sshUser_ = user; }
SSHAuthKinds CQVSSHTunnelInfo::GetAuthKind() const { return authKind_; }
// The cast-in value of an enum can be out of range, so it passes the same filter as a stored
// number.
void CQVSSHTunnelInfo::SetAuthKind(SSHAuthKinds kind) { authKind_ = AuthKindFromInt(kind); }
std::u16string CQVSSHTunnelInfo::GetPassword() const { return password_; }
void CQVSSHTunnelInfo::SetPassword(const std::u16string& password) { password_ = password; }
std::u16string CQVSSHTunnelInfo::GetKeyFile() const { return keyFile_; }
void CQVSSHTunnelInfo::SetKeyFile(const std::u16string& file) { keyFile_ = file; }
std::u16string CQVSSHTunnelInfo::GetPassphrase() const { return passphrase_; }
void CQVSSHTunnelInfo::SetPassphrase(const std::u16string& passphrase) { passphrase_ = passphrase; }
std::u16string CQVSSHTunnelInfo::GetKnownHostsFile() const { return knownHostsFile_; }
void CQVSSHTunnelInfo::SetKnownHostsFile(const std::u16string& file) { knownHostsFile_ = file; }

std::u16string CQVSSHTunnelInfo::GetKnownHostsPath() const {
  // Only a leading "~/" is expanded. substr(1) drops the tilde and keeps the slash, so with the
  // home folder "/home/u" the text "~/.ssh/known_hosts" becomes "/home/u/.ssh/known_hosts". A form
  // such as "~name/file" is returned unchanged, and so is an empty text, which Create rejects.
  if (knownHostsFile_.rfind(u"~/", 0) == 0) return qv::Utf8ToUtf16(qv::HomeFolder()) + knownHostsFile_.substr(1);
  return knownHostsFile_;
}

std::u16string CQVSSHTunnelInfo::GetRemoteHost() const { return remoteHost_; }
void CQVSSHTunnelInfo::SetRemoteHost(const std::u16string& host) { remoteHost_ = host; }
long CQVSSHTunnelInfo::GetRemotePort() const { return remotePort_; }
void CQVSSHTunnelInfo::SetRemotePort(long port) { remotePort_ = port; }

long CQVSSHTunnelInfo::GetLocalPort() const { return localPort_; }
// Const so that Create, which takes the settings by const reference, can still report the port it
// opened.
void CQVSSHTunnelInfo::SetLocalPort(long port) const { localPort_ = port; }
