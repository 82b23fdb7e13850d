/*
 * Builds byte encodings for one mode (5, 6 or 7), each paired with the table index of the entry it
 * should decode to. GenerateEncodings walks each group base and takes its lookup key from the
 * group member flagged for the mode. For each distinct selector offset it assembles prefixes, an
 * optional REX byte, the key, ModRM/SIB/displacement bytes and filler immediates. A Mod3Claims map
 * is built first for the same mode, so the register form can avoid a ModRM byte another entry
 * owns. AddressSizeCode turns the selector's 67 bit into a code, and MemoryForms uses that code to
 * pick 16-bit or 32/64-bit memory shapes.
 */
#include "tests/disassembler/encoding_generator.h"

#include <cstdio>
#include <map>

#include "disassembler/instruction_table.h"

namespace vexilor::test {
namespace {

// Modes 5 and 6 get their own flags; any other value, 7 included, falls to the 64-bit flag.
std::uint16_t ModeFlag(int mode) {
    return mode == 5 ? Mode16Entry : mode == 6 ? Mode32Entry : Mode64Entry;
}

// Null when the base entry's row index is past the mode's row table, or when the mode is not 5, 6
// or 7; GenerateEncodings then skips the group.
const VariantRow* RowOf(int mode, const InstructionEntry& base) {
    switch (mode) {
    case 5: return base.row16 < kRow16Count ? &kRows16[base.row16] : nullptr;
    case 6: return base.row32 < kRow32Count ? &kRows32[base.row32] : nullptr;
    case 7: return base.row64 < kRow64Count ? &kRows64[base.row64] : nullptr;
    }
    return nullptr;
}

// As the first byte of a multi-byte key, these are emitted before REX rather than after it.
bool IsMandatoryPrefix(std::uint8_t b) { return b == 0x66 || b == 0xF2 || b == 0xF3; }

// The opcode bytes under which an entry is looked up in a mode: the REX.W
// marker in front of a 64-bit-only form is not part of the key.
std::vector<std::uint8_t> LookupKey(int mode, const InstructionEntry& e) {
    unsigned count = e.OpcodeByteCount();
    // Example: in mode 7 the key of 48 0F 6E is 0F 6E, while a one-byte opcode in 40..4F is kept
    // whole, and so is every opcode in modes 5 and 6.
    unsigned first = (mode == 7 && count > 1 && (e.opcode[0] & 0xF0) == 0x40) ? 1 : 0;
    return std::vector<std::uint8_t>(e.opcode + first, e.opcode + count);
}

// The first descriptor decoded from ModRM.rm (kinds 6, 7, 9), or null.
const OperandSpec* RmOperand(const InstructionEntry& e) {
    // Operands are scanned in order up to the first kOperandNone, so descriptors after that
    // terminator are never considered.
    for (const OperandSpec& op : e.operands) {
        if (op.kind == kOperandNone) break;
        if (op.kind == kOperandRegOrMemory || op.kind == kOperandMemory || op.kind == kOperandRegister) return &op;
    }
    return nullptr;
}

// Keys that claim a complete mod = 3 ModRM byte in one mode: exact-ModRM
// forms (the byte is the last opcode byte) and register-only digit forms.
class Mod3Claims {
public:
    // Only entries that are present in this mode and carry Mod3Opcode claim bytes. A digit form
    // claims eight full keys with ModRM C0 | digit<<3 | j: digit 2 gives D0..D7. Other forms claim
    // their key as is, and its last byte is the ModRM. When two entries claim the same bytes, the
    // higher table index overwrites the lower.
    explicit Mod3Claims(int mode) {
        for (unsigned i = 0; i < kInstructionCount; ++i) {
            const InstructionEntry& e = kInstructionTable[i];
            if (!(e.flags & ModeFlag(mode)) || !(e.flags & Mod3Opcode)) continue;
            std::vector<std::uint8_t> key = LookupKey(mode, e);
            if (e.HasDigit()) {
                for (unsigned j = 0; j < 8; ++j) {
                    auto full = key;
                    full.push_back(static_cast<std::uint8_t>(0xC0 | (e.Digit() << 3) | j));
                    claims_[full] = i;
                }
            } else {
                claims_[key] = i;
            }
        }
    }
    // The entry that owns opcode bytes + modrm, if any.
    const unsigned* Owner(const std::vector<std::uint8_t>& key, std::uint8_t modrm) const {
        // The returned pointer points into the map and stays valid while this object lives; it is
        // null when nothing claims the bytes.
        auto full = key;
        full.push_back(modrm);
        auto it = claims_.find(full);
        return it == claims_.end() ? nullptr : &it->second;
    }

private:
    // Maps the full byte sequence (lookup key plus ModRM) to the claiming entry's table index.
    std::map<std::vector<std::uint8_t>, unsigned> claims_;
};

// A named ModRM shape together with its trailing SIB and displacement bytes, appended after the
// opcode key.
struct ModRMForm {
    const char* name;
    std::vector<std::uint8_t> bytes;  // ModRM, SIB, displacement
};

// Code 1 yields the 16-bit shapes; every other code yields the 32/64-bit set, which includes SIB
// with and without a base, plus mod 0 rm 5 (absolute under 32-bit addressing, RIP-relative in
// 64-bit mode). reg fills the reg field of every shape, so digit forms keep their digit.
std::vector<ModRMForm> MemoryForms(unsigned addressSizeCode, std::uint8_t reg) {
    auto modrm = [reg](unsigned mod, unsigned rm) { return static_cast<std::uint8_t>(mod << 6 | reg << 3 | rm); };
    if (addressSizeCode == 1) {
        return {
            {"[bx+si]", {modrm(0, 0)}},
            {"[disp16]", {modrm(0, 6), 0x34, 0x12}},
            {"[bp+si+disp8]", {modrm(1, 2), 0xF8}},
            {"[bx+disp16]", {modrm(2, 7), 0x00, 0x01}},
        };
    }
    return {
        {"[base]", {modrm(0, 0)}},
        {"[disp32 or rip]", {modrm(0, 5), 0x10, 0x00, 0x00, 0x00}},
        {"[base+index*4]", {modrm(0, 4), 0x88}},
        {"[index*4+disp32]", {modrm(0, 4), 0x8D, 0x00, 0x01, 0x00, 0x00}},
        {"[disp32 via sib]", {modrm(0, 4), 0x25, 0x30, 0x00, 0x00, 0x00}},
        {"[base+disp8]", {modrm(1, 3), 0x08}},
        {"[esp+disp8]", {modrm(1, 4), 0x24, 0xF8}},
        {"[base+disp32]", {modrm(2, 6), 0x78, 0x56, 0x34, 0x12}},
    };
}

// Example: mode 6 with 67 gives 1, which selects the 16-bit shapes; mode 5 with 67 gives 2; mode 7
// without 67 gives 3.
unsigned AddressSizeCode(int mode, bool addressPrefix) {
    switch (mode) {
    case 5: return addressPrefix ? 2 : 1;
    case 6: return addressPrefix ? 1 : 2;
    default: return addressPrefix ? 2 : 3;
    }
}

// Register class 13 counts as present only in mode 7; every other class counts as present in every
// mode.
bool RegisterClassExists(int mode, unsigned registerClass) {
    return registerClass != 13 || mode == 7;
}

}  // namespace

// Only the opcode bytes are tested, so the rule holds in every mode.
bool IsUnreachable(unsigned entryIndex) {
    const InstructionEntry& e = kInstructionTable[entryIndex];
    return e.OpcodeByteCount() == 1 && e.opcode[0] == 0xF0;
}

// Empty input gives an empty string; spaces go between bytes, never at either end.
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Two hex digits plus the terminator fill the four bytes exactly.
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02x", b);
        if (!text.empty()) text += ' ';
        text += buffer;
    }
    return text;
}

std::vector<GeneratedEncoding> GenerateEncodings(int mode) {
    std::vector<GeneratedEncoding> result;
    // Built once per call and consulted for every register form below.
    const Mod3Claims claims(mode);
    // Selector bits: bit 0 adds 66, bit 1 adds 67 and changes the address size, bit 2 sets REX.W
    // in mode 7 only. Hence there are 8 selectors in 64-bit mode and 4 elsewhere.
    const unsigned selectorCount = mode == 7 ? 8 : 4;

    for (unsigned base = 0; base < kInstructionCount; ++base) {
        const InstructionEntry& baseEntry = kInstructionTable[base];
        // Only group bases drive generation; the other members are reached through the row
        // offsets.
        if (baseEntry.groupBase != base) continue;
        const VariantRow* row = RowOf(mode, baseEntry);
        if (row == nullptr) continue;

        // The group's member registered in this mode gives the lookup key.
        const InstructionEntry* registered = nullptr;
        // Walks the contiguous run of members that share this base; when several carry the mode
        // flag, the last one supplies the key.
        for (unsigned i = base; i < kInstructionCount && kInstructionTable[i].groupBase == base; ++i) {
            if (kInstructionTable[i].flags & ModeFlag(mode)) registered = &kInstructionTable[i];
        }
        if (registered == nullptr) continue;
        const std::vector<std::uint8_t> key = LookupKey(mode, *registered);

        std::map<unsigned, bool> seen;  // each member once, by its first selector
        for (unsigned s = 0; s < selectorCount; ++s) {
            std::uint8_t offset = row->offsets[s];
            // Each member is emitted once, under its lowest selector: offsets {0, 0, 1, 1} emit
            // member 0 with s=0 and member 1 with s=2.
            if (offset == kNoForm || seen[offset]) continue;
            seen[offset] = true;
            const unsigned index = base + offset;
            if (index >= kInstructionCount) continue;
            if (IsUnreachable(index)) continue;
            const InstructionEntry& e = kInstructionTable[index];
            // The same code sizes both the immediates and the memory shapes.
            const unsigned asc = AddressSizeCode(mode, s & 2);

            unsigned imm1 = e.immediateSize1 ? ImmediateSize(asc, e.immediateSize1) : 0;
            unsigned imm2 = e.immediateSize2 ? ImmediateSize(asc, e.immediateSize2) : 0;
            // Drops the member when a declared immediate size comes out as zero bytes under this
            // code.
            if ((e.immediateSize1 && imm1 == 0) || (e.immediateSize2 && imm2 == 0)) continue;

            // REX bytes to try in 64-bit mode: W as the selector says, and
            // once more with R, X and B set to reach registers 8..15.
            std::vector<std::uint8_t> rexChoices;
            if (mode == 7) {
                std::uint8_t w = (s & 4) ? 0x48 : 0;
                rexChoices.push_back(w);
                // 0x47 sets REX.R, X and B; OR-ing in W gives 4F.
                rexChoices.push_back(static_cast<std::uint8_t>(0x47 | w));
            } else {
                rexChoices.push_back(0);
            }

            for (std::uint8_t rex : rexChoices) {
                auto emit = [&](const std::vector<std::uint8_t>& modrmBytes, const std::string& what) {
                    GeneratedEncoding g;
                    g.mode = mode;
                    g.entryIndex = index;
                    if (s & 1) g.bytes.push_back(0x66);
                    if (s & 2) g.bytes.push_back(0x67);
                    size_t rest = 0;
                    // REX must sit right before the opcode, so a mandatory prefix taken from the
                    // key goes first. The final order is 66, 67, mandatory prefix, REX, the rest
                    // of the key, ModRM bytes, immediates.
                    if (IsMandatoryPrefix(key[0]) && key.size() > 1) {
                        g.bytes.push_back(key[0]);
                        rest = 1;
                    }
                    if (rex) g.bytes.push_back(rex);
                    g.bytes.insert(g.bytes.end(), key.begin() + rest, key.end());
                    g.bytes.insert(g.bytes.end(), modrmBytes.begin(), modrmBytes.end());
                    // Filler immediates 11, 22, 33, ... give each immediate byte a distinct value.
                    for (unsigned i = 0; i < imm1 + imm2; ++i) g.bytes.push_back(static_cast<std::uint8_t>(0x11 * (i + 1)));
                    char buffer[64];
                    std::snprintf(buffer, sizeof(buffer), "s=%u rex=%02x ", s, rex);
                    // Yields, for example, "s=2 rex=48 memory [base]", which names the selector
                    // and the REX byte used.
                    g.form = buffer + what;
                    result.push_back(std::move(g));
                };

                if (!(e.flags & HasModRM)) {
                    // Without ModRM only the plain REX choice is used, so such a member yields one
                    // encoding per W value.
                    if (rex & 0x07) continue;  // nothing for R, X, B to extend
                    emit({}, "no modrm");
                    continue;
                }

                const OperandSpec* rm = RmOperand(e);
                // Digit forms keep their digit in the reg field; all other forms fix reg at 2.
                const std::uint8_t reg = e.HasDigit() ? static_cast<std::uint8_t>(e.Digit()) : 2;
                // registerOnly suppresses the memory shapes; memoryOnly suppresses the register
                // form.
                const bool registerOnly = (e.flags & Mod3Opcode) != 0 || (rm && rm->kind == kOperandRegister);
                const bool memoryOnly = rm && rm->kind == kOperandMemory;

                if (!memoryOnly && (!rm || RegisterClassExists(mode, rm->code))) {
                    // The register form, with the first rm that no other form claims.
                    for (unsigned r = 0; r < 8; ++r) {
                        std::uint8_t modrm = static_cast<std::uint8_t>(0xC0 | reg << 3 | r);
                        const unsigned* owner = claims.Owner(key, modrm);
                        // A byte claimed by the entry that supplied the key is accepted, and one
                        // claimed by any other entry is passed over. If all eight rm values belong
                        // to others, no register form is emitted.
                        if (owner != nullptr && *owner != registered - kInstructionTable) continue;
                        emit({modrm}, "register rm=" + std::to_string(r));
                        break;
                    }
                }
                if (!registerOnly && rm) {
                    for (const ModRMForm& form : MemoryForms(asc, reg)) emit(form.bytes, std::string("memory ") + form.name);
                }
            }
        }
    }
    return result;
}

}  // namespace vexilor::test
