/*
 * Turns "SELECTOR,ACTION" texts into rules and picks the one that applies to a reply.
 * ParseFaultRule cuts the text at its last comma, and ParseWhere and ParseAction each fill their
 * part of one FaultRule; if either refuses, the whole rule is dropped. FindFault tries the rules
 * in order and stops at the first match, so their order is their priority.
 */
#include "fault_rules.h"

#include <charconv>

namespace rompush::vrxsim {
namespace {

// Takes the whole text or nothing: "12x" fails because ptr stops early, and signs, blanks and
// overflow fail in from_chars.
bool ParseNumber(std::string_view text, std::uint64_t& value, int base = 10) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// May leave rule half filled when it returns false; the caller then discards it.
bool ParseWhere(std::string_view text, FaultRule& rule) {
  struct Counted {
    std::string_view Prefix;
    FaultWhere Where;
  };
  static constexpr Counted kCounted[] = {{"confirm=", FaultWhere::Confirmation},
                                         {"cmdchar=", FaultWhere::CommandChar},
                                         {"block=", FaultWhere::Block},
                                         {"data=", FaultWhere::DataChar}};
  if (text == "all") {
    rule.Where = FaultWhere::Every;
    return true;
  }
  for (const Counted& counted : kCounted) {
    if (StartsWith(text, counted.Prefix)) {
      rule.Where = counted.Where;
      // Counters start at 1, and a 0 in a ReplyPoint means "does not count here", so index 0 is
      // refused.
      return ParseNumber(text.substr(counted.Prefix.size()), rule.Index) && rule.Index > 0;
    }
  }
  if (StartsWith(text, "cmd=") && text.size() >= 5) {
    rule.Where = FaultWhere::Command;
    rule.Letter = text[4];
    const std::string_view rest = text.substr(5);
    if (rest.empty()) {
      rule.Position = 1;
      return true;
    }
    if (rest == "/*") {
      rule.Position = 0;
      return true;
    }
    std::uint64_t position = 0;
    // Position 0 already stands for every character, so "cmd=S/0" is refused while "cmd=S/2"
    // selects the first digit.
    if (rest[0] != '/' || !ParseNumber(rest.substr(1), position) || position == 0 ||
        position > 64) {
      return false;
    }
    rule.Position = static_cast<int>(position);
    return true;
  }
  return false;
}

bool ParseAction(std::string_view text, FaultRule& rule) {
  std::uint64_t value = 0;
  if (text == "nack") {
    rule.Action = FaultAction::Nack;
  } else if (text == "silent") {
    rule.Action = FaultAction::Silent;
  } else if (text == "hangup") {
    rule.Action = FaultAction::HangUp;
  } else if (text == "double") {
    rule.Action = FaultAction::Double;
  } else if (StartsWith(text, "byte=")) {
    // Read as hex: "byte=15" sends 0x15, not fifteen.
    if (!ParseNumber(text.substr(5), value, 16) || value > 0xFF) return false;
    rule.Action = FaultAction::OtherByte;
    rule.Byte = static_cast<std::uint8_t>(value);
  } else if (StartsWith(text, "trickle=")) {
    if (!ParseNumber(text.substr(8), value) || value == 0 || value > 600000) return false;
    rule.Action = FaultAction::Trickle;
    rule.Millis = static_cast<int>(value);
  } else if (StartsWith(text, "delay=") || StartsWith(text, "pause=")) {
    // Both prefixes have six characters, so one offset serves both and the first letter tells them
    // apart. The limit, ten minutes, also keeps the value within int.
    if (!ParseNumber(text.substr(6), value) || value > 600000) return false;
    rule.Action = text[0] == 'd' ? FaultAction::Delay : FaultAction::Pause;
    rule.Millis = static_cast<int>(value);
  } else {
    return false;
  }
  return true;
}

bool Applies(const FaultRule& rule, const ReplyPoint& point) {
  switch (rule.Where) {
    case FaultWhere::Every:
      return !point.IsQuery;
    case FaultWhere::Confirmation:
      return !point.IsQuery && point.Confirmation == rule.Index;
    case FaultWhere::CommandChar:
      // Data replies still carry the last CommandChar; their Letter is 0, which keeps them from
      // matching here.
      return point.Letter != 0 && point.CommandChar == rule.Index;
    case FaultWhere::Command:
      return point.Letter == rule.Letter && (rule.Position == 0 || rule.Position == point.Position);
    case FaultWhere::Block:
      return point.Letter == 0 && point.Block == rule.Index;
    case FaultWhere::DataChar:
      return point.Letter == 0 && point.DataChar == rule.Index;
  }
  return false;
}

}  // namespace

std::optional<FaultRule> ParseFaultRule(std::string_view text) {
  // The command letter may itself be a comma ("cmd=,"), so the action starts
  // at the last comma.
  const std::size_t comma = text.rfind(',');
  if (comma == std::string_view::npos || comma == 0) return std::nullopt;
  FaultRule rule;
  rule.Text = std::string(text);
  if (!ParseWhere(text.substr(0, comma), rule) || !ParseAction(text.substr(comma + 1), rule)) {
    return std::nullopt;
  }
  return rule;
}

const FaultRule* FindFault(const std::vector<FaultRule>& rules, const ReplyPoint& point) {
  for (const FaultRule& rule : rules) {
    if (Applies(rule, point)) return &rule;
  }
  return nullptr;
}

}  // namespace rompush::vrxsim
