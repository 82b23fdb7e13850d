// The settings file on Windows: where it lives, how the first write creates
// it, and the edge cases of its value. The system's own initialisation-file
// functions serve as the oracle: what Vexilor writes they read, and what
// they write Vexilor reads.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "shell/settings.h"

namespace vexilor {
namespace {

// Each test works on Vexilor.ini in a folder of its own under the temp directory, named with the
// process id so separate test processes do not share a file; SetUp deletes any file left from an
// earlier run so every test starts without one.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"vexilor-settings-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        path_ = folder_ + L"\\Vexilor.ini";
        DeleteFileW(path_.c_str());
    }
    void TearDown() override {
        DeleteFileW(path_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    // Returns the file's raw bytes, or none when it cannot be opened; shrinking to the count
    // actually read keeps a short read from leaving zero bytes at the end.
    std::vector<unsigned char> FileBytes() const {
        std::vector<unsigned char> bytes;
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return bytes;
        bytes.resize(GetFileSize(file, nullptr));
        DWORD read = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        CloseHandle(file);
        bytes.resize(read);
        return bytes;
    }

    // Replaces the whole file with exactly these narrow bytes, with no byte-order mark, to set up
    // a file that the code under test did not create.
    void WriteFileBytes(const std::string& bytes) const {
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }

    // What the system reads as LastProcess, with the same 2048-character buffer.
    std::wstring SystemRead(const wchar_t* key = L"LastProcess") const {
        // A missing key reads as the empty default, and a longer value comes back as 2047
        // characters plus the terminator, the length the long-name test expects.
        std::vector<wchar_t> buffer(2048);
        GetPrivateProfileStringW(L"Main", key, L"", buffer.data(), 2048, path_.c_str());
        return buffer.data();
    }

    // Builds expected file contents: the mark FF FE, then each UTF-16 unit low byte first, so "["
    // (0x5B) becomes 5B 00.
    static std::vector<unsigned char> Utf16WithMark(const std::wstring& text) {
        std::vector<unsigned char> bytes{0xFF, 0xFE};
        for (wchar_t c : text) {
            bytes.push_back(static_cast<unsigned char>(c & 0xFF));
            bytes.push_back(static_cast<unsigned char>(c >> 8));
        }
        return bytes;
    }

    std::wstring folder_;
    std::wstring path_;
};

TEST_F(SettingsFileTest, PathIsVexilorIniInTheLocalApplicationDataFolder) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
    EXPECT_EQ(SettingsFilePath(), std::wstring(folder) + L"\\Vexilor.ini");
}

TEST_F(SettingsFileTest, MissingFileReadsAsNothing) {
    EXPECT_EQ(ReadLastProcess(path_), L"");
    // Reading must not create the file as a side effect.
    EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsFileTest, FirstWriteCreatesTheFileWithAByteOrderMark) {
    ASSERT_TRUE(WriteLastProcess(path_, L"notepad.exe"));
    // The whole file is compared byte for byte, so the mark, the section line, the CRLF line ends
    // and the absence of anything else are all fixed.
    EXPECT_EQ(FileBytes(), Utf16WithMark(L"[Main]\r\nLastProcess=notepad.exe\r\n"));
    EXPECT_EQ(ReadLastProcess(path_), L"notepad.exe");
    EXPECT_EQ(SystemRead(), L"notepad.exe");
}

TEST_F(SettingsFileTest, NamesBeyondAsciiSurviveInUtf16) {
    // An accented Latin letter and two CJK characters: reading them back intact through both
    // readers shows they were stored as UTF-16 rather than in a narrow code page.
    const std::wstring name = L"caf\u00E9-\u4E2D\u6587.exe";
    ASSERT_TRUE(WriteLastProcess(path_, name));
    EXPECT_EQ(ReadLastProcess(path_), name);
    EXPECT_EQ(SystemRead(), name);
}

TEST_F(SettingsFileTest, ExistingFileWithoutMarkGetsNone) {
    // The existing file has no mark, so the new section is appended as narrow text after the old
    // one, and the other section must still read back through the system functions.
    WriteFileBytes("[Other]\r\nkeep=1\r\n");
    ASSERT_TRUE(WriteLastProcess(path_, L"calc.exe"));
    const std::vector<unsigned char> bytes = FileBytes();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text, "[Other]\r\nkeep=1\r\n[Main]\r\nLastProcess=calc.exe\r\n");
    EXPECT_EQ(ReadLastProcess(path_), L"calc.exe");
    EXPECT_EQ(SystemRead(), L"calc.exe");
    wchar_t keep[16] = {};
    GetPrivateProfileStringW(L"Other", L"keep", L"", keep, 16, path_.c_str());
    EXPECT_STREQ(keep, L"1");
}

TEST_F(SettingsFileTest, LongNameReadsBackAsItsFirst2047Characters) {
    std::wstring name;
    // 3000 characters cycling a to z; both readers must return the first 2047, which is what a
    // 2048-character buffer holds with its terminator.
    for (int i = 0; i < 3000; ++i) name.push_back(static_cast<wchar_t>(L'a' + i % 26));
    ASSERT_TRUE(WriteLastProcess(path_, name));
    EXPECT_EQ(ReadLastProcess(path_), name.substr(0, 2047));
    EXPECT_EQ(SystemRead(), name.substr(0, 2047));
}

TEST_F(SettingsFileTest, RepeatedWriteKeepsOneKey) {
    for (const wchar_t* name : {L"a.exe", L"a.exe", L"b.exe"}) {
        ASSERT_TRUE(WriteLastProcess(path_, name));
        const std::vector<unsigned char> bytes = FileBytes();
        std::wstring text;
        // Starts at byte 2 to skip the mark and joins byte pairs low byte first into characters; a
        // trailing odd byte is ignored.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text.push_back(static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8));
        }
        size_t keys = 0;
        // Counting every occurrence catches a write that appends a second key instead of replacing
        // the first, even when the value is the same, as with the repeated a.exe.
        for (size_t at = text.find(L"LastProcess="); at != std::wstring::npos;
             at = text.find(L"LastProcess=", at + 1)) {
            ++keys;
        }
        EXPECT_EQ(keys, 1u) << name;
        EXPECT_EQ(ReadLastProcess(path_), name);
    }
}

TEST_F(SettingsFileTest, ReadsWhatTheSystemWrote) {
    ASSERT_TRUE(WriteLastProcess(path_, L"first.exe"));
    // The system writes in between, first the same key and then another one: Vexilor must read the
    // system's value, and its next write must leave the system's other key in place.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Main", L"LastProcess", L"second.exe", path_.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Main", L"Other", L"kept", path_.c_str()));
    EXPECT_EQ(ReadLastProcess(path_), L"second.exe");
    ASSERT_TRUE(WriteLastProcess(path_, L"third.exe"));
    EXPECT_EQ(SystemRead(), L"third.exe");
    EXPECT_EQ(SystemRead(L"Other"), L"kept");
}

// An empty path is refused by the write and reads as an empty name.
TEST_F(SettingsFileTest, EmptyPathIsSkipped) {
    EXPECT_FALSE(WriteLastProcess(L"", L"x.exe"));
    EXPECT_EQ(ReadLastProcess(L""), L"");
}

TEST_F(SettingsFileTest, FileThatCannotBeCreatedIsNotWritten) {
    // The parent folder does not exist, so the write must report failure and no file may appear.
    const std::wstring missingFolder = folder_ + L"\\no-such-folder\\Vexilor.ini";
    EXPECT_FALSE(WriteLastProcess(missingFolder, L"x.exe"));
    EXPECT_EQ(GetFileAttributesW(missingFolder.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace vexilor
