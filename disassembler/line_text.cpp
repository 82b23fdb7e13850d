#include "disassembler/line_text.h"

namespace vexilor {

void AppendDrawnText(std::string& line, std::int32_t kind, std::string_view text) {
    const std::size_t start = line.size();
    line.resize(start + text.size());
    WriteDrawnText(line.data() + start, kind, text);
}

}  // namespace vexilor
