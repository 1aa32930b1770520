// TLS by SChannel, which comes with Windows. The socket carries the records
// (its waits, bounds and stop request stay the ones of the plain ports);
// SChannel turns them into plain bytes and back. SChannel is told to leave
// the server's certificate alone (manual validation): the chain is checked
// here against the CA file or the system's roots, and the host or IP address
// against the certificate's names, the same checks as the OpenSSL build.
// A client certificate (--tls-cert, --tls-key) goes into the credentials
// (link/tls_client_certificate_windows.h).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/wide_text_windows.h"
#include "link/certificate_name.h"
#include "link/tls_client_certificate_windows.h"
#include "link/tls_files.h"
#include "link/tls_first_word.h"
#include "link/tls_session.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;

// Room for one receive from the socket, 16384 + 512 = 16896 bytes. It does not bound a record: a
// longer one is pieced together in In over several receives.
constexpr std::size_t kRecordBuffer = 16 * 1024 + 512;
constexpr std::size_t kShownName = 80;
// ALLOCATE_MEMORY has SChannel allocate the handshake tokens, which Handshake must give back with
// FreeContextBuffer. MANUAL_CRED_VALIDATION leaves the judgement of the certificate to
// VerifyServer.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_STREAM |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_MANUAL_CRED_VALIDATION;

// Closing with flag 0 drops this reference only: certificates of the store that are still held
// elsewhere stay valid until they are freed too.
struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using StorePtr = std::unique_ptr<void, StoreCloser>;
// Gives back one reference to a certificate. It fits a context that came with a reference of its
// own, such as the one VerifyServer queries, and not a borrowed one such as an element of a chain.
struct CertificateFree {
  void operator()(const CERT_CONTEXT* certificate) const { CertFreeCertificateContext(certificate); }
};
using CertificatePtr = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;
struct ChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using ChainPtr = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// Always eight digits, the highest four bits first, with leading zeros kept: 255 becomes
// 0x000000FF.
std::string Hex32(std::uint32_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) {
    text += kHex[(value >> shift) & 0xF];
  }
  return text;
}

std::string NameText(const CERT_NAME_BLOB& name) {
  char text[512] = "";
  const DWORD size =
      CertNameToStrA(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(&name),
                     CERT_X500_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG, text, sizeof text);
  // The size counts the closing zero, so 1 means an empty name, and size - 1 below leaves that
  // zero out.
  if (size <= 1) {
    return "an empty name";
  }
  return PrintableText(reinterpret_cast<const unsigned char*>(text), size - 1, sizeof text);
}

// As OpenSSL prints it, so that both builds say the same: "Jan  2 00:00:00 2020 GMT".
std::string TimeText(const FILETIME& time) {
  SYSTEMTIME t{};
  // The month is used as an index into kMonths, so nothing outside 1 to 12 may get past here;
  // January, 1, takes entry 0.
  if (!FileTimeToSystemTime(&time, &t) || t.wMonth < 1 || t.wMonth > 12) {
    return "?";
  }
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s %2u %02u:%02u:%02u %u GMT", kMonths[t.wMonth - 1],
                static_cast<unsigned>(t.wDay), static_cast<unsigned>(t.wHour),
                static_cast<unsigned>(t.wMinute), static_cast<unsigned>(t.wSecond),
                static_cast<unsigned>(t.wYear));
  return text;
}

// The names of a certificate (DNS: and IP:), and whether one of them is host:
// its subject alternative names only, never the common name of its subject.
bool NamesHost(const CERT_CONTEXT& certificate, const std::string& host, std::string& names) {
  // An IPv6 address may carry a scope from '%' on, which an IP entry of a certificate cannot hold;
  // it is cut off. Without a '%' find gives npos and the whole host stays.
  const std::string address = host.substr(0, host.find('%'));
  unsigned char wanted[16];
  // Stays 0 for a host name; 4 or 16 marks an address. It decides which entries may match: an
  // address is not compared with DNS entries, nor a name with IP entries.
  int wantedSize = 0;
  if (inet_pton(AF_INET, address.c_str(), wanted) == 1) {
    wantedSize = 4;
  } else if (inet_pton(AF_INET6, address.c_str(), wanted) == 1) {
    wantedSize = 16;
  }
  const CERT_INFO& info = *certificate.pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info.cExtension, info.rgExtension);
  // Without the extension names stays empty, and from that VerifyServer words its message that the
  // certificate names no host.
  if (extension == nullptr) {
    return false;
  }
  CERT_ALT_NAME_INFO* alt = nullptr;
  DWORD size = 0;
  // CRYPT_DECODE_ALLOC_FLAG has the call allocate one block for the list and all it points to. The
  // single LocalFree after the loop frees everything, so no entry may be used after it.
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &alt,
                           &size)) {
    return false;
  }
  bool found = false;
  // A match does not end the loop, so names lists every DNS and IP entry. Entries of other kinds
  // leave one empty and are passed over.
  for (DWORD k = 0; k < alt->cAltEntry; ++k) {
    const CERT_ALT_NAME_ENTRY& entry = alt->rgAltEntry[k];
    std::string one;
    if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
      const std::string dns = Utf8FromWide(entry.pwszDNSName);
      one = "DNS:" + PrintableText(reinterpret_cast<const unsigned char*>(dns.data()), dns.size(),
                                   kShownName);
      // The match takes the whole decoded name, not the printable text made for the message.
      found = found || (wantedSize == 0 && CertificateNameMatches(dns, host));
    } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
      const CRYPT_DATA_BLOB& ip = entry.IPAddress;
      char text[INET6_ADDRSTRLEN] = "?";
      // An entry of another length is shown as "IP:?" and cannot match. Comparing the lengths
      // first also keeps memcmp within the 16 bytes of wanted.
      if (ip.cbData == 4 || ip.cbData == 16) {
        inet_ntop(ip.cbData == 4 ? AF_INET : AF_INET6, ip.pbData, text, sizeof text);
      }
      one = std::string("IP:") + text;
      found = found || (wantedSize != 0 && static_cast<int>(ip.cbData) == wantedSize &&
                        std::memcmp(ip.pbData, wanted, ip.cbData) == 0);
    }
    if (!one.empty()) {
      names += (names.empty() ? "" : ", ") + one;
    }
  }
  LocalFree(alt);
  return found;
}

// The certificates of a PEM file, in a memory store; nullptr with why set.
StorePtr LoadCaFile(const std::string& file, std::string& why) {
  const std::string what = "the CA file " + file + " (--tls-ca) cannot be used";
  std::string text;
  // An empty why means that the file was read. The assignment also clears whatever text the caller
  // had in it.
  why = ReadTlsFile(file, TlsFileRole::Ca, text);  // regular and bounded
  if (!why.empty()) {
    return nullptr;
  }
  StorePtr store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) {
    why = what;
    return nullptr;
  }
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  // Goes from one BEGIN line to the next and skips the text around the blocks. A block that does
  // not decode, or that the store refuses, is left out without ending the loop: of three blocks
  // with the second damaged, added becomes 2. A BEGIN without an END ends it.
  for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    const std::size_t end = text.find(kEnd, at);
    if (end == std::string::npos) {
      break;
    }
    const std::string block = text.substr(at, end + kEnd.size() - at);
    // Moved on before the decoding, since the continue below goes straight to the next find, which
    // would otherwise return the same block for ever.
    at = end + kEnd.size();
    DWORD size = 0;
    // This call, without a buffer, only asks for the decoded size. The second one fills der and
    // sets size to the bytes written, which is the length the store is given.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                             CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
        CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_ALWAYS, nullptr)) {
      ++added;
    }
  }
  if (added == 0) {
    why = what + ": no PEM certificate in it";
    return nullptr;
  }
  return store;
}

}  // namespace

bool TlsAvailable() { return true; }

// One session, owned by state_ once Start has succeeded. Received bytes go from the socket into
// Raw, are appended to In, decrypted there and copied to Plain, from which Receive hands them out.
// The handshake may leave the first data records in In, so Handshake and Receive must share that
// buffer.
struct TlsSession::State {
  // Borrowed from the caller of Start: it must outlive the session, and nothing here closes it.
  TcpSocket* Socket = nullptr;
  std::string Host;
  TlsFiles Files;
  // Each of the two handles is valid only while its Have flag is set. The destructor goes by the
  // flags, so a Start that fails half way frees just what it got.
  CredHandle Credentials{};
  bool HaveCredentials = false;
  CtxtHandle Context{};
  bool HaveContext = false;
  SecPkgContext_StreamSizes Sizes{};
  std::vector<char> In;  // records received and not yet taken by SChannel
  std::string Plain;     // plain bytes not yet handed out: Plain[PlainNext, size)
  std::size_t PlainNext = 0;
  // The reason for a TLS failure in Send or Receive, kept for TakeFailureText. A failure of the
  // socket itself does not set it.
  std::string Failure;
  char Raw[kRecordBuffer];
  TlsClientCertificate Client;  // outlives the credentials that hold it

  // This body runs before the members are destroyed: the context goes first, then the credentials
  // that made it, and Client last.
  ~State() {
    if (HaveContext) {
      DeleteSecurityContext(&Context);
    }
    if (HaveCredentials) {
      FreeCredentialsHandle(&Credentials);
    }
  }

  std::string ClosedText(const std::string& when) const {
    return "the server closed the connection " + when + " without a word, " +
           ClientRefusedText(Files.CertFile);
  }

  // More records from the server by the deadline. 0 or the error, why set.
  int TakeRecords(Clock::time_point deadline, int timeoutMs, const std::string& when,
                  std::string& why) {
    // Each call gets only what is left of the one deadline, so a server that sends a few bytes at
    // a time cannot stretch the handshake. With no time left the socket is not asked at all.
    const int left = MillisecondsUntil(deadline);
    const Received got = left > 0 ? Socket->Receive(reinterpret_cast<unsigned char*>(Raw),
                                                    sizeof Raw, left)
                                  : Received{ReadStatus::TimedOut, 0, 0};
    if (got.Status == ReadStatus::TimedOut) {
      why = "the server did not finish the TLS handshake within " +
            std::to_string(timeoutMs / 1000) +
            " s (a plain raw port waits for data and answers nothing; then tcp://)";
      return TimedOutError();
    }
    if (got.Status == ReadStatus::Failed) {
      // Only the wording differs between a close by the server and other failures; the error code
      // goes back unchanged in both cases.
      why = got.SystemError == ConnectionClosedError() ? ClosedText(when)
                                                       : StoppedOrFailed(got.SystemError, when);
      return got.SystemError;
    }
    // Appended, not replaced: In may already hold the start of a record.
    In.insert(In.end(), Raw, Raw + got.Count);
    return 0;
  }
};

namespace {

std::string HandshakeFailure(SECURITY_STATUS status) {
  switch (status) {
    case SEC_E_INVALID_TOKEN:
      return "the server does not speak TLS (its answer is not a TLS record; a plain port? then "
             "rfc2217:// or tcp://)";
    case SEC_E_ILLEGAL_MESSAGE:
      return "the server refused the TLS session in the handshake (it sent an alert)";
    case SEC_E_ALGORITHM_MISMATCH:
      return "the server has no TLS version or cipher in common with this build";
    default:
      return "the TLS handshake failed (SChannel " + Hex32(static_cast<std::uint32_t>(status)) + ")";
  }
}

// Gives SChannel what is in In, sends what it answers, and reads more only when it has nothing
// left to work on. Returns 0 when the handshake is complete, or the error with why set. Success
// says nothing about who the server is: VerifyServer must follow.
int Handshake(TlsSession::State& state, Clock::time_point deadline, int timeoutMs,
              std::string& why) {
  const std::wstring target = WideFromUtf8(state.Host);
  bool first = true;
  for (;;) {
    // The second buffer goes in empty; SChannel uses it to report how many bytes at the end of the
    // first it did not take.
    SecBuffer in[2] = {{static_cast<unsigned long>(state.In.size()), SECBUFFER_TOKEN,
                        state.In.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    unsigned long granted = 0;
    // The first call has neither context nor input and yields the client's opening message. Later
    // calls continue the context that it made.
    const SECURITY_STATUS status = InitializeSecurityContextW(
        &state.Credentials, first ? nullptr : &state.Context,
        const_cast<wchar_t*>(target.c_str()), kContextFlags, 0, 0, first ? nullptr : &inDesc, 0,
        &state.Context, &outDesc, &granted, nullptr);
    // Only a first call that succeeds creates a context. After a failed one there is nothing to
    // delete, so HaveContext must stay false.
    if (first && !FAILED(status)) {
      state.HaveContext = true;
    }
    first = false;
    // The token is sent before the status is looked at, since the step that ends with SEC_E_OK may
    // also carry one that the server waits for.
    if (out[0].cbBuffer > 0 && out[0].pvBuffer != nullptr) {
      const int failure = state.Socket->Send(static_cast<const char*>(out[0].pvBuffer),
                                             out[0].cbBuffer, timeoutMs);
      // Freed before the result is checked, so that a failed send does not leak it.
      FreeContextBuffer(out[0].pvBuffer);
      if (failure != 0) {
        why = "the connection failed during the TLS handshake";
        return failure;
      }
    }
    // In is kept and nothing is read, so the next call gets the same input again.
    if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
      continue;  // the server asks for a client certificate: it gets none
    }
    if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
      // The unused bytes are the tail of In: with 500 bytes in In and 120 extra, the first 380 are
      // erased. After SEC_E_OK the tail is application data, which Receive decrypts later.
      if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0) {
        state.In.erase(state.In.begin(), state.In.end() - in[1].cbBuffer);
      } else {
        state.In.clear();
      }
      if (status == SEC_E_OK) {
        return 0;
      }
      // What is left may be the next handshake record, and the server may send nothing more until
      // it is answered, so it is worked on before any wait.
      if (!state.In.empty()) {
        continue;
      }
    } else if (status != SEC_E_INCOMPLETE_MESSAGE) {
      // An incomplete message does not come here: In is then kept whole, and TakeRecords below
      // adds to it.
      why = HandshakeFailure(status);
      return ProtocolError();
    }
    if (const int failure = state.TakeRecords(deadline, timeoutMs, "during the TLS handshake", why);
        failure != 0) {
      return failure;
    }
  }
}

// The server's certificate: its chain up to a root of the CA file (or of the
// system's roots), valid today, and naming the host.
int VerifyServer(TlsSession::State& state, std::string& why) {
  // Needs a finished handshake. The first check that fails sets why and ends the function:
  // certificate present, chain built, trust, then name.
  const CERT_CONTEXT* received = nullptr;
  if (QueryContextAttributesW(&state.Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &received) !=
          SEC_E_OK ||
      received == nullptr) {
    why = "the server showed no certificate";
    return ProtocolError();
  }
  // The query hands over a reference that must be freed. The hCertStore used below belongs to this
  // context, so server has to live as long.
  const CertificatePtr server(received);
  const std::string subject = NameText(server->pCertInfo->Subject);
  const std::string issuer = NameText(server->pCertInfo->Issuer);
  const std::string shown =
      "the server's certificate (" + subject + (issuer != subject ? ", issued by " + issuer : "") + ")";
  StorePtr ca;
  if (!state.Files.CaFile.empty()) {
    ca = LoadCaFile(state.Files.CaFile, why);
    if (!ca) {
      // EINVAL marks trouble with the local file, as opposed to ProtocolError for what the server
      // showed.
      return EINVAL;
    }
  }
  // The certificates the server sent, and those of the CA file, to build the chain from.
  StorePtr pool(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!pool) {
    why = "the certificate check cannot be set up";
    return ProtocolError();
  }
  // hCertStore holds the certificates that came with the server's own, so intermediates can be
  // found there. Being in the pool makes none of them trusted; the root decides that below.
  CertAddStoreToCollection(pool.get(), server->hCertStore, 0, 0);
  if (ca) {
    CertAddStoreToCollection(pool.get(), ca.get(), 0, 0);
  }
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  const CERT_CHAIN_CONTEXT* built = nullptr;
  if (!CertGetCertificateChain(nullptr, server.get(), nullptr, pool.get(), &parameters, 0, nullptr,
                               &built) ||
      built == nullptr || built->cChain == 0) {
    why = "the server's certificate chain cannot be built";
    return ProtocolError();
  }
  const ChainPtr chain(built);
  // The elements run from the server's certificate upwards, so the last one is the root, or as far
  // as the chain got. The test of cChain above ensures that there is a first chain.
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  const CERT_CONTEXT* root = simple.rgpElement[simple.cElement - 1]->pCertContext;
  const std::string trust = ca ? "the CA file " + state.Files.CaFile + " (--tls-ca)"
                               : std::string("the system's trust store");
  // These two bits say only that the revocation state is not known, and the call above asks for no
  // revocation check. Left in, they would refuse the server at the check of the remaining errors.
  DWORD errors = chain->TrustStatus.dwErrorStatus &
                 ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                     CERT_TRUST_IS_OFFLINE_REVOCATION);
  // With a CA file the system's roots do not count: the top of the chain must be in the file, even
  // if Windows trusts it. A private root is unknown to Windows, so its UNTRUSTED_ROOT bit is
  // cleared once the file is seen to hold it. A chain that stops at an intermediate in the file
  // keeps its PARTIAL_CHAIN bit and is refused below.
  if (ca) {
    const CERT_CONTEXT* known = CertFindCertificateInStore(ca.get(), X509_ASN_ENCODING, 0,
                                                           CERT_FIND_EXISTING, root, nullptr);
    if (known == nullptr) {
      why = shown + " is not trusted by " + trust + ": no certificate of the file signed it";
      return ProtocolError();
    }
    // The search returns a reference of its own; only whether it found something mattered.
    CertFreeCertificateContext(known);
    errors &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
  }
  if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
    why = shown + " expired on " + TimeText(server->pCertInfo->NotAfter);
    return ProtocolError();
  }
  if ((errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0) {
    why = shown + " is not trusted by " + trust +
          (simple.cElement == 1 ? ": self-signed certificate" : ": unknown issuer");
    return ProtocolError();
  }
  // Whatever is left, such as a bad signature, refuses too: only a status of 0 goes on to the
  // names.
  if (errors != 0) {
    why = shown + " is not trusted by " + trust + " (chain status " + Hex32(errors) + ")";
    return ProtocolError();
  }
  std::string names;
  if (!NamesHost(*server, state.Host, names)) {
    why = shown + " is not for " + state.Host +
          (names.empty() ? " (it names no host: it has no subject alternative name, and the "
                           "name in its subject is not taken)"
                         : " (it is for " + names + ")");
    return ProtocolError();
  }
  return 0;
}

// SChannel's credentials, with the client certificate when one is given: its
// key in CNG first; where SChannel takes no CNG key (Wine's reads the
// CryptoAPI's RSA keys only), an RSA key once more through the CryptoAPI.
int AcquireCredentials(TlsSession::State& state, std::string& why) {
  // Without a client certificate the first pass returns in either case. With one, a second pass
  // follows a failed Load or a refused handle only if RsaKeyRead is true.
  const bool withCertificate = !state.Files.CertFile.empty();
  for (const bool viaCryptoApi : {false, true}) {
    if (withCertificate && !state.Client.Load(state.Files, viaCryptoApi, why)) {
      if (!viaCryptoApi && state.Client.RsaKeyRead()) {
        continue;
      }
      return EINVAL;
    }
    // paCred takes the address of this local, so it must live until the handle has been acquired.
    // The certificate itself belongs to Client.
    const CERT_CONTEXT* certificate = state.Client.Context();
    SCHANNEL_CRED credentials{};
    credentials.dwVersion = SCHANNEL_CRED_VERSION;
    credentials.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    // NO_DEFAULT_CREDS keeps SChannel from picking a client certificate from the user's store by
    // itself.
    credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    if (withCertificate) {
      credentials.cCreds = 1;
      credentials.paCred = &certificate;
    }
    wchar_t package[] = UNISP_NAME_W;
    const SECURITY_STATUS status =
        AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &credentials,
                                  nullptr, nullptr, &state.Credentials, nullptr);
    if (status == SEC_E_OK) {
      state.HaveCredentials = true;
      return 0;
    }
    if (!withCertificate) {
      why = "TLS cannot be set up (SChannel)";
      return ProtocolError();
    }
    why = "the client certificate " + state.Files.CertFile + " (--tls-cert) with the key " +
          state.Files.KeyFile + " cannot be used by SChannel (" +
          Hex32(static_cast<std::uint32_t>(status)) + ")";
    // A key that is not RSA has no second way. After the second pass the loop ends by itself, with
    // why holding that pass's status.
    if (!state.Client.RsaKeyRead()) {
      break;
    }
  }
  return ProtocolError();
}

}  // namespace

TlsSession::TlsSession() = default;

TlsSession::~TlsSession() { Close(); }

bool TlsSession::IsOpen() const { return state_ != nullptr; }

std::string TlsSession::Description() const {
  if (!state_ || !state_->HaveContext) {
    return {};
  }
  SecPkgContext_ConnectionInfo info{};
  // The session does not depend on this query; a failure only shortens the text.
  if (QueryContextAttributesW(&state_->Context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
    return "SChannel";
  }
  const DWORD p = info.dwProtocol;
  const char* version = (p & SP_PROT_TLS1_3_CLIENT) != 0   ? "TLSv1.3"
                        : (p & SP_PROT_TLS1_2_CLIENT) != 0 ? "TLSv1.2"
                                                           : "TLS";
  return std::string(version) + ", SChannel cipher " + std::to_string(info.aiCipher) + " (" +
         std::to_string(info.dwCipherStrength) + " bits)";
}

int TlsSession::Start(TcpSocket& socket, const std::string& host, const TlsFiles& files,
                      int timeoutMs, int firstWordMs, std::string& why) {
  // An earlier session goes first, so a Start that fails leaves none open.
  Close();
  // Taken before AwaitServerSilence, so the time spent there counts too: of 10000 ms, after 2000
  // ms of listening, 8000 ms remain for the handshake.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  if (const int failure = AwaitServerSilence(socket, firstWordMs, why); failure != 0) {
    return failure;
  }
  // Built in a local: each early return destroys it with the handles it has so far, and state_
  // stays empty.
  auto state = std::make_unique<State>();
  state->Socket = &socket;
  state->Host = host;
  state->Files = files;
  if (const int failure = AcquireCredentials(*state, why); failure != 0) {
    return failure;
  }
  if (const int failure = Handshake(*state, deadline, timeoutMs, why); failure != 0) {
    return failure;
  }
  if (const int failure = VerifyServer(*state, why); failure != 0) {
    return failure;
  }
  // Can be asked only after the handshake; Send lays out its records by these sizes.
  if (QueryContextAttributesW(&state->Context, SECPKG_ATTR_STREAM_SIZES, &state->Sizes) !=
      SEC_E_OK) {
    why = "TLS cannot be set up (SChannel's record sizes)";
    return ProtocolError();
  }
  // The only place that opens the session, after all checks have passed, so IsOpen implies a
  // verified server.
  state_ = std::move(state);
  return 0;
}

// Frees the handles along with bytes not yet handed out; the socket is left to its owner. A second
// call does nothing.
void TlsSession::Close() { state_.reset(); }

// Sends one record per chunk: with a cbMaximumMessage of 16384, 40000 bytes go as 16384, 16384 and
// 7232. The stall limit is given anew to each record. On an error, earlier records may already
// have gone out.
int TlsSession::Send(const char* data, std::size_t size, int stallLimitMs) {
  if (!state_) {
    return NotSupportedError();
  }
  const SecPkgContext_StreamSizes& sizes = state_->Sizes;
  std::vector<char> record;
  while (size > 0) {
    const std::size_t chunk = size < sizes.cbMaximumMessage ? size : sizes.cbMaximumMessage;
    // EncryptMessage works in place. Header, data and trailer lie one after another in a single
    // buffer, so that one send can take them all.
    record.assign(sizes.cbHeader + chunk + sizes.cbTrailer, 0);
    std::memcpy(record.data() + sizes.cbHeader, data, chunk);
    SecBuffer buffers[4] = {
        {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
        {static_cast<unsigned long>(chunk), SECBUFFER_DATA, record.data() + sizes.cbHeader},
        {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + chunk},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = EncryptMessage(&state_->Context, 0, &desc, 0);
    if (status != SEC_E_OK) {
      state_->Failure = "the TLS session failed while sending (SChannel " +
                        Hex32(static_cast<std::uint32_t>(status)) + ")";
      return ProtocolError();
    }
    // The trailer may come out shorter than the cbTrailer reserved for it, so the length is added
    // up from the buffers and not taken from record.size().
    const std::size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    if (const int failure = state_->Socket->Send(record.data(), total, stallLimitMs); failure != 0) {
      return failure;
    }
    data += chunk;
    size -= chunk;
  }
  return 0;
}

// Each round tries plain bytes first, then the records in In, and the socket only when neither
// yields anything. The order matters: the server may send nothing more while its answer already
// lies in In.
Received TlsSession::Receive(unsigned char* buffer, std::size_t size, int timeoutMs) {
  Received result;
  if (!state_) {
    result.SystemError = NotSupportedError();
    return result;
  }
  State& state = *state_;
  // A negative timeout means no limit. The deadline is then never read, as each use of it depends
  // on limited.
  const bool limited = timeoutMs >= 0;
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
  // Counts what this call alone has read from the socket, so the flood bound applies to one wait
  // and not to the whole session.
  std::size_t recordBytes = 0;
  for (;;) {
    if (state.PlainNext < state.Plain.size()) {
      // With 100 plain bytes and a size of 64, this call gives 64 and the next one 36; only then
      // is the string emptied.
      const std::size_t count = std::min(size, state.Plain.size() - state.PlainNext);
      std::memcpy(buffer, state.Plain.data() + state.PlainNext, count);
      state.PlainNext += count;
      if (state.PlainNext == state.Plain.size()) {
        state.Plain.clear();
        state.PlainNext = 0;
      }
      result.Status = ReadStatus::Byte;
      result.Count = count;
      return result;
    }
    if (!state.In.empty()) {
      SecBuffer buffers[4] = {
          {static_cast<unsigned long>(state.In.size()), SECBUFFER_DATA, state.In.data()},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = DecryptMessage(&state.Context, &desc, 0, nullptr);
      if (status == SEC_E_OK) {
        std::vector<char> extra;
        // Decryption is in place, so the plain bytes and the unused rest both lie inside state.In
        // and must be copied out before the swap replaces it. A record without data adds nothing
        // to Plain, and the loop goes on.
        for (const SecBuffer& b : buffers) {
          if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
            state.Plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
          } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
            const char* from = static_cast<const char*>(b.pvBuffer);
            extra.assign(from, from + b.cbBuffer);
          }
        }
        state.In.swap(extra);
        continue;
      }
      if (status == SEC_I_CONTEXT_EXPIRED) {
        result.SystemError = ConnectionClosedError();  // the server ended the session
        return result;
      }
      // For an incomplete record In stays as it is, and the socket is read for the rest.
      if (status != SEC_E_INCOMPLETE_MESSAGE) {
        state.Failure = "the TLS session failed while receiving (SChannel " +
                        Hex32(static_cast<std::uint32_t>(status)) + ")";
        result.SystemError = ProtocolError();
        return result;
      }
    }
    // Records without data end neither the wait nor its deadline; a stream
    // of them is a flood.
    if (recordBytes > kRecordFloodBytes) {
      state.Failure = RecordFloodText(recordBytes);
      result.SystemError = ProtocolError();
      return result;
    }
    // Tested only after this call has read something, so a timeout of 0 still gets one look at the
    // socket.
    if (recordBytes > 0 && limited && MillisecondsUntil(deadline) <= 0) {
      result.Status = ReadStatus::TimedOut;
      return result;
    }
    const Received got = state.Socket->Receive(reinterpret_cast<unsigned char*>(state.Raw),
                                               sizeof state.Raw,
                                               limited ? MillisecondsUntil(deadline) : kNoTimeLimit);
    // Timeouts and failures go back as the socket gave them. Part of a record stays in In for the
    // next call.
    if (got.Status != ReadStatus::Byte) {
      return got;
    }
    recordBytes += got.Count;
    state.In.insert(state.In.end(), state.Raw, state.Raw + got.Count);
  }
}

std::string TlsSession::TakeFailureText() {
  if (!state_) {
    return {};
  }
  std::string text;
  // The swap empties Failure, so a reason is told once.
  text.swap(state_->Failure);
  return text;
}

}  // namespace rompush
