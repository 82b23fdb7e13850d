// Runs vexilor-cli's command line in the test process and keeps what it
// printed and returned.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace vexilor::test {

struct ToolResult {
    int code;
    std::string out;
    std::string err;
};

inline ToolResult RunTool(const std::vector<std::string>& args, CSystem* system = nullptr) {
    std::ostringstream out, err;
    const int code = cli::RunCommandLine(args, out, err, system);
    return {code, out.str(), err.str()};
}

}  // namespace vexilor::test
