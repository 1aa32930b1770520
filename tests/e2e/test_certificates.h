// Certificates for the TLS tests, made by openssl in a folder of the test:
// a server certificate for 127.0.0.1 and localhost (self-signed: it is its
// own CA), one for another name, an expired one, another CA, and two client
// certificates of which ser2net's authdir knows one.
#pragma once

#include <string>

#include "support/process.h"

namespace rompush::e2e {

struct CertificateFiles {
  std::string Cert;
  std::string Key;
};

class TestCertificates {
 public:
  TestCertificates();  // a failure to make one is a test failure
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  CertificateFiles Server;     // CN=localhost, IP:127.0.0.1, IP:::1, DNS:localhost
  CertificateFiles OtherName;  // DNS:other.example only
  CertificateFiles CnOnly;     // CN=localhost and no subject alternative name
  CertificateFiles Expired;    // for 127.0.0.1, valid for one day in 2020
  CertificateFiles OtherCa;    // a CA that signed none of these
  CertificateFiles Client;     // CN=rompush-client, known under AuthDir
  CertificateFiles Stranger;   // CN=stranger, unknown
  std::string AuthDir;

 private:
  test::TempDir dir_;
};

}  // namespace rompush::e2e
