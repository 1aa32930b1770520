// LinkOutcome: what every operation of the link answers. Success, one of the
// link's own codes (0x60200000 to 0x602FFFFF, texts in link_error_text.cpp),
// or an error number of the operating system (errno on POSIX, GetLastError on
// Windows, texts from the system). The outcome says which of the three it is;
// its number is the one the report line shows and Windows takes as the exit
// code.
#pragma once

#include <cstdint>

namespace rompush {

class LinkOutcome {
 public:
  enum class Kind : std::uint8_t { Ok, LinkCode, SystemError };

  constexpr LinkOutcome() = default;  // success
  static constexpr LinkOutcome FromLinkCode(std::uint32_t code) { return {Kind::LinkCode, code}; }
  static constexpr LinkOutcome FromSystemError(std::uint32_t number) {
    return {Kind::SystemError, number};
  }

  constexpr Kind GetKind() const { return kind_; }
  constexpr bool IsOk() const { return kind_ == Kind::Ok; }
  constexpr bool IsLinkCode() const { return kind_ == Kind::LinkCode; }
  constexpr bool IsSystemError() const { return kind_ == Kind::SystemError; }
  // 0 for success; the link code; the system error number.
  constexpr std::uint32_t Number() const { return number_; }

  constexpr bool operator==(const LinkOutcome&) const = default;

 private:
  constexpr LinkOutcome(Kind kind, std::uint32_t number) : kind_(kind), number_(number) {}

  Kind kind_ = Kind::Ok;
  std::uint32_t number_ = 0;
};

inline constexpr LinkOutcome COMPORT_OK{};
inline constexpr LinkOutcome COMPORT_NO_CLASS = LinkOutcome::FromLinkCode(0x60200200);
inline constexpr LinkOutcome COMPORT_OPEN_FAILED = LinkOutcome::FromLinkCode(0x60200201);
inline constexpr LinkOutcome COMPORT_CLOSE_FAILED = LinkOutcome::FromLinkCode(0x60200202);
inline constexpr LinkOutcome COMPORT_ACK_TIMEOUT = LinkOutcome::FromLinkCode(0x60200210);
inline constexpr LinkOutcome COMPORT_NACK = LinkOutcome::FromLinkCode(0x60200211);
inline constexpr LinkOutcome COMPORT_OTHER_CHAR = LinkOutcome::FromLinkCode(0x60200212);
inline constexpr LinkOutcome COMPORT_QUERY_FAILED = LinkOutcome::FromLinkCode(0x60200213);
// The run was asked to stop (a signal, or the report's reader went away):
// the exchange was not started or its wait was cut short. Not a fault of the
// line, so the sequences print no report line for it.
inline constexpr LinkOutcome COMPORT_INTERRUPTED = LinkOutcome::FromLinkCode(0x60200220);

}  // namespace rompush
