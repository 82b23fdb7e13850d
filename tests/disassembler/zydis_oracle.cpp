#include "tests/disassembler/zydis_oracle.h"

#include <Zydis/Zydis.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vexilor::test {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Condition-code names: the table spells some conditions one way, Zydis the
// other (JE/JZ, JA/JNBE, JPE/JP ...). Both map to Zydis's spelling.
std::string CanonicalCondition(const std::string& mnemonic) {
    static const std::map<std::string, std::string> conditions = {
        {"a", "nbe"}, {"ae", "nb"}, {"e", "z"}, {"g", "nle"}, {"ge", "nl"}, {"ne", "nz"}, {"pe", "p"},
        {"c", "b"},   {"nae", "b"}, {"nc", "nb"}, {"na", "be"}, {"nge", "l"}, {"ng", "le"}, {"po", "np"},
    };
    for (const char* family : {"cmov", "set", "j"}) {
        const std::string prefix = family;
        if (mnemonic.rfind(prefix, 0) == 0 && mnemonic != "jmp" && mnemonic != "jcxz" && mnemonic != "jecxz" &&
            mnemonic != "jrcxz") {
            auto it = conditions.find(mnemonic.substr(prefix.size()));
            if (it != conditions.end()) return prefix + it->second;
            return mnemonic;
        }
    }
    return mnemonic;
}

ZydisMachineMode MachineMode(int mode) {
    return mode == 5 ? ZYDIS_MACHINE_MODE_LEGACY_16 : mode == 6 ? ZYDIS_MACHINE_MODE_LEGACY_32
                                                                : ZYDIS_MACHINE_MODE_LONG_64;
}

ZydisStackWidth StackWidth(int mode) {
    return mode == 5 ? ZYDIS_STACK_WIDTH_16 : mode == 6 ? ZYDIS_STACK_WIDTH_32 : ZYDIS_STACK_WIDTH_64;
}

// Canonical mnemonics of the table, to tell what lies inside its coverage.
const std::set<std::string>& TableMnemonics() {
    static const std::set<std::string> names = [] {
        std::set<std::string> result;
        for (unsigned i = 0; i < kInstructionCount; ++i) result.insert(CanonicalMnemonic(kInstructionTable[i].mnemonic));
        return result;
    }();
    return names;
}

}  // namespace

// The names that the table chooses on purpose, mapped to one canonical name.
std::string CanonicalMnemonic(const std::string& mnemonic) {
    static const std::map<std::string, std::string> names = {
        {"shl", "sal"},      {"int3", "int"},   {"int1", "icebp"}, {"xlat", "xlatb"},
        {"retf", "ret"},     {"iretw", "iret"}, {"wait", "fwait"}, {"fneni", "fneni"},
        {"feni", "fneni"},   {"fdisi", "fndisi"}, {"fsetpm", "fnsetpm"}, {"fclex", "fnclex"},
        {"finit", "fninit"}, {"fstsw", "fnstsw"}, {"fstcw", "fnstcw"}, {"fstenv", "fnstenv"},
        {"fsave", "fnsave"}, {"setalc", "salc"},
        // Zydis names the 8087/80287 leftovers that the 387 executes as no-ops.
        {"feni8087_nop", "fneni"}, {"fdisi8087_nop", "fndisi"}, {"fsetpm287_nop", "fnsetpm"},
    };
    std::string name = CanonicalCondition(Lower(mnemonic));
    auto it = names.find(name);
    return it == names.end() ? name : it->second;
}

struct ZydisOracle::Impl {
    int mode;
    ZydisDecoder decoder;
    CDisasm engine;
    explicit Impl(int m) : mode(m), engine(m) {}
};

ZydisOracle::ZydisOracle(int mode) : impl_(new Impl(mode)) {
    ZydisDecoderInit(&impl_->decoder, MachineMode(mode), StackWidth(mode));
}

ZydisOracle::~ZydisOracle() { delete impl_; }

OracleResult ZydisOracle::Compare(const std::uint8_t* bytes, std::size_t count) const {
    OracleResult result;
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&impl_->decoder, bytes, count, &instruction, operands))) {
        return result;
    }
    result.zydisLength = instruction.length;
    const std::string zydisMnemonic = CanonicalMnemonic(ZydisMnemonicGetString(instruction.mnemonic));
    std::string zydisRegisters;
    for (unsigned i = 0; i < instruction.operand_count_visible; ++i) {
        if (operands[i].visibility == ZYDIS_OPERAND_VISIBILITY_HIDDEN) continue;
        if (operands[i].type != ZYDIS_OPERAND_TYPE_REGISTER) continue;
        zydisRegisters += std::string(zydisRegisters.empty() ? " " : ", ") + ZydisRegisterGetString(operands[i].reg.value);
    }
    result.zydisText = zydisMnemonic + zydisRegisters;
    if (instruction.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY || !TableMnemonics().count(zydisMnemonic)) {
        result.verdict = OracleVerdict::kOutOfCoverage;
        return result;
    }

    DecodedInstruction record{};
    record.size = kDecodedInstructionSize;
    const int code = impl_->engine.Decode(bytes, static_cast<std::uint32_t>(count), record);
    if (code != kDecodeOk) {
        result.ourText = "(result " + std::to_string(code) + ")";
        result.verdict = OracleVerdict::kDisagree;
        result.difference = "length";
        return result;
    }
    std::string ourRegisters;
    for (unsigned i = 0; i < record.operandCount; ++i) {
        const DecodedOperand& op = record.operands[i];
        RegisterId id = 0;
        if (op.operandClass == kOperandClassRegister) {
            id = op.payload.registerId;
        } else if (op.operandClass == kOperandClassModRM && op.payload.memory.form == kMemoryFormRegister) {
            id = op.payload.memory.value;
        } else {
            continue;
        }
        ourRegisters += std::string(ourRegisters.empty() ? " " : ", ") + RegisterName(id);
    }
    result.opcode = OpcodeHex(record.entryIndex);
    const std::string ourMnemonic = CanonicalMnemonic(record.mnemonic);
    result.ourText = ourMnemonic + ourRegisters;
    if (record.length != instruction.length) {
        result.difference = "length";
    } else if (ourMnemonic != zydisMnemonic) {
        result.difference = "mnemonic";
    } else if (ourRegisters != zydisRegisters) {
        result.difference = "registers";
    }
    result.verdict = result.difference.empty() ? OracleVerdict::kAgree : OracleVerdict::kDisagree;
    return result;
}

std::string OpcodeHex(unsigned entryIndex) {
    static const char digits[] = "0123456789abcdef";
    const InstructionEntry& e = kInstructionTable[entryIndex];
    std::string text;
    for (unsigned i = 0; i < e.OpcodeByteCount(); ++i) {
        text += digits[e.opcode[i] >> 4];
        text += digits[e.opcode[i] & 15];
    }
    return text;
}

std::vector<OracleException> LoadOracleExceptions(const std::string& path) {
    std::vector<OracleException> exceptions;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        OracleException e;
        std::string mode;
        if (!(fields >> mode >> e.mnemonic >> e.opcode >> e.difference)) continue;
        e.mode = mode == "*" ? 0 : std::stoi(mode);
        std::getline(fields, e.reason);
        exceptions.push_back(e);
    }
    return exceptions;
}

const OracleException* FindException(const std::vector<OracleException>& exceptions, int mode,
                                     const OracleResult& result) {
    const std::string mnemonic = result.zydisText.substr(0, result.zydisText.find(' '));
    for (const OracleException& e : exceptions) {
        if ((e.mode != 0 && e.mode != mode) || e.mnemonic != mnemonic || e.difference != result.difference) continue;
        const bool anyRest = !e.opcode.empty() && e.opcode.back() == '*';
        const std::string fixed = anyRest ? e.opcode.substr(0, e.opcode.size() - 1) : e.opcode;
        if (anyRest ? result.opcode.rfind(fixed, 0) == 0 : result.opcode == fixed) return &e;
    }
    return nullptr;
}

}  // namespace vexilor::test
