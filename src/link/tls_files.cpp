#include "link/tls_files.h"

#include <cerrno>
#include <system_error>

#include "base/file_open.h"

namespace rompush {
namespace {

std::size_t LimitOf(TlsFileRole role) {
  switch (role) {
    case TlsFileRole::Ca:
      return kTlsCaFileLimit;
    case TlsFileRole::Cert:
      return kTlsCertFileLimit;
    case TlsFileRole::Key:
      return kTlsKeyFileLimit;
  }
  return kTlsKeyFileLimit;
}

std::string SizeText(std::size_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB"
                             : std::to_string(bytes >> 10) + " KiB";
}

// Closes the descriptor when it goes.
class OpenedFile {
 public:
  explicit OpenedFile(int fd) : fd_(fd) {}
  ~OpenedFile() {
    if (fd_ >= 0) CloseFileDescriptor(fd_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string TlsFileText(const std::string& name, TlsFileRole role) {
  switch (role) {
    case TlsFileRole::Ca:
      return "the CA file " + name + " (--tls-ca)";
    case TlsFileRole::Cert:
      return "the client certificate " + name + " (--tls-cert)";
    case TlsFileRole::Key:
      return "the key " + name + " (--tls-key)";
  }
  return name;
}

bool IsEncryptedPemKey(const std::string& bytes) {
  return bytes.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
         bytes.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

std::string ReadTlsFile(const std::string& name, TlsFileRole role, std::string& bytes) {
  bytes.clear();
  const std::string what = TlsFileText(name, role);
  FileKind kind = FileKind::Missing;
  const OpenedFile file(OpenRegularFileForReading(name, kind));
  if (kind == FileKind::Missing) {
    return what + ": no such file";
  }
  if (kind != FileKind::Regular) {
    return what + " is " + FileKindName(kind) + ", not a regular file";
  }
  FileStatus status;
  if (file.Fd() < 0 || !StatusOfOpenFile(file.Fd(), status)) {
    return what + " cannot be opened: " + std::generic_category().message(errno);
  }
  const std::size_t limit = LimitOf(role);
  if (status.Size < 0 || static_cast<std::uint64_t>(status.Size) > limit) {
    return what + " is " + std::to_string(status.Size) + " bytes, more than the " +
           SizeText(limit) + " such a file may have";
  }
  // One byte beyond the bound tells a file that grew since it was looked at.
  bytes.resize(static_cast<std::size_t>(status.Size) + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const std::int64_t count = ReadFileAt(file.Fd(), bytes.data() + filled, bytes.size() - filled, -1);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      bytes.clear();
      return what + ": it cannot be read";
    }
    if (count == 0) {
      break;
    }
    filled += static_cast<std::size_t>(count);
    if (filled > limit) {
      bytes.clear();
      return what + " grew beyond the " + SizeText(limit) + " such a file may have";
    }
  }
  bytes.resize(filled);
  if (role == TlsFileRole::Key && IsEncryptedPemKey(bytes)) {
    bytes.clear();
    return what + " is protected by a passphrase, which rompush does not ask for: give the key "
                  "without one (openssl pkey -in " + name + " -out NEW.pem)";
  }
  return {};
}

std::string CheckTlsFile(const std::string& name, TlsFileRole role) {
  std::string bytes;
  return ReadTlsFile(name, role, bytes);
}

}  // namespace rompush
