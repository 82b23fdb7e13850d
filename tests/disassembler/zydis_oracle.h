// Compares Vexilor's decoder with Zydis on the same bytes: the length, the
// mnemonic and the register operands must agree wherever the instruction
// lies inside the instruction set the table covers. Where they agree, the
// operands of the formatted line are compared with Zydis's decoded operands
// too, by value: registers, memory parts, immediates and targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disassembler/disasm.h"

namespace vexilor::test {

enum class OracleVerdict {
    kZydisFails,      // Zydis does not decode the bytes
    kOutOfCoverage,   // VEX, EVEX, XOP, 3DNow!, or a mnemonic the table lacks
    kAgree,
    kDisagree,
};

// The operand-text comparison, made only when the decoder comparison agrees.
enum class TextVerdict {
    kNotCompared,
    kAgree,
    kDisagree,
};

struct OracleResult {
    OracleVerdict verdict = OracleVerdict::kZydisFails;
    unsigned zydisLength = 0;
    std::string zydisText;  // "mnemonic reg, reg" (canonical names)
    std::string ourText;
    std::string difference;  // "length", "mnemonic", "registers", or "unknown" to Zydis
    std::string opcode;      // our form's opcode bytes in hex ("0f1f"), empty when ours fails

    TextVerdict text = TextVerdict::kNotCompared;
    std::string zydisOperands;  // normalised operands, "rax, mem(base=rip...)" (see OperandsOfZydis)
    std::string ourOperands;    // the same read back from the formatted tokens
    std::string line;           // our formatted line
};

// A listed, explained disagreement: mode (0 = any), the canonical mnemonic,
// our form's opcode bytes ("*" any; a trailing '*' matches any rest), and
// the kind of difference.
struct OracleException {
    int mode = 0;
    std::string mnemonic;
    std::string opcode;
    std::string difference;
    std::string reason;
};

// The opcode bytes of a table entry in hex, as the exceptions file names them.
std::string OpcodeHex(unsigned entryIndex);

// One spelling for the names that Zydis and the table spell differently on
// purpose (SHL/SAL, JZ/JE, INT3/INT ...), in lower case.
std::string CanonicalMnemonic(const std::string& mnemonic);

class ZydisOracle {
public:
    explicit ZydisOracle(int mode);
    ~ZydisOracle();
    ZydisOracle(const ZydisOracle&) = delete;
    ZydisOracle& operator=(const ZydisOracle&) = delete;

    // address is where the bytes lie, for relative targets.
    OracleResult Compare(const std::uint8_t* bytes, std::size_t count, std::uint64_t address = 0) const;

private:
    struct Impl;
    Impl* impl_;
};

// Reads the checked-in exceptions file: one "mode mnemonic opcode difference
// reason" per line (mode * for any), lines starting with '#' are comments.
std::vector<OracleException> LoadOracleExceptions(const std::string& path);
const OracleException* FindException(const std::vector<OracleException>& exceptions, int mode,
                                     const OracleResult& result);
// The same for the operand-text comparison (difference "text").
const OracleException* FindTextException(const std::vector<OracleException>& exceptions, int mode,
                                         const OracleResult& result);

}  // namespace vexilor::test
