// vexilor-cli: the command-line tool's entry point, independent of how the
// process received its arguments and where its output goes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vexilor {
class CSystem;
}

namespace vexilor::cli {

enum ExitCode : int {
    kExitSuccess = 0,
    kExitFailure = 1,  // the operation failed
    kExitUsage = 2,    // the command line is wrong
};

// Runs one command. `args` are the arguments after the program name, in
// UTF-8. Output goes to `out`; errors go to `err` as one line each.
// Commands about processes work on `system`; without one they fail.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   CSystem* system = nullptr);

}  // namespace vexilor::cli
