// SSL settings of a connection: certificate and key files, cipher list and the
// authentication flag, as the client library's SSL options take them.
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVSerializer;

class QV_EXPORT CQVSSLInfo {
 public:
  CQVSSLInfo() = default;
  CQVSSLInfo(const CQVSSLInfo& other) = default;
  CQVSSLInfo& operator=(const CQVSSLInfo& other) = default;
  ~CQVSSLInfo() = default;

  const std::u16string& GetCACertificate() const { return caCertificate_; }
  const std::u16string& GetCipher() const { return cipher_; }
  const std::u16string& GetClientKey() const { return clientKey_; }
  const std::u16string& GetClientCertificate() const { return clientCertificate_; }
  const std::u16string& GetCertificateRevocationList() const { return certificateRevocationList_; }
  int GetUseAuthentication() const { return useAuthentication_; }

  void SetCACertificate(const std::u16string& v) { caCertificate_ = v; }
  void SetCipher(const std::u16string& v) { cipher_ = v; }
  void SetClientKey(const std::u16string& v) { clientKey_ = v; }
  void SetClientCertificate(const std::u16string& v) { clientCertificate_ = v; }
  void SetCertificateRevocationList(const std::u16string& v) { certificateRevocationList_ = v; }
  void SetUseAuthentication(int v) { useAuthentication_ = v; }

  // Writes the block as the child section "SSL" of the current section.
  void Serialize(CQVSerializer* serializer) const;
  // Reads the child section "SSL"; without one the block keeps its values.
  void UnSerialize(CQVSerializer* serializer);

  bool operator==(const CQVSSLInfo& other) const {
    return caCertificate_ == other.caCertificate_ && cipher_ == other.cipher_ && clientKey_ == other.clientKey_ &&
           clientCertificate_ == other.clientCertificate_ &&
           certificateRevocationList_ == other.certificateRevocationList_ &&
           useAuthentication_ == other.useAuthentication_;
  }
  bool operator!=(const CQVSSLInfo& other) const { return !(*this == other); }

 private:
  std::u16string caCertificate_;
  std::u16string cipher_;
  std::u16string clientKey_;
  std::u16string clientCertificate_;
  std::u16string certificateRevocationList_;
  int useAuthentication_ = 0;
};
