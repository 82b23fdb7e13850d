// Parsing of vexilor-cli's command line against its fixed command table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor::cli {

// What a value on the command line must look like.
enum class ValueType {
    Mode,        // 16, 32 or 64
    Hex,         // an address or offset: hexadecimal with or without 0x
    Decimal,     // a count or flag word
    Pid,         // a process id, decimal
    Expression,  // an address expression, checked when it is evaluated
    Text,        // a file name or a sub-command, taken as it is
};

struct OptionSpec {
    std::string_view name;  // with its dashes: "--mode"
    bool takesValue;
    ValueType type;
    bool required;
};

struct PositionalSpec {
    std::string_view name;  // as the usage line shows it
    ValueType type;
    std::vector<std::string_view> choices;  // empty: any value of the type
};

struct CommandSpec {
    std::string_view name;
    std::string_view usage;  // the arguments after the command name
    std::string_view summary;
    std::vector<PositionalSpec> positionals;
    bool lastRepeats;  // the last positional takes one or more values
    std::vector<OptionSpec> options;
};

// The command table, in the order that --help lists it.
const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(std::string_view name);

struct ParsedCommand {
    const CommandSpec* spec = nullptr;
    std::vector<std::string> positionals;
    std::map<std::string, std::string, std::less<>> options;  // flags map to ""

    bool Has(std::string_view option) const { return options.find(option) != options.end(); }
    std::string Get(std::string_view option, std::string_view fallback = {}) const;
};

// Parses the arguments after the command name. On a usage error returns
// nothing and sets `error` to a one-line message.
std::optional<ParsedCommand> ParseCommand(const CommandSpec& spec, const std::vector<std::string>& args,
                                          std::string& error);

// Value parsers shared with the commands; each accepts the whole text or fails.
std::optional<unsigned long long> ParseHex(std::string_view text);
std::optional<unsigned long long> ParseDecimal(std::string_view text);

}  // namespace vexilor::cli
