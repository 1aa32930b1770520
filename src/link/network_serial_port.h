// The serial back end for network ports (network_address.h): the same
// promises as a local port, over a TCP connection to a serial server, inside
// TLS for the schemes that have it (network_stream.h).
#pragma once

#include <memory>

#include "link/network_address.h"
#include "link/serial_port.h"

namespace rompush {

// How long the reset pulse waits for the server to confirm each DTR change.
inline constexpr int kDtrConfirmationMs = 1000;
// How long connecting may take, name lookup included.
inline constexpr int kConnectTimeoutMs = 5000;
// How long the TLS handshake may take after the connection is made.
inline constexpr int kTlsHandshakeMs = 5000;

// Open() connects to the server of a network port spec (port_spec.h).
// Failures are explained on the diagnostics channel by the back end itself:
// only it knows why a connection failed or what the server refused.
std::unique_ptr<SerialPort> CreateNetworkSerialPort();

}  // namespace rompush
