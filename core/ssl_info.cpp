/*
 * Saves the SSL settings to a child section of the store's current section and reads them back.
 * Both directions spell out the same key names, so a key renamed in one must be renamed in the
 * other.
 */
#include "core/ssl_info.h"

#include "core/section_scope.h"
#include "core/serializer.h"

namespace {
constexpr char16_t kSection[] = u"SSL";
}  // namespace

void CQVSSLInfo::Serialize(CQVSerializer* serializer) const {
  qv::SectionScope section(serializer, kSection, 1);
  serializer->WriteString(u"CACertificate", caCertificate_, 0);
  serializer->WriteString(u"Cipher", cipher_, 0);
  serializer->WriteString(u"ClientKey", clientKey_, 0);
  serializer->WriteString(u"ClientCertificate", clientCertificate_, 0);
  serializer->WriteString(u"CertificateRevocationList", certificateRevocationList_, 0);
  serializer->WriteInt(u"UseAuthentication", useAuthentication_);
  section.Leave();
}

void CQVSSLInfo::UnSerialize(CQVSerializer* serializer) {
  if (!serializer->HasSection(kSection)) return;
  qv::SectionScope section(serializer, kSection, 0);
  // Once the section exists, a missing key resets its field to empty or 0 instead of keeping the
  // old value.
  caCertificate_ = serializer->ReadString(u"CACertificate", u"", 0);
  cipher_ = serializer->ReadString(u"Cipher", u"", 0);
  clientKey_ = serializer->ReadString(u"ClientKey", u"", 0);
  clientCertificate_ = serializer->ReadString(u"ClientCertificate", u"", 0);
  certificateRevocationList_ = serializer->ReadString(u"CertificateRevocationList", u"", 0);
  useAuthentication_ = serializer->ReadInt(u"UseAuthentication", 0);
  section.Leave();
}
