// The files of --tls-ca, --tls-cert and --tls-key, read as image files are:
// regular files only (a FIFO or a device would block the open), each within
// a size bound, a missing one named as missing, a key with a passphrase named
// as such (nothing asks for a passphrase). Validation checks them before a
// run; the TLS back end reads them through here again when it connects.
#pragma once

#include <cstddef>
#include <string>

namespace rompush {

enum class TlsFileRole { Ca, Cert, Key };

// The largest file of each role: a CA file may be a whole system bundle (a
// few hundred KiB), a certificate chain or a key is a few KiB.
inline constexpr std::size_t kTlsCaFileLimit = 4u << 20;
inline constexpr std::size_t kTlsCertFileLimit = 1u << 20;
inline constexpr std::size_t kTlsKeyFileLimit = 1u << 20;

// Reads the file of role into bytes. Empty, or one line for people that
// names the file and its option ("the CA file ca.pem (--tls-ca): no such
// file").
std::string ReadTlsFile(const std::string& name, TlsFileRole role, std::string& bytes);

// As ReadTlsFile, for validation: the file is read and dropped.
std::string CheckTlsFile(const std::string& name, TlsFileRole role);

// "the CA file ca.pem (--tls-ca)", "the key k.pem (--tls-key)".
std::string TlsFileText(const std::string& name, TlsFileRole role);

// True when a PEM key is encrypted (a passphrase protects it).
bool IsEncryptedPemKey(const std::string& bytes);

}  // namespace rompush
