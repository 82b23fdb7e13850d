// The properties that the address-expression evaluator keeps on any text:
// checked by the expression fuzz target and by the test that replays its
// corpus. Header-only, so that both can use it without another library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "symbols/expression.h"

namespace vexilor::fuzz {

// What the resolver saw that it should never see.
struct ExpressionResolverLog {
    std::string Violation;  // empty while every call was well-formed
};

// Knows kernel32 (base), kernel32!Sleep, gdi32 (base) and @$ExeEntry, with
// module names in any letter case. Checks the shape of every call: a name
// part that is not empty and holds no '!', a module part that is null
// exactly when it is empty and holds no '!' either.
inline int ResolveFuzzName(std::uint64_t* address, void* data, const char* module, int moduleLength,
                           const char* name, int nameLength) {
    auto& log = *static_cast<ExpressionResolverLog*>(data);
    if (name == nullptr || nameLength <= 0) {
        log.Violation = "the resolver got an empty name part";
        return 0;
    }
    if ((module == nullptr) != (moduleLength == 0) || moduleLength < 0) {
        log.Violation = "the resolver got a module part that is empty but not null, or null but not empty";
        return 0;
    }
    const std::string_view namePart(name, static_cast<std::size_t>(nameLength));
    const std::string_view modulePart =
        module ? std::string_view(module, static_cast<std::size_t>(moduleLength)) : std::string_view();
    if (namePart.find('!') != std::string_view::npos || modulePart.find('!') != std::string_view::npos) {
        log.Violation = "the resolver got a part with '!'";
        return 0;
    }
    const auto isKernel32 = [](std::string_view text) {
        if (text.size() != 8) return false;
        for (std::size_t i = 0; i < 8; ++i) {
            const char c = text[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != "kernel32"[i]) return false;
        }
        return true;
    };
    if (modulePart.empty()) {
        if (isKernel32(namePart)) *address = 0x76000000;
        else if (namePart == "gdi32") *address = 0x75000000;
        else if (namePart == "@$ExeEntry") *address = 0x401010;
        else return 0;
        return 1;
    }
    if (isKernel32(modulePart) && namePart == "Sleep") {
        *address = 0x76001100;
        return 1;
    }
    return 0;
}

// Evaluates data[0..size-1] as NUL-terminated text (a NUL inside ends it).
// Returns an empty text when every property holds, or what failed:
// - true leaves an empty message, false leaves the value untouched;
// - a message has at most 99 characters and is one the language writes;
// - the resolver sees only well-formed parts;
// - a second evaluation gives the same answer.
inline std::string CheckExpression(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    constexpr std::uint64_t kUntouched = 0x5EED5EED5EED5EEDull;
    ExpressionResolverLog log;
    std::uint64_t value = kUntouched;
    std::string message = "stale";
    const bool ok = EvaluateExpression(value, message, text.c_str(), ResolveFuzzName, &log);
    if (!log.Violation.empty()) return log.Violation;
    if (message.size() > 99) return "a message longer than 99 characters: " + message;
    if (ok && !message.empty()) return "success with a message: " + message;
    if (!ok && value != kUntouched) return "a failure changed the value";
    if (!ok) {
        const bool known = message.empty() || message == "syntax error" || message == "division by zero" ||
                           message == "memory exhausted" || message == "Second '!' found" ||
                           message.rfind("Unknown sym: ", 0) == 0;
        if (!known) return "an unknown message: " + message;
    }
    std::uint64_t again = kUntouched;
    std::string againMessage;
    const bool againOk = EvaluateExpression(again, againMessage, text.c_str(), ResolveFuzzName, &log);
    if (againOk != ok || again != value || againMessage != message) return "a second evaluation differs";
    return "";
}

}  // namespace vexilor::fuzz
