// The client certificate of a TLS port for SChannel (--tls-cert, --tls-key):
// the certificate from its PEM file, its PEM key imported under a name of its
// own into CNG's software key store (SChannel takes a client key only from a
// named key of a key store), and removed from there again when the session
// ends. Where SChannel takes no CNG key (Wine's), an RSA key goes into the
// CryptoAPI's RSA provider instead, under a name of its own as well.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "link/line_settings.h"

namespace rompush {

class TlsClientCertificate {
 public:
  TlsClientCertificate() = default;
  ~TlsClientCertificate();
  TlsClientCertificate(const TlsClientCertificate&) = delete;
  TlsClientCertificate& operator=(const TlsClientCertificate&) = delete;

  // Reads the certificate (the first of files.CertFile) and the key of
  // files.KeyFile, and puts the key where SChannel finds it: in CNG, or with
  // viaCryptoApi in the CryptoAPI's RSA provider. False with why set to one
  // line that names the file.
  bool Load(const TlsFiles& files, bool viaCryptoApi, std::string& why);
  // The certificate with its key attached, for SCHANNEL_CRED; nullptr before Load.
  const CERT_CONTEXT* Context() const { return certificate_; }
  // Whether both files were read and the key is RSA (the CryptoAPI takes no
  // other): a failure after that is the key store's, and the CryptoAPI may
  // take the key.
  bool RsaKeyRead() const { return filesRead_ && rsa_; }

 private:
  void Release();

  const CERT_CONTEXT* certificate_ = nullptr;
  std::wstring keyName_;
  bool inCryptoApi_ = false;
  bool rsa_ = false;
  bool filesRead_ = false;
};

}  // namespace rompush
