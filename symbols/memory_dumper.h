// CMemoryDumper: the opened process as the disassembly side sees it. It holds
// the read-only process handle, a symbol table built once at Attach from the
// modules' files on disk (exports, import slots, entry points), and a small
// least-recently-used cache of remote memory pages, so that one paint of the
// listing costs one remote read per page it touches.
//
// Everything goes through CSystem, so the same code runs against Windows and
// against the simulated system. Failures are results: false, 0 or empty text.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disassembler/sym_finder.h"
#include "process/system.h"

namespace vexilor {

// Remote memory is cached in pages of this length, at most this many.
inline constexpr std::uint64_t kPageCachePageLength = 4096;
inline constexpr std::size_t kPageCacheCapacity = 10;
// ReadMemoryBefore looks back at most this many bytes (the longest instruction).
inline constexpr std::uint64_t kReadBeforeMaxLength = 15;

// The names one module contributes to the symbol table.
struct ModuleSymbols {
    std::u16string FileName;        // after the path's last backslash, case as in the path
    std::string NarrowFileName;     // WideToAnsi(FileName): the module text of every answer
    std::string NarrowBaseName;     // NarrowFileName up to its last dot
    std::u16string Path;            // as the module list reports it
    std::uint64_t Base = 0;
    std::uint32_t Size = 0;
    std::uint64_t Entry = 0;        // Base + AddressOfEntryPoint; 0 for a file that is not an image
    std::map<std::uint64_t, std::string> Exports;  // address -> export name
    std::map<std::uint64_t, std::string> Imports;  // slot address -> "library!function"
    bool IsMain = false;            // FileName is the main image's file name
};

// One cached page of the target's memory.
struct PageCacheEntry {
    std::uint64_t PageAddress = 0;  // a multiple of kPageCachePageLength
    std::unique_ptr<std::uint8_t[]> Buffer;  // kPageCachePageLength bytes
};

class CMemoryDumper final : public CSymFinder {
public:
    // Receives one line for the log pane ("Cannot load file: <path>...").
    using LogSink = std::function<void(const std::u16string& line)>;

    explicit CMemoryDumper(CSystem& system, LogSink log = {});
    CMemoryDumper(const CMemoryDumper&) = delete;
    CMemoryDumper& operator=(const CMemoryDumper&) = delete;
    ~CMemoryDumper();

    void SetLogSink(LogSink log);

    // Opens the process for reading and builds its symbol table. False when
    // its image path is empty, its WOW64 state cannot be told, or it cannot
    // be opened for reading; the object is then closed.
    bool Attach(std::uint32_t processId);
    void Detach();

    // Rebuilds the table from the process's module list.
    void BuildSymbolTable();
    // Adds one module from its file image (which need not be a valid image).
    void AddModule(const ModuleRecord& module, const std::uint8_t* fileImage, std::size_t fileLength);

    // ---- CSymFinder ----
    void GetSymbolText(std::string& text, bool* hasOffset, std::uint32_t flags, std::uint64_t address) override;
    void GetSymbolTextW(std::u16string& text, bool* hasOffset, std::uint32_t flags,
                        std::uint64_t address) override;

    // The first module in base order whose narrow file or base name equals
    // the name, ignoring ASCII case; null when none.
    const ModuleSymbols* FindModuleByName(std::string_view name) const;
    // The main image's entry; 0 when there is none or no process is open.
    std::uint64_t GetMainEntry() const;
    // module!name, or a bare module name or @$ExeEntry when module is empty.
    bool ResolveSymbol(std::string_view module, std::string_view name, std::uint64_t& address) const;

    // ---- Reads (never writes) of the target's memory ----
    bool ReadMemory(std::uint64_t address, void* buffer, std::uint64_t size, std::uint64_t& count);
    // The longest fully readable run of at most 15 bytes that ends at end;
    // buffer must hold 15 bytes.
    bool ReadMemoryBefore(std::uint64_t end, std::uint8_t* buffer, std::uint64_t& start, std::uint64_t& length);
    // A pointer of the target's width (4 bytes for a 32-bit target, else 8).
    bool ReadPointer(std::uint64_t address, std::uint64_t& value);

    void ClearPageCache();
    bool PageCacheLookup(std::uint64_t address, void* buffer, std::uint64_t length, std::uint64_t* count);
    // The cache takes the buffer (kPageCachePageLength bytes).
    void PageCacheInsert(std::uint64_t pageAddress, std::unique_ptr<std::uint8_t[]> page);
    // The cached page addresses, least recently used first.
    std::vector<std::uint64_t> CachedPages() const;

    // ---- Accessors ----
    bool IsOpen() const { return process != nullptr; }
    std::uint32_t ProcessId() const { return processId; }
    const std::u16string& ImagePath() const { return imagePath; }
    const std::u16string& ImageFileName() const { return imageFileName; }
    bool Is32Bit() const { return is32Bit; }
    const std::map<std::uint64_t, ModuleSymbols>& Modules() const { return modules; }

private:
    void CloseProcess();

    CSystem& system;
    LogSink log;

    ProcessHandle process = nullptr;
    std::uint32_t processId = 0;
    std::u16string imagePath;
    std::u16string imageFileName;
    // True while closed, so that a caller asking before a process is open
    // treats the target as 32-bit.
    bool is32Bit = true;
    std::map<std::uint64_t, ModuleSymbols> modules;  // by base
    // The largest Size in the map: a module holding an address starts less
    // than this far below it, so lookups by address skip the lower bases.
    std::uint32_t largestModuleSize = 0;

    std::list<PageCacheEntry> pageCache;  // least recently used first
    mutable std::mutex pageCacheLock;
};

}  // namespace vexilor
