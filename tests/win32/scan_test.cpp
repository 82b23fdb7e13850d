// The hook scan against real processes: target programs that plant inline
// hooks on themselves (target_hooks.h) are scanned through the library and
// through vexilor-cli run as a program, and every hit is compared with what
// the target says it planted. The rest of the session (Wine's own
// processes, the test program) must show no hit at all.
//
// Tests that plant hooks or scan every process hold one named mutex of the
// session, so that a scan of all processes never meets the hooked targets
// of another test that CTest runs at the same time.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pe/pe_image.h"
#include "process/text_encoding.h"
#include "process/win32/win32_system.h"
#include "scan/hook_scan.h"
#include "tests/win32/cli_program.h"
#include "tests/win32/target_process.h"

namespace vexilor::test {
namespace {

std::u16string FoldCase(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

bool SamePath(const std::u16string& a, const std::u16string& b) { return FoldCase(a) == FoldCase(b); }

std::u16string ToU16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

std::u16string FileName(const std::u16string& path) { return path.substr(path.find_last_of(u'\\') + 1); }

// What a target says it changed: "hook|data <module path> <export> <hex>".
struct PlantedChange {
    bool IsHook = false;
    std::u16string ModulePath;
    std::string ExportName;
    std::uint64_t Address = 0;
};

// One hit as the scan reports it.
struct Hit {
    std::uint32_t ProcessId = 0;
    std::u16string ProcessPath;
    std::u16string ModulePath;
    std::string ExportName;
    std::uint64_t Address = 0;
};

std::ostream& operator<<(std::ostream& out, const Hit& hit) {
    return out << hit.ProcessId << ' ' << Utf16ToUtf8(hit.ModulePath) << '!' << hit.ExportName << " 0x" << std::hex
               << hit.Address << std::dec;
}

// A target program started with hook requests on its command line; reads
// what it planted up to its "ready" line.
class HookedTarget {
public:
    bool Start(const std::wstring& path, std::string& error, const std::vector<std::string>& arguments) {
        if (!target_.Start(path, error, arguments)) return false;
        path_ = ToU16(path);
        for (const std::string& line : target_.Preamble()) {
            std::istringstream fields(line);
            std::string kind;
            fields >> kind;
            const std::size_t last = line.rfind(' ');
            const std::size_t nameStart = last == std::string::npos ? last : line.rfind(' ', last - 1);
            if ((kind != "hook" && kind != "data") || last == std::string::npos || nameStart == std::string::npos ||
                nameStart <= kind.size()) {
                error = "the target reported: " + line;
                return false;
            }
            PlantedChange change;
            change.IsHook = kind == "hook";
            change.ModulePath = Utf8ToUtf16(line.substr(kind.size() + 1, nameStart - kind.size() - 1));
            change.ExportName = line.substr(nameStart + 1, last - nameStart - 1);
            change.Address = std::strtoull(line.c_str() + last + 1, nullptr, 16);
            changes_.push_back(change);
        }
        return true;
    }

    // The hooks it planted, as the scan should report them.
    std::vector<Hit> ExpectedHits() const {
        std::vector<Hit> hits;
        for (const PlantedChange& change : changes_) {
            if (change.IsHook) hits.push_back({Pid(), path_, change.ModulePath, change.ExportName, change.Address});
        }
        return hits;
    }
    const std::vector<PlantedChange>& Changes() const { return changes_; }

    void Kill() {
        TerminateProcess(target_.Handle(), 1);
        WaitForSingleObject(target_.Handle(), 10000);
    }

    std::uint32_t Pid() const { return target_.Pid(); }
    const std::u16string& Path() const { return path_; }

private:
    TargetProcess target_;
    std::u16string path_;
    std::vector<PlantedChange> changes_;
};

const std::vector<std::string> kAllHooks = {"--hook", "sleep", "--hook", "dll", "--hook", "int3", "--hook", "data"};


// Records hits and progress texts in one sequence; optional actions on
// either let a test cancel or end a process at a chosen moment.
struct Recorder {
    struct Event {
        bool IsHit;
        Hit HitData;
        std::u16string Progress;
    };
    std::vector<Event> Events;
    std::atomic<bool> Cancel{false};
    void (*OnHit)(Recorder&) = nullptr;
    void (*OnProgressText)(Recorder&, const std::u16string&) = nullptr;
    void* Context = nullptr;

    static void Hook(void* data, std::uint32_t pid, const std::u16string& processPath, const std::u16string& modulePath,
                     std::string_view name, std::uint64_t address) {
        auto& self = *static_cast<Recorder*>(data);
        self.Events.push_back({true, {pid, processPath, modulePath, std::string(name), address}, {}});
        if (self.OnHit != nullptr) self.OnHit(self);
    }
    static void Progress(void* data, const std::u16string& text) {
        auto& self = *static_cast<Recorder*>(data);
        self.Events.push_back({false, {}, text});
        if (self.OnProgressText != nullptr) self.OnProgressText(self, text);
    }

    ScanJob Job(CSystem& system) {
        ScanJob job;
        job.System = &system;
        job.Cancel = &Cancel;
        job.Progress = Progress;
        job.ProgressData = this;
        job.Hook = Hook;
        job.HookData = this;
        return job;
    }
    std::vector<Hit> Hits() const {
        std::vector<Hit> hits;
        for (const Event& event : Events) {
            if (event.IsHit) hits.push_back(event.HitData);
        }
        return hits;
    }
    std::vector<Hit> HitsOf(std::uint32_t pid) const {
        std::vector<Hit> hits;
        for (const Hit& hit : Hits()) {
            if (hit.ProcessId == pid) hits.push_back(hit);
        }
        return hits;
    }
};

// Compares hits with the expected ones, ignoring order. Paths compare
// ignoring case. A 32-bit target names the WOW64 copy of a system DLL that
// the scan lists under the system folder: the file the scan compares with
// (its load path) must be the one the target names.
void ExpectSameHits(CWin32System& system, std::vector<Hit> actual, std::vector<Hit> expected, bool target32) {
    auto byAddress = [](const Hit& a, const Hit& b) { return a.Address < b.Address; };
    std::sort(actual.begin(), actual.end(), byAddress);
    std::sort(expected.begin(), expected.end(), byAddress);
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const Hit& a = actual[i];
        const Hit& e = expected[i];
        EXPECT_EQ(a.ProcessId, e.ProcessId);
        EXPECT_TRUE(SamePath(a.ProcessPath, e.ProcessPath)) << Utf16ToUtf8(a.ProcessPath);
        EXPECT_EQ(a.ExportName, e.ExportName);
        EXPECT_EQ(a.Address, e.Address) << a.ExportName;
        std::u16string modulePath = a.ModulePath;
        if (target32) {
            std::vector<ModuleRecord> modules;
            ASSERT_TRUE(system.ListProcessModules(a.ProcessId, modules));
            for (const ModuleRecord& module : modules) {
                if (module.Path == a.ModulePath) modulePath = system.GetModuleLoadPath(a.ProcessId, module, true);
            }
        }
        EXPECT_TRUE(SamePath(modulePath, e.ModulePath))
            << Utf16ToUtf8(a.ModulePath) << " / " << Utf16ToUtf8(e.ModulePath);
    }
}

// Whether a hit comes from a process this test started, or is a false one.
bool IsOneOf(const Hit& hit, std::initializer_list<const HookedTarget*> targets) {
    for (const HookedTarget* target : targets) {
        if (hit.ProcessId == target->Pid()) return true;
    }
    return false;
}

class HookScanWin32Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lock.Owned()); }

    HookedSessionLock lock;
    CWin32System system;
};

struct BitsCase {
    const char* name;
    TargetBits bits;
};
const BitsCase kBits[] = {{"x64", TargetBits::k64}, {"x86", TargetBits::k32}};

class HookScanTargetTest : public HookScanWin32Test, public ::testing::WithParamInterface<BitsCase> {};

TEST_P(HookScanTargetTest, ACleanTargetShowsNoHookAlthoughEveryModuleWasCompared) {
    const TargetBits bits = GetParam().bits;
    HookedTarget target;
    START_TARGET(target, bits, "--load-hook-dll");
    Recorder recorder;
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_TRUE(ScanProcess(system, target.Pid(), Recorder::Hook, &recorder, job, count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(recorder.Hits().empty()) << ::testing::PrintToString(recorder.Hits());
    // The hook DLL and kernel32 were among the modules examined.
    const std::u16string exe = FileName(target.Path());
    std::set<std::u16string> named;
    for (const auto& event : recorder.Events) named.insert(FoldCase(event.Progress));
    const std::u16string dll = bits == TargetBits::k64 ? u"hook64.dll" : u"hook32.dll";
    EXPECT_TRUE(named.count(FoldCase(u"0 hook[s] found. " + exe + u"|" + dll)));
    EXPECT_TRUE(named.count(FoldCase(u"0 hook[s] found. " + exe + u"|kernel32.dll")));
}

TEST_P(HookScanTargetTest, AHookedTargetShowsExactlyThePlantedHooks) {
    const TargetBits bits = GetParam().bits;
    HookedTarget target;
    START_TARGET(target, bits, kAllHooks);
    ASSERT_EQ(target.Changes().size(), 4u);
    ASSERT_EQ(target.ExpectedHits().size(), 3u) << "sleep, dll and int3; the data change is no hook";

    Recorder recorder;
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_TRUE(ScanProcess(system, target.Pid(), Recorder::Hook, &recorder, job, count));
    EXPECT_EQ(count, 3u);
    ExpectSameHits(system, recorder.Hits(), target.ExpectedHits(), bits == TargetBits::k32);

    // The data export really differs from its file, so only the section's
    // kind keeps it out.
    const PlantedChange& data = target.Changes().back();
    ASSERT_EQ(data.ExportName, "HookData");
    std::vector<std::uint8_t> memory(2);
    ProcessHandle process = system.OpenProcessHandle(target.Pid());
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(system.ReadProcessMemoryRaw(process, data.Address, memory.data(), 2).Succeeded);
    system.CloseProcessHandle(process);
    EXPECT_EQ(memory, (std::vector<std::uint8_t>{0xE9, 0xCC}));
    const std::vector<std::uint8_t> file = system.LoadFileImage(data.ModulePath);
    ASSERT_FALSE(file.empty());
    const PeImage image(file.data(), file.size());
    bool found = false;
    image.WalkExports(
        [](const PeImage& pe, std::uint32_t, void* context, const char* name, const std::uint8_t* code,
           std::uint32_t rva) {
            if (std::string(name) != "HookData") return 1;
            *static_cast<bool*>(context) = code != nullptr && code[0] == 0x8B && code[1] == 0xFF &&
                                           (pe.FindSectionByRva(rva)->Characteristics & kImageScnMemExecute) == 0;
            return 0;
        },
        &found);
    EXPECT_TRUE(found) << "HookData starts with 8B FF in the file, in a section that is not executable";
}

INSTANTIATE_TEST_SUITE_P(Targets, HookScanTargetTest, ::testing::ValuesIn(kBits),
                         [](const auto& info) { return std::string(info.param.name); });

// The k-th hit is followed by a progress text that counts k and names the
// hit's process and module files.
void ExpectRunningCounts(const Recorder& recorder) {
    std::uint32_t hits = 0;
    for (std::size_t i = 0; i < recorder.Events.size(); ++i) {
        const auto& event = recorder.Events[i];
        if (!event.IsHit) continue;
        ++hits;
        ASSERT_LT(i + 1, recorder.Events.size());
        const auto& next = recorder.Events[i + 1];
        ASSERT_FALSE(next.IsHit);
        const std::u16string count = Utf8ToUtf16(std::to_string(hits)) + u" hook[s] found. ";
        EXPECT_EQ(next.Progress, count + FileName(event.HitData.ProcessPath) + u"|" + FileName(event.HitData.ModulePath));
    }
}

TEST_F(HookScanWin32Test, AScanOfAllProcessesFindsTheHooksOfBothTargetsAndNothingElse) {
    HookedTarget first, second;
    START_TARGET(first, TargetBits::k64, kAllHooks);
    START_TARGET(second, TargetBits::k64, "--hook", "int3", "--hook", "sleep");
    Recorder recorder;
    ScanJob job = recorder.Job(system);
    EXPECT_TRUE(ScanAllProcesses(system, Recorder::Hook, &recorder, job));

    ExpectSameHits(system, recorder.HitsOf(first.Pid()), first.ExpectedHits(), false);
    ExpectSameHits(system, recorder.HitsOf(second.Pid()), second.ExpectedHits(), false);
    for (const Hit& hit : recorder.Hits()) {
        EXPECT_TRUE(IsOneOf(hit, {&first, &second})) << "a hit in a process nobody hooked: " << hit << " in "
                                                     << Utf16ToUtf8(hit.ProcessPath);
    }
    // Each process's hits come together, and the count runs on across them.
    std::vector<std::uint32_t> order;
    for (const Hit& hit : recorder.Hits()) {
        if (order.empty() || order.back() != hit.ProcessId) order.push_back(hit.ProcessId);
    }
    EXPECT_EQ(order.size(), 2u);
    ExpectRunningCounts(recorder);
    EXPECT_EQ(recorder.Hits().size(), 5u);
}

TEST_F(HookScanWin32Test, ACancelFromAnotherThreadStopsAtTheNextTestAndReturnsFalse) {
    HookedTarget target;
    START_TARGET(target, TargetBits::k64, kAllHooks);
    // The worker waits at its first hit until the other thread has cancelled.
    struct Handshake {
        HANDLE hitSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE cancelled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } handshake;
    Recorder recorder;
    recorder.Context = &handshake;
    recorder.OnHit = [](Recorder& self) {
        auto* h = static_cast<Handshake*>(self.Context);
        SetEvent(h->hitSeen);
        WaitForSingleObject(h->cancelled, 30000);
    };
    ScanJob job = recorder.Job(system);
    bool result = true;
    HookCount count = 0;
    std::thread worker([&] { result = ScanProcess(system, target.Pid(), Recorder::Hook, &recorder, job, count); });
    EXPECT_EQ(WaitForSingleObject(handshake.hitSeen, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    recorder.Cancel = true;
    SetEvent(handshake.cancelled);
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(recorder.Hits().size(), 1u) << "no export after the cancel was compared";
    EXPECT_EQ(count, 1u);
    CloseHandle(handshake.hitSeen);
    CloseHandle(handshake.cancelled);
}

TEST_F(HookScanWin32Test, AProcessThatEndsDuringTheScanIsPassedOver) {
    // The first target is ended when the scan is about to compare its hook
    // DLL: its kernel32 hook was found already, its DLL hook never is. The
    // second target has no hook DLL, so the text is the first one's.
    HookedTarget ending, staying;
    START_TARGET(ending, TargetBits::k64, "--hook", "sleep", "--hook", "int3");
    START_TARGET(staying, TargetBits::k64, "--hook", "sleep");
    Recorder recorder;
    recorder.Context = &ending;
    recorder.OnProgressText = [](Recorder& self, const std::u16string& text) {
        if (FoldCase(text).ends_with(u"target64.exe|hook64.dll")) static_cast<HookedTarget*>(self.Context)->Kill();
    };
    ScanJob job = recorder.Job(system);
    EXPECT_TRUE(ScanAllProcesses(system, Recorder::Hook, &recorder, job));
    const std::vector<Hit> expected = ending.ExpectedHits();
    ASSERT_EQ(expected.size(), 2u);
    ExpectSameHits(system, recorder.HitsOf(ending.Pid()), {expected[0]}, false);
    ExpectSameHits(system, recorder.HitsOf(staying.Pid()), staying.ExpectedHits(), false);
    EXPECT_EQ(recorder.Hits().size(), 2u);
}

// ---- vexilor-cli scan, run as a program ----

using ProgramResult = CliResult;

// Runs vexilor-cli with the blank-separated arguments; false when it did not start.
bool RunCli(const std::string& arguments, ProgramResult& result) {
    std::vector<std::string> words;
    std::istringstream in(arguments);
    for (std::string word; in >> word;) words.push_back(word);
    result = RunCliProgram(words);
    return result.started;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The tree's lines for one process's hits in the order found: module lines
// at `indent`, export lines two blanks further in.
std::vector<std::string> TreeLines(const std::vector<Hit>& hits, const std::string& indent) {
    std::vector<std::string> lines;
    std::u16string module;
    for (const Hit& hit : hits) {
        if (lines.empty() || hit.ModulePath != module) {
            module = hit.ModulePath;
            lines.push_back(indent + Utf16ToUtf8(module));
        }
        lines.push_back(indent + "  " + hit.ExportName);
    }
    return lines;
}

TEST_F(HookScanWin32Test, TheToolPrintsTheTreeAndTheJsonLinesOfOneProcess) {
    HookedTarget target;
    START_TARGET(target, TargetBits::k64, kAllHooks);
    // The order the tool must keep: the library's, checked against the
    // target above.
    Recorder recorder;
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    ASSERT_TRUE(ScanProcess(system, target.Pid(), Recorder::Hook, &recorder, job, count));
    const std::vector<Hit> hits = recorder.Hits();
    ExpectSameHits(system, hits, target.ExpectedHits(), false);

    ProgramResult text;
    ASSERT_TRUE(RunCli("scan " + std::to_string(target.Pid()), text));
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.err, "");
    std::vector<std::string> expected = TreeLines(hits, "");
    expected.push_back("3 hook(s) found");
    EXPECT_EQ(Lines(text.out), expected);

    ProgramResult json;
    ASSERT_TRUE(RunCli("scan " + std::to_string(target.Pid()) + " --json", json));
    EXPECT_EQ(json.code, 0) << json.err;
    std::vector<std::string> expectedJson;
    for (const Hit& hit : hits) {
        std::string process = Utf16ToUtf8(hit.ProcessPath), module = Utf16ToUtf8(hit.ModulePath);
        auto escape = [](std::string path) {
            for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2) path.insert(at, 1, '\\');
            return path;
        };
        char address[32];
        std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(hit.Address));
        expectedJson.push_back("{\"pid\":" + std::to_string(hit.ProcessId) + ",\"process\":\"" + escape(process) +
                               "\",\"module\":\"" + escape(module) + "\",\"export\":\"" + hit.ExportName +
                               "\",\"address\":\"" + address + "\"}");
    }
    EXPECT_EQ(Lines(json.out), expectedJson);

    ProgramResult missing;
    ASSERT_TRUE(RunCli("scan 4000000000", missing));
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "vexilor-cli: cannot scan process 4000000000\n");
}

TEST_F(HookScanWin32Test, TheToolsScanOfAllProcessesShowsBothTargetsUnderTheirOwnProcessItems) {
    HookedTarget first, second;
    START_TARGET(first, TargetBits::k64, kAllHooks);
    START_TARGET(second, TargetBits::k64, "--hook", "int3");
    ProgramResult run;
    ASSERT_TRUE(RunCli("scan --all", run));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "4 hook(s) found");

    // The process items (no indent) with their lines below them.
    std::vector<std::vector<std::string>> items;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind(' ', 0) != 0) items.push_back({});
        ASSERT_FALSE(items.empty()) << lines[i];
        items.back().push_back(lines[i]);
    }
    ASSERT_EQ(items.size(), 2u) << run.out;
    // The library's own order within each process; the processes in the
    // order of the process list.
    std::vector<std::vector<std::string>> expected;
    for (const HookedTarget* target : {&first, &second}) {
        Recorder recorder;
        ScanJob job = recorder.Job(system);
        HookCount count = 0;
        ASSERT_TRUE(ScanProcess(system, target->Pid(), Recorder::Hook, &recorder, job, count));
        std::vector<std::string> item = {Utf16ToUtf8(recorder.Hits().at(0).ProcessPath)};
        for (const std::string& line : TreeLines(recorder.Hits(), "  ")) item.push_back(line);
        expected.push_back(item);
    }
    std::vector<ProcessRecord> processes;
    ASSERT_TRUE(system.ListProcesses(processes));
    auto position = [&](std::uint32_t pid) {
        return std::find_if(processes.begin(), processes.end(), [&](const ProcessRecord& p) { return p.ProcessId == pid; });
    };
    if (position(second.Pid()) < position(first.Pid())) std::swap(expected[0], expected[1]);
    EXPECT_EQ(items, expected);
}

// ---- The file stamp the scan's file cache is keyed by ----

TEST(Win32FileStampTest, GivesTheSizeAndLastWriteTimeOfAFileAndNothingForAFolderOrNoFile) {
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    wchar_t name[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(folder, L"vxs", 0, name), 0u);
    const std::wstring path = name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const char bytes[300] = {};
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes, sizeof bytes, &written, nullptr));
    // Any fixed time will do.
    const FILETIME time{0x89ABCDE0u, 0x01C08D8Du};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);

    CWin32System system;
    FileStamp stamp;
    EXPECT_TRUE(system.GetFileStamp(ToU16(path), stamp));
    EXPECT_EQ(stamp.Size, 300u);
    EXPECT_EQ(stamp.LastWriteTime, 0x01C08D8D89ABCDE0ull);

    FileStamp untouched{1, 2};
    EXPECT_FALSE(system.GetFileStamp(ToU16(folder), untouched));
    EXPECT_FALSE(system.GetFileStamp(ToU16(path + L".missing"), untouched));
    EXPECT_EQ(untouched, (FileStamp{1, 2}));
    DeleteFileW(path.c_str());
}

// ---- Speed: the scan of all processes against reading what it must read ----

// Not a test of behaviour: prints the scan's time against the floor (every
// module image read once, every distinct module file read once) on the
// live session. Run from build/win64 with
//   ../../scripts/wine tests/vexilor_win_tests.exe --gtest_also_run_disabled_tests
//   --gtest_filter='*MeasureScanOfAllProcesses*'
TEST(HookScanSpeed, DISABLED_MeasureScanOfAllProcesses) {
    CWin32System system;
    HookedTarget first, second;
    std::string error;
    ASSERT_TRUE(first.Start(TargetPath(TargetBits::k64), error, kAllHooks)) << error;
    ASSERT_TRUE(second.Start(TargetPath(TargetBits::k64), error, {"--load-hook-dll"})) << error;
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    for (int round = 0; round < 3; ++round) {
        std::vector<ProcessRecord> processes;
        ASSERT_TRUE(system.ListProcesses(processes));
        std::size_t moduleCount = 0, exportCount = 0, comparedCount = 0, imageBytes = 0, fileBytes = 0;
        std::map<std::u16string, std::size_t> files;  // exports by folded path
        const auto floorStart = Clock::now();
        for (const ProcessRecord& process : processes) {
            std::vector<ModuleRecord> modules;
            if (!system.ListProcessModules(process.ProcessId, modules)) continue;
            bool wow64 = true;
            system.IsProcessWow64(process.ProcessId, wow64);
            for (const ModuleRecord& module : modules) {
                ++moduleCount;
                imageBytes += system.ReadModuleImage(process.ProcessId, module.Base, module.Size).size();
                const std::u16string path = system.GetModuleLoadPath(process.ProcessId, module, wow64);
                const auto known = files.find(FoldCase(path));
                if (known != files.end()) {
                    comparedCount += known->second;
                    continue;
                }
                const std::vector<std::uint8_t> file = system.LoadFileImage(path);
                fileBytes += file.size();
                ExportCollection collection;
                collection.FileSize = file.size();
                PeImage(file.data(), file.size()).WalkExports(CollectExport, &collection);
                exportCount += collection.Exports.size();
                comparedCount += collection.Exports.size();
                files.emplace(FoldCase(path), collection.Exports.size());
            }
        }
        const double floor = seconds(Clock::now() - floorStart);

        Recorder recorder;
        ScanJob job = recorder.Job(system);
        const auto scanStart = Clock::now();
        ScanAllProcesses(system, Recorder::Hook, &recorder, job);
        const double scan = seconds(Clock::now() - scanStart);

        // The same processes each scanned alone: every module file read
        // again for every process that loads it.
        Recorder alone;
        const auto aloneStart = Clock::now();
        for (const ProcessRecord& process : processes) {
            ScanJob own = alone.Job(system);
            HookCount count = 0;
            ScanProcess(system, process.ProcessId, Recorder::Hook, &alone, own, count);
        }
        const double each = seconds(Clock::now() - aloneStart);
        std::printf("round %d: %zu processes, %zu modules, %zu distinct files with %zu exports, %zu exports "
                    "compared; images %zu bytes, files %zu bytes\n  floor %.3f s, scan of all %.3f s (%.2fx), "
                    "each process alone %.3f s (%.2fx), %zu hits\n",
                    round, processes.size(), moduleCount, files.size(), exportCount, comparedCount, imageBytes,
                    fileBytes, floor, scan, scan / floor, each, each / floor, recorder.Hits().size());
    }
}

}  // namespace
}  // namespace vexilor::test
