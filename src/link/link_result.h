// Link result codes: 0 for success, the link's own codes 0x60200000 to
// 0x602FFFFF, and every other value an operating-system error number.
#pragma once

#include <cstdint>

namespace rompush {

using LinkResult = std::uint32_t;

inline constexpr LinkResult COMPORT_OK = 0;
inline constexpr LinkResult COMPORT_NO_CLASS = 0x60200200;
inline constexpr LinkResult COMPORT_OPEN_FAILED = 0x60200201;
inline constexpr LinkResult COMPORT_CLOSE_FAILED = 0x60200202;
inline constexpr LinkResult COMPORT_ACK_TIMEOUT = 0x60200210;
inline constexpr LinkResult COMPORT_NACK = 0x60200211;
inline constexpr LinkResult COMPORT_OTHER_CHAR = 0x60200212;
inline constexpr LinkResult COMPORT_QUERY_FAILED = 0x60200213;
// The run was asked to stop (a signal, or the report's reader went away):
// the exchange was not started or its wait was cut short. Not a fault of the
// line, so the sequences print no report line for it.
inline constexpr LinkResult COMPORT_INTERRUPTED = 0x60200220;

// True for the codes of the link's own range (top 12 bits 0x602).
constexpr bool IsLinkCode(LinkResult code) { return (code >> 20) == 0x602; }

}  // namespace rompush
