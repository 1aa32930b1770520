// UTF-8 and the UTF-16 of the Windows calls, converted both ways.
#pragma once

#include <string>
#include <string_view>

namespace rompush {

// Invalid sequences become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace rompush
