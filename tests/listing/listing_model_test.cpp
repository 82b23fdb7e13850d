// The listing model on the simulated system: building the lines of a
// screen, call thunks, scrolling, the backward step and its candidates, the
// history and opening a process.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disassembler/line_text.h"
#include "listing/listing_model.h"
#include "process/simulated_system.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor {
namespace {

using test::BuiltImage;
using test::PeFormat;
using test::PeImageBuilder;

constexpr std::uint32_t kPid = 300;
constexpr std::uint64_t kAppBase = 0x400000;
constexpr std::uint64_t kKernelBase = 0x76000000;
constexpr std::uint64_t kCode = 0x10000;  // a private region whose bytes the test chooses
constexpr std::uint64_t kCodeLength = 0x1000;
const std::u16string kAppPath = u"C:\\Apps\\Target.EXE";
const std::u16string kKernelPath = u"C:\\Windows\\system32\\KERNEL32.DLL";

// Offsets in the application's .text.
constexpr std::uint32_t kEntryOffset = 0x10;
constexpr std::uint32_t kCallThunkOffset = 0x100;   // E8 to the thunk
constexpr std::uint32_t kCallExportOffset = 0x108;  // FF 15 / E8 to kernel32!Sleep directly
constexpr std::uint32_t kThunkOffset = 0x200;       // FF 25 through the Sleep slot
constexpr std::uint32_t kSleepOffset = 0x100;       // in kernel32's .text

class RecordingOwner : public ListingOwner {
public:
    void RequestRepaint() override { ++repaints; }
    void SetCaption(const std::u16string& text) override { caption = text; }
    void SetDocumentTitle(const std::u16string& text) override {
        title = text;
        titleSet = true;
    }
    void UpdateSymbolPane() override { ++symbolPaneUpdates; }

    int repaints = 0;
    int symbolPaneUpdates = 0;
    std::u16string caption;
    std::u16string title = u"untouched";
    bool titleSet = false;
};

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

BuiltImage BuildKernel(PeFormat format) {
    PeImageBuilder b(format);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x1000, 0xCC));
    b.SetExportLibraryName("KERNEL32.dll");
    b.AddExport("Sleep", text, kSleepOffset);
    return b.Build();
}

// The application's .text is NOPs with: a call to a thunk, a call straight
// to kernel32!Sleep, and the thunk, an indirect jump through the import
// slot of Sleep. The thunk's operand is patched in once the layout is known.
BuiltImage BuildApp(PeFormat format) {
    PeImageBuilder b(format);
    std::vector<std::uint8_t> code(0x1000, 0x90);
    code[kCallThunkOffset] = 0xE8;
    Put32(code, kCallThunkOffset + 1, kThunkOffset - (kCallThunkOffset + 5));
    code[kThunkOffset] = 0xFF;
    code[kThunkOffset + 1] = 0x25;
    const auto text = b.AddSection(".text", test::kTextCharacteristics, code);
    b.SetEntryPointIn(text, kEntryOffset);
    const auto kernel = b.AddImportLibrary("KERNEL32.dll");
    b.AddImport(kernel, "Sleep");
    BuiltImage image = b.Build();
    const std::uint32_t textRva = image.Sections.at(0).VirtualAddress;
    const std::uint32_t slotRva = image.Imports.at(0).SlotRva;
    const std::uint32_t thunkRva = textRva + kThunkOffset;
    // 64-bit: relative to the end of the jump; 32-bit: the slot's address.
    const std::uint32_t operand = format == PeFormat::Pe32Plus ? slotRva - (thunkRva + 6)
                                                               : static_cast<std::uint32_t>(kAppBase) + slotRva;
    image.Write32(image.FileOffset(thunkRva + 2), operand);
    return image;
}

struct Fixture {
    CSimulatedSystem system;
    RecordingOwner owner;
    BuiltImage app, kernel;
    CListingModel model{system, &owner};

    explicit Fixture(PeFormat format = PeFormat::Pe32Plus) {
        app = BuildApp(format);
        kernel = BuildKernel(format);
        system.AddProcess({.Pid = kPid, .ImagePath = kAppPath, .Wow64 = format == PeFormat::Pe32});
        EXPECT_TRUE(system.MapImage(kPid, kAppPath, kAppBase, app.Bytes));
        system.AddFile(kAppPath, app.Bytes);
        EXPECT_TRUE(system.MapImage(kPid, kKernelPath, kKernelBase, kernel.Bytes));
        system.AddFile(kKernelPath, kernel.Bytes);
    }

    // A private read-write region at kCode holding bytes (padded with FF,
    // which never decodes alone).
    void AddCode(std::vector<std::uint8_t> bytes, std::uint64_t base = kCode) {
        bytes.resize(kCodeLength, 0xFF);
        EXPECT_TRUE(system.AddRegion(kPid,
                                     MemoryRegion{.BaseAddress = base, .AllocationBase = base,
                                                  .AllocationProtect = kPageReadWrite, .RegionSize = kCodeLength,
                                                  .State = kMemCommit, .Protect = kPageExecuteReadWrite,
                                                  .Type = kMemPrivate},
                                     bytes));
    }

    void Open() { ASSERT_TRUE(model.OpenProcessById(kPid)); }

    std::uint64_t AppText() const { return kAppBase + app.Sections.at(0).VirtualAddress; }
};

std::string Text(const ListingLine& line) { return LineText(line.Tokens); }

// ---- building lines ----

TEST(ListingBuildTest, LineCountIsTheAreaDividedByTheLineHeight) {
    struct Case {
        std::int32_t lineHeight, areaHeight;
        std::size_t lines;
    };
    const Case cases[] = {
        {20, 205, 10},  // the 11th line would end at 220
        {20, 200, 10},  // the 10th ends exactly at the bottom
        {20, 19, 0},
        {16, 0, 0},
        {1, 30, 30},
        {0, 100, 0},    // a line of no height fits nowhere
        {-5, 100, 0},
    };
    Fixture f;
    f.AddCode({});
    f.Open();
    for (const Case& c : cases) {
        f.model.BuildLines(c.lineHeight, c.areaHeight);
        EXPECT_EQ(f.model.Lines().size(), c.lines) << c.lineHeight << " in " << c.areaHeight;
        for (std::size_t i = 0; i < f.model.Lines().size(); ++i) {
            EXPECT_EQ(f.model.Lines()[i].Y, static_cast<std::int32_t>(i) * c.lineHeight);
            EXPECT_EQ(f.model.Lines()[i].Height, c.lineHeight);
        }
    }
}

TEST(ListingBuildTest, NoProcessNoLines) {
    Fixture f;
    f.model.BuildLines(10, 100);
    EXPECT_TRUE(f.model.Lines().empty());
}

TEST(ListingBuildTest, SingleByteInstructionsOneALine) {
    Fixture f;
    f.AddCode(std::vector<std::uint8_t>(kCodeLength, 0xC3));
    f.Open();
    f.model.GoToAddress(kCode, false);
    f.model.BuildLines(10, 50);
    ASSERT_EQ(f.model.Lines().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const ListingLine& line = f.model.Lines()[i];
        EXPECT_EQ(line.Address, kCode + i);
        EXPECT_EQ(line.Length, 1u);
        ASSERT_EQ(line.Tokens.size(), 2u);
        EXPECT_EQ(line.Tokens[1].kind, kTokenMnemonic);
        EXPECT_EQ(line.Tokens[1].text, "RET");
    }
    EXPECT_EQ(Text(f.model.Lines()[0]), "00000000000010000:    ret");
}

TEST(ListingBuildTest, LinesFollowEachOtherByLength) {
    Fixture f;
    // mov eax, 1 (5 bytes); nop; mov rax, [rip+0] (7 bytes); ret
    f.AddCode({0xB8, 0x01, 0x00, 0x00, 0x00, 0x90, 0x48, 0x8B, 0x05, 0x00, 0x00, 0x00, 0x00, 0xC3});
    f.Open();
    f.model.GoToAddress(kCode, false);
    f.model.BuildLines(1, 4);
    ASSERT_EQ(f.model.Lines().size(), 4u);
    const std::uint32_t lengths[] = {5, 1, 7, 1};
    std::uint64_t at = kCode;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f.model.Lines()[i].Address, at);
        EXPECT_EQ(f.model.Lines()[i].Length, lengths[i]);
        at += lengths[i];
    }
    EXPECT_EQ(Text(f.model.Lines()[0]), "00000000000010000:    mov eax, 01h");
    EXPECT_EQ(Text(f.model.Lines()[2]), "00000000000010006:    mov rax, qword [0000000000001000dh]");
}

TEST(ListingBuildTest, BytesThatDoNotDecodeShowTheirFirstByte) {
    Fixture f;
    f.AddCode({0xFF, 0xFF});
    f.Open();
    f.model.GoToAddress(kCode, false);
    f.model.BuildLines(1, 2);
    ASSERT_EQ(f.model.Lines().size(), 2u);
    const ListingLine& line = f.model.Lines()[0];
    EXPECT_EQ(line.Length, 1u);
    ASSERT_EQ(line.Tokens.size(), 3u);
    EXPECT_EQ(line.Tokens[1].text, "???");
    EXPECT_EQ(line.Tokens[1].style, kStyleUndecodable);
    EXPECT_EQ(line.Tokens[2].kind, kTokenComment);
    EXPECT_EQ(line.Tokens[2].style, kStyleComment);
    EXPECT_EQ(line.Tokens[2].value, 0u);
    EXPECT_EQ(line.Tokens[2].text, "; db 0ffh");
    EXPECT_EQ(Text(line), "00000000000010000:    ??? ; db 0ffh");
    EXPECT_EQ(f.model.Lines()[1].Address, kCode + 1);
}

TEST(ListingBuildTest, UnreadableMemoryOneLinePerByte) {
    Fixture f;
    f.Open();
    f.model.GoToAddress(0x50000, false);  // nothing there
    f.model.BuildLines(1, 3);
    ASSERT_EQ(f.model.Lines().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const ListingLine& line = f.model.Lines()[i];
        EXPECT_EQ(line.Address, 0x50000 + i);
        EXPECT_EQ(line.Length, 1u);
        ASSERT_EQ(line.Tokens.size(), 3u);
        EXPECT_EQ(line.Tokens[2].text, "; memory access error");
    }
    EXPECT_EQ(Text(f.model.Lines()[0]), "00000000000050000:    ??? ; memory access error");
}

TEST(ListingBuildTest, FourteenReadableBytesBeforeAnUnreadablePageShowAsErrors) {
    Fixture f;
    f.AddCode(std::vector<std::uint8_t>(kCodeLength, 0x90));  // nothing follows the region
    f.Open();
    const std::uint64_t end = kCode + kCodeLength;
    f.model.GoToAddress(end - 16, false);
    f.model.BuildLines(1, 17);
    ASSERT_EQ(f.model.Lines().size(), 17u);
    // The lines at end-16 and end-15 read 15 bytes inside the page.
    EXPECT_EQ(f.model.Lines()[0].Tokens[1].text, "NOP");
    EXPECT_EQ(f.model.Lines()[1].Tokens[1].text, "NOP");
    for (std::size_t i = 2; i < 17; ++i) {
        const ListingLine& line = f.model.Lines()[i];
        EXPECT_EQ(line.Address, end - 16 + i);
        ASSERT_EQ(line.Tokens.size(), 3u) << i;
        EXPECT_EQ(line.Tokens[2].text, "; memory access error") << i;
    }
}

TEST(ListingBuildTest, EveryBuildReadsMemoryAfresh) {
    Fixture f;
    f.AddCode(std::vector<std::uint8_t>(kCodeLength, 0x90));
    f.Open();
    f.model.GoToAddress(kCode, false);
    f.model.BuildLines(1, 1);
    EXPECT_EQ(f.model.Lines()[0].Tokens[1].text, "NOP");
    // The region changes behind the cached page: the next build sees it.
    f.system.ExitProcess(kPid);
    f.model.BuildLines(1, 1);
    ASSERT_EQ(f.model.Lines().size(), 1u);
    EXPECT_EQ(f.model.Lines()[0].Tokens.back().text, "; memory access error");
}

// ---- call thunks ----

class ListingThunkTest : public testing::TestWithParam<PeFormat> {};

TEST_P(ListingThunkTest, CallIntoAThunkShowsTheImportedName) {
    Fixture f(GetParam());
    f.Open();
    f.model.GoToAddress(f.AppText() + kCallThunkOffset, false);
    f.model.BuildLines(1, 1);
    ASSERT_EQ(f.model.Lines().size(), 1u);
    const ListingLine& line = f.model.Lines()[0];
    ASSERT_EQ(line.Tokens.size(), 3u);
    EXPECT_EQ(line.Tokens[1].text, "CALL");
    const DisplayToken& target = line.Tokens[2];
    EXPECT_EQ(target.text, "<<KERNEL32.dll!Sleep>>");
    EXPECT_EQ(target.kind, kTokenSymbolWithOffset);
    EXPECT_EQ(target.value, f.AppText() + kThunkOffset);  // still the thunk, to follow it
    EXPECT_EQ(target.style, StyleOfKind(kTokenSymbolWithOffset));  // as the module+offset text had it
}

INSTANTIATE_TEST_SUITE_P(Formats, ListingThunkTest, testing::Values(PeFormat::Pe32Plus, PeFormat::Pe32));

TEST(ListingThunkRulesTest, OnlyCallsToUnnamedTargetsThroughFF25) {
    Fixture f;
    std::vector<std::uint8_t> code(kCodeLength, 0xFF);
    code[kCodeLength - 14 + 1] = 0x25;
    f.AddCode(code);
    f.Open();
    const std::uint64_t sleep = kKernelBase + f.kernel.Sections.at(0).VirtualAddress + kSleepOffset;
    struct Case {
        const char* what;
        std::int32_t mnemonicKind;
        const char* mnemonic;
        std::int32_t targetKind;
        std::uint64_t target;
        const char* expectedText;
        std::int32_t expectedKind;
    };
    const std::uint64_t thunk = f.AppText() + kThunkOffset;
    const Case cases[] = {
        {"a plain number into the thunk", kTokenMnemonic, "CALL", kTokenNumber, thunk, "<<KERNEL32.dll!Sleep>>",
         kTokenSymbolWithOffset},
        {"already named exactly", kTokenMnemonic, "CALL", kTokenSymbol, thunk, "name", kTokenSymbol},
        {"a jump, not a call", kTokenMnemonic, "JMP", kTokenNumber, thunk, "name", kTokenNumber},
        {"lower-case call", kTokenMnemonic, "call", kTokenNumber, thunk, "name", kTokenNumber},
        {"the target is no thunk", kTokenMnemonic, "CALL", kTokenNumber, sleep, "name", kTokenNumber},
        {"unreadable target", kTokenMnemonic, "CALL", kTokenNumber, 0x50000, "name", kTokenNumber},
        // FF 25 14 bytes before the end of readable memory: 15 bytes cannot be read.
        {"thunk bytes near the end of memory", kTokenMnemonic, "CALL", kTokenNumber,
         kCode + kCodeLength - 14, "name", kTokenNumber},
    };
    for (const Case& c : cases) {
        AsmTokenList tokens;
        tokens.Append(kTokenMnemonic, 0, c.mnemonic);
        tokens.Append(c.targetKind, c.target, "name");
        f.model.AnnotateCallThunks(tokens);
        EXPECT_EQ(tokens[1].text, c.expectedText) << c.what;
        EXPECT_EQ(tokens[1].kind, c.expectedKind) << c.what;
        EXPECT_EQ(tokens[1].value, c.target) << c.what;
    }
}

TEST(ListingThunkRulesTest, EveryQualifyingCallOfALineIsAnnotated) {
    Fixture f;
    f.Open();
    const std::uint64_t thunk = f.AppText() + kThunkOffset;
    AsmTokenList tokens;
    tokens.Append(kTokenMnemonic, 0, "CALL");
    tokens.Append(kTokenNumber, thunk, "a");
    tokens.Append(kTokenMnemonic, 0, "CALL");
    tokens.Append(kTokenSymbolWithOffset, thunk, "b");
    tokens.Append(kTokenMnemonic, 0, "CALL");  // nothing follows
    f.model.AnnotateCallThunks(tokens);
    EXPECT_EQ(tokens[1].text, "<<KERNEL32.dll!Sleep>>");
    EXPECT_EQ(tokens[3].text, "<<KERNEL32.dll!Sleep>>");
}

// ---- scrolling ----

TEST(ListingScrollTest, ScrollDownAdvancesByTheLinesLengths) {
    struct Case {
        int n;
        std::uint64_t advance;
    };
    // Lines of 5, 1, 7 and 1 bytes (see LinesFollowEachOtherByLength).
    const Case cases[] = {
        {1, 5}, {3, 13}, {4, 14}, {10, 14},  // more than the lines: past all of them
        {0, 0}, {-2, 0},
        {0x10000, 0},      // 16-bit count 0
        {0x10002, 6},      // 16-bit count 2
        {0xFFFF, 0},       // 16-bit count -1
    };
    for (const Case& c : cases) {
        Fixture f;
        f.AddCode({0xB8, 0x01, 0x00, 0x00, 0x00, 0x90, 0x48, 0x8B, 0x05, 0x00, 0x00, 0x00, 0x00, 0xC3});
        f.Open();
        f.model.GoToAddress(kCode, false);
        f.model.BuildLines(1, 4);
        const int repaints = f.owner.repaints;
        f.model.ScrollDown(c.n);
        EXPECT_EQ(f.model.TopAddress(), kCode + c.advance) << c.n;
        EXPECT_EQ(f.owner.repaints, repaints + (c.advance != 0 ? 1 : 0)) << c.n;
    }
}

TEST(ListingScrollTest, ScrollDownOfSingleByteLines) {
    Fixture f;
    f.AddCode(std::vector<std::uint8_t>(kCodeLength, 0xC3));
    f.Open();
    f.model.GoToAddress(kCode + 0x100, false);
    f.model.BuildLines(1, 10);
    f.model.ScrollDown(3);
    EXPECT_EQ(f.model.TopAddress(), kCode + 0x103);
}

TEST(ListingScrollTest, ScrollDownNeedsLines) {
    Fixture f;
    f.AddCode({});
    f.Open();
    f.model.GoToAddress(kCode, false);
    f.model.ScrollDown(1);  // nothing built yet
    EXPECT_EQ(f.model.TopAddress(), kCode);
}

TEST(ListingScrollTest, ScrollUpStepsBackAndStopsAtZero) {
    Fixture f;
    f.AddCode(std::vector<std::uint8_t>(kCodeLength, 0xC3));
    f.Open();
    f.model.GoToAddress(kCode + 0x10, false);
    f.model.ScrollUp(3);
    EXPECT_EQ(f.model.TopAddress(), kCode + 0x0D);
    f.model.ScrollUp(0);
    f.model.ScrollUp(-4);
    f.model.ScrollUp(0x10000);
    EXPECT_EQ(f.model.TopAddress(), kCode + 0x0D);
    // Nothing readable below kCode: one byte a step, down to 0 and no further.
    f.model.GoToAddress(3, false);
    f.model.ScrollUp(5);
    EXPECT_EQ(f.model.TopAddress(), 0u);
}

TEST(ListingScrollTest, MovesDoNothingWithoutAProcess) {
    Fixture f;
    f.model.GoToAddress(0x1234, true);
    f.model.ScrollDown(2);
    f.model.ScrollUp(2);
    f.model.GoBack();
    EXPECT_EQ(f.model.TopAddress(), 0u);
    EXPECT_TRUE(f.model.History().empty());
    EXPECT_EQ(f.owner.repaints, 0);
}

// ---- the backward step ----

// Bytes that end at the end of the vector, placed so that they end at
// kCode + 0x100 with FF (which never decodes alone) in front of them.
std::vector<std::uint8_t> EndingAtTop(const std::vector<std::uint8_t>& tail) {
    std::vector<std::uint8_t> bytes(0x100 - tail.size(), 0xFF);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}
constexpr std::uint64_t kTop = kCode + 0x100;

TEST(ListingStepBackTest, CandidatesAndTheStep) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> tail;
        std::vector<unsigned> candidates;
        std::uint64_t step;
    };
    const Case cases[] = {
        // FF FF, FF FF FF and FF FF FF FF do not decode: only mov eax, imm32 ends here.
        {"one candidate", {0xB8, 0xFF, 0xFF, 0xFF, 0xFF}, {5}, 5},
        {"none", {}, {}, 1},
        // mov eax, 90909090h and the nop of its last byte both end at the top;
        // only the nop has three more nops in front of it.
        {"the shorter has three predecessors", {0xB8, 0x90, 0x90, 0x90, 0x90}, {1, 5}, 1},
        // The same with 90 90 FF 90: in front of the last nop only one nop
        // decodes, and nothing ends where it starts.
        {"neither has", {0xB8, 0x90, 0xFF, 0x90, 0x90}, {1, 5}, 5},
        // 2E 2E 2E 48 C7 84 24 disp32 imm32: 15 bytes; without one, two or
        // three of its segment prefixes, or its REX too, it is an
        // instruction as well. None has three predecessors (FF 2E, jmp far
        // [rsi], ends in front of the 14, with only FF before it): the
        // longest is taken.
        {"a 15-byte instruction",
         {0x2E, 0x2E, 0x2E, 0x48, 0xC7, 0x84, 0x24, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE},
         {11, 12, 13, 14, 15},
         15},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.AddCode(EndingAtTop(c.tail));
        f.Open();
        CandidateTable table{};
        EXPECT_EQ(f.model.FindCandidatesEndingAt(kTop, table), c.candidates.size()) << c.what;
        CandidateTable expected{};
        for (unsigned length : c.candidates) expected[length] = static_cast<std::uint8_t>(length);
        EXPECT_EQ(table, expected) << c.what;

        f.model.GoToAddress(kTop, false);
        const int repaints = f.owner.repaints;
        f.model.StepBack();
        EXPECT_EQ(f.model.TopAddress(), kTop - c.step) << c.what;
        EXPECT_EQ(f.owner.repaints, repaints + 1) << c.what;
        // Ambiguous steps keep their table from before pruning.
        if (c.candidates.size() >= 2) {
            ASSERT_EQ(f.model.Collisions().count(kTop), 1u) << c.what;
            EXPECT_EQ(f.model.Collisions().at(kTop), expected) << c.what;
        } else {
            EXPECT_TRUE(f.model.Collisions().empty()) << c.what;
        }
    }
}

TEST(ListingStepBackTest, PruneKeepsCandidatesWithEnoughPredecessors) {
    Fixture f;
    f.AddCode(EndingAtTop({0xB8, 0x90, 0x90, 0x90, 0x90}));
    f.Open();
    struct Case {
        int depth;
        bool keepsNop;
    };
    // The nop at the top has nops at -2, -3 and -4 in front of it, and
    // nothing decodes in front of -4 (the B8 at -5 needs its immediate).
    // Depth d asks for d + 1 predecessors.
    const Case cases[] = {{0, true}, {1, true}, {2, true}, {3, false}};
    for (const Case& c : cases) {
        CandidateTable table{};
        table[1] = 1;
        table[5] = 5;
        f.model.PruneCandidates(c.depth, table, kTop);
        EXPECT_EQ(table[1], c.keepsNop ? 1 : 0) << c.depth;
        EXPECT_EQ(table[5], 0) << c.depth;  // FF in front of the mov
    }
}

TEST(ListingStepBackTest, WindowAtAddressFiveStartsAtZero) {
    Fixture f;
    // mov eax, 0 at address 0: 5 bytes, and add [rax], al in its last two.
    f.AddCode({0xB8, 0x00, 0x00, 0x00, 0x00}, 0);
    f.Open();
    CandidateTable table{};
    EXPECT_EQ(f.model.FindCandidatesEndingAt(5, table), 2u);
    EXPECT_EQ(table[5], 5);
    EXPECT_EQ(table[2], 2);
}

TEST(ListingStepBackTest, NothingReadableInFrontMovesBackOneByte) {
    Fixture f;
    f.AddCode({});
    f.Open();
    f.model.GoToAddress(kCode, false);  // nothing mapped below kCode
    f.model.StepBack();
    EXPECT_EQ(f.model.TopAddress(), kCode - 1);
    CandidateTable table{};
    EXPECT_EQ(f.model.FindCandidatesEndingAt(kCode, table), 0u);
    EXPECT_EQ(table, CandidateTable{});
}

TEST(ListingStepBackTest, CandidateHelpers) {
    CandidateTable table{};
    EXPECT_EQ(CandidateCount(table), 0u);
    EXPECT_EQ(LargestCandidate(table), 0u);
    table[3] = 3;
    table[15] = 15;
    EXPECT_EQ(CandidateCount(table), 2u);
    EXPECT_EQ(LargestCandidate(table), 15u);
}

// ---- history and opening ----

TEST(ListingHistoryTest, NineNewestPlacesAreKept) {
    Fixture f;
    f.Open();
    const std::uint64_t entry = f.model.TopAddress();
    for (std::uint64_t i = 1; i <= 10; ++i) {
        f.model.SetSelectedLine(static_cast<std::uint32_t>(i % 4));
        f.model.GoToAddress(0x1000 * i, true);
        EXPECT_EQ(f.model.SelectedLine(), 0u);
    }
    ASSERT_EQ(f.model.History().size(), kHistoryLength);
    // The oldest place, the entry point, fell out.
    EXPECT_EQ(f.model.History().front().TopAddress, 0x1000u);
    EXPECT_NE(f.model.History().front().TopAddress, entry);
    for (std::uint64_t i = 9; i >= 1; --i) {
        f.model.GoBack();
        EXPECT_EQ(f.model.TopAddress(), 0x1000 * i);
        // The line selected when the place was left: i + 1 % 4 was set before going to i + 1.
        EXPECT_EQ(f.model.SelectedLine(), static_cast<std::uint32_t>((i + 1) % 4));
    }
    const int repaints = f.owner.repaints;
    f.model.GoBack();  // the tenth does nothing
    EXPECT_EQ(f.model.TopAddress(), 0x1000u);
    EXPECT_EQ(f.owner.repaints, repaints);
}

TEST(ListingHistoryTest, GoToWithoutRecordKeepsTheHistory) {
    Fixture f;
    f.Open();
    f.model.GoToAddress(0x2000, false);
    EXPECT_TRUE(f.model.History().empty());
    EXPECT_EQ(f.model.TopAddress(), 0x2000u);
}

TEST(ListingOpenTest, OpensAtTheEntryPointWithTheCaption) {
    Fixture f;
    ASSERT_TRUE(f.model.OpenProcessById(kPid));
    EXPECT_TRUE(f.model.IsOpen());
    EXPECT_EQ(f.model.TopAddress(), f.AppText() + kEntryOffset);
    EXPECT_EQ(f.owner.caption, u"Pid=300, Path=C:\\Apps\\Target.EXE");
    EXPECT_FALSE(f.owner.titleSet);
    EXPECT_GE(f.owner.repaints, 1);
    f.model.BuildLines(1, 1);
    ASSERT_EQ(f.model.Lines().size(), 1u);
    EXPECT_EQ(f.model.Lines()[0].Address, f.AppText() + kEntryOffset);
}

TEST(ListingOpenTest, EnginesFollowTheProcessBitness) {
    Fixture f64(PeFormat::Pe32Plus);
    f64.Open();
    EXPECT_EQ(f64.model.GetEngine().Mode(), kMode64);
    EXPECT_EQ(f64.model.GetEngine().addressColumnMode, kMode64);
    Fixture f32(PeFormat::Pe32);
    f32.Open();
    EXPECT_EQ(f32.model.GetEngine().Mode(), kMode32);
    EXPECT_EQ(f32.model.GetEngine().addressColumnMode, kMode32);
    f32.model.BuildLines(1, 1);
    EXPECT_EQ(Text(f32.model.Lines()[0]).substr(0, 10), "000401010:");
}

TEST(ListingOpenTest, FailedOpenLeavesNothingOpen) {
    Fixture f;
    f.Open();
    f.model.GoToAddress(0x1000, true);
    f.model.SetSelectedLine(3);
    EXPECT_FALSE(f.model.OpenProcessById(999));
    EXPECT_FALSE(f.model.IsOpen());
    EXPECT_TRUE(f.model.History().empty());
    EXPECT_EQ(f.model.SelectedLine(), 0u);
    EXPECT_TRUE(f.owner.titleSet);
    EXPECT_EQ(f.owner.title, u"");
    EXPECT_GE(f.owner.symbolPaneUpdates, 1);
    f.model.BuildLines(1, 5);
    EXPECT_TRUE(f.model.Lines().empty());
}

TEST(ListingOpenTest, OpeningEmptiesTheCollisions) {
    Fixture f;
    f.AddCode(EndingAtTop({0xB8, 0x90, 0x90, 0x90, 0x90}));
    f.Open();
    f.model.GoToAddress(kTop, false);
    f.model.StepBack();
    EXPECT_FALSE(f.model.Collisions().empty());
    f.Open();
    EXPECT_TRUE(f.model.Collisions().empty());
}

}  // namespace
}  // namespace vexilor
