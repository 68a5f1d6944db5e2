// SSL settings of a connection: certificate and key files, cipher list and the
// authentication flag, as the client library's SSL options take them.
#pragma once

#include <string>

#include "core/qv_defs.h"

class CQVSerializer;

class QV_EXPORT CQVSSLInfo {
 public:
  CQVSSLInfo() = default;
  CQVSSLInfo(const CQVSSLInfo& other) = default;
  CQVSSLInfo& operator=(const CQVSSLInfo& other) = default;
  ~CQVSSLInfo() = default;

  const std::u16string& GetCACertificate() const { return m_CACertificate; }
  const std::u16string& GetCipher() const { return m_Cipher; }
  const std::u16string& GetClientKey() const { return m_ClientKey; }
  const std::u16string& GetClientCertificate() const { return m_ClientCertificate; }
  const std::u16string& GetCertificateRevocationList() const { return m_CertificateRevocationList; }
  int GetUseAuthentication() const { return m_UseAuthentication; }

  void SetCACertificate(const std::u16string& v) { m_CACertificate = v; }
  void SetCipher(const std::u16string& v) { m_Cipher = v; }
  void SetClientKey(const std::u16string& v) { m_ClientKey = v; }
  void SetClientCertificate(const std::u16string& v) { m_ClientCertificate = v; }
  void SetCertificateRevocationList(const std::u16string& v) { m_CertificateRevocationList = v; }
  void SetUseAuthentication(int v) { m_UseAuthentication = v; }

  // Writes the block as the child section "SSL" of the current section.
  void Serialize(CQVSerializer* serializer) const;
  // Reads the child section "SSL"; without one the block keeps its values.
  void UnSerialize(CQVSerializer* serializer);

  bool operator==(const CQVSSLInfo& other) const = default;

 private:
  std::u16string m_CACertificate;
  std::u16string m_Cipher;
  std::u16string m_ClientKey;
  std::u16string m_ClientCertificate;
  std::u16string m_CertificateRevocationList;
  int m_UseAuthentication = 0;
};
