// The table of certificate names against OpenSSL's own host check (the
// subject's common name never used, as the OpenSSL back end asks): the
// rules written out for SChannel are OpenSSL's.
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <memory>

#include "link/certificate_name_cases.h"

namespace rompush {
namespace {

// A certificate with pattern as its one DNS name.
std::unique_ptr<X509, decltype(&X509_free)> CertificateFor(const char* pattern) {
  std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  GENERAL_NAME* name = GENERAL_NAME_new();
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  ASN1_STRING_set(text, pattern, -1);
  GENERAL_NAME_set0_value(name, GEN_DNS, text);
  sk_GENERAL_NAME_push(names, name);
  X509_add1_ext_i2d(certificate.get(), NID_subject_alt_name, names, 0, 0);
  GENERAL_NAMES_free(names);
  return certificate;
}

TEST(CertificateName, TheTableIsOpenSslsJudgement) {
  for (const test::CertificateNameCase& c : test::kCertificateNameCases) {
    const auto certificate = CertificateFor(c.Pattern);
    const int judged = X509_check_host(certificate.get(), c.Host, 0,
                                       X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr);
    EXPECT_EQ(judged, c.Matches ? 1 : 0) << c.Pattern << " for " << c.Host;
  }
}

}  // namespace
}  // namespace rompush
