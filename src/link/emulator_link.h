// EmulatorLink: the program's only access to the serial line. It owns one serial
// port, opens and closes it with the link settings, and offers the five
// confirmed exchanges the emulator protocol is built from. Every operation
// answers with a LinkOutcome (link_outcome.h): the system error numbers of
// the back end become outcomes here. Input that is pending when
// an exchange begins is discarded: only what arrives after the command was
// sent answers it. Once a stop was requested (base/stop_request.h), waits end
// and exchanges answer COMPORT_INTERRUPTED.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/link_outcome.h"
#include "link/port_name.h"

namespace rompush {

class SerialPort;  // serial back end, see serial_port.h

struct LinkSettings {
  std::string PortName;  // as validated: a short name (COM1, TTYUSB0) or a device path
  std::int32_t BaudRate = 230400;
  std::int32_t DataBits = 8;
  std::int32_t StopBitsCode = 0;  // 0 one, 1 one and a half, 2 two
  std::int32_t ParityCode = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::int32_t ConfirmationTimeout = 1500;  // ms; 0 waits without limit
};

// Sets settings.PortName, the whole name.
void SetLinkPortName(LinkSettings& settings, const std::string& name);

class EmulatorLink {
 public:
  EmulatorLink();  // the back end the port name asks for (serial_port_factory.h)
  explicit EmulatorLink(std::unique_ptr<SerialPort> port);  // any back end (tests)
  ~EmulatorLink();
  EmulatorLink(const EmulatorLink&) = delete;
  EmulatorLink& operator=(const EmulatorLink&) = delete;

  void SetLinkSettings(const LinkSettings& settings);

  LinkOutcome OpenPort();
  LinkOutcome ClosePort();
  LinkOutcome SendConfirmedChar(char c);
  LinkOutcome SendConfirmedString(std::string text);
  LinkOutcome SendConfirmedChars(std::string text);
  LinkOutcome Query(std::string command, std::string& answer);
  LinkOutcome ResetPulse();

  // After OpenPort answered COMPORT_OPEN_FAILED: the device it tried (empty
  // when no device answers to the port name) and the system's error number
  // (ENOENT when there was no device).
  std::string PortName() const;
  const std::string& LastOpenDevice() const { return lastOpenDevice_; }
  int LastOpenError() const { return lastOpenError_; }

 private:
  // Discards stale input, writes, and reads the one-byte confirmation.
  LinkOutcome SendConfirmed(const char* data, std::size_t size);

  std::unique_ptr<SerialPort> port_;
  bool backEndByName_ = false;  // OpenPort chooses the back end from the port name
  LinkSettings settings_;
  std::string lastOpenDevice_;
  int lastOpenError_ = 0;
};

}  // namespace rompush
