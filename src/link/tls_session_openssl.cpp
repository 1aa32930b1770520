// TLS by OpenSSL 3. The session works on two memory buffers: the socket
// carries the records (its waits, bounds and stop request stay the ones of
// the plain ports), OpenSSL turns them into plain bytes and back.
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "base/deadline.h"
#include "link/tls_files.h"
#include "link/tls_first_word.h"
#include "link/tls_session.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;

// After the handshake of TLS 1.3 a server checks the client's certificate and
// sends its session tickets, or an alert; opening waits this long for either.
constexpr int kAfterHandshakeMs = 1000;
// How long what the session sends of its own accord while it receives (a
// key update's answer, an alert) may wait for the server to take it.
constexpr int kSessionReplyStallMs = 5000;
// One TLS record and its overhead.
constexpr std::size_t kRecordBuffer = 16 * 1024 + 512;
// What the diagnostics show of a certificate's DNS name at most.
constexpr std::size_t kShownName = 80;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

std::string NameText(const X509_NAME* name) {
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || name == nullptr ||
      X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    return "?";
  }
  char* text = nullptr;
  const long size = BIO_get_mem_data(out.get(), &text);
  return size > 0 ? std::string(text, static_cast<std::size_t>(size)) : "an empty name";
}

std::string TimeText(const ASN1_TIME* time) {
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || time == nullptr || ASN1_TIME_print(out.get(), time) != 1) {
    return "?";
  }
  char* text = nullptr;
  const long size = BIO_get_mem_data(out.get(), &text);
  return std::string(text, static_cast<std::size_t>(size > 0 ? size : 0));
}


// The DNS names and IP addresses a certificate is for (the names made
// printable: they are the server's text).
std::string SubjectAltNames(X509* certificate) {
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) {
    return {};
  }
  std::string text;
  for (int k = 0; k < sk_GENERAL_NAME_num(names); ++k) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, k);
    std::string one;
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* dns = name->d.dNSName;
      one = "DNS:" + PrintableText(ASN1_STRING_get0_data(dns),
                                   static_cast<std::size_t>(ASN1_STRING_length(dns)), kShownName);
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* raw = name->d.iPAddress;
      const int length = ASN1_STRING_length(raw);
      char ip[INET6_ADDRSTRLEN] = "?";
      if (length == 4 || length == 16) {
        inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(raw), ip, sizeof ip);
      }
      one = std::string("IP:") + ip;
    }
    if (!one.empty()) {
      text += (text.empty() ? "" : ", ") + one;
    }
  }
  GENERAL_NAMES_free(names);
  return text;
}


// The alert's name; OpenSSL's own table lacks those of TLS 1.3.
std::string AlertText(int alert) {
  switch (alert) {
    case 109:
      return "missing extension";
    case 115:
      return "unknown PSK identity";
    case 116:
      return "certificate required";
    case 120:
      return "no application protocol";
    default:
      return SSL_alert_desc_string_long(alert);
  }
}

bool IsCertificateAlert(int alert) {
  switch (alert) {
    case SSL_AD_HANDSHAKE_FAILURE:
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_UNKNOWN_CA:
    case SSL_AD_ACCESS_DENIED:
    case SSL_AD_CERTIFICATE_REQUIRED:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TlsAvailable() { return true; }

struct TlsSession::State {
  // Owners of OpenSSL's objects (members, not helpers of this file: the
  // state has external linkage).
  struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  std::unique_ptr<SSL_CTX, ContextDeleter> Context;
  std::unique_ptr<SSL, SslDeleter> Ssl;
  BIO* In = nullptr;   // records from the server (owned by Ssl)
  BIO* Out = nullptr;  // records to the server (owned by Ssl)
  TcpSocket* Socket = nullptr;
  std::string Host;
  TlsFiles Files;
  bool TicketSeen = false;
  bool ServerHelloSeen = false;
  bool CertificateRequested = false;  // the server asked for a client certificate
  bool HandshakeDone = false;
  std::string Failure;
  // The first certificate that failed the check, as the check saw it.
  int VerifyError = X509_V_OK;
  int VerifyDepth = 0;
  std::string Subject, Issuer, NotAfter, AltNames;
  unsigned char Raw[kRecordBuffer];

  // Hands what OpenSSL wrote to the socket. 0 or the socket's error.
  int Flush(int stallLimitMs) {
    char buffer[kRecordBuffer];
    for (;;) {
      const int count = BIO_read(Out, buffer, sizeof buffer);
      if (count <= 0) {
        return 0;
      }
      if (const int failure = Socket->Send(buffer, static_cast<std::size_t>(count), stallLimitMs);
          failure != 0) {
        return failure;
      }
    }
  }

  std::string TrustText() const {
    return Files.CaFile.empty() ? "the system's trust store"
                                : "the CA file " + Files.CaFile + " (--tls-ca)";
  }

  std::string CertificateText() const {
    const std::string names = Subject + (Issuer != Subject ? ", issued by " + Issuer : "");
    return VerifyDepth == 0 ? "the server's certificate (" + names + ")"
                            : "the certificate " + names + " in the server's chain";
  }

  // Why the certificate check failed, or empty when it did not.
  std::string VerifyFailure() const {
    switch (VerifyError) {
      case X509_V_OK:
        return {};
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return CertificateText() + " is not for " + Host +
               (AltNames.empty() ? " (it names no host: it has no subject alternative name, and the "
                                   "name in its subject is not taken)"
                                 : " (it is for " + AltNames + ")");
      case X509_V_ERR_CERT_HAS_EXPIRED:
        return CertificateText() + " expired on " + NotAfter;
      default:
        return CertificateText() + " is not trusted by " + TrustText() + ": " +
               X509_verify_cert_error_string(VerifyError);
    }
  }

  // What the server sent, read from OpenSSL's error queue: its alert, or
  // records that are not TLS.
  std::string LibraryFailure(const std::string& when) {
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    if (error == 0) {
      return "the TLS session failed " + when;
    }
    const int reason = ERR_GET_REASON(error);
    if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
        reason == SSL_R_RECORD_LENGTH_MISMATCH || reason == SSL_R_UNKNOWN_PROTOCOL) {
      return "the server does not speak TLS (its answer is not a TLS record; a plain port? then "
             "rfc2217:// or tcp://)";
    }
    if (reason > SSL_AD_REASON_OFFSET) {
      const int alert = reason - SSL_AD_REASON_OFFSET;
      std::string text = "the server refused the TLS session " + when + ": " + AlertText(alert) +
                         " (alert " + std::to_string(alert) + ")";
      if (alert == SSL_AD_HANDSHAKE_FAILURE && !ServerHelloSeen) {
        text += "; it shares no TLS version or cipher suite with rompush (TLS 1.2 or 1.3 is needed)";
      } else if (IsCertificateAlert(alert) &&
                 (alert != SSL_AD_HANDSHAKE_FAILURE || CertificateRequested)) {
        text += Files.CertFile.empty()
                    ? "; it wants a client certificate it knows (--tls-cert FILE --tls-key FILE)"
                    : "; it does not accept the client certificate " + Files.CertFile;
      }
      return text;
    }
    const char* text = ERR_reason_error_string(error);
    return "the TLS session failed " + when + ": " + (text != nullptr ? text : "unknown error");
  }

  // A close where the server judges a client certificate (it asked for
  // one, or the handshake is done) is most likely its refusal; a close
  // before that is the server breaking off.
  std::string ClosedText(const std::string& when) const {
    if (!CertificateRequested && !HandshakeDone) {
      return "the server closed the connection " + when +
             (ServerHelloSeen ? "" : ", before it answered rompush's hello") +
             " (a server that broke off, or one that does not speak TLS on this port)";
    }
    return "the server closed the connection " + when + " without a word, " +
           ClientRefusedText(Files.CertFile);
  }
};

namespace {

int NoteVerifyFailure(int ok, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* state = ssl != nullptr ? static_cast<TlsSession::State*>(SSL_get_app_data(ssl)) : nullptr;
  if (ok == 0 && state != nullptr && state->VerifyError == X509_V_OK) {
    state->VerifyError = X509_STORE_CTX_get_error(store);
    state->VerifyDepth = X509_STORE_CTX_get_error_depth(store);
    if (X509* certificate = X509_STORE_CTX_get_current_cert(store); certificate != nullptr) {
      state->Subject = NameText(X509_get_subject_name(certificate));
      state->Issuer = NameText(X509_get_issuer_name(certificate));
      state->NotAfter = TimeText(X509_get0_notAfter(certificate));
      state->AltNames = SubjectAltNames(certificate);
    }
  }
  return ok;
}

int NoteTicket(SSL* ssl, SSL_SESSION*) {
  if (auto* state = static_cast<TlsSession::State*>(SSL_get_app_data(ssl)); state != nullptr) {
    state->TicketSeen = true;
  }
  return 0;  // the session is not kept
}

// Notes the handshake messages that tell a refusal's cause: the server's
// hello, and its request for a client certificate.
void NoteHandshakeMessage(int writing, int, int contentType, const void* message, std::size_t length,
                          SSL* ssl, void*) {
  auto* state = static_cast<TlsSession::State*>(SSL_get_app_data(ssl));
  if (writing != 0 || contentType != SSL3_RT_HANDSHAKE || length == 0 || state == nullptr) {
    return;
  }
  const auto type = static_cast<const unsigned char*>(message)[0];
  state->ServerHelloSeen = state->ServerHelloSeen || type == SSL3_MT_SERVER_HELLO;
  state->CertificateRequested = state->CertificateRequested || type == SSL3_MT_CERTIFICATE_REQUEST;
}

// A key file with a passphrase is refused rather than asked for on the terminal.
int NoPassphrase(char*, int, int, void*) { return 0; }

std::string FileFailure(const std::string& what) {
  const unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
  return what + ": " + (reason != nullptr ? reason : "it cannot be read");
}

}  // namespace

TlsSession::TlsSession() = default;

TlsSession::~TlsSession() { Close(); }

bool TlsSession::IsOpen() const { return state_ != nullptr; }

std::string TlsSession::Description() const {
  if (!state_ || !state_->Ssl) {
    return {};
  }
  SSL* ssl = state_->Ssl.get();
  std::string text = std::string(SSL_get_version(ssl)) + ", " + SSL_get_cipher_name(ssl);
  if (X509* peer = SSL_get1_peer_certificate(ssl)) {
    char subject[512];
    X509_NAME_oneline(X509_get_subject_name(peer), subject, sizeof subject);
    text += std::string(", the server's certificate ") + subject;
    X509_free(peer);
  }
  return text;
}

namespace {



// A file of role read into a memory BIO (regular, bounded: tls_files.h).
BioPtr FileBio(const std::string& name, TlsFileRole role, std::string& bytes, std::string& why) {
  why = ReadTlsFile(name, role, bytes);
  if (!why.empty()) {
    return nullptr;
  }
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) {
    why = FileFailure(TlsFileText(name, role) + " cannot be used");
  }
  return bio;
}

// The certificates (and revocation lists) of a PEM CA file as the trust.
int UseCaFile(SSL_CTX* context, const std::string& name, std::string& why) {
  std::string bytes;
  const BioPtr bio = FileBio(name, TlsFileRole::Ca, bytes, why);
  if (!bio) {
    return EINVAL;
  }
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, NoPassphrase, nullptr);
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  int added = 0;
  for (int k = 0; infos != nullptr && k < sk_X509_INFO_num(infos); ++k) {
    const X509_INFO* info = sk_X509_INFO_value(infos, k);
    if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) {
      ++added;
    }
    if (info->crl != nullptr) {
      X509_STORE_add_crl(store, info->crl);
    }
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (added == 0) {
    ERR_clear_error();
    why = TlsFileText(name, TlsFileRole::Ca) + " holds no certificate in PEM form";
    return EINVAL;
  }
  ERR_clear_error();
  return 0;
}

// The client certificate with the rest of its chain, and its key.
int UseClientCertificate(SSL_CTX* context, const TlsFiles& files, std::string& why) {
  std::string certBytes;
  const BioPtr certs = FileBio(files.CertFile, TlsFileRole::Cert, certBytes, why);
  if (!certs) {
    return EINVAL;
  }
  X509* leaf = PEM_read_bio_X509_AUX(certs.get(), nullptr, NoPassphrase, nullptr);
  if (leaf == nullptr || SSL_CTX_use_certificate(context, leaf) != 1) {
    X509_free(leaf);
    ERR_clear_error();
    why = TlsFileText(files.CertFile, TlsFileRole::Cert) + " holds no certificate in PEM form";
    return EINVAL;
  }
  X509_free(leaf);
  SSL_CTX_clear_chain_certs(context);
  while (X509* next = PEM_read_bio_X509(certs.get(), nullptr, NoPassphrase, nullptr)) {
    if (SSL_CTX_add0_chain_cert(context, next) != 1) {
      X509_free(next);
    }
  }
  ERR_clear_error();  // the end of the file reads as an error
  std::string keyBytes;
  const BioPtr key = FileBio(files.KeyFile, TlsFileRole::Key, keyBytes, why);
  if (!key) {
    return EINVAL;
  }
  EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(key.get(), nullptr, NoPassphrase, nullptr);
  if (privateKey == nullptr) {
    ERR_clear_error();
    why = TlsFileText(files.KeyFile, TlsFileRole::Key) + " holds no private key in PEM form";
    return EINVAL;
  }
  const bool used = SSL_CTX_use_PrivateKey(context, privateKey) == 1;
  EVP_PKEY_free(privateKey);
  if (!used || SSL_CTX_check_private_key(context) != 1) {
    ERR_clear_error();
    why = "the key " + files.KeyFile + " (--tls-key) is not the key of the client certificate " +
          files.CertFile;
    return EINVAL;
  }
  return 0;
}

// The context: verification on, the trust, the client certificate.
int SetUpContext(TlsSession::State& state, std::string& why) {
  const TlsFiles& files = state.Files;
  state.Context.reset(SSL_CTX_new(TLS_client_method()));
  if (!state.Context) {
    why = FileFailure("TLS cannot be set up");
    return ProtocolError();
  }
  SSL_CTX* context = state.Context.get();
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, NoteVerifyFailure);
  SSL_CTX_set_default_passwd_cb(context, NoPassphrase);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context, NoteTicket);
  SSL_CTX_set_msg_callback(context, NoteHandshakeMessage);
  if (!files.CaFile.empty()) {
    if (const int failure = UseCaFile(context, files.CaFile, why); failure != 0) {
      return failure;
    }
  } else if (SSL_CTX_set_default_verify_paths(context) != 1) {
    why = FileFailure("the system's trust store cannot be read");
    return EINVAL;
  }
  if (files.CertFile.empty()) {
    return 0;
  }
  if (const int failure = UseClientCertificate(context, files, why); failure != 0) {
    return failure;
  }
  return 0;
}

// The session on two memory buffers, with the name the certificate must
// hold: an IP address (a zone of IPv6 is the client's own) or a host name,
// which also goes out for the server to pick its certificate by.
int SetUpSession(TlsSession::State& state, std::string& why) {
  state.Ssl.reset(SSL_new(state.Context.get()));
  BioPtr in(BIO_new(BIO_s_mem()));
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!state.Ssl || !in || !out) {
    why = FileFailure("TLS cannot be set up");
    return ProtocolError();
  }
  SSL* ssl = state.Ssl.get();
  state.In = in.release();
  state.Out = out.release();
  SSL_set_bio(ssl, state.In, state.Out);
  SSL_set_app_data(ssl, &state);
  const std::string& host = state.Host;
  const std::string address = host.substr(0, host.find('%'));
  if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.c_str()) != 1) {
    ERR_clear_error();
    // The host name is checked against the certificate's DNS names only,
    // never against the common name of its subject.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
      why = FileFailure("the host name " + host + " cannot be checked");
      return EINVAL;
    }
  }
  SSL_set_connect_state(ssl);
  return 0;
}

// Takes the next records from the server into the session, by the
// deadline. 0, or the error with why set (when tells in which step).
int TakeRecords(TlsSession::State& state, Clock::time_point deadline, int timeoutMs,
                const std::string& when, std::string& why) {
  const int left = MillisecondsUntil(deadline);
  const Received got = left > 0 ? state.Socket->Receive(state.Raw, sizeof state.Raw, left)
                                : Received{ReadStatus::TimedOut, 0, 0};
  if (got.Status == ReadStatus::TimedOut) {
    why = "the server did not finish the TLS handshake within " + std::to_string(timeoutMs / 1000) +
          " s (a plain raw port waits for data and answers nothing; then tcp://)";
    return TimedOutError();
  }
  if (got.Status == ReadStatus::Failed) {
    why = got.SystemError == ConnectionClosedError() ? state.ClosedText(when)
                                                     : StoppedOrFailed(got.SystemError, when);
    return got.SystemError;
  }
  BIO_write(state.In, state.Raw, static_cast<int>(got.Count));
  return 0;
}

int Handshake(TlsSession::State& state, Clock::time_point deadline, int timeoutMs,
              std::string& why) {
  SSL* ssl = state.Ssl.get();
  for (;;) {
    ERR_clear_error();
    const int done = SSL_do_handshake(ssl);
    const int error = SSL_get_error(ssl, done);
    if (const int failure = state.Flush(timeoutMs); failure != 0) {
      why = "the connection failed during the TLS handshake";
      return failure;
    }
    if (done == 1) {
      state.HandshakeDone = true;
      return 0;
    }
    if (error != SSL_ERROR_WANT_READ) {
      why = state.VerifyFailure();
      if (why.empty()) {
        why = state.LibraryFailure("in the handshake");
      }
      ERR_clear_error();
      return ProtocolError();
    }
    if (const int failure = TakeRecords(state, deadline, timeoutMs, "during the TLS handshake", why);
        failure != 0) {
      return failure;
    }
  }
}

// TLS 1.3: the server judges the client's certificate after the client's
// handshake is done. Its tickets (or its first data) say it accepted; an
// alert or a close says it did not. A server that sends no tickets costs
// kAfterHandshakeMs.
int AwaitVerdict(TlsSession::State& state, Clock::time_point deadline, int timeoutMs,
                 std::string& why) {
  SSL* ssl = state.Ssl.get();
  if (SSL_version(ssl) != TLS1_3_VERSION) {
    return 0;
  }
  const Clock::time_point judged =
      std::min(deadline, Clock::now() + std::chrono::milliseconds(kAfterHandshakeMs));
  const std::string when = "after the TLS handshake";
  const std::uint64_t before = BIO_number_written(state.In);
  while (!state.TicketSeen) {
    ERR_clear_error();
    unsigned char byte = 0;
    std::size_t count = 0;
    const int peeked = SSL_peek_ex(ssl, &byte, 1, &count);
    const int error = SSL_get_error(ssl, peeked);
    state.Flush(timeoutMs);
    if (peeked == 1 || state.TicketSeen) {
      break;
    }
    if (error == SSL_ERROR_ZERO_RETURN) {
      why = state.ClosedText(when);
      return ConnectionClosedError();
    }
    if (error != SSL_ERROR_WANT_READ) {
      why = state.LibraryFailure(when);
      return ProtocolError();
    }
    if (const std::uint64_t records = BIO_number_written(state.In) - before;
        records > kRecordFloodBytes) {
      why = RecordFloodText(static_cast<std::size_t>(records));
      return ProtocolError();
    }
    if (MillisecondsUntil(judged) <= 0) {
      break;
    }
    if (const int failure = TakeRecords(state, judged, timeoutMs, when, why); failure != 0) {
      if (failure == TimedOutError()) {
        why.clear();
        break;
      }
      return failure;
    }
  }
  return 0;
}

}  // namespace

int TlsSession::Start(TcpSocket& socket, const std::string& host, const TlsFiles& files,
                      int timeoutMs, int firstWordMs, std::string& why) {
  Close();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto state = std::make_unique<State>();
  state->Socket = &socket;
  state->Host = host;
  state->Files = files;
  ERR_clear_error();
  if (const int failure = AwaitServerSilence(socket, firstWordMs, why); failure != 0) {
    return failure;
  }
  for (const auto step : {SetUpContext, SetUpSession}) {
    if (const int failure = step(*state, why); failure != 0) {
      return failure;
    }
  }
  for (const auto step : {Handshake, AwaitVerdict}) {
    if (const int failure = step(*state, deadline, timeoutMs, why); failure != 0) {
      return failure;
    }
  }
  state_ = std::move(state);
  return 0;
}

void TlsSession::Close() {
  if (!state_) {
    return;
  }
  ERR_clear_error();
  if (SSL_shutdown(state_->Ssl.get()) >= 0) {
    state_->Flush(0);
  }
  ERR_clear_error();
  state_.reset();
}

int TlsSession::Send(const char* data, std::size_t size, int stallLimitMs) {
  if (!state_) {
    return EBADF;
  }
  while (size > 0) {
    ERR_clear_error();
    std::size_t written = 0;
    if (SSL_write_ex(state_->Ssl.get(), data, size, &written) != 1) {
      state_->Failure = state_->LibraryFailure("while sending");
      return ProtocolError();
    }
    data += written;
    size -= written;
    if (const int failure = state_->Flush(stallLimitMs); failure != 0) {
      return failure;
    }
  }
  return 0;
}

Received TlsSession::Receive(unsigned char* buffer, std::size_t size, int timeoutMs) {
  Received result;
  if (!state_) {
    result.SystemError = EBADF;
    return result;
  }
  const bool limited = timeoutMs >= 0;
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
  // Records that carry no data (key updates, tickets, empty records) end
  // neither the wait nor its deadline: the deadline holds, and a stream of
  // them is a flood.
  std::size_t recordBytes = 0;
  for (;;) {
    ERR_clear_error();
    std::size_t count = 0;
    const int read = SSL_read_ex(state_->Ssl.get(), buffer, size, &count);
    const int error = SSL_get_error(state_->Ssl.get(), read);
    if (const int failure = state_->Flush(kSessionReplyStallMs); failure != 0) {
      result.SystemError = failure;
      return result;
    }
    if (read == 1) {
      result.Status = ReadStatus::Byte;
      result.Count = count;
      return result;
    }
    if (error == SSL_ERROR_ZERO_RETURN) {
      result.SystemError = ConnectionClosedError();  // the server ended the session
      return result;
    }
    if (error != SSL_ERROR_WANT_READ) {
      state_->Failure = state_->LibraryFailure("while receiving");
      result.SystemError = ProtocolError();
      return result;
    }
    if (recordBytes > kRecordFloodBytes) {
      state_->Failure = RecordFloodText(recordBytes);
      result.SystemError = ProtocolError();
      return result;
    }
    if (recordBytes > 0 && limited && MillisecondsUntil(deadline) <= 0) {
      result.Status = ReadStatus::TimedOut;
      return result;
    }
    const Received got = state_->Socket->Receive(state_->Raw, sizeof state_->Raw,
                                                 limited ? MillisecondsUntil(deadline) : kNoTimeLimit);
    if (got.Status != ReadStatus::Byte) {
      return got;
    }
    recordBytes += got.Count;
    BIO_write(state_->In, state_->Raw, static_cast<int>(got.Count));
  }
}

std::string TlsSession::TakeFailureText() {
  if (!state_) {
    return {};
  }
  std::string text;
  text.swap(state_->Failure);
  return text;
}

}  // namespace rompush
