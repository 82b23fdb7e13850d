// The listing model: the lines of disassembly that fill the view, and the
// moves through the opened process's memory (forward by lines, backward by
// instructions, to an address, back through a short history). It owns the
// two engines and the symbol manager and is driven by the view; what the
// view does with a repaint, the caption and the document title stays
// behind ListingOwner, which the view (and the tests) implement.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disassembler/asm_token.h"
#include "disassembler/disasm.h"
#include "symbols/memory_dumper.h"

namespace vexilor {

class CSystem;

// A token as the view drew it: its box (filled in by drawing) and the
// formatter's token.
struct DisplayToken {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t kind = 0;
    std::uint64_t value = 0;
    AsmText text;
    std::int32_t style = 0;
};

// One line on the screen.
struct ListingLine {
    std::int32_t Y = 0;       // top of the line in client coordinates
    std::int32_t Height = 0;  // the line height
    std::uint64_t Address = 0;
    std::uint32_t Length = 0;  // bytes the line covers, 1..15
    std::vector<DisplayToken> Tokens;
};

// A place to return to.
struct HistoryEntry {
    std::uint32_t SelectedLine = 0;
    std::uint64_t TopAddress = 0;
};

// Entry L is L when an instruction of length L ends exactly at the address
// the table belongs to, otherwise 0; entry 0 is never set.
using CandidateTable = std::array<std::uint8_t, 16>;

// Number of non-zero entries, and the highest index with one (0 for none).
unsigned CandidateCount(const CandidateTable& table);
unsigned LargestCandidate(const CandidateTable& table);

// The comment token of a line that holds no instruction.
inline constexpr std::int32_t kCommentTokenKind = kTokenComment;
inline constexpr std::int32_t kCommentTokenStyle = kStyleComment;

// At most this many places are kept in the history.
inline constexpr std::size_t kHistoryLength = 9;

// What the model asks of the view.
class ListingOwner {
public:
    // Repaint the whole client area, background included; the next paint
    // rebuilds the lines.
    virtual void RequestRepaint() = 0;
    // The main window's caption.
    virtual void SetCaption(const std::u16string& caption) = 0;
    // The document's title (emptied when opening a process fails).
    virtual void SetDocumentTitle(const std::u16string& title) = 0;
    // The hint and the symbol pane follow the opened process.
    virtual void UpdateHint() {}
    virtual void UpdateSymbolPane() {}

protected:
    ~ListingOwner() = default;
};

class CListingModel {
public:
    // owner may be null (nothing is told); log receives the symbol
    // manager's "Cannot load file" lines.
    explicit CListingModel(CSystem& system, ListingOwner* owner = nullptr, CMemoryDumper::LogSink log = {});
    CListingModel(const CListingModel&) = delete;
    CListingModel& operator=(const CListingModel&) = delete;

    // The engine for the opened process: 32-bit while the dumper's 32-bit
    // flag is set, else 64-bit.
    const CDisasm& GetEngine() const;

    // Replaces Lines with as many whole lines of lineHeight as fit in
    // areaHeight, from TopAddress. No lines without an open process.
    void BuildLines(std::int32_t lineHeight, std::int32_t areaHeight);

    // A direct call into an import thunk (FF 25 through a named slot) shows
    // the imported name, "<<name>>", instead of the thunk's address.
    void AnnotateCallThunks(AsmTokenList& tokens);

    // n is taken as a signed 16-bit count; nothing happens for n <= 0.
    void ScrollDown(int n);
    void ScrollUp(int n);
    // Moves TopAddress back by one instruction, by the heuristic.
    void StepBack();
    // Fills table with the instructions that end exactly at address; returns
    // their number.
    unsigned FindCandidatesEndingAt(std::uint64_t address, CandidateTable& table);
    // Clears the entries of table that are not preceded by depth + 1 more
    // instructions decoding back to back.
    void PruneCandidates(int depth, CandidateTable& table, std::uint64_t address);

    void GoToAddress(std::uint64_t address, bool record);
    void GoBack();
    bool OpenProcessById(std::uint32_t processId);

    bool IsOpen() const { return dumper.IsOpen(); }
    CMemoryDumper& Dumper() { return dumper; }
    const CMemoryDumper& Dumper() const { return dumper; }
    std::uint64_t TopAddress() const { return topAddress; }
    const std::vector<ListingLine>& Lines() const { return lines; }
    std::uint32_t SelectedLine() const { return selectedLine; }
    void SetSelectedLine(std::uint32_t line);
    bool HasFocus() const { return hasFocus; }
    void SetHasFocus(bool focus) { hasFocus = focus; }
    const std::vector<HistoryEntry>& History() const { return history; }
    // The candidate tables of the ambiguous backward steps, before pruning,
    // by the address stepped back from.
    const std::map<std::uint64_t, CandidateTable>& Collisions() const { return collisions; }

private:
    void Repaint();
    // Fills table for the bytes [start, end) read in front of end.
    unsigned FillCandidates(const std::uint8_t* bytes, std::uint64_t start, std::uint64_t end,
                            CandidateTable& table) const;
    void SetLine(ListingLine& line, std::int32_t y, std::int32_t height, std::uint64_t address, std::uint32_t length,
                 const AsmTokenList& tokens);

    CDisasm engine32;
    CDisasm engine64;
    CMemoryDumper dumper;
    ListingOwner* owner;
    std::uint64_t topAddress = 0;
    std::vector<ListingLine> lines;  // rebuilt in place: each line's tokens keep their storage
    bool hasFocus = false;
    std::uint32_t selectedLine = 0;
    std::vector<HistoryEntry> history;
    std::map<std::uint64_t, CandidateTable> collisions;
    AsmTokenList lineTokens;   // reused by every line of a build
    AsmTokenList thunkTokens;  // reused by the thunk check
};

}  // namespace vexilor
