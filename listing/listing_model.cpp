/*
 * Turns the opened process's memory into screen lines and moves the listing's top address through
 * it. BuildLines reads up to 15 bytes per line through the dumper and decodes them with the engine
 * for the process's bitness; a line holds one instruction, or one byte it cannot decode or read.
 * Scrolling down adds up the lengths of lines already built, so it relies on a build from the
 * current top. Scrolling up steps back one instruction at a time: it finds the instructions that
 * end at the top, then prunes those that do not chain further back.
 */
#include "listing/listing_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disassembler/decoded_instruction.h"
#include "process/text_encoding.h"

namespace vexilor {

namespace {

// Bytes read for one line: the longest instruction.
constexpr std::uint32_t kLineReadLength = 15;
// Bytes of an indirect jump through a slot, FF 25 and a 32-bit displacement.
constexpr std::uint32_t kThunkJumpLength = 6;

DecodedInstruction FreshRecord() {
    DecodedInstruction record{};
    record.size = kDecodedInstructionSize;
    return record;
}

std::u16string Caption(std::uint32_t processId, const std::u16string& imagePath) {
    return u"Pid=" + Utf8ToUtf16(std::to_string(processId)) + u", Path=" + imagePath;
}

}  // namespace

unsigned CandidateCount(const CandidateTable& table) {
    unsigned count = 0;
    for (std::uint8_t entry : table) count += entry != 0;
    return count;
}

// Scans down from the last index and stops before index 0, so 0 means no candidate; with entries 3
// and 5 set it returns 5.
unsigned LargestCandidate(const CandidateTable& table) {
    for (unsigned i = static_cast<unsigned>(table.size()); i-- > 1;) {
        if (table[i] != 0) return i;
    }
    return 0;
}

CListingModel::CListingModel(CSystem& system, ListingOwner* listingOwner, CMemoryDumper::LogSink log)
    : engine32(kMode32), engine64(kMode64), dumper(system, std::move(log)), owner(listingOwner) {
    engine32.addressColumnMode = kMode32;
    engine64.addressColumnMode = kMode64;
    engine32.symbols = &dumper;
    engine64.symbols = &dumper;
}

const CDisasm& CListingModel::GetEngine() const { return dumper.Is32Bit() ? engine32 : engine64; }

void CListingModel::Repaint() {
    if (owner) owner->RequestRepaint();
}

void CListingModel::SetSelectedLine(std::uint32_t line) {
    if (selectedLine == line) return;
    selectedLine = line;
    Repaint();
}

// Copies into the line's existing token vector so a rebuild reuses its storage; token boxes are
// zeroed because only drawing fills them in.
void CListingModel::SetLine(ListingLine& line, std::int32_t y, std::int32_t height, std::uint64_t address,
                            std::uint32_t length, const AsmTokenList& tokens) {
    line.Y = y;
    line.Height = height;
    line.Address = address;
    line.Length = length;
    line.Tokens.resize(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        DisplayToken& out = line.Tokens[i];
        const AsmToken& in = tokens[i];
        out.X = out.Y = out.Width = out.Height = 0;
        out.kind = in.kind;
        out.value = in.value;
        out.text.assign(in.text);
        out.style = in.style;
    }
}

void CListingModel::BuildLines(std::int32_t lineHeight, std::int32_t areaHeight) {
    if (!IsOpen()) {
        lines.clear();
        return;
    }
    dumper.ClearPageCache();
    const CDisasm& engine = GetEngine();
    std::size_t count = 0;
    std::uint64_t address = topAddress;
    // 64-bit sums: a line height of 0 or less would never leave the loop,
    // and none fits a useful screen, so such a build lists nothing.
    if (lineHeight > 0) {
        // Only whole lines are built: with lineHeight 16 and areaHeight 100, y runs 0, 16, ..., 80
        // for six lines, since 96 + 16 exceeds 100.
        for (std::int64_t y = 0; y + lineHeight <= areaHeight; y += lineHeight) {
            std::uint8_t bytes[kLineReadLength];
            std::uint64_t read = 0;
            // A line that cannot be decoded or read covers one byte, so the next line starts at
            // the following address.
            std::uint32_t length = 1;
            char comment[32];
            bool hasComment = true;
            lineTokens.clear();
            if (dumper.ReadMemory(address, bytes, kLineReadLength, read) && read > 0) {
                DecodedInstruction record = FreshRecord();
                if (engine.Decode(bytes, static_cast<std::uint32_t>(read), record) == kDecodeOk &&
                    engine.FormatInstruction(lineTokens, address, record) == 0) {
                    AnnotateCallThunks(lineTokens);
                    length = record.length;
                    hasComment = false;
                } else {
                    engine.FormatUndecodable(lineTokens, address);
                    std::snprintf(comment, sizeof comment, "; db 0%xh", static_cast<unsigned>(bytes[0]));
                }
            } else {
                engine.FormatUndecodable(lineTokens, address);
                std::snprintf(comment, sizeof comment, "; memory access error");
            }
            if (hasComment) lineTokens.Append(kCommentTokenKind, 0, comment, kCommentTokenStyle);
            // The vector grows only when this build needs more lines than any before, so earlier
            // lines and their token storage are reused.
            if (count == lines.size()) lines.emplace_back();
            SetLine(lines[count++], static_cast<std::int32_t>(y), lineHeight, address, length, lineTokens);
            address += length;
        }
    }
    lines.resize(count);
}

// For each CALL whose operand is a number or symbol-with-offset, reads the bytes at the operand's
// value. If they start FF 25, it decodes just those six bytes there and takes the first symbol
// token of their formatting. The operand text becomes "<<name>>", e.g. "<<Sleep>>", and its kind
// becomes symbol-with-offset; its value stays the thunk's address.
void CListingModel::AnnotateCallThunks(AsmTokenList& tokens) {
    const CDisasm& engine = GetEngine();
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != kTokenMnemonic || tokens[i].text != "CALL") continue;
        AsmToken& target = tokens[i + 1];
        if (target.kind != kTokenSymbolWithOffset && target.kind != kTokenNumber) continue;
        if (!IsOpen()) continue;
        std::uint8_t bytes[kLineReadLength];
        std::uint64_t read = 0;
        if (!dumper.ReadMemory(target.value, bytes, kLineReadLength, read) || read != kLineReadLength) continue;
        if (bytes[0] != 0xFF || bytes[1] != 0x25) continue;
        DecodedInstruction record = FreshRecord();
        if (engine.Decode(bytes, kThunkJumpLength, record) != kDecodeOk) continue;
        thunkTokens.clear();
        if (engine.FormatInstruction(thunkTokens, target.value, record) != 0) continue;
        for (const AsmToken& token : thunkTokens) {
            if (token.kind != kTokenSymbol) continue;
            std::string text;
            text.reserve(token.text.size() + 4);
            text += "<<";
            text += std::string_view(token.text);
            text += ">>";
            target.text.assign(text);
            target.kind = kTokenSymbolWithOffset;
            break;
        }
    }
}

// n goes through int16 first, so 65536 becomes 0 and 40000 becomes negative, and both do nothing.
// The top moves by the lengths of the first n built lines: lines of 2, 5 and 1 bytes move it 7 for
// n = 2 and 8 for n = 10.
void CListingModel::ScrollDown(int n) {
    const auto count = static_cast<std::int16_t>(n);
    if (count <= 0 || !IsOpen() || lines.empty()) return;
    std::uint64_t advance = 0;
    const std::size_t taken = std::min<std::size_t>(static_cast<std::size_t>(count), lines.size());
    for (std::size_t i = 0; i < taken; ++i) advance += lines[i].Length;
    topAddress += advance;
    Repaint();
}

void CListingModel::ScrollUp(int n) {
    const auto count = static_cast<std::int16_t>(n);
    for (std::int16_t i = 0; i < count; ++i) {
        if (!IsOpen() || topAddress == 0) continue;
        StepBack();
    }
}

// bytes[0] stands for address start. Each start k decodes with exactly the bytes left before end,
// and the instruction is kept only when it uses all of them, so it ends at end; its entry is
// indexed by that length. With 4 bytes, a 4-byte instruction at k = 0 and a 1-byte one at k = 3
// set entries 4 and 1. Set entries are never cleared, so callers pass a zeroed table.
unsigned CListingModel::FillCandidates(const std::uint8_t* bytes, std::uint64_t start, std::uint64_t end,
                                       CandidateTable& table) const {
    const CDisasm& engine = GetEngine();
    unsigned found = 0;
    for (std::uint64_t k = 0; start + k < end; ++k) {
        const auto remaining = static_cast<std::uint32_t>(end - (start + k));
        DecodedInstruction record = FreshRecord();
        if (engine.Decode(bytes + k, remaining, record) == kDecodeOk && record.length == remaining) {
            table[remaining] = static_cast<std::uint8_t>(remaining);
            ++found;
        }
    }
    return found;
}

unsigned CListingModel::FindCandidatesEndingAt(std::uint64_t address, CandidateTable& table) {
    std::uint8_t bytes[kReadBeforeMaxLength];
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    if (!dumper.ReadMemoryBefore(address, bytes, start, length)) return 0;
    return FillCandidates(bytes, start, address, table);
}

// For each set length L, looks for instructions ending at address - L. If there are none, L is
// cleared. Otherwise, while depth remains, those earlier candidates are pruned in turn, and L is
// cleared when none survives. From StepBack's depth of 2, L survives only with three more
// instructions chaining before it.
void CListingModel::PruneCandidates(int depth, CandidateTable& table, std::uint64_t address) {
    for (unsigned length = 0; length < table.size(); ++length) {
        if (table[length] == 0) continue;
        CandidateTable before{};
        if (FindCandidatesEndingAt(address - length, before) == 0) {
            table[length] = 0;
        } else if (depth > 0) {
            PruneCandidates(depth - 1, before, address - length);
            if (CandidateCount(before) == 0) table[length] = 0;
        }
    }
}

// An unreadable run before the top moves it back one byte. No candidate or one candidate moves it
// back 1 or that length. With several, the unpruned table is stored under the old top and pruned.
// The longest survivor wins, or the longest candidate when none survives: with candidates 2 and 5,
// pruning 5 gives a step of 2, and pruning both gives 5.
void CListingModel::StepBack() {
    std::uint8_t bytes[kReadBeforeMaxLength];
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    const std::uint64_t from = topAddress;
    if (!dumper.ReadMemoryBefore(from, bytes, start, length)) {
        topAddress = from - 1;
        Repaint();
        return;
    }
    CandidateTable table{};
    FillCandidates(bytes, start, from, table);
    if (CandidateCount(table) <= 1) {
        const unsigned largest = LargestCandidate(table);
        topAddress = from - (largest != 0 ? largest : 1);
    } else {
        collisions[from] = table;
        const unsigned longest = LargestCandidate(table);
        PruneCandidates(2, table, from);
        const unsigned kept = LargestCandidate(table);
        topAddress = from - (kept != 0 ? kept : longest);
    }
    Repaint();
}

void CListingModel::GoToAddress(std::uint64_t address, bool record) {
    if (!IsOpen()) return;
    if (record) {
        history.push_back({selectedLine, topAddress});
        if (history.size() > kHistoryLength) history.erase(history.begin());
    }
    selectedLine = 0;
    topAddress = address;
    Repaint();
}

void CListingModel::GoBack() {
    if (!IsOpen() || history.empty()) return;
    const HistoryEntry entry = history.back();
    history.pop_back();
    topAddress = entry.TopAddress;
    selectedLine = entry.SelectedLine;
    Repaint();
}

// Selection, history and collisions are reset before attaching, so a failed attach loses them too,
// while the top address keeps its old value.
bool CListingModel::OpenProcessById(std::uint32_t processId) {
    selectedLine = 0;
    history.clear();
    collisions.clear();
    if (!dumper.Attach(processId)) {
        if (owner) {
            owner->SetDocumentTitle(u"");
            owner->RequestRepaint();
            owner->UpdateSymbolPane();
        }
        return false;
    }
    if (owner) owner->SetCaption(Caption(processId, dumper.ImagePath()));
    topAddress = dumper.GetMainEntry();
    if (owner) {
        owner->RequestRepaint();
        owner->UpdateHint();
        owner->UpdateSymbolPane();
    }
    return true;
}

}  // namespace vexilor
