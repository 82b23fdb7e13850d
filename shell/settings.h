// The settings kept between runs in the settings file: the executable name
// of the process chosen last. The file is "Vexilor.ini" in the user's local
// application data folder, UTF-16 with a byte order mark when Vexilor
// creates it; its format is shell/model/settings_file.h.
#pragma once

#include <string>

namespace vexilor {

// Full path of the settings file; empty when the folder is unknown.
std::wstring SettingsFilePath();

// The stored name (at most kLastProcessCharacters characters); empty when
// there is none, the file is missing or the path is empty.
std::wstring ReadLastProcess();
std::wstring ReadLastProcess(const std::wstring& path);
inline constexpr size_t kLastProcessCharacters = 2047;

// Stores the name. A file that does not exist yet is created first,
// holding only the byte order mark FF FE; an existing file keeps its
// encoding and its other contents. Nothing happens (false) when the path
// is empty or the file cannot be created, read or written.
bool WriteLastProcess(const std::wstring& path, const std::wstring& name);

}  // namespace vexilor
