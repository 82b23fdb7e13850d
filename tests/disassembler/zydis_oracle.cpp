/*
 * Checks the project's disassembler against Zydis, used as a reference decoder, one instruction at
 * a time. Compare first decodes the bytes with Zydis; legacy-encoded instructions whose canonical
 * mnemonic also occurs in the instruction table are then decoded by the engine and compared by
 * length, mnemonic and register operands, in that order. Only when all three agree is the engine's
 * formatted token list read back into normalized operands and matched against Zydis's decoded
 * operands. Impl keeps the decoder, the engine and a reused token list per mode. Disagreements can
 * be excused by entries from an exceptions file, matched by mode, mnemonic, opcode prefix and
 * difference kind.
 */
#include "tests/disassembler/zydis_oracle.h"

#include <Zydis/Zydis.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "disassembler/line_text.h"

namespace vexilor::test {
namespace {

// Casting to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Condition-code names: the table spells some conditions one way, Zydis the
// other (JE/JZ, JA/JNBE, JPE/JP ...). Both map to Zydis's spelling.
std::string CanonicalCondition(const std::string& mnemonic) {
    // Each key is a condition suffix spelled the table's way; each value is the suffix Zydis uses.
    static const std::map<std::string, std::string> conditions = {
        {"a", "nbe"}, {"ae", "nb"}, {"e", "z"}, {"g", "nle"}, {"ge", "nl"}, {"ne", "nz"}, {"pe", "p"},
        {"c", "b"},   {"nae", "b"}, {"nc", "nb"}, {"na", "be"}, {"nge", "l"}, {"ng", "le"}, {"po", "np"},
    };
    // The first family whose prefix matches decides the result. For example "jae" yields suffix
    // "ae" and becomes "jnb", and "cmova" becomes "cmovnbe". A suffix missing from the map, as in
    // "setalc" or "jz", leaves the mnemonic unchanged. The jmp and jcx-style exclusions keep those
    // names from being read as conditional jumps.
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

// Mode 5 selects 16-bit legacy mode, 6 selects 32-bit, and any other value selects 64-bit long
// mode.
ZydisMachineMode MachineMode(int mode) {
    return mode == 5 ? ZYDIS_MACHINE_MODE_LEGACY_16 : mode == 6 ? ZYDIS_MACHINE_MODE_LEGACY_32
                                                                : ZYDIS_MACHINE_MODE_LONG_64;
}

// Uses the same mode mapping as MachineMode; ZydisDecoderInit receives both values, so the two
// functions must stay in step.
ZydisStackWidth StackWidth(int mode) {
    return mode == 5 ? ZYDIS_STACK_WIDTH_16 : mode == 6 ? ZYDIS_STACK_WIDTH_32 : ZYDIS_STACK_WIDTH_64;
}

// Canonical mnemonics of the table, to tell what lies inside its coverage.
const std::set<std::string>& TableMnemonics() {
    // Built once, on first use, by the static initializer. Table names pass through
    // CanonicalMnemonic so that they compare with Zydis names canonicalized the same way.
    static const std::set<std::string> names = [] {
        std::set<std::string> result;
        for (unsigned i = 0; i < kInstructionCount; ++i) result.insert(CanonicalMnemonic(kInstructionTable[i].mnemonic));
        return result;
    }();
    return names;
}

// One operand reduced to the values both sides must agree on; spellings
// (0x10 against 010h, "qword ptr", RIP-relative against absolute) are gone.
// Names are views of the token texts and of Zydis's static strings.
struct NormalOperand {
    // kTarget is a resolved branch target, and kAbsolute a memory operand with no base or index
    // register. kFar is a selector:offset pointer.
    enum Kind { kRegister, kImmediate, kTarget, kMemory, kAbsolute, kFar } kind = kRegister;
    std::string_view name;   // kRegister: the register; kMemory: the base ("" for none)
    std::string_view index;  // kMemory: "" for none
    unsigned scale = 0;      // kMemory: 0 without index
    std::int64_t displacement = 0;
    std::uint64_t value = 0;  // immediate, target, absolute address, far offset
    std::uint64_t selector = 0;
    std::string_view segment;  // memory: the segment ("" when none is named)

    // Renders the operand in hex for failure reports. For example, base rbx with no index and
    // displacement -0x10 prints as "[rbx+-*0-0x10]".
    std::string Text() const {
        std::ostringstream text;
        text << std::hex;
        const std::string seg = segment.empty() ? "" : std::string(segment) + ":";
        switch (kind) {
        case kRegister: text << name; break;
        case kImmediate: text << "0x" << value; break;
        case kTarget: text << "->0x" << value; break;
        case kAbsolute: text << seg << "[0x" << value << "]"; break;
        case kFar: text << "0x" << selector << ":0x" << value; break;
        case kMemory:
            text << seg << "[" << (name.empty() ? "-" : name) << "+" << (index.empty() ? "-" : index) << "*"
                 << scale << (displacement < 0 ? "-0x" : "+0x")
                 << (displacement < 0 ? 0 - static_cast<std::uint64_t>(displacement) : displacement) << "]";
            break;
        }
        return text.str();
    }
};

// A few operands without allocation: this runs for millions of instructions.
struct OperandList {
    // Add drops any operand past the capacity and sets overflow rather than writing out of bounds.
    // SameOperands treats an overflowed list as never equal.
    static constexpr unsigned kCapacity = 8;
    NormalOperand items[kCapacity];
    unsigned count = 0;
    bool overflow = false;

    void Add(const NormalOperand& operand) {
        if (count == kCapacity) {
            overflow = true;
            return;
        }
        items[count++] = operand;
    }
    std::string Text() const {
        std::string text;
        for (unsigned i = 0; i < count; ++i) text += (i ? ", " : "") + items[i].Text();
        // The trailing ", ..." marks that operands were dropped.
        return overflow ? text + ", ..." : text;
    }
};

// ours against Zydis's: a segment counts only where ours shows one, since
// Zydis always names the segment in effect.
bool SameOperand(const NormalOperand& ours, const NormalOperand& zydis) {
    // The arguments are not symmetric: the first is the engine's operand and the second Zydis's.
    if (ours.kind != zydis.kind) return false;
    if ((ours.kind == NormalOperand::kMemory || ours.kind == NormalOperand::kAbsolute) && !ours.segment.empty() &&
        ours.segment != zydis.segment) {
        return false;
    }
    switch (ours.kind) {
    case NormalOperand::kRegister: return ours.name == zydis.name;
    case NormalOperand::kImmediate:
    case NormalOperand::kTarget:
    case NormalOperand::kAbsolute: return ours.value == zydis.value;
    case NormalOperand::kFar: return ours.value == zydis.value && ours.selector == zydis.selector;
    case NormalOperand::kMemory:
        return ours.name == zydis.name && ours.index == zydis.index && ours.scale == zydis.scale &&
               ours.displacement == zydis.displacement;
    }
    // Reached only for a kind value outside the enumeration.
    return false;
}

bool SameOperands(const OperandList& ours, const OperandList& zydis) {
    // Overflow on either side counts as a mismatch even when the counts agree, because the dropped
    // operands went unchecked.
    if (ours.overflow || zydis.overflow || ours.count != zydis.count) return false;
    for (unsigned i = 0; i < ours.count; ++i) {
        if (!SameOperand(ours.items[i], zydis.items[i])) return false;
    }
    return true;
}

// Reads the operands back from the formatted tokens.
void OperandsOfTokens(const AsmTokenList& tokens, OperandList& operands) {
    // Operands start after the mnemonic token. With no mnemonic, i ends past the end and the list
    // stays empty.
    std::size_t i = 0;
    while (i < tokens.size() && tokens[i].kind != kTokenMnemonic) ++i;
    ++i;
    NormalOperand current;
    bool any = false, inMemory = false, hasIndex = false;
    // The extra pass at i == size flushes the last operand as if a comma followed it.
    for (; i <= tokens.size(); ++i) {
        if (i == tokens.size() || tokens[i].kind == kTokenComma) {
            if (any) {
                // An index written without a scale token is compared as scale 1.
                if (current.kind == NormalOperand::kMemory && hasIndex && current.scale == 0) current.scale = 1;
                operands.Add(current);
            }
            current = NormalOperand();
            any = inMemory = hasIndex = false;
            continue;
        }
        const AsmToken& t = tokens[i];
        any = true;
        switch (t.kind) {
        case kTokenRegister: current.kind = NormalOperand::kRegister; current.name = t.text; break;
        case kTokenConstant: current.kind = NormalOperand::kImmediate; current.value = t.text == "3" ? 3 : 1; break;
        // The segment token's text ends in a colon, which is cut off, so "fs:" gives "fs".
        case kTokenSegment: current.segment = std::string_view(t.text).substr(0, t.text.size() - 1); break;
        case kTokenBracket:
            if (t.text == "[") {
                inMemory = true;
                current.kind = NormalOperand::kMemory;
            }
            break;
        case kTokenSymbol:
        case kTokenSymbolWithOffset:
        case kTokenNumber:
            // A number inside brackets is an absolute memory address, while one outside brackets
            // is a branch target. This matches how OperandsOfZydis classifies them.
            current.kind = inMemory ? NormalOperand::kAbsolute : NormalOperand::kTarget;
            current.value = t.value;
            break;
        case kTokenBaseRegister: current.name = t.text; break;
        case kTokenIndexRegister: current.index = t.text; hasIndex = true; break;
        case kTokenScale: current.scale = static_cast<unsigned>(t.value); break;
        case kTokenDisplacement: {
            // The first character carries the sign; the digits are read as hex starting at the
            // third character.
            const std::uint64_t magnitude = std::strtoull(t.text.c_str() + 2, nullptr, 16);
            current.displacement = t.text[0] == '-' ? -static_cast<std::int64_t>(magnitude)
                                                    : static_cast<std::int64_t>(magnitude);
            break;
        }
        case kTokenImmediate: current.kind = NormalOperand::kImmediate; current.value = t.value; break;
        // The selector token sets the kind, and the following offset token only fills in value.
        case kTokenFarSelector: current.kind = NormalOperand::kFar; current.selector = t.value; break;
        case kTokenFarOffset: current.value = t.value; break;
        default: break;  // size keywords, plus, star, colon
        }
    }
}

// ZYDIS_REGISTER_NONE becomes an empty view. Absent base or index registers then compare equal to
// the empty fields left by OperandsOfTokens.
std::string_view RegisterText(ZydisRegister reg) {
    return reg == ZYDIS_REGISTER_NONE ? std::string_view() : std::string_view(ZydisRegisterGetString(reg));
}

// Zydis's visible operands in the same terms. Implicit memory operands (the
// string instructions', XLAT's) are left out: the table writes those
// instructions without operands and their size into the mnemonic.
void OperandsOfZydis(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands,
                     std::uint64_t address, OperandList& result) {
    // Counts the encoded immediates consumed so far, because each one takes the next raw.imm slot
    // in operand order. Only the first two slots are read.
    unsigned encodedImmediates = 0;
    for (unsigned i = 0; i < instruction.operand_count_visible; ++i) {
        const ZydisDecodedOperand& op = operands[i];
        if (op.visibility == ZYDIS_OPERAND_VISIBILITY_HIDDEN) continue;
        NormalOperand n;
        switch (op.type) {
        case ZYDIS_OPERAND_TYPE_REGISTER:
            n.kind = NormalOperand::kRegister;
            n.name = RegisterText(op.reg.value);
            break;
        case ZYDIS_OPERAND_TYPE_MEMORY: {
            if (op.visibility == ZYDIS_OPERAND_VISIBILITY_IMPLICIT) continue;
            n.segment = RegisterText(op.mem.segment);
            const bool ipRelative = op.mem.base == ZYDIS_REGISTER_RIP || op.mem.base == ZYDIS_REGISTER_EIP;
            // RIP/EIP-relative operands and pure displacements both become kAbsolute, since the
            // formatter prints both as bracketed numbers.
            if (ipRelative || (op.mem.base == ZYDIS_REGISTER_NONE && op.mem.index == ZYDIS_REGISTER_NONE)) {
                n.kind = NormalOperand::kAbsolute;
                if (ipRelative) {
                    // A RIP-relative operand is resolved against the instruction's address, so it
                    // compares with the formatted absolute address.
                    ZydisCalcAbsoluteAddress(&instruction, &op, address, &n.value);
                } else {
                    // A pure displacement is cut to the address width. For example, -2 at a 16-bit
                    // address width becomes 0xFFFE.
                    const unsigned width = instruction.address_width;
                    n.value = static_cast<std::uint64_t>(op.mem.disp.value) &
                              (width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1);
                }
                break;
            }
            n.kind = NormalOperand::kMemory;
            n.name = RegisterText(op.mem.base);
            n.index = RegisterText(op.mem.index);
            // The scale is forced to 0 when there is no index, the same convention the token side
            // uses.
            n.scale = n.index.empty() ? 0 : op.mem.scale;
            n.displacement = op.mem.disp.has_displacement ? op.mem.disp.value : 0;
            break;
        }
        case ZYDIS_OPERAND_TYPE_POINTER:
            n.kind = NormalOperand::kFar;
            n.selector = op.ptr.segment;
            n.value = op.ptr.offset;
            break;
        case ZYDIS_OPERAND_TYPE_IMMEDIATE:
            if (op.imm.is_relative) {
                n.kind = NormalOperand::kTarget;
                ZydisCalcAbsoluteAddress(&instruction, &op, address, &n.value);
                // Zydis wraps 16-bit operand sizes but leaves a 32-bit sum
                // unwrapped; EIP has 32 bits.
                if (instruction.machine_mode != ZYDIS_MACHINE_MODE_LONG_64) n.value &= 0xFFFFFFFF;
            } else {
                // Zydis sign-extends signed immediates; the encoded bits count.
                n.kind = NormalOperand::kImmediate;
                n.value = op.imm.value.u;
                // Immediates with no encoding keep their full value. For an encoded one, an imm8
                // of 0xFF that Zydis sign-extends to all ones is masked back to 0xFF.
                if (op.encoding != ZYDIS_OPERAND_ENCODING_NONE && encodedImmediates < 2) {
                    const unsigned bits = instruction.raw.imm[encodedImmediates++].size;
                    if (bits < 64) n.value &= (std::uint64_t{1} << bits) - 1;
                }
            }
            break;
        default:
            // Other operand types are skipped without being added.
            continue;
        }
        result.Add(n);
    }
}

}  // namespace

// The names that the table chooses on purpose, mapped to one canonical name.
std::string CanonicalMnemonic(const std::string& mnemonic) {
    // Each key is an alias already passed through Lower and CanonicalCondition; each value is the
    // single name both sides are reduced to.
    static const std::map<std::string, std::string> names = {
        {"shl", "sal"},      {"int3", "int"},   {"int1", "icebp"}, {"xlat", "xlatb"},
        {"retf", "ret"},     {"iretw", "iret"}, {"wait", "fwait"}, {"fneni", "fneni"},
        {"feni", "fneni"},   {"fdisi", "fndisi"}, {"fsetpm", "fnsetpm"}, {"fclex", "fnclex"},
        {"finit", "fninit"}, {"fstsw", "fnstsw"}, {"fstcw", "fnstcw"}, {"fstenv", "fnstenv"},
        {"fsave", "fnsave"}, {"setalc", "salc"},
        // Zydis names the 8087/80287 leftovers that the 387 executes as no-ops.
        {"feni8087_nop", "fneni"}, {"fdisi8087_nop", "fndisi"}, {"fsetpm287_nop", "fnsetpm"},
    };
    // Lowercasing comes first, then the condition spelling, then the alias map. For example, "SHL"
    // becomes "shl" and then "sal".
    std::string name = CanonicalCondition(Lower(mnemonic));
    auto it = names.find(name);
    return it == names.end() ? name : it->second;
}

struct ZydisOracle::Impl {
    int mode;
    ZydisDecoder decoder;
    CDisasm engine;
    // Compare is const but writes this list through impl_, so calls on one oracle share it and
    // must not overlap.
    AsmTokenList tokens;  // reused from instruction to instruction
    explicit Impl(int m) : mode(m), engine(m) {}
};

ZydisOracle::ZydisOracle(int mode) : impl_(new Impl(mode)) {
    // The engine is built with the same mode, so both sides decode for the same machine mode.
    ZydisDecoderInit(&impl_->decoder, MachineMode(mode), StackWidth(mode));
}

ZydisOracle::~ZydisOracle() { delete impl_; }

OracleResult ZydisOracle::Compare(const std::uint8_t* bytes, std::size_t count, std::uint64_t address) const {
    OracleResult result;
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    // If Zydis rejects the bytes, the result keeps only its default fields.
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&impl_->decoder, bytes, count, &instruction, operands))) {
        return result;
    }
    result.zydisLength = instruction.length;
    const std::string zydisMnemonic = CanonicalMnemonic(ZydisMnemonicGetString(instruction.mnemonic));
    std::string zydisRegisters;
    // Builds " reg, reg" from the visible register operands; ourRegisters below is built in the
    // same format.
    for (unsigned i = 0; i < instruction.operand_count_visible; ++i) {
        if (operands[i].visibility == ZYDIS_OPERAND_VISIBILITY_HIDDEN) continue;
        if (operands[i].type != ZYDIS_OPERAND_TYPE_REGISTER) continue;
        zydisRegisters += std::string(zydisRegisters.empty() ? " " : ", ") + ZydisRegisterGetString(operands[i].reg.value);
    }
    result.zydisText = zydisMnemonic + zydisRegisters;
    // Non-legacy encodings, and mnemonics absent from the table, are not judged.
    if (instruction.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY || !TableMnemonics().count(zydisMnemonic)) {
        result.verdict = OracleVerdict::kOutOfCoverage;
        return result;
    }

    DecodedInstruction record{};
    // The record's size field is set before Decode is called.
    record.size = kDecodedInstructionSize;
    const int code = impl_->engine.Decode(bytes, static_cast<std::uint32_t>(count), record);
    // An engine decode failure is reported as a length difference, with the result code shown as
    // the engine's text.
    if (code != kDecodeOk) {
        result.ourText = "(result " + std::to_string(code) + ")";
        result.verdict = OracleVerdict::kDisagree;
        result.difference = "length";
        return result;
    }
    std::string ourRegisters;
    // Counts register operands and ModRM operands in register form; other operands are skipped,
    // mirroring the Zydis register list.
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
    // Only the first difference found is reported, with length checked before mnemonic and
    // mnemonic before registers.
    if (record.length != instruction.length) {
        result.difference = "length";
    } else if (ourMnemonic != zydisMnemonic) {
        result.difference = "mnemonic";
    } else if (ourRegisters != zydisRegisters) {
        result.difference = "registers";
    }
    result.verdict = result.difference.empty() ? OracleVerdict::kAgree : OracleVerdict::kDisagree;
    // Operand text is compared only for instructions that agree on length, mnemonic and registers.
    if (result.verdict != OracleVerdict::kAgree) return result;

    AsmTokenList& tokens = impl_->tokens;
    tokens.clear();
    if (impl_->engine.FormatInstruction(tokens, address, record) != 0) {
        result.text = TextVerdict::kDisagree;
        result.ourOperands = "(formatter refused the record)";
        return result;
    }
    OperandList ours, theirs;
    OperandsOfTokens(tokens, ours);
    OperandsOfZydis(instruction, operands, address, theirs);
    const bool same = SameOperands(ours, theirs);
    result.text = same ? TextVerdict::kAgree : TextVerdict::kDisagree;
    if (!same) {
        // On a mismatch the formatted line is rendered without its address column, alongside both
        // normalized operand lists.
        LineText(tokens, result.line, AddressColumn::kOmitted);
        result.ourOperands = ours.Text();
        result.zydisOperands = theirs.Text();
    }
    return result;
}

// Writes each opcode byte as two lowercase hex digits; bytes 0x0F 0xAF give "0faf". entryIndex
// must index kInstructionTable.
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

// Each line has the fields mode, mnemonic, opcode, difference and then a free reason. Blank lines,
// lines starting with '#' and lines with fewer than four fields are skipped, and an unreadable
// file yields an empty list.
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
        // A mode of "*" is stored as 0, which FindException treats as any mode. A mode that is
        // neither "*" nor a number makes std::stoi throw.
        e.mode = mode == "*" ? 0 : std::stoi(mode);
        // The reason keeps the whitespace that separates it from the difference field.
        std::getline(fields, e.reason);
        exceptions.push_back(e);
    }
    return exceptions;
}

const OracleException* FindException(const std::vector<OracleException>& exceptions, int mode,
                                     const OracleResult& result) {
    // The mnemonic is taken from the Zydis text up to its first space.
    const std::string mnemonic = result.zydisText.substr(0, result.zydisText.find(' '));
    // The first matching entry in file order wins. The returned pointer stays valid only while the
    // vector is unchanged.
    for (const OracleException& e : exceptions) {
        if ((e.mode != 0 && e.mode != mode) || e.mnemonic != mnemonic || e.difference != result.difference) continue;
        // An opcode ending in '*' matches by prefix, so "0f*" matches "0faf"; any other opcode
        // must match exactly.
        const bool anyRest = !e.opcode.empty() && e.opcode.back() == '*';
        const std::string fixed = anyRest ? e.opcode.substr(0, e.opcode.size() - 1) : e.opcode;
        if (anyRest ? result.opcode.rfind(fixed, 0) == 0 : result.opcode == fixed) return &e;
    }
    return nullptr;
}

const OracleException* FindTextException(const std::vector<OracleException>& exceptions, int mode,
                                         const OracleResult& result) {
    // Text exceptions are listed with difference "text", so a copy carrying that difference is
    // looked up.
    OracleResult asText = result;
    asText.difference = "text";
    return FindException(exceptions, mode, asText);
}

}  // namespace vexilor::test
