// scan PID...|--all [--json]: the inline hooks of the given processes, or of
// every process, printed as they are found.
//   text:   the result tree: process path, module path, export name, each
//           level indented by two blanks more than the one above; with one
//           process id the process level is left out. "Nothing found" when
//           there is no hit; the last line is always the count,
//           "N hook(s) found".
//   --json: one object per hit and line, in the order found:
//           {"pid":N,"process":"…","module":"…","export":"…","address":"0x…"}
// Progress goes to the console's progress stream (standard error while it is
// a terminal), on one line rewritten in place and erased before each hit.
// A cancel (Ctrl+C) stops the scan at its next test: the hits so far are
// printed, with the count line, and the exit code is 1. A process given by id
// whose modules cannot be listed (it cannot be opened, has ended, or has no
// modules) gets an error line and makes the exit code 1; the others are
// scanned all the same. A scan of all processes passes over such processes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/output_format.h"
#include "cli/process_access.h"
#include "cli/process_commands.h"
#include "process/system.h"
#include "process/text_encoding.h"
#include "scan/hook_scan.h"

namespace vexilor::cli {
namespace {

// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped, everything else (non-ASCII included) as it is.
std::string JsonString(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\b': quoted += "\\b"; break;
        case '\f': quoted += "\\f"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (byte < 0x20) {
                quoted += "\\u00";
                quoted += kDigits[byte >> 4];
                quoted += kDigits[byte & 15];
            } else {
                quoted += c;
            }
        }
    }
    quoted += '"';
    return quoted;
}

// The progress text on a terminal: one line, rewritten in place.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream* stream) : stream_(stream) {}

    bool Active() const { return stream_ != nullptr; }

    static void OnProgress(void* data, const std::u16string& text) { static_cast<ProgressLine*>(data)->Show(text); }

    void Show(const std::u16string& text) {
        const std::string line = Utf16ToUtf8(text);
        const std::size_t width = CodePoints(line);
        *stream_ << '\r' << line;
        if (width < shownWidth_) *stream_ << std::string(shownWidth_ - width, ' ');
        stream_->flush();
        shownWidth_ = width;
    }

    // Erases the line, so that what follows starts on a clean one.
    void Clear() {
        if (stream_ == nullptr || shownWidth_ == 0) return;
        *stream_ << '\r' << std::string(shownWidth_, ' ') << '\r';
        stream_->flush();
        shownWidth_ = 0;
    }

private:
    // Columns a terminal gives the text, near enough: one per code point.
    static std::size_t CodePoints(std::string_view utf8) {
        return static_cast<std::size_t>(
            std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    }

    std::ostream* stream_;
    std::size_t shownWidth_ = 0;
};

// Prints each hit as the hook callback hands it over. The tree grows as the
// scan's result tree does: a new process item whenever the process changes,
// a new module item whenever the module path changes within a process.
class HitPrinter {
public:
    HitPrinter(CSystem& system, std::ostream& out, ProgressLine& progress, bool json, bool processLevel)
        : system_(system), out_(out), progress_(progress), json_(json), processLevel_(processLevel) {}

    static void OnHook(void* data, std::uint32_t processId, const std::u16string& processPath,
                       const std::u16string& modulePath, std::string_view exportName, std::uint64_t address) {
        static_cast<HitPrinter*>(data)->Print(processId, processPath, modulePath, exportName, address);
    }

    // The text form's end: "Nothing found" for an empty tree, then the count.
    void Finish() {
        if (json_) return;
        if (count_ == 0) out_ << "Nothing found\n";
        out_ << count_ << " hook(s) found\n";
        out_.flush();
    }

private:
    void Print(std::uint32_t processId, const std::u16string& processPath, const std::u16string& modulePath,
               std::string_view exportName, std::uint64_t address) {
        progress_.Clear();
        ++count_;
        // Export names are text in the ANSI code page, as the tree shows them.
        const std::string name = Utf16ToUtf8(system_.AnsiToWide(exportName));
        if (json_) {
            out_ << "{\"pid\":" << processId << ",\"process\":" << JsonString(Utf16ToUtf8(processPath))
                 << ",\"module\":" << JsonString(Utf16ToUtf8(modulePath)) << ",\"export\":" << JsonString(name)
                 << ",\"address\":\"" << HexNumber(address) << "\"}\n";
        } else {
            const std::string indent(processLevel_ ? 2 : 0, ' ');
            if (!haveProcess_ || processId != processId_) {
                haveProcess_ = true;
                processId_ = processId;
                haveModule_ = false;
                if (processLevel_) out_ << Utf16ToUtf8(processPath) << '\n';
            }
            if (!haveModule_ || modulePath != lastModule_) {
                haveModule_ = true;
                lastModule_ = modulePath;
                out_ << indent << Utf16ToUtf8(modulePath) << '\n';
            }
            out_ << indent << "  " << name << '\n';
        }
        // Each hit is on the screen, or in the pipe, as soon as it is found.
        out_.flush();
    }

    CSystem& system_;
    std::ostream& out_;
    ProgressLine& progress_;
    const bool json_;
    const bool processLevel_;
    std::uint32_t count_ = 0;
    bool haveProcess_ = false;
    std::uint32_t processId_ = 0;
    bool haveModule_ = false;
    std::u16string lastModule_;
};

// Marks the console's command as interruptible for the scan's lifetime.
class InterruptibleScope {
public:
    explicit InterruptibleScope(CommandConsole* console) : console_(console) {
        if (console_ != nullptr) console_->interruptible = true;
    }
    ~InterruptibleScope() {
        if (console_ != nullptr) console_->interruptible = false;
    }
    InterruptibleScope(const InterruptibleScope&) = delete;
    InterruptibleScope& operator=(const InterruptibleScope&) = delete;

private:
    CommandConsole* console_;
};

}  // namespace

int RunScan(const CommandContext& context) {
    if (!RequireSystem(context)) return kExitFailure;
    CSystem& system = *context.system;
    const bool all = context.command.Has("--all");
    // Each process once, in the order first given.
    std::vector<std::uint32_t> processIds;
    for (const std::string& text : context.command.positionals) {
        const auto pid = static_cast<std::uint32_t>(ParseDecimal(text).value_or(0));
        if (std::find(processIds.begin(), processIds.end(), pid) == processIds.end()) processIds.push_back(pid);
    }

    CommandConsole* console = context.console;
    ProgressLine progress(console != nullptr ? console->progress : nullptr);
    HitPrinter printer(system, context.out, progress, context.command.Has("--json"), all || processIds.size() > 1);
    ScanJob job;
    job.System = &system;
    job.AllProcesses = all;
    job.Cancel = console != nullptr ? &console->cancel : nullptr;
    job.Progress = progress.Active() ? ProgressLine::OnProgress : nullptr;
    job.ProgressData = &progress;
    job.Hook = HitPrinter::OnHook;
    job.HookData = &printer;
    // A module file shared by the processes scanned is read once.
    CFileExportCache fileCache;
    job.FileCache = &fileCache;

    bool failed = false;
    {
        InterruptibleScope interruptible(console);
        if (all) {
            if (!ScanAllProcesses(system, job.Hook, job.HookData, job) && !job.IsCancelled()) {
                progress.Clear();
                PrintError(context.err, "scan: cannot list the processes");
                failed = true;
            }
        } else {
            HookCount count = 0;
            for (std::uint32_t pid : processIds) {
                if (job.IsCancelled()) break;
                job.ProcessId = pid;
                if (!ScanProcess(system, pid, job.Hook, job.HookData, job, count) && !job.IsCancelled()) {
                    progress.Clear();
                    PrintError(context.err, "cannot scan process " + std::to_string(pid));
                    failed = true;
                }
            }
        }
    }
    progress.Clear();
    printer.Finish();
    if (job.IsCancelled()) {
        PrintError(context.err, "scan: cancelled");
        return kExitFailure;
    }
    return failed ? kExitFailure : kExitSuccess;
}

}  // namespace vexilor::cli
