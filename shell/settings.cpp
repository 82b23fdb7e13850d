#include "shell/settings.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <vector>

#include "process/win32/win32_system.h"
#include "shell/model/settings_file.h"

namespace vexilor {
namespace {

constexpr char16_t kSection[] = u"Main";
constexpr char16_t kKey[] = u"LastProcess";

std::u16string ToU16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

AnsiCodePage SystemAnsiCodePage() {
    static CWin32System system;
    return AnsiCodePage{[](std::string_view text) { return system.AnsiToWide(text); },
                        [](std::u16string_view text) { return system.WideToAnsi(text); }};
}

bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart < 0x40000000;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                               read == bytes.size());
    }
    CloseHandle(file);
    return ok;
}

bool WriteWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size());
    ok = ok && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

}  // namespace

std::wstring SettingsFilePath() {
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return L"";
    // Each piece is cut so that the path never exceeds MAX_PATH - 1 characters.
    for (const wchar_t* piece : {L"\\", L"Vexilor", L".ini"}) {
        const size_t used = wcslen(buffer);
        wcsncat(buffer, piece, MAX_PATH - 1 - used);
    }
    return buffer;
}

std::wstring ReadLastProcess() { return ReadLastProcess(SettingsFilePath()); }

std::wstring ReadLastProcess(const std::wstring& path) {
    if (path.empty()) return L"";
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return L"";
    const SettingsFileText file = DecodeSettingsFile(bytes, SystemAnsiCodePage());
    std::u16string value = FindSettingValue(file.Text, kSection, kKey).value_or(u"");
    value = value.substr(0, value.find(u'\0'));
    if (value.size() > kLastProcessCharacters) value.resize(kLastProcessCharacters);
    return ToWide(value);
}

bool WriteLastProcess(const std::wstring& path, const std::wstring& name) {
    if (path.empty()) return false;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        static constexpr std::uint8_t kMark[] = {0xFF, 0xFE};
        DWORD written = 0;
        const bool marked = WriteFile(file, kMark, sizeof(kMark), &written, nullptr) && written == sizeof(kMark);
        CloseHandle(file);
        if (!marked) return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    const AnsiCodePage ansi = SystemAnsiCodePage();
    SettingsFileText file = DecodeSettingsFile(bytes, ansi);
    file.Text = SetSettingValue(file.Text, kSection, kKey, ToU16(name));
    return WriteWholeFile(path, EncodeSettingsFile(file, ansi));
}

}  // namespace vexilor
