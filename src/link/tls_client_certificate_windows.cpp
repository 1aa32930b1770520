#include "link/tls_client_certificate_windows.h"

#include <ncrypt.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "link/tls_files.h"

namespace rompush {
namespace {

// The object identifiers of the two key kinds, as DER (tag, length, value).
constexpr BYTE kRsaOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr BYTE kEcOid[] = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};

// The bytes of the first PEM block of that label ("CERTIFICATE", "PRIVATE
// KEY"); false when there is none or it does not decode.
bool FirstPemBlock(const std::string& text, const std::string& label, std::vector<BYTE>& der) {
  const std::string begin = "-----BEGIN " + label + "-----";
  const std::string end = "-----END " + label + "-----";
  const std::size_t at = text.find(begin);
  const std::size_t stop = at == std::string::npos ? at : text.find(end, at);
  if (stop == std::string::npos) {
    return false;
  }
  const std::string block = text.substr(at, stop + end.size() - at);
  DWORD size = 0;
  if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                            CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    return false;
  }
  der.resize(size);
  return CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) != 0;
}

// One DER element at `at`: its tag, where its contents begin and how long
// they are; at moves past it. False when it runs past the end.
bool NextElement(const std::vector<BYTE>& der, std::size_t& at, BYTE& tag, std::size_t& start,
                 std::size_t& length) {
  if (at + 2 > der.size()) {
    return false;
  }
  tag = der[at];
  std::size_t cursor = at + 1;
  length = der[cursor++];
  if (length & 0x80) {
    const std::size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || cursor + bytes > der.size()) {
      return false;
    }
    length = 0;
    for (std::size_t k = 0; k < bytes; ++k) {
      length = (length << 8) | der[cursor++];
    }
  }
  if (length > der.size() - cursor) {
    return false;
  }
  start = cursor;
  at = cursor + length;
  return true;
}

// A PKCS#8 PrivateKeyInfo: SEQUENCE { INTEGER version, SEQUENCE { OID, ... },
// OCTET STRING key }. The algorithm's OID (as DER) and the inner key.
bool SplitPkcs8(const std::vector<BYTE>& der, std::vector<BYTE>& oid, std::vector<BYTE>& inner) {
  std::size_t at = 0, start = 0, length = 0;
  BYTE tag = 0;
  if (!NextElement(der, at, tag, start, length) || tag != 0x30) {
    return false;
  }
  at = start;
  if (!NextElement(der, at, tag, start, length) || tag != 0x02) {
    return false;
  }
  std::size_t algorithmEnd = at;
  if (!NextElement(der, algorithmEnd, tag, start, length) || tag != 0x30) {
    return false;
  }
  std::size_t inAlgorithm = start;
  const std::size_t oidAt = inAlgorithm;
  if (!NextElement(der, inAlgorithm, tag, start, length) || tag != 0x06) {
    return false;
  }
  oid.assign(der.begin() + static_cast<std::ptrdiff_t>(oidAt),
             der.begin() + static_cast<std::ptrdiff_t>(inAlgorithm));
  at = algorithmEnd;
  if (!NextElement(der, at, tag, start, length) || tag != 0x04) {
    return false;
  }
  inner.assign(der.begin() + static_cast<std::ptrdiff_t>(start),
               der.begin() + static_cast<std::ptrdiff_t>(start + length));
  return true;
}

void AppendDerLength(std::vector<BYTE>& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<BYTE>(length));
    return;
  }
  std::vector<BYTE> bytes;
  for (; length > 0; length >>= 8) {
    bytes.insert(bytes.begin(), static_cast<BYTE>(length & 0xFF));
  }
  out.push_back(static_cast<BYTE>(0x80 | bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// An RSA key in its PKCS#1 form ("RSA PRIVATE KEY") as a PKCS#8 one.
std::vector<BYTE> Pkcs8OfRsa(const std::vector<BYTE>& pkcs1) {
  std::vector<BYTE> body = {0x02, 0x01, 0x00, 0x30, 0x0D};
  body.insert(body.end(), std::begin(kRsaOid), std::end(kRsaOid));
  body.insert(body.end(), {0x05, 0x00, 0x04});
  AppendDerLength(body, pkcs1.size());
  body.insert(body.end(), pkcs1.begin(), pkcs1.end());
  std::vector<BYTE> der = {0x30};
  AppendDerLength(der, body.size());
  der.insert(der.end(), body.begin(), body.end());
  return der;
}

// A name no other key has: the key lives in the store only for the session.
std::wstring NewKeyName() {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::random_device random;
  std::wstring name = L"rompush-client-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int k = 0; k < 16; ++k) {
    name += kDigits[random() % 16];
  }
  return name;
}

std::string StatusHex(std::uint32_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) {
    text += kHex[(value >> shift) & 0xF];
  }
  return text;
}

// The key into CNG's software key store under name (persisted: SChannel
// reads it from there). 0, or the store's status.
SECURITY_STATUS ImportIntoCng(const std::wstring& name, std::vector<BYTE>& pkcs8) {
  NCRYPT_PROV_HANDLE provider = 0;
  SECURITY_STATUS status = NCryptOpenStorageProvider(&provider, MS_KEY_STORAGE_PROVIDER, 0);
  if (status != ERROR_SUCCESS) {
    return status;
  }
  std::wstring keyName = name;
  NCryptBuffer nameBuffer{static_cast<ULONG>((keyName.size() + 1) * sizeof(wchar_t)),
                          NCRYPTBUFFER_PKCS_KEY_NAME, keyName.data()};
  NCryptBufferDesc parameters{NCRYPTBUFFER_VERSION, 1, &nameBuffer};
  NCRYPT_KEY_HANDLE key = 0;
  status = NCryptImportKey(provider, 0, NCRYPT_PKCS8_PRIVATE_KEY_BLOB, &parameters, &key,
                           pkcs8.data(), static_cast<DWORD>(pkcs8.size()), NCRYPT_SILENT_FLAG);
  if (status == ERROR_SUCCESS) {
    NCryptFreeObject(key);
  }
  NCryptFreeObject(provider);
  return status;
}

// An RSA key into the CryptoAPI's RSA provider, in a key container of that
// name. 0, or the system's error number.
DWORD ImportIntoCryptoApi(const std::wstring& name, const std::vector<BYTE>& pkcs1) {
  BYTE* blob = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY,
                           pkcs1.data(), static_cast<DWORD>(pkcs1.size()), CRYPT_DECODE_ALLOC_FLAG,
                           nullptr, &blob, &size)) {
    return GetLastError();
  }
  reinterpret_cast<BLOBHEADER*>(blob)->aiKeyAlg = CALG_RSA_KEYX;
  HCRYPTPROV provider = 0;
  DWORD error = 0;
  if (!CryptAcquireContextW(&provider, name.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                            CRYPT_NEWKEYSET | CRYPT_SILENT)) {
    error = GetLastError();
  } else {
    HCRYPTKEY key = 0;
    if (CryptImportKey(provider, blob, size, 0, 0, &key)) {
      CryptDestroyKey(key);
    } else {
      error = GetLastError();
    }
    CryptReleaseContext(provider, 0);
  }
  SecureZeroMemory(blob, size);
  LocalFree(blob);
  return error;
}

}  // namespace

TlsClientCertificate::~TlsClientCertificate() { Release(); }

void TlsClientCertificate::Release() {
  if (!keyName_.empty()) {
    if (inCryptoApi_) {
      HCRYPTPROV provider = 0;
      CryptAcquireContextW(&provider, keyName_.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                           CRYPT_DELETEKEYSET | CRYPT_SILENT);
    } else {
      NCRYPT_PROV_HANDLE provider = 0;
      if (NCryptOpenStorageProvider(&provider, MS_KEY_STORAGE_PROVIDER, 0) == ERROR_SUCCESS) {
        NCRYPT_KEY_HANDLE key = 0;
        if (NCryptOpenKey(provider, &key, keyName_.c_str(), 0, NCRYPT_SILENT_FLAG) == ERROR_SUCCESS) {
          NCryptDeleteKey(key, NCRYPT_SILENT_FLAG);  // frees the handle too
        }
        NCryptFreeObject(provider);
      }
    }
    keyName_.clear();
  }
  inCryptoApi_ = false;
  if (certificate_ != nullptr) {
    CertFreeCertificateContext(certificate_);
    certificate_ = nullptr;
  }
}

bool TlsClientCertificate::Load(const TlsFiles& files, bool viaCryptoApi, std::string& why) {
  Release();
  filesRead_ = false;
  const std::string certWhat = TlsFileText(files.CertFile, TlsFileRole::Cert) + " cannot be used";
  const std::string keyWhat = TlsFileText(files.KeyFile, TlsFileRole::Key) + " cannot be used";
  std::string text;
  std::vector<BYTE> der;
  if (why = ReadTlsFile(files.CertFile, TlsFileRole::Cert, text); !why.empty()) {
    return false;
  }
  if (!FirstPemBlock(text, "CERTIFICATE", der)) {
    why = TlsFileText(files.CertFile, TlsFileRole::Cert) + " holds no certificate in PEM form";
    return false;
  }
  certificate_ = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (certificate_ == nullptr) {
    why = certWhat + ": its first PEM block is no certificate";
    return false;
  }

  // The key's text and bytes are wiped on every way out.
  struct Wipe {
    std::string& Text;
    std::vector<BYTE>& First;
    std::vector<BYTE>& Second;
    ~Wipe() {
      SecureZeroMemory(Text.data(), Text.size());
      SecureZeroMemory(First.data(), First.size());
      SecureZeroMemory(Second.data(), Second.size());
    }
  };
  std::vector<BYTE> pkcs8, pkcs1, oid;
  text.clear();
  const Wipe wipe{text, pkcs8, pkcs1};
  // A missing file, another kind of file, one too big or one with a
  // passphrase is named as such.
  if (why = ReadTlsFile(files.KeyFile, TlsFileRole::Key, text); !why.empty()) {
    return false;
  }
  if (FirstPemBlock(text, "PRIVATE KEY", pkcs8)) {
    if (!SplitPkcs8(pkcs8, oid, pkcs1)) {
      why = keyWhat + ": its PEM block is no PKCS#8 key";
      return false;
    }
    rsa_ = oid == std::vector<BYTE>(std::begin(kRsaOid), std::end(kRsaOid));
    if (!rsa_ && oid != std::vector<BYTE>(std::begin(kEcOid), std::end(kEcOid))) {
      why = keyWhat + ": it is neither an RSA nor an EC key";
      return false;
    }
  } else if (FirstPemBlock(text, "RSA PRIVATE KEY", pkcs1)) {
    rsa_ = true;
    pkcs8 = Pkcs8OfRsa(pkcs1);
  } else if (text.find("-----BEGIN EC PRIVATE KEY-----") != std::string::npos) {
    why = keyWhat + ": an EC key in its SEC 1 form; give its PKCS#8 form (openssl pkcs8 -topk8 "
                    "-nocrypt -in " + files.KeyFile + ")";
    return false;
  } else {
    why = TlsFileText(files.KeyFile, TlsFileRole::Key) + " holds no private key in PEM form";
    return false;
  }

  filesRead_ = true;
  std::wstring name = NewKeyName();
  CRYPT_KEY_PROV_INFO where{};
  if (viaCryptoApi) {
    if (!rsa_) {
      why = keyWhat + ": this system's TLS takes an RSA client key only, and it is an EC key";
      return false;
    }
    keyName_ = name;  // removed again by Release, also after a failed import
    inCryptoApi_ = true;
    if (const DWORD error = ImportIntoCryptoApi(name, pkcs1); error != 0) {
      why = keyWhat + ": the system's RSA key provider refused it (" + StatusHex(error) + ")";
      return false;
    }
    where.pwszProvName = const_cast<wchar_t*>(MS_ENH_RSA_AES_PROV_W);
    where.dwProvType = PROV_RSA_AES;
    where.dwKeySpec = AT_KEYEXCHANGE;
  } else {
    if (const SECURITY_STATUS status = ImportIntoCng(name, pkcs8); status != ERROR_SUCCESS) {
      why = keyWhat + ": the system's key store refused it (" +
            StatusHex(static_cast<std::uint32_t>(status)) + ")" +
            (rsa_ ? "" : "; where the key store takes no EC key (Wine's), give an RSA key");
      return false;
    }
    where.pwszProvName = const_cast<wchar_t*>(MS_KEY_STORAGE_PROVIDER);
  }
  keyName_ = name;
  where.pwszContainerName = keyName_.data();
  if (!CertSetCertificateContextProperty(certificate_, CERT_KEY_PROV_INFO_PROP_ID, 0, &where)) {
    why = certWhat + ": its key cannot be attached to it";
    return false;
  }
  return true;
}

}  // namespace rompush
