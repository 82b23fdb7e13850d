// How GoogleTest prints the records of the system interface in failure
// messages: text as UTF-8, numbers in hexadecimal.
#pragma once

#include <ostream>

#include "process/system.h"
#include "process/text_encoding.h"

namespace vexilor {

inline void PrintTo(const ModuleRecord& module, std::ostream* out) {
    *out << "{" << Utf16ToUtf8(module.Path) << ", " << Utf16ToUtf8(module.ModuleName) << ", 0x" << std::hex
         << module.Base << ", 0x" << module.Size << std::dec << "}";
}

inline void PrintTo(const ProcessRecord& process, std::ostream* out) {
    *out << "{" << process.ProcessId << ", " << process.ParentProcessId << ", " << Utf16ToUtf8(process.ExeFile) << "}";
}

}  // namespace vexilor
