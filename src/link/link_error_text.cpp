// Texts of the link outcomes and the one-line reports built from them.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/text.h"
#include "link/link_error_text.h"
#include "link/system_error_text.h"

namespace rompush {
namespace {

struct CodeText {
  std::uint32_t Code;
  // Points to a string literal, so the views LinkCodeText returns stay valid for the whole run.
  const char* Text;
};

// Searched from the top by LinkCodeText, so the order of rows does not matter as long as codes are
// unique. A code without a row, such as COMPORT_QUERY_FAILED, gets kTextNotSupported.
constexpr CodeText kCodeTexts[] = {
    {0x60200000, "Function not supported by driver."},
    {0x60200001, "Command not supported by driver."},
    {0x60200002, "Connection not supported (NULL-Pointer)."},
    {0x60200003, "Target buffer to small for copy data."},
    {0x60200004, "Source buffer to large for copy data."},
    {0x60200005, "Invalid buffer size."},
    {0x60200006, "Timeout while receive answer-back."},
    {0x60200007, "No ASCII data available to send."},
    {0x60200008, "ASCII buffer to small."},
    {0x60200009, "No ASCII data receive."},
    {0x6020000A, "Length ASCII string odd."},
    {0x6020000B, "ASCII string not NULL-Terminated."},
    {0x6020000C, "Length ASCII-HEX string to small."},
    {0x6020000D, "Found invalid character for convert to ASCII-HEX."},
    {0x6020000E, "Length ASCII string not equal value of size in header."},
    {0x6020000F, "No binary data available to send."},
    {0x60200010, "Binary buffer to small."},
    {0x60200011, "Invalid count of selected binary data."},
    {0x60200012, "No binary data receive."},
    {0x60200013, "Found invalid checksum."},
    {COMPORT_NO_CLASS.Number(), "Class ClComport not available (NULL-Pointer)."},
    {COMPORT_OPEN_FAILED.Number(), "Failure open COM-Port."},
    {COMPORT_CLOSE_FAILED.Number(), "Failure close COM-Port."},
    {COMPORT_ACK_TIMEOUT.Number(), "Timeout while receive ACK/NACK."},
    {COMPORT_NACK.Number(), "Receive NACK."},
    {COMPORT_OTHER_CHAR.Number(), "Receive other character as ACK/NACK."},
    {COMPORT_INTERRUPTED.Number(), "Interrupted."},
};

constexpr char kTextNotSupported[] = "Text not supported";
// A text is cut to 255 bytes (the 256-character buffer of the texts, its
// terminator included), never inside a UTF-8 sequence.
constexpr std::size_t kLongestText = 255;

// The result is a view into the caller's text, which must outlive it.
std::string_view CutText(std::string_view text) {
  if (text.size() <= kLongestText) {
    return text;
  }
  std::size_t length = kLongestText;
  // text[length] is the first byte to be dropped; if it is a continuation byte (10xxxxxx), the cut
  // would split a character, so it moves back. With a two-byte character at 254 and 255, length
  // goes from 255 to 254 and the whole character is dropped.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  return text.substr(0, length);
}

}  // namespace

std::string_view LinkCodeText(std::uint32_t code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.Code == code) {
      return entry.Text;
    }
  }
  return kTextNotSupported;
}

std::string GetErrorLine(LinkOutcome outcome, bool showCode) {
  if (outcome.IsOk()) {
    return "ok";
  }
  const bool linkCode = outcome.IsLinkCode();
  char number[32];
  // Formatted even when showCode is false, because the fallback below may need it. Link codes
  // appear in hex and system errors in decimal; either form takes at most 15 characters.
  std::snprintf(number, sizeof number, linkCode ? "[0x%08X] - " : "[%u] - ",
                static_cast<unsigned>(outcome.Number()));
  std::string text = showCode ? number : "";
  if (linkCode) {
    text += LinkCodeText(outcome.Number());
  } else {
    // Kept in a local because CutText returns a view into it.
    const std::string system = SystemErrorText(outcome.Number());
    text += CutText(system);
  }
  // Reached only for a system error with an empty text and showCode false. The number is then
  // shown after all, so that the line still tells which error it was.
  if (text.empty()) {
    text = std::string(number) + kTextNotSupported;
  }
  // Every outcome that is not a link code gets the "Error WIN" prefix, errno values on POSIX
  // included.
  return (linkCode ? "Error COMPORT: " : "Error WIN: ") + TrimControlAndBlanks(text);
}

}  // namespace rompush
