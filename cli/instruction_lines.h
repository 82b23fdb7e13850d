// Turning bytes into listing lines for the commands that show code without a
// process: decode one instruction, or sweep over a file's bytes.
#pragma once

#include <cstdint>
#include <string>

#include "disassembler/asm_token.h"
#include "disassembler/disasm.h"

namespace vexilor::cli {

// The engine mode for the --mode values 16, 32 and 64; 0 for anything else.
int EngineMode(const std::string& modeOption);

// Formats the instruction at bytes[0..count) for address into tokens, as the
// listing shows it, and returns the bytes the line covers. Bytes that do not
// decode (or a record the formatter refuses) give the "???" line and 1;
// withComment then adds the listing's "; db 0XXh" comment token.
unsigned FormatCodeLine(const CDisasm& engine, const std::uint8_t* bytes, std::uint32_t count,
                        std::uint64_t address, AsmTokenList& tokens, bool withComment);

}  // namespace vexilor::cli
