// UTF-8 and UTF-16 conversions for the text Vexilor prints or reads as UTF-8
// (the command-line tool's output, the go-to expression). Ill-formed input
// never fails: each unpaired surrogate or ill-formed byte sequence becomes
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace vexilor {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace vexilor
