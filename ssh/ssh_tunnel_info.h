// Settings of one SSH tunnel: where the SSH server is, how to log in, which host key to
// trust and where the MySQL server sits behind it.
//
// A plain value: copying it copies every setting. The local port is not a setting; the
// tunnel fills it in when it opens (CQVSSHTunnel::Create) and the connection reads it back
// with GetLocalPort() on the same object.
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVSerializer;

// How the tunnel authenticates to the SSH server.
enum SSHAuthKinds : int {
  SSHAuthPassword = 0,
  // A private-key file, with an optional passphrase.
  SSHAuthPrivateKey = 1,
  // The keys a running ssh-agent offers.
  SSHAuthAgent = 2,
};

class QV_EXPORT CQVSSHTunnelInfo {
 public:
  static constexpr long kDefaultSSHPort = 22;
  static constexpr long kDefaultRemotePort = 3306;
  // Stored as given; a leading "~/" stands for the user's home folder (GetKnownHostsPath).
  static constexpr const char16_t* kDefaultKnownHostsFile = u"~/.ssh/known_hosts";
  static constexpr const char16_t* kDefaultRemoteHost = u"127.0.0.1";

  CQVSSHTunnelInfo();
  CQVSSHTunnelInfo(const CQVSSHTunnelInfo& other);
  CQVSSHTunnelInfo& operator=(const CQVSSHTunnelInfo& other);
  ~CQVSSHTunnelInfo();

  // Writes every setting into the serializer's current section and leaves it current.
  // The password and the passphrase are written as encoded values.
  void Serialize(CQVSerializer* serializer) const;
  // Reads the settings back from the current section; a missing key gives the default.
  void UnSerialize(CQVSerializer* serializer);

  std::u16string GetSSHHost() const;
  void SetSSHHost(const std::u16string& host);
  long GetSSHPort() const;
  void SetSSHPort(long port);
  std::u16string GetSSHUser() const;
  void SetSSHUser(const std::u16string& user);
  SSHAuthKinds GetAuthKind() const;
  void SetAuthKind(SSHAuthKinds kind);
  std::u16string GetPassword() const;
  void SetPassword(const std::u16string& password);
  std::u16string GetKeyFile() const;
  void SetKeyFile(const std::u16string& file);
  std::u16string GetPassphrase() const;
  void SetPassphrase(const std::u16string& passphrase);
  // The known-hosts file as set (default "~/.ssh/known_hosts").
  std::u16string GetKnownHostsFile() const;
  void SetKnownHostsFile(const std::u16string& file);
  // The known-hosts file with a leading "~/" replaced by the home folder.
  std::u16string GetKnownHostsPath() const;
  // The MySQL server as the SSH server sees it.
  std::u16string GetRemoteHost() const;
  void SetRemoteHost(const std::u16string& host);
  long GetRemotePort() const;
  void SetRemotePort(long port);

  // The local port of the open tunnel; 0 while no tunnel has been opened on these settings.
  long GetLocalPort() const;

 private:
  friend class CQVSSHTunnel;
  // Set by the tunnel through the const reference it is opened with.
  void SetLocalPort(long port) const;

  std::u16string sshHost_;
  long sshPort_ = kDefaultSSHPort;
  std::u16string sshUser_;
  SSHAuthKinds authKind_ = SSHAuthPassword;
  std::u16string password_;
  std::u16string keyFile_;
  std::u16string passphrase_;
  std::u16string knownHostsFile_ = kDefaultKnownHostsFile;
  std::u16string remoteHost_ = kDefaultRemoteHost;
  long remotePort_ = kDefaultRemotePort;
  mutable long localPort_ = 0;
};
