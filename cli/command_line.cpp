/*
 * Holds the fixed command table and parses one command's arguments against it. Commands builds the
 * table on first use, and FindCommand searches it by name. ParseCommand walks the arguments once,
 * sorting each into options, checked against the spec's option list with ValueFits, or into
 * positionals, matched to slots in order. It then checks required options and missing positionals.
 * ParseHex and ParseDecimal back both ValueFits and the commands, so a value that passed parsing
 * parses the same way again in a handler.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <limits>

namespace vexilor::cli {
namespace {

constexpr ValueType kMode = ValueType::Mode;
constexpr ValueType kHex = ValueType::Hex;
constexpr ValueType kDecimal = ValueType::Decimal;
constexpr ValueType kPid = ValueType::Pid;
constexpr ValueType kExpression = ValueType::Expression;
constexpr ValueType kText = ValueType::Text;

// Each entry is name, usage, summary, positionals, lastRepeats and options, and each option is
// name, takesValue, type and required; decode and scan set lastRepeats, so HEX and PID take one or
// more values.
std::vector<CommandSpec> BuildCommands() {
    return {
        {"decode", "--mode 16|32|64 [--address A] [--tokens] HEX...",
         "decode one instruction from hexadecimal bytes",
         {{"HEX", kText, {}}}, true,
         {{"--mode", true, kMode, true}, {"--address", true, kHex, false}, {"--tokens", false, kText, false}}},
        {"sweep", "--mode 16|32|64 [--base A] FILE [--offset O] [--length N]",
         "decode the raw bytes of a file instruction by instruction",
         {{"FILE", kText, {}}}, false,
         {{"--mode", true, kMode, true},
          {"--base", true, kHex, false},
          {"--offset", true, kHex, false},
          {"--length", true, kDecimal, false}}},
        {"pe", "sections|exports|imports|entry FILE", "show the sections, exports, imports or entry point of a PE file",
         {{"sections|exports|imports|entry", kText, {"sections", "exports", "imports", "entry"}}, {"FILE", kText, {}}},
         false, {}},
        {"ps", "", "list the running processes", {}, false, {}},
        {"modules", "PID", "list the modules of a process", {{"PID", kPid, {}}}, false, {}},
        {"symbol", "PID ADDRESS [--flags N]", "name an address of a process",
         {{"PID", kPid, {}}, {"ADDRESS", kHex, {}}}, false, {{"--flags", true, kDecimal, false}}},
        {"eval", "PID EXPRESSION", "evaluate an address expression in a process",
         {{"PID", kPid, {}}, {"EXPRESSION", kExpression, {}}}, false, {}},
        {"disasm", "PID [--at EXPRESSION] [--lines N]", "disassemble the memory of a process",
         {{"PID", kPid, {}}}, false, {{"--at", true, kExpression, false}, {"--lines", true, kDecimal, false}}},
        {"maps", "PID", "list the executable memory regions of a process", {{"PID", kPid, {}}}, false, {}},
        {"scan", "PID...|--all [--json]", "scan processes for inline hooks",
         {{"PID", kPid, {}}}, true, {{"--all", false, kText, false}, {"--json", false, kText, false}}},
    };
}

// Text for "must be ..." errors; Expression and Text fall to the default, and ValueFits fails them
// only on empty text, such as "--at=".
std::string_view TypeDescription(ValueType type) {
    switch (type) {
    case ValueType::Mode: return "16, 32 or 64";
    case ValueType::Hex: return "a hexadecimal number";
    case ValueType::Decimal: return "a decimal number";
    case ValueType::Pid: return "a decimal process id";
    default: return "a value";
    }
}

bool ValueFits(ValueType type, std::string_view text) {
    switch (type) {
    // Exactly these three spellings pass; "064" or "0x40" fail.
    case ValueType::Mode: return text == "16" || text == "32" || text == "64";
    case ValueType::Hex: return ParseHex(text).has_value();
    case ValueType::Decimal: return ParseDecimal(text).has_value();
    case ValueType::Pid: {
        auto value = ParseDecimal(text);
        // A process id is capped at the unsigned int maximum, so 4294967296 fails here though
        // ParseDecimal accepts it.
        return value && *value <= std::numeric_limits<unsigned int>::max();
    }
    case ValueType::Expression: return !text.empty();
    case ValueType::Text: return !text.empty();
    }
    // Reached only for a ValueType value outside the enumerators.
    return false;
}

}  // namespace

const std::vector<CommandSpec>& Commands() {
    // The static local is built on the first call, and the same vector is returned afterwards, so
    // the pointers FindCommand hands out stay valid for the program's run.
    static const std::vector<CommandSpec> commands = BuildCommands();
    return commands;
}

const CommandSpec* FindCommand(std::string_view name) {
    for (const CommandSpec& spec : Commands()) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// A flag is stored with "", so Get on a given flag returns "", not the fallback; the fallback
// applies only when the option is absent.
std::string ParsedCommand::Get(std::string_view option, std::string_view fallback) const {
    auto it = options.find(option);
    return it == options.end() ? std::string(fallback) : it->second;
}

std::optional<unsigned long long> ParseHex(std::string_view text) {
    // The prefix is stripped only when a digit position follows it; "0x" alone stays two
    // characters and fails on 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // At most 16 digits after any prefix, so the value fits 64 bits without an overflow check;
    // leading zeros count, so a 17-digit "00000000000000001" fails.
    if (text.empty() || text.size() > 16) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

std::optional<unsigned long long> ParseDecimal(std::string_view text) {
    // 20 digits is the length of 18446744073709551615, the largest value; the check in the loop
    // rejects anything above it, so "18446744073709551616" fails on its last digit.
    if (text.empty() || text.size() > 20) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned digit = c - '0';
        if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<ParsedCommand> ParseCommand(const CommandSpec& spec, const std::vector<std::string>& args,
                                          std::string& error) {
    const std::string prefix = std::string(spec.name) + ": ";
    ParsedCommand parsed;
    parsed.spec = &spec;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Only the first "--" ends options; a second one is taken as a positional.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only text starting with "--" and longer than it is an option; single-dash text such as
        // "-5" is a positional here.
        if (!optionsEnded && arg.size() > 2 && arg.substr(0, 2) == "--") {
            std::string_view name = arg;
            std::optional<std::string> inlineValue;
            // "--name=value" splits at the first '=', so the value may be empty or hold more '='
            // signs.
            if (auto eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                inlineValue = std::string(arg.substr(eq + 1));
            }
            auto option = std::find_if(spec.options.begin(), spec.options.end(),
                                       [&](const OptionSpec& o) { return o.name == name; });
            if (option == spec.options.end()) {
                error = prefix + "unknown option " + std::string(name);
                return std::nullopt;
            }
            // Each option may appear once; "--mode 32 --mode 64" is an error.
            if (parsed.Has(name)) {
                error = prefix + std::string(name) + " given twice";
                return std::nullopt;
            }
            std::string value;
            if (option->takesValue) {
                if (inlineValue) {
                    value = *inlineValue;
                } else if (i + 1 < args.size()) {
                    // The next argument becomes the value whatever it looks like, so in "--address
                    // --tokens" the text "--tokens" is the address and then fails the hex check.
                    value = args[++i];
                } else {
                    error = prefix + std::string(name) + " needs a value";
                    return std::nullopt;
                }
                if (!ValueFits(option->type, value)) {
                    error = prefix + std::string(name) + " must be " + std::string(TypeDescription(option->type)) +
                            ", not '" + value + "'";
                    return std::nullopt;
                }
            } else if (inlineValue) {
                error = prefix + std::string(name) + " takes no value";
                return std::nullopt;
            }
            parsed.options.emplace(std::string(name), std::move(value));
            continue;
        }
        // Positionals fill the spec's slots in order; once all are filled, extras go to the last
        // slot only when lastRepeats is set, so "scan 4 8 12" checks all three as PID.
        size_t slot = std::min(parsed.positionals.size(), spec.positionals.size());
        if (slot == spec.positionals.size()) {
            if (!spec.lastRepeats || spec.positionals.empty()) {
                error = prefix + "unexpected argument '" + std::string(arg) + "'";
                return std::nullopt;
            }
            slot = spec.positionals.size() - 1;
        }
        const PositionalSpec& positional = spec.positionals[slot];
        // A positional with choices accepts only those exact words and ignores its type; without
        // choices its type decides.
        bool fits = positional.choices.empty()
                        ? ValueFits(positional.type, arg)
                        : std::find(positional.choices.begin(), positional.choices.end(), arg) != positional.choices.end();
        if (!fits) {
            error = prefix + std::string(positional.name) + " must be " +
                    (positional.choices.empty() ? std::string(TypeDescription(positional.type))
                                                : "one of " + std::string(positional.name)) +
                    ", not '" + std::string(arg) + "'";
            return std::nullopt;
        }
        parsed.positionals.emplace_back(arg);
    }
    // Required options are checked after every argument is read, so their place on the line does
    // not matter; the first missing one in table order is reported.
    for (const OptionSpec& option : spec.options) {
        if (option.required && !parsed.Has(option.name)) {
            error = prefix + "missing " + std::string(option.name);
            return std::nullopt;
        }
    }
    // scan takes either process ids or --all, never both.
    bool allInsteadOfPositionals = spec.name == "scan" && parsed.Has("--all");
    // With --all, scan must have no process ids and the missing-positional check is skipped;
    // without it at least one id is needed.
    if (allInsteadOfPositionals) {
        if (!parsed.positionals.empty()) {
            error = prefix + "give process ids or --all, not both";
            return std::nullopt;
        }
    } else if (parsed.positionals.size() < spec.positionals.size()) {
        error = prefix + "missing " + std::string(spec.positionals[parsed.positionals.size()].name);
        return std::nullopt;
    }
    return parsed;
}

}  // namespace vexilor::cli
