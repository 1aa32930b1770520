// The settings of the serial line to the emulator, one value from the
// checked options to the back end: bit rate, stop bits, how long a
// confirmation may take, and the modem lines as the port opens; for a port
// over TLS, the files that check the server and name the client. The frame
// is always 8 data bits without parity.
#pragma once

#include <cstdint>
#include <string>

namespace rompush {

enum class StopBits { One, OnePointFive, Two };

inline constexpr std::int32_t kDefaultBitRate = 115200;
inline constexpr StopBits kDefaultStopBits = StopBits::Two;
inline constexpr std::int32_t kDefaultConfirmationTimeoutMs = 1500;

// --tls-ca, --tls-cert, --tls-key as given; empty when not given (the
// server is then checked against the system's trust store, and no client
// certificate is offered).
struct TlsFiles {
  std::string CaFile;
  std::string CertFile;
  std::string KeyFile;
};

struct LineSettings {
  std::int32_t BitRate = kDefaultBitRate;  // bits per second, any value the back end can set
  StopBits Stop = kDefaultStopBits;
  std::int32_t ConfirmationTimeoutMs = kDefaultConfirmationTimeoutMs;  // 0 waits without limit
  // DTR and RTS as the port is opened: held off, so that opening does not
  // reset the emulator's target (a reset pulse switches DTR on afterwards).
  bool DtrOn = false;
  bool RtsOn = false;
  TlsFiles Tls{};  // read by the network back end for a scheme with TLS alone
};

}  // namespace rompush
