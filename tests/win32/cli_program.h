// Runs the built vexilor-cli.exe as a program of its own, as a user or a
// script would, and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace vexilor::test {

struct CliResult {
    bool started = false;
    long code = -1;  // the exit code; -1 when it did not end in time
    std::string out;
    std::string err;
};

// The arguments hold no blank or quote.
CliResult RunCliProgram(const std::vector<std::string>& arguments);

}  // namespace vexilor::test
