/*
 * Creates keys and certificates by running the openssl program in a temporary directory while a
 * TestCertificates is constructed. Most are self-signed in one step; the expired one goes through
 * a request and a throwaway CA directory. At the end the client certificate is put into a
 * directory tree for client authentication. A failing command is recorded as a non-fatal test
 * failure, so the later steps still run.
 */
#include "test_certificates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace rompush::e2e {
namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

// EC keys: made in milliseconds, where RSA takes a good part of a second.
std::vector<std::string> KeyArgs(const CertificateFiles& files) {
  return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", files.Key};
}

void Run(std::vector<std::string> args) {
  const test::ProcessResult result = test::RunProcess(kOpenssl, args);
  EXPECT_TRUE(result.Exited && result.ExitStatus == 0)
      << "openssl " << args[0] << " failed: " << result.Stderr;
}

void SelfSigned(const CertificateFiles& files, const std::string& subject, const std::string& names) {
  std::vector<std::string> args = {"req", "-x509", "-days", "30", "-subj", subject, "-out", files.Cert};
  for (const std::string& arg : KeyArgs(files)) {
    args.push_back(arg);
  }
  // With empty names the certificate gets no subjectAltName, so the host name stands only in its
  // CN, as for CnOnly.
  if (!names.empty()) {
    args.insert(args.end(), {"-addext", "subjectAltName=" + names});
  }
  Run(args);
}

}  // namespace

TestCertificates::TestCertificates() {
  // Only builds paths; the files come into being when openssl writes them.
  const auto files = [this](const std::string& name) {
    return CertificateFiles{dir_.File(name + ".crt"), dir_.File(name + ".key")};
  };
  Server = files("server");
  OtherName = files("other-name");
  CnOnly = files("cn-only");
  Expired = files("expired");
  OtherCa = files("other-ca");
  Client = files("client");
  Stranger = files("stranger");
  SelfSigned(Server, "/CN=localhost", "IP:127.0.0.1,IP:::1,DNS:localhost");
  SelfSigned(OtherName, "/CN=other.example", "DNS:other.example");
  SelfSigned(CnOnly, "/CN=localhost", "");
  SelfSigned(OtherCa, "/CN=Another CA", "");
  SelfSigned(Client, "/CN=rompush-client", "");
  SelfSigned(Stranger, "/CN=stranger", "");

  // openssl req cannot date a certificate in the past; openssl ca can.
  const std::string ca = dir_.File("ca");
  std::filesystem::create_directories(ca);
  // openssl ca wants its database and serial file in place beforehand: an empty index means
  // nothing issued yet, and the first certificate gets serial 01.
  test::WriteFileBytes(ca + "/index.txt", "");
  test::WriteFileBytes(ca + "/serial", "01\n");
  // copy_extensions carries the request's subjectAltName into the certificate; without it openssl
  // ca would drop the names.
  test::WriteFileBytes(ca + "/ca.cnf", "[ca]\ndefault_ca = c\n[c]\ndatabase = " + ca +
                                           "/index.txt\nnew_certs_dir = " + ca + "\nserial = " + ca +
                                           "/serial\ndefault_md = sha256\npolicy = p\n"
                                           "copy_extensions = copy\n[p]\ncommonName = supplied\n");
  std::vector<std::string> request = {"req", "-new", "-subj", "/CN=localhost", "-addext",
                                      "subjectAltName=IP:127.0.0.1,DNS:localhost", "-out",
                                      ca + "/expired.csr"};
  for (const std::string& arg : KeyArgs(Expired)) {
    request.push_back(arg);
  }
  // Must come first: it writes both the request and Expired.Key, and -selfsign below needs the key
  // that signed the request.
  Run(request);
  Run({"ca", "-batch", "-config", ca + "/ca.cnf", "-selfsign", "-keyfile", Expired.Key, "-in",
       ca + "/expired.csr", "-out", Expired.Cert, "-startdate", "20200101000000Z", "-enddate",
       "20200102000000Z"});

  // ser2net's clientauth: <authdir>/<the client's CN>/allowed_certs, rehashed.
  AuthDir = dir_.File("auth");
  const std::string allowed = AuthDir + "/rompush-client/allowed_certs";
  std::filesystem::create_directories(allowed);
  // Copied before the rehash, which links the certificates it finds under their hash names.
  // Stranger is left out on purpose of the allowed set.
  std::filesystem::copy_file(Client.Cert, allowed + "/rompush-client.crt");
  const test::ProcessResult rehash = test::RunProcess("/usr/bin/gtlssh-keygen", {"rehash", allowed});
  EXPECT_TRUE(rehash.Exited && rehash.ExitStatus == 0)
      << "gtlssh-keygen rehash failed (gensio-bin: bash tools/deps.sh test): " << rehash.Stderr;
}

}  // namespace rompush::e2e
