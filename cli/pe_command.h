// pe sections|exports|imports|entry FILE: what the PE reader sees in a file.
#pragma once

#include "cli/commands.h"

namespace vexilor::cli {

int RunPe(const CommandContext& context);

}  // namespace vexilor::cli
