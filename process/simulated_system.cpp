/*
 * Keeps an in-memory model of processes, access tokens, process handles, memory regions and files,
 * and answers the CSystem queries from that model. The configuration methods fill the tables, and
 * the CSystem and observation methods read them. Every public method takes the one mutex, and the
 * helpers named Locked, along with FindProcess, ResolveHandle and RegionAt, expect it to be held
 * already. Process handles are numbers taken from nextHandle and mapped to a pid and an access
 * mask, while the all-ones pseudo handle stands for currentPid. Each process keeps its memory as
 * page-aligned regions that do not overlap, in a map keyed by base address, and MapImage lays a PE
 * file out as such regions.
 */
#include "process/simulated_system.h"

#include <algorithm>
#include <cstring>

namespace vexilor {
namespace {

// CurrentProcess returns this value. ResolveHandle checks for it before the handle table and gives
// it currentPid with kProcessAllowedAccess.
constexpr std::uintptr_t kCurrentProcessPseudoHandle = ~std::uintptr_t{0};
// LoadFileImage treats any file longer than this as unreadable.
constexpr std::uint64_t kMaxFileLength = 0xFFFFFFFEull;

// Section Characteristics bits, read by SectionProtection.
constexpr std::uint32_t kScnMemExecute = 0x20000000;
constexpr std::uint32_t kScnMemRead = 0x40000000;
constexpr std::uint32_t kScnMemWrite = 0x80000000;

std::uintptr_t HandleValue(ProcessHandle handle) { return reinterpret_cast<std::uintptr_t>(handle); }
ProcessHandle MakeHandle(std::uintptr_t value) { return reinterpret_cast<ProcessHandle>(value); }

bool IsReadable(const MemoryRegion& region) {
    // A region is readable only when it is committed, is not a guard page, and its basic
    // protection (the low byte) is neither zero nor no-access.
    return region.State == kMemCommit && (region.Protect & kPageGuard) == 0 && (region.Protect & 0xFF) != 0 &&
           (region.Protect & 0xFF) != kPageNoAccess;
}

bool IsPageAligned(std::uint64_t value) { return value % CSimulatedSystem::kPageLength == 0; }

std::uint64_t AlignToPage(std::uint64_t value) {
    // Rounds up to a whole page. With a page length of 0x1000, 0x1801 becomes 0x2000 and 0x2000
    // stays 0x2000.
    return (value + CSimulatedSystem::kPageLength - 1) / CSimulatedSystem::kPageLength * CSimulatedSystem::kPageLength;
}

// Little-endian fields of a file image, bounds-checked.
struct FileReader {
    // Held by reference, so the reader must not outlive the vector it reads.
    const std::vector<std::uint8_t>& bytes;
    // Sticky: any out-of-range read clears it and yields 0, so a run of reads can be checked once
    // at the end.
    bool ok = true;

    std::uint32_t Read(std::uint64_t offset, unsigned length) {
        // The check is written as two comparisons so that offset + length cannot overflow. For a
        // 0x40-byte file, U32(0x3E) fails because 4 > 0x40 - 0x3E.
        if (offset > bytes.size() || length > bytes.size() - offset) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        // Assembles the bytes least significant first; length is at most 4 here, so the value fits
        // in 32 bits.
        for (unsigned i = 0; i < length; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
        return value;
    }
    std::uint32_t U16(std::uint64_t offset) { return Read(offset, 2); }
    std::uint32_t U32(std::uint64_t offset) { return Read(offset, 4); }
};

// The protection the loader gives a section: writable image pages are
// copy-on-write.
std::uint32_t SectionProtection(std::uint32_t characteristics) {
    bool execute = (characteristics & kScnMemExecute) != 0;
    bool read = (characteristics & kScnMemRead) != 0;
    bool write = (characteristics & kScnMemWrite) != 0;
    // Execute takes precedence and ignores the read flag. Execute with write gives
    // kPageExecuteWriteCopy, execute alone gives kPageExecuteRead, write alone gives
    // kPageWriteCopy, and a section with none of the three bits gives kPageNoAccess.
    if (execute) return write ? kPageExecuteWriteCopy : kPageExecuteRead;
    if (write) return kPageWriteCopy;
    return read ? kPageReadOnly : kPageNoAccess;
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& file, std::uint64_t offset, std::uint64_t length) {
    // An offset at or past the end gives no bytes, and the length is clamped to what the file
    // holds. A 0x300-byte file sliced at 0x200 for 0x200 yields 0x100 bytes.
    if (offset >= file.size()) return {};
    length = std::min<std::uint64_t>(length, file.size() - offset);
    return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                     file.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

}  // namespace

CSimulatedSystem::CSimulatedSystem() = default;

// ---- Configuration ----

void CSimulatedSystem::AddProcess(const Process& process) {
    std::lock_guard guard(lock);
    // Adding a known pid again replaces Info and the token's HoldsDebugPrivilege. It keeps Exited,
    // the modules, the regions and whether the privilege is already enabled.
    if (ProcessData* existing = FindProcess(process.Pid)) {
        existing->Info = process;
        tokens[existing->Token].HoldsDebugPrivilege = process.HoldsDebugPrivilege;
        return;
    }
    ProcessData data;
    data.Info = process;
    // Process tokens are 0-based indexes into tokens; this is the index of the entry appended on
    // the next line.
    data.Token = tokens.size();
    tokens.push_back(Token{process.HoldsDebugPrivilege, false});
    processes.push_back(std::move(data));
}

void CSimulatedSystem::ExitProcess(std::uint32_t pid) {
    std::lock_guard guard(lock);
    // The record stays in the list; later calls see Exited and refuse or skip it.
    if (ProcessData* process = FindProcess(pid)) process->Exited = true;
}

void CSimulatedSystem::AddModule(std::uint32_t pid, const ModuleRecord& module) {
    std::lock_guard guard(lock);
    // An unknown pid is ignored without any report.
    if (ProcessData* process = FindProcess(pid)) process->Modules.push_back(module);
}

bool CSimulatedSystem::AddRegion(std::uint32_t pid, const MemoryRegion& region, std::vector<std::uint8_t> contents) {
    std::lock_guard guard(lock);
    ProcessData* process = FindProcess(pid);
    return process != nullptr && AddRegionLocked(*process, region, std::move(contents));
}

bool CSimulatedSystem::AddRegionLocked(ProcessData& process, const MemoryRegion& region,
                                       std::vector<std::uint8_t> contents) {
    const std::uint64_t base = region.BaseAddress;
    const std::uint64_t size = region.RegionSize;
    // Regions must end at or below the process's highest user address, so limit is one past it.
    const std::uint64_t limit = HighestAddress(process) + 1;
    // Rejects empty, unaligned or out-of-range regions. The size > limit - base form avoids
    // overflowing base + size.
    if (size == 0 || !IsPageAligned(base) || !IsPageAligned(size) || base >= limit || size > limit - base) {
        return false;
    }
    auto next = process.Regions.lower_bound(base);
    // lower_bound gives the first region starting at or after base, and it must not start before
    // the new region ends.
    if (next != process.Regions.end() && next->first < base + size) return false;
    if (next != process.Regions.begin()) {
        auto previous = std::prev(next);
        // The region just below must end at or before base. With [0x10000, 0x12000) present, base
        // 0x11000 fails and base 0x12000 fits.
        if (previous->first + previous->second.Region.RegionSize > base) return false;
    }
    // Contents are padded with zeros or cut to exactly RegionSize, so reads can copy straight from
    // any offset inside the region.
    contents.resize(static_cast<std::size_t>(size), 0);
    RegionData data{region, std::move(contents)};
    // A non-free region with no AllocationBase counts as its own allocation.
    if (data.Region.AllocationBase == 0 && region.State != kMemFree) data.Region.AllocationBase = base;
    process.Regions.emplace(base, std::move(data));
    return true;
}

bool CSimulatedSystem::MapImage(std::uint32_t pid, const std::u16string& path, std::uint64_t base,
                                const std::vector<std::uint8_t>& file) {
    FileReader reader{file};
    // A failed read returns 0, which fails these signature checks as well.
    if (reader.U16(0) != 0x5A4D) return false;
    const std::uint32_t nt = reader.U32(0x3C);
    if (reader.U32(nt) != 0x00004550) return false;  // "PE\0\0"
    // NumberOfSections is at nt + 6 and SizeOfOptionalHeader at nt + 20 of the NT headers.
    const std::uint32_t sectionCount = reader.U16(nt + 6);
    const std::uint32_t optionalLength = reader.U16(nt + 20);
    const std::uint64_t optional = std::uint64_t{nt} + 24;
    const std::uint32_t magic = reader.U16(optional);
    if (magic != 0x10B && magic != 0x20B) return false;
    // SectionAlignment, SizeOfImage and SizeOfHeaders lie at the same
    // offsets in both optional-header formats.
    const std::uint32_t sizeOfImage = reader.U32(optional + 56);
    const std::uint32_t sizeOfHeaders = reader.U32(optional + 60);
    if (!reader.ok || sizeOfImage == 0 || !IsPageAligned(base)) return false;

    struct Piece {
        std::uint64_t offset;
        std::uint64_t length;
        std::uint32_t protect;
        std::vector<std::uint8_t> contents;
    };
    std::vector<Piece> pieces;
    // The headers become a read-only piece at offset 0 of at least one page, even when
    // SizeOfHeaders is 0.
    pieces.push_back({0, AlignToPage(std::max<std::uint32_t>(sizeOfHeaders, 1)), kPageReadOnly,
                      Slice(file, 0, sizeOfHeaders)});
    // The section table starts SizeOfOptionalHeader bytes after the optional header, whatever that
    // length is.
    const std::uint64_t table = optional + optionalLength;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t entry = table + 40ull * i;
        const std::uint32_t virtualSize = reader.U32(entry + 8);
        const std::uint32_t virtualAddress = reader.U32(entry + 12);
        const std::uint32_t rawSize = reader.U32(entry + 16);
        const std::uint32_t rawPointer = reader.U32(entry + 20);
        const std::uint32_t characteristics = reader.U32(entry + 36);
        if (!reader.ok) return false;
        // VirtualSize gives the mapped span, with SizeOfRawData used when it is 0, and a section
        // where both are 0 is skipped. Only min(raw, span) file bytes are copied: with raw 0x600
        // and virtual 0x400, 0x400 bytes are copied, and a shorter slice is zero-filled later.
        const std::uint64_t span = virtualSize != 0 ? virtualSize : rawSize;
        if (span == 0) continue;
        pieces.push_back({virtualAddress, AlignToPage(span), SectionProtection(characteristics),
                          Slice(file, rawPointer, std::min<std::uint64_t>(rawSize, span))});
    }
    // Sorted by RVA so the loop below can fill gaps in ascending order; overlapping pieces make
    // AddRegionLocked fail.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.offset < b.offset; });

    std::lock_guard guard(lock);
    ProcessData* process = FindProcess(pid);
    if (process == nullptr) return false;
    // Add to a copy so that a failure leaves the process as it was.
    ProcessData staged = *process;
    // One region template is reused for every reserve and commit region of the image.
    MemoryRegion region;
    region.AllocationBase = base;
    region.AllocationProtect = kPageExecuteWriteCopy;
    region.Type = kMemImage;
    // The offset from base where the last placed piece ends.
    std::uint64_t reservedFrom = 0;
    const std::uint64_t imageEnd = AlignToPage(sizeOfImage);
    for (Piece& piece : pieces) {
        // A gap before a piece becomes a reserved region with no contents.
        if (piece.offset > reservedFrom) {
            region.BaseAddress = base + reservedFrom;
            region.RegionSize = piece.offset - reservedFrom;
            region.State = kMemReserve;
            region.Protect = 0;
            if (!AddRegionLocked(staged, region, {})) return false;
        }
        region.BaseAddress = base + piece.offset;
        region.RegionSize = piece.length;
        region.State = kMemCommit;
        region.Protect = piece.protect;
        // A piece reaching past the page-rounded SizeOfImage rejects the whole image. With a page
        // of 0x1000 and SizeOfImage 0x5000, a .text at 0x1000 with VirtualSize 0x1800 takes
        // [0x1000, 0x3000), and a .data at 0x4000 leaves [0x3000, 0x4000) reserved.
        if (piece.offset + piece.length > imageEnd || !AddRegionLocked(staged, region, std::move(piece.contents))) {
            return false;
        }
        reservedFrom = piece.offset + piece.length;
    }
    // Whatever lies between the last piece and the end of the image is reserved.
    if (reservedFrom < imageEnd) {
        region.BaseAddress = base + reservedFrom;
        region.RegionSize = imageEnd - reservedFrom;
        region.State = kMemReserve;
        region.Protect = 0;
        if (!AddRegionLocked(staged, region, {})) return false;
    }
    // The record keeps the unrounded SizeOfImage. Every early return above leaves the real process
    // untouched, because only this assignment publishes staged.
    staged.Modules.push_back(ModuleRecord{path, GetFileNamePart(path), base, sizeOfImage});
    *process = std::move(staged);
    return true;
}

void CSimulatedSystem::AddFile(const std::u16string& path, std::vector<std::uint8_t> bytes) {
    std::lock_guard guard(lock);
    // The folded key makes lookups ignore ASCII case. Each add advances fileClock, which
    // GetFileStamp reports as the write time, so replacing a file changes its stamp.
    files[FoldPath(path)] = File{std::move(bytes), true, ++fileClock};
}

void CSimulatedSystem::AddUnreadableFile(const std::u16string& path) {
    std::lock_guard guard(lock);
    // GetFileStamp still finds this file, but LoadFileImage refuses it because Readable is false.
    files[FoldPath(path)] = File{{0x4D, 0x5A}, false, ++fileClock};
}

void CSimulatedSystem::SetProcessSnapshotFails(bool fails) {
    std::lock_guard guard(lock);
    processSnapshotFails = fails;
}

void CSimulatedSystem::SetModuleSnapshotFails(std::uint32_t pid, bool fails) {
    std::lock_guard guard(lock);
    if (ProcessData* process = FindProcess(pid)) process->ModuleSnapshotFails = fails;
}

void CSimulatedSystem::SetModuleEnumerationFails(std::uint32_t pid, bool fails) {
    std::lock_guard guard(lock);
    if (ProcessData* process = FindProcess(pid)) process->ModuleEnumerationFails = fails;
}

void CSimulatedSystem::SetSystemFolders(std::u16string system, std::u16string wow64) {
    std::lock_guard guard(lock);
    systemFolder = std::move(system);
    wow64Folder = std::move(wow64);
}

void CSimulatedSystem::SetOs64Bit(bool value) {
    std::lock_guard guard(lock);
    os64Bit = value;
}

void CSimulatedSystem::SetCurrentProcessWow64(bool wow64) {
    std::lock_guard guard(lock);
    currentProcessWow64 = wow64;
}

void CSimulatedSystem::SetCurrentProcess(std::uint32_t pid) {
    std::lock_guard guard(lock);
    currentPid = pid;
}

TokenHandle CSimulatedSystem::AddToken(bool holdsDebugPrivilege) {
    std::lock_guard guard(lock);
    tokens.push_back(Token{holdsDebugPrivilege, false});
    // Returns the 1-based position so that a null handle names no token; the readers subtract 1.
    return reinterpret_cast<TokenHandle>(static_cast<std::uintptr_t>(tokens.size()));
}

// ---- Observation ----

bool CSimulatedSystem::IsDebugPrivilegeEnabled(TokenHandle token) const {
    std::lock_guard guard(lock);
    auto index = reinterpret_cast<std::uintptr_t>(token);
    // With three tokens, values 1 to 3 are valid and 0 or 4 gives false.
    return index >= 1 && index <= tokens.size() && tokens[index - 1].DebugPrivilegeEnabled;
}

bool CSimulatedSystem::IsProcessDebugPrivilegeEnabled(std::uint32_t pid) const {
    std::lock_guard guard(lock);
    const ProcessData* process = FindProcess(pid);
    return process != nullptr && tokens[process->Token].DebugPrivilegeEnabled;
}

bool CSimulatedSystem::IsThreadDebugPrivilegeEnabled() const {
    std::lock_guard guard(lock);
    // Only threads that have called EnableThreadDebugPrivilege have an entry.
    auto found = threadTokens.find(std::this_thread::get_id());
    return found != threadTokens.end() && tokens[found->second].DebugPrivilegeEnabled;
}

std::size_t CSimulatedSystem::ProcessOpenCount() const {
    std::lock_guard guard(lock);
    // Counts every successful open and is never lowered by a close, unlike OpenProcessHandleCount,
    // which reports live handles.
    return openCount;
}

std::size_t CSimulatedSystem::OpenProcessHandleCount() const {
    std::lock_guard guard(lock);
    return handles.size();
}

// ---- CSystem ----

std::u16string CSimulatedSystem::GetProcessImagePath(std::uint32_t processId) {
    std::lock_guard guard(lock);
    // Opens and closes a real handle, so the access check applies and openCount grows.
    ProcessHandle handle = OpenLocked(processId, kProcessReadAccess);
    if (handle == nullptr) return {};
    std::u16string path = FindProcess(processId)->Info.ImagePath;
    CloseLocked(handle);
    // A path of kImagePathBufferUnits code units or more yields an empty result.
    if (path.size() >= kImagePathBufferUnits) return {};
    return path;
}

std::u16string CSimulatedSystem::AnsiToWide(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    // Each byte becomes the code unit of the same value, so 0xE9 becomes U+00E9.
    for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

std::string CSimulatedSystem::WideToAnsi(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    // Code units above 0xFF become '?', so a surrogate pair becomes two of them.
    for (char16_t c : text) narrow += c <= 0xFF ? static_cast<char>(c) : '?';
    return narrow;
}

bool CSimulatedSystem::IsCurrentProcessWow64() {
    std::lock_guard guard(lock);
    return currentProcessWow64;
}

bool CSimulatedSystem::IsProcessWow64(std::uint32_t processId, bool& wow64) {
    std::lock_guard guard(lock);
    ProcessHandle handle = OpenLocked(processId, kProcessQueryInformation);
    // Falls back to limited query access when full query access is not granted.
    if (handle == nullptr) handle = OpenLocked(processId, kProcessQueryLimitedInformation);
    if (handle == nullptr) return false;
    wow64 = FindProcess(processId)->Info.Wow64;
    CloseLocked(handle);
    return true;
}

bool CSimulatedSystem::IsOs64Bit() {
    std::lock_guard guard(lock);
    return os64Bit;
}

bool CSimulatedSystem::EnableDebugPrivilege(TokenHandle token) {
    std::lock_guard guard(lock);
    auto index = reinterpret_cast<std::uintptr_t>(token);
    if (index < 1 || index > tokens.size()) return false;
    return EnableDebugPrivilegeLocked(index - 1);
}

bool CSimulatedSystem::EnableDebugPrivilegeLocked(std::size_t token) {
    if (!tokens[token].HoldsDebugPrivilege) return false;  // the adjustment reports "not all assigned"
    tokens[token].DebugPrivilegeEnabled = true;
    return true;
}

bool CSimulatedSystem::EnableProcessDebugPrivilege(ProcessHandle handle) {
    std::lock_guard guard(lock);
    std::uint32_t access = 0;
    ProcessData* process = ResolveHandle(handle, access);
    // Only the current process's own token may be adjusted through a handle, which may be the
    // pseudo handle, and the handle needs one of the query rights.
    if (process == nullptr || process->Exited || process->Info.Pid != currentPid) return false;
    if ((access & (kProcessQueryInformation | kProcessQueryLimitedInformation)) == 0) return false;
    return EnableDebugPrivilegeLocked(process->Token);
}

bool CSimulatedSystem::EnableThreadDebugPrivilege() {
    std::lock_guard guard(lock);
    const std::thread::id thread = std::this_thread::get_id();
    auto found = threadTokens.find(thread);
    if (found == threadTokens.end()) {
        // No thread token yet: the thread impersonates itself, which gives it
        // a copy of the process's token.
        const ProcessData* process = FindProcess(currentPid);
        if (process == nullptr) return false;
        // The thread gets a copy, so enabling the privilege here leaves the process token
        // unchanged. The copy starts with the process token's current enabled state.
        tokens.push_back(tokens[process->Token]);
        found = threadTokens.emplace(thread, tokens.size() - 1).first;
    }
    return EnableDebugPrivilegeLocked(found->second);
}

ProcessHandle CSimulatedSystem::OpenProcessChecked(std::uint32_t processId, std::uint32_t access) {
    std::lock_guard guard(lock);
    return OpenLocked(processId, access);
}

ProcessHandle CSimulatedSystem::OpenLocked(std::uint32_t pid, std::uint32_t access) {
    ProcessData* process = FindProcess(pid);
    // The requested access must be a subset of GrantedAccess. With 0x0410 granted, a request for
    // 0x0010 passes and 0x0030 fails.
    if (process == nullptr || process->Exited || (access & ~process->Info.GrantedAccess) != 0) return nullptr;
    std::uintptr_t value = nextHandle;
    // Each open gets a fresh value, and the handle records the requested access rather than the
    // granted access.
    nextHandle += 4;
    handles[value] = OpenHandle{pid, access};
    ++openCount;
    return MakeHandle(value);
}

void CSimulatedSystem::CloseProcessHandle(ProcessHandle handle) {
    std::lock_guard guard(lock);
    CloseLocked(handle);
}

// Closing an unknown value or the pseudo handle does nothing.
void CSimulatedSystem::CloseLocked(ProcessHandle handle) { handles.erase(HandleValue(handle)); }

ProcessHandle CSimulatedSystem::CurrentProcess() { return MakeHandle(kCurrentProcessPseudoHandle); }

RawRead CSimulatedSystem::ReadProcessMemoryRaw(ProcessHandle handle, std::uint64_t address, void* buffer,
                                               std::uint64_t size) {
    std::lock_guard guard(lock);
    std::uint32_t access = 0;
    ProcessData* process = ResolveHandle(handle, access);
    if (process == nullptr) return {false, kErrorInvalidHandle, 0};
    if ((access & kProcessVmRead) == 0) return {false, kErrorAccessDenied, 0};
    // A zero-length read succeeds before the exit and range checks.
    if (size == 0) return {true, kErrorSuccess, 0};
    if (process->Exited) return {false, kErrorPartialCopy, 0};
    const std::uint64_t highest = HighestAddress(*process);
    // The size - 1 form avoids overflow: at address == highest a 1-byte read passes and a 2-byte
    // read fails.
    if (address > highest || size - 1 > highest - address) return {false, kErrorNoAccess, 0};

    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    // Copies region by region until it reaches unmapped or unreadable memory. Reading 0x3000 bytes
    // from 0x1000, where [0, 0x2000) is readable and reserved memory follows, copies 0x1000 and
    // reports a partial copy of 0x1000.
    while (done < size) {
        const std::uint64_t current = address + done;
        const RegionData* data = RegionAt(*process, current);
        if (data == nullptr || !IsReadable(data->Region)) break;
        const std::uint64_t inRegion = current - data->Region.BaseAddress;
        const std::uint64_t chunk = std::min(data->Region.RegionSize - inRegion, size - done);
        std::memcpy(out + done, data->Contents.data() + inRegion, static_cast<std::size_t>(chunk));
        done += chunk;
    }
    if (done == size) return {true, kErrorSuccess, size};
    return {false, kErrorPartialCopy, done};
}

bool CSimulatedSystem::QueryMemoryRegion(ProcessHandle handle, std::uint64_t address, MemoryRegion& region) {
    std::lock_guard guard(lock);
    std::uint32_t access = 0;
    ProcessData* process = ResolveHandle(handle, access);
    if (process == nullptr || process->Exited || (access & kProcessQueryInformation) == 0) return false;
    const std::uint64_t highest = HighestAddress(*process);
    if (address > highest) return false;
    // Rounds down to a page, and the answer describes the region from that page onward. For
    // [0x10000, 0x14000) with a page of 0x1000, a query at 0x11234 gives base 0x11000 and size
    // 0x3000.
    const std::uint64_t page = address / kPageLength * kPageLength;
    if (const RegionData* data = RegionAt(*process, page)) {
        region = data->Region;
        region.BaseAddress = page;
        region.RegionSize = data->Region.BaseAddress + data->Region.RegionSize - page;
        return true;
    }
    auto next = process->Regions.upper_bound(page);
    // Unmapped memory is reported as free up to the next region or to highest + 1.
    const std::uint64_t end = next == process->Regions.end() ? highest + 1 : next->first;
    region = MemoryRegion{page, 0, 0, end - page, kMemFree, kPageNoAccess, 0};
    return true;
}

std::vector<std::uint8_t> CSimulatedSystem::LoadFileImage(std::u16string_view path) {
    std::lock_guard guard(lock);
    auto found = files.find(FoldPath(path));
    if (found == files.end() || !found->second.Readable) return {};
    const std::vector<std::uint8_t>& bytes = found->second.Bytes;
    // Empty and oversized files look the same as missing ones.
    if (bytes.empty() || bytes.size() > kMaxFileLength) return {};
    return bytes;
}

bool CSimulatedSystem::GetFileStamp(std::u16string_view path, FileStamp& stamp) {
    std::lock_guard guard(lock);
    auto found = files.find(FoldPath(path));
    if (found == files.end()) return false;
    // Also answers for unreadable files.
    stamp = FileStamp{found->second.Bytes.size(), found->second.WriteTime};
    return true;
}

bool CSimulatedSystem::ListProcesses(std::vector<ProcessRecord>& list) {
    std::lock_guard guard(lock);
    // The list is cleared even when the snapshot fails.
    list.clear();
    if (processSnapshotFails) return false;
    for (const ProcessData& process : processes) {
        // Exited processes and pid 0 are left out, and the name falls back to the file name part
        // of the image path.
        if (process.Exited || process.Info.Pid == 0) continue;
        list.push_back(ProcessRecord{
            process.Info.Pid, process.Info.ParentPid,
            process.Info.ExeFile.empty() ? GetFileNamePart(process.Info.ImagePath) : process.Info.ExeFile});
    }
    return true;
}

std::u16string CSimulatedSystem::GetSystemFolder() {
    std::lock_guard guard(lock);
    return systemFolder;
}

std::u16string CSimulatedSystem::GetSystemWow64Folder() {
    std::lock_guard guard(lock);
    return wow64Folder;
}

bool CSimulatedSystem::SnapshotModules(std::uint32_t processId, std::vector<ModuleRecord>& modules) {
    std::lock_guard guard(lock);
    const ProcessData* process = FindProcess(processId);
    // Checks the pid's granted access directly without opening a handle, so openCount does not
    // change. Both module calls append to the list rather than replacing it.
    if (process == nullptr || process->Exited || process->ModuleSnapshotFails ||
        (kProcessReadAccess & ~process->Info.GrantedAccess) != 0) {
        return false;
    }
    modules.insert(modules.end(), process->Modules.begin(), process->Modules.end());
    return true;
}

bool CSimulatedSystem::EnumerateModules(ProcessHandle handle, std::vector<ModuleRecord>& modules) {
    std::lock_guard guard(lock);
    std::uint32_t access = 0;
    const ProcessData* process = ResolveHandle(handle, access);
    if (process == nullptr || process->Exited || process->ModuleEnumerationFails ||
        (access & kProcessReadAccess) != kProcessReadAccess) {
        return false;
    }
    modules.insert(modules.end(), process->Modules.begin(), process->Modules.end());
    return true;
}

// ---- Internals ----

CSimulatedSystem::ProcessData* CSimulatedSystem::FindProcess(std::uint32_t pid) {
    for (ProcessData& process : processes) {
        // Linear scan that returns the first record with the pid, including exited ones; callers
        // check Exited themselves.
        if (process.Info.Pid == pid) return &process;
    }
    return nullptr;
}

const CSimulatedSystem::ProcessData* CSimulatedSystem::FindProcess(std::uint32_t pid) const {
    // Shares the non-const lookup and never modifies through the result.
    return const_cast<CSimulatedSystem*>(this)->FindProcess(pid);
}

CSimulatedSystem::ProcessData* CSimulatedSystem::ResolveHandle(ProcessHandle handle, std::uint32_t& access) {
    // The pseudo handle is checked before the handle table is searched.
    if (HandleValue(handle) == kCurrentProcessPseudoHandle) {
        access = kProcessAllowedAccess;
        return FindProcess(currentPid);
    }
    auto found = handles.find(HandleValue(handle));
    if (found == handles.end()) return nullptr;
    access = found->second.Access;
    return FindProcess(found->second.Pid);
}

std::uint64_t CSimulatedSystem::HighestAddress(const ProcessData& process) {
    // A nonzero HighestUserAddress overrides the default chosen by Wow64.
    if (process.Info.HighestUserAddress != 0) return process.Info.HighestUserAddress;
    return process.Info.Wow64 ? kHighestUserAddress32 : kHighestUserAddress64;
}

const CSimulatedSystem::RegionData* CSimulatedSystem::RegionAt(const ProcessData& process, std::uint64_t address) {
    // upper_bound gives the first region starting above address, so only the region before it can
    // hold it.
    auto next = process.Regions.upper_bound(address);
    if (next == process.Regions.begin()) return nullptr;
    const RegionData& data = std::prev(next)->second;
    // The unsigned subtraction rejects addresses past the region's end. For [0x1000, 0x3000),
    // address 0x3000 gives 0x2000, which is not less than the size 0x2000, so there is no match.
    return address - data.Region.BaseAddress < data.Region.RegionSize ? &data : nullptr;
}

std::u16string CSimulatedSystem::FoldPath(std::u16string_view path) {
    std::u16string folded(path);
    for (char16_t& c : folded) {
        // Folds only ASCII letters; other characters are kept as they are and compared exactly.
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return folded;
}

}  // namespace vexilor
