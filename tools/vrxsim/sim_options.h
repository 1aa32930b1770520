// The simulator's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fault_rules.h"

namespace rompush::vrxsim {

struct SimOptions {
  std::string Model = "VRX2";
  std::string Firmware;  // empty: the default for the model
  bool FirmwareGiven = false;
  std::string Crystal = "14.7456 MHz";
  std::string Status = "Ready, SRAM 128 KB";
  bool FirmwareCrLf = false;
  std::string AnswerSuffix;  // after the CR of every query answer
  std::string AnswerEnd = "\r";  // ends every query answer (before the suffix)
  std::string Stale;         // on the line whenever the port is opened
  std::string RecordPath;
  bool RecordWire = false;  // --record-wire: every byte both ways in the record's log
  std::string SavePath;
  std::vector<FaultRule> Faults;
  std::uint64_t HangUpAfter = 0;
  bool ExitAfterClose = false;
  bool Lock = false;
  bool AnnounceFaults = false;  // each fault that fires, on stdout
  bool RateMismatch = false;    // a host at another bit rate than --line-rate gets garbage
  std::uint32_t LineRate = 0;  // baud the line is paced at; 0: as fast as the pty goes
  std::uint32_t CharBits = 11;  // bits of one character on the line
  std::string CrcFile;  // --crc: print the CRC-16 of a file and stop
  bool Help = false;
  bool Version = false;
};

// False with a message on a bad command line.
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);

// Firmware information the emulator answers to "1" and "2" when none was given.
std::string DefaultFirmware(const std::string& model);

extern const char* const kSimUsage;

}  // namespace rompush::vrxsim
