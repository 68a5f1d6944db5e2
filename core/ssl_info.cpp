#include "core/ssl_info.h"

#include "core/serializer.h"

namespace {
constexpr char16_t kSection[] = u"SSL";
}  // namespace

void CQVSSLInfo::Serialize(CQVSerializer* serializer) const {
  serializer->EnterSection(kSection, 1);
  serializer->WriteString(u"CACertificate", m_CACertificate, 0);
  serializer->WriteString(u"Cipher", m_Cipher, 0);
  serializer->WriteString(u"ClientKey", m_ClientKey, 0);
  serializer->WriteString(u"ClientCertificate", m_ClientCertificate, 0);
  serializer->WriteString(u"CertificateRevocationList", m_CertificateRevocationList, 0);
  serializer->WriteInt(u"UseAuthentication", m_UseAuthentication);
  serializer->LeaveSection();
}

void CQVSSLInfo::UnSerialize(CQVSerializer* serializer) {
  if (!serializer->HasSection(kSection)) return;
  serializer->EnterSection(kSection, 0);
  m_CACertificate = serializer->ReadString(u"CACertificate", u"", 0);
  m_Cipher = serializer->ReadString(u"Cipher", u"", 0);
  m_ClientKey = serializer->ReadString(u"ClientKey", u"", 0);
  m_ClientCertificate = serializer->ReadString(u"ClientCertificate", u"", 0);
  m_CertificateRevocationList = serializer->ReadString(u"CertificateRevocationList", u"", 0);
  m_UseAuthentication = serializer->ReadInt(u"UseAuthentication", 0);
  serializer->LeaveSection();
}
