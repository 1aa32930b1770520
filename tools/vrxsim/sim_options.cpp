/*
 * Turns the simulator's command line into a SimOptions value and holds the help text and the
 * default firmware answer. ParseSimOptions walks the arguments once, left to right, and tries each
 * against the plain flags, then the hex options, then the options with a text or number value. The
 * helpers take the value from the argument and check it. The first bad argument stops the walk
 * with a message in error. Nothing is carried out here: --help, --version and --crc are only
 * recorded for the caller.
 */
#include "sim_options.h"

#include <charconv>
#include <string_view>

namespace rompush::vrxsim {

// The limits in this text repeat those in ParseSimOptions (50 to 4000000 baud, 7 to 12 bits), and
// the default answer to "1"/"2" repeats DefaultFirmware. Change them together.
const char* const kSimUsage =
    "usage: vrxsim [options]\n"
    "Plays a VRX2 (or VRX1) EPROM emulator on a pseudo-terminal. The first line on\n"
    "stdout is the port name to give rompush (-C:PTS<n>). Ends on SIGTERM or SIGINT\n"
    "(or as --exit-after-close says) and then writes the record and the image.\n"
    "\n"
    "  --model vrx1|vrx2      model to play (default vrx2; sets the default firmware tag)\n"
    "  --firmware TEXT        answer to \"1\"/\"2\" without the CR (default: tag, \"Dec 15 2026\",\n"
    "                         \"12:00:00\", \"V1.04   \", 31 characters)\n"
    "  --crystal TEXT         answer to \"Q\" without the CR\n"
    "  --status TEXT          answer to \"U\" without the CR\n"
    "  --firmware-crlf        end the answers to \"1\" and \"2\" with CR LF instead of CR\n"
    "  --crystal-hex HEX      answer to \"Q\" as hex bytes (any byte, NUL included)\n"
    "  --status-hex HEX       answer to \"U\" as hex bytes\n"
    "  --answer-suffix HEX    bytes sent after the CR of every query answer (1 2 Q U),\n"
    "                         e.g. 0A\n"
    "  --answer-end HEX       what ends every query answer instead of the CR, e.g. 0A\n"
    "  --stale HEX            bytes waiting on the line whenever a program opens the port,\n"
    "                         before it sends anything (e.g. 06, 00, 0D); put back after\n"
    "                         every close\n"
    "  --record FILE          write what was received and the traffic log to FILE\n"
    "  --record-wire          the record's log also holds every byte both ways with its\n"
    "                         time (wire T -> 44: from the host, <- to it; T in us since\n"
    "                         the port was opened), to read beside a rompush --trace\n"
    "  --save FILE            write the received image (raw bytes) to FILE\n"
    "  --fault WHERE,WHAT     misbehave (repeatable; the first rule that fits wins)\n"
    "        WHERE: confirm=N   the N-th confirmation (command characters, blocks, data characters)\n"
    "               cmdchar=N   the N-th character received outside the data\n"
    "               cmd=L       the letter of command L (D W : V M I X E R # S & J 1 2 Q U)\n"
    "               cmd=L/K     its K-th character (1 = the letter), cmd=L/* every one\n"
    "               block=N     the N-th data block      data=N  the N-th data character\n"
    "               all         every confirmation\n"
    "        WHAT:  nack | silent | byte=HH | delay=MS | pause=MS (queries: after the\n"
    "               first answer character) | trickle=MS (every byte of the answer MS\n"
    "               after the one before) | hangup (close the line instead) |\n"
    "               double (send the answer twice: ACK ACK)\n"
    "  --hangup-after N       close the line when the N-th byte arrives, without answering it\n"
    "  --line-rate BAUD       pace the line like a serial line of BAUD (50 to 4000000):\n"
    "                         every character takes one character time to arrive and one\n"
    "                         to be sent, so no answer comes before the last character of\n"
    "                         its command could have arrived, and answers queue at the\n"
    "                         line's rate (default: as fast as the pseudo-terminal goes)\n"
    "  --char-bits N          bits of one character on a paced line, start and stop bits\n"
    "                         included (7 to 12; default 11: 8 data bits, 2 stop bits)\n"
    "  --exit-after-close     end when the program that opened the port has closed it\n"
    "  --lock                 hold the port exclusively, so that opening it fails\n"
    "  --announce-faults      print \"fault RULE\" on stdout each time a fault rule fires\n"
    "  --rate-mismatch        with --line-rate: a host whose bit rate on the pseudo-terminal\n"
    "                         is another gets the bytes as a UART of either rate samples them\n"
    "  --crc FILE             print the CRC-16/ARC of FILE as 4 hex digits and stop\n"
    "  --version              print \"vrxsim <version>\" and stop\n"
    "  --help                 this text\n";

namespace {

// Accepts both "--model vrx1" and "--model=vrx1". In the first form i moves on to the value, so
// the caller's loop does not read it as an option; the value is taken whatever it looks like, even
// with leading dashes. False means another option or a missing value, and value is then unchanged.
bool TakeValue(int argc, char** argv, int& i, std::string_view name, std::string& value) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) return false;
    value = argv[++i];
    return true;
  }
  // The size test keeps arg[name.size()] in range, and the '=' test keeps "--crystal" from
  // matching "--crystal-hex=0A". Only the '=' right after the name separates:
  // "--fault=confirm=3,nack" gives "confirm=3,nack".
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

// Pairs of hex digits ("0D0A") as bytes; false on anything else or nothing.
bool ParseHexBytes(std::string_view text, std::string& bytes) {
  // An odd length is refused here, so each round of the loop below has two characters to read.
  if (text.empty() || text.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const char* end = text.data() + i + 2;
    const auto [ptr, ec] = std::from_chars(text.data() + i, end, value, 16);
    // from_chars stops without an error at the first character that is no digit: for "0G" it reads
    // 0 and leaves ptr one short of end. Only the ptr test catches that.
    if (ec != std::errc() || ptr != end) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

// The field an option given as hex bytes sets, or null for other options.
std::string* HexOptionTarget(std::string_view arg, SimOptions& options) {
  // Without a '=' find gives npos and substr keeps the whole argument, so both ways of writing the
  // option lead to the same field.
  const std::string_view name = arg.substr(0, arg.find('='));
  if (name == "--answer-suffix") return &options.AnswerSuffix;
  if (name == "--answer-end") return &options.AnswerEnd;
  // The same field as --crystal sets, as --status-hex shares its field with --status: the later
  // one on the command line wins.
  if (name == "--crystal-hex") return &options.Crystal;
  if (name == "--status-hex") return &options.Status;
  if (name == "--stale") return &options.Stale;
  return nullptr;
}

// A whole number from first to last; false on anything else.
bool ParseNumber(const std::string& text, std::uint32_t first, std::uint32_t last,
                 std::uint32_t& number) {
  // The whole text must be digits: "96x" stops before end, a sign or a leading space is refused,
  // and 5000000000 does not fit 32 bits. A number that fits but lies outside the range is still
  // stored in number, so the result counts only when this returns true.
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  return ec == std::errc() && ptr == end && number >= first && number <= last;
}

}  // namespace

// With the four-character tag "VRX1" or "VRX2" this makes 4 + 11 + 8 + 8 = 31 characters; the
// three trailing spaces count.
std::string DefaultFirmware(const std::string& model) {
  return model + "Dec 15 202612:00:00V1.04   ";
}

// On false, error holds the message and options keeps whatever was set before the bad argument.
// Options are checked one by one, not against each other.
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--exit-after-close") {
      options.ExitAfterClose = true;
    } else if (arg == "--lock") {
      options.Lock = true;
    } else if (arg == "--announce-faults") {
      options.AnnounceFaults = true;
    } else if (arg == "--rate-mismatch") {
      options.RateMismatch = true;
    } else if (arg == "--record-wire") {
      options.RecordWire = true;
    } else if (arg == "--firmware-crlf") {
      options.FirmwareCrLf = true;
    } else if (std::string* bytes = HexOptionTarget(arg, options)) {
      // The name is cut from arg itself, so TakeValue fails only when the value is missing.
      // ParseHexBytes then does not run and the field keeps its content.
      if (!TakeValue(argc, argv, i, arg.substr(0, arg.find('=')), value) ||
          !ParseHexBytes(value, *bytes)) {
        error = "bad hex bytes: " + value;
        return false;
      }
    } else if (TakeValue(argc, argv, i, "--model", value)) {
      if (value != "vrx1" && value != "vrx2" && value != "VRX1" && value != "VRX2") {
        error = "unknown model: " + value;
        return false;
      }
      // Stored in capitals because DefaultFirmware puts it into the answer as it stands. The check
      // above leaves only the two models, so whatever is not VRX1 is VRX2.
      options.Model = value == "vrx1" || value == "VRX1" ? "VRX1" : "VRX2";
    } else if (TakeValue(argc, argv, i, "--firmware", value)) {
      options.Firmware = value;
      options.FirmwareGiven = true;
    } else if (TakeValue(argc, argv, i, "--crystal", value)) {
      options.Crystal = value;
    } else if (TakeValue(argc, argv, i, "--status", value)) {
      options.Status = value;
    } else if (TakeValue(argc, argv, i, "--record", value)) {
      options.RecordPath = value;
    } else if (TakeValue(argc, argv, i, "--save", value)) {
      options.SavePath = value;
    } else if (TakeValue(argc, argv, i, "--crc", value)) {
      options.CrcFile = value;
    } else if (TakeValue(argc, argv, i, "--fault", value)) {
      auto rule = ParseFaultRule(value);
      if (!rule) {
        error = "bad fault rule: " + value;
        return false;
      }
      // Kept in command-line order, which matters because the first rule that fits wins.
      options.Faults.push_back(*rule);
    } else if (TakeValue(argc, argv, i, "--line-rate", value)) {
      if (!ParseNumber(value, 50, 4000000, options.LineRate)) {
        error = "bad line rate (50 to 4000000 baud): " + value;
        return false;
      }
    } else if (TakeValue(argc, argv, i, "--char-bits", value)) {
      if (!ParseNumber(value, 7, 12, options.CharBits)) {
        error = "bad character bits (7 to 12): " + value;
        return false;
      }
    } else if (TakeValue(argc, argv, i, "--hangup-after", value)) {
      const char* end = value.data() + value.size();
      const auto [ptr, ec] = std::from_chars(value.data(), end, options.HangUpAfter);
      // Bytes are counted from 1, so 0 is refused.
      if (ec != std::errc() || ptr != end || options.HangUpAfter == 0) {
        error = "bad byte count: " + value;
        return false;
      }
    } else {
      // An option that needs a value but comes last without one also ends here, unless it takes
      // hex bytes: its TakeValue returns false and no later branch fits.
      error = "unknown option: " + std::string(arg);
      return false;
    }
  }
  // Done after the loop because --model may follow --firmware or other options. The flag is tested
  // rather than the text, so an empty text given with "--firmware=" is kept.
  if (!options.FirmwareGiven) options.Firmware = DefaultFirmware(options.Model);
  return true;
}

}  // namespace rompush::vrxsim
