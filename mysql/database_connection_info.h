// How to reach one MySQL server: host, port, character set, SSH tunnel and SSL settings, on
// top of the engine-neutral connection description (database, user, password).
#pragma once

#include <string>

#include "core/database_connection_info.h"
#include "core/ssl_info.h"
#include "ssh/ssh_tunnel_info.h"

class QV_EXPORT CQVMySQLDatabaseConnectionInfo : public CQVDatabaseConnectionInfo {
 public:
  // The host name a new description points at: the local machine.
  static constexpr const char16_t* kDefaultHostName = u"localhost";
  static constexpr int kDefaultHostPort = 3306;
  static constexpr const char16_t* kDefaultCharSet = u"utf8";
  static constexpr const char16_t* kDefaultUserName = u"root";

  // User "root", a new set of MySQL compatibility lists, the defaults above, SSH and SSL off.
  CQVMySQLDatabaseConnectionInfo();
  // Copies every member, base members included; the compatibility lists are shared.
  CQVMySQLDatabaseConnectionInfo(const CQVMySQLDatabaseConnectionInfo& other);
  CQVMySQLDatabaseConnectionInfo& operator=(const CQVMySQLDatabaseConnectionInfo& other);
  ~CQVMySQLDatabaseConnectionInfo() override;

  int GetTriggersVersion() override;
  int GetDBType() override;
  int IsFileWriter() override;
  std::u16string GetDatabaseNameShort() override;
  // Host, port, user, whether a password is set ("Yes"/"No"), database, character set, SSH
  // and SSL, in the wording of message 103. The password itself never appears.
  std::u16string GetDatabaseConnectionInfo() override;
  CQVDatabaseConnectionInfo* Clone() override;
  // The base values, then the section "MySQL" with the host, port, character set, the SSH
  // settings and the SSL block.
  void Serialize(CQVSerializer* serializer) override;
  // Reads what Serialize writes; a missing key gives an empty text or 0, not the
  // constructor's default.
  void UnSerialize(CQVSerializer* serializer) override;
  // Copies the base members, and the MySQL members too when `other` is a MySQL description.
  CQVDatabaseConnectionInfo& operator=(const CQVDatabaseConnectionInfo& other) override;
  std::u16string GetCharSet() override;
  std::u16string GetHostName() override;
  long GetHostPort() override;
  // Stored as given; the session checks the name when it connects.
  void SetCharSet(const std::u16string& charSet) override;
  void SetHostName(const std::u16string& hostName) override;
  void SetHostPort(int port) override;
  int GetUseSSH() override;
  void SetUseSSH(int use) override;
  // Takes a CQVSSHTunnelInfo*; null changes nothing.
  void SetSSHInfo(void* sshInfo) override;
  // The address of the SSH settings (a CQVSSHTunnelInfo*).
  void* GetSSHInfoForAll() override;
  int GetUseSSL() override;
  void SetUseSSL(int use) override;
  // Takes a CQVSSLInfo*; null changes nothing.
  void SetSSLInfo(void* sslInfo) override;
  // The address of the SSL block (a CQVSSLInfo*).
  void* GetSSLInfoForAll() override;
  int GetHaveBidirectional() override;
  int GetHaveTriggers() override;

  CQVSSHTunnelInfo& GetSSHInfo() { return m_SSHInfo; }
  CQVSSLInfo& GetSSLInfo() { return m_SSLInfo; }

  // Connection options a host may set beyond the stored settings (they are copied with the
  // description but not serialised).
  //
  // How TLS is asked for. FromUseSSL keeps the meaning of the use-SSL flag: with it on, TLS
  // or no session, and a given CA certificate is checked with the host name. The others
  // override the flag: Disabled never asks for TLS; Preferred uses it when the server offers
  // it and goes on in plain text otherwise; Required insists on TLS without checking the
  // server's certificate; VerifyCa also insists that a CA (which must be given) signed it;
  // VerifyIdentity also that it names the host connected to.
  enum class SslMode { FromUseSSL, Disabled, Preferred, Required, VerifyCa, VerifyIdentity };
  SslMode GetSslMode() const { return m_SslMode; }
  void SetSslMode(SslMode mode) { m_SslMode = mode; }
  // A local socket file: when set, the session goes over it instead of TCP, and the host and
  // port are not used.
  const std::u16string& GetSocketPath() const { return m_SocketPath; }
  void SetSocketPath(const std::u16string& path) { m_SocketPath = path; }
  // Compression of the client protocol.
  int GetCompress() const { return m_Compress; }
  void SetCompress(int compress) { m_Compress = compress; }
  // Seconds the client library waits to connect, and for each read and write of the session;
  // 0 keeps the engine's defaults (30 seconds to connect, 8 hours to read or write).
  unsigned GetConnectTimeout() const { return m_ConnectTimeout; }
  void SetConnectTimeout(unsigned seconds) { m_ConnectTimeout = seconds; }
  unsigned GetReadWriteTimeout() const { return m_ReadWriteTimeout; }
  void SetReadWriteTimeout(unsigned seconds) { m_ReadWriteTimeout = seconds; }

 private:
  void CopyOwnMembers(const CQVMySQLDatabaseConnectionInfo& other);

  std::u16string m_CharSet;
  std::u16string m_HostName;
  int m_HostPort;
  int m_UseSSH = 0;
  CQVSSHTunnelInfo m_SSHInfo;
  int m_UseSSL = 0;
  CQVSSLInfo m_SSLInfo;
  SslMode m_SslMode = SslMode::FromUseSSL;
  std::u16string m_SocketPath;
  int m_Compress = 0;
  unsigned m_ConnectTimeout = 0;
  unsigned m_ReadWriteTimeout = 0;
};
