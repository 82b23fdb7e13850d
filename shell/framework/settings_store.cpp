/*
 * Reads and writes 32-bit integer settings under HKEY_CURRENT_USER, at a path built from the store
 * name, the profile name and a section. A store from the default constructor has no name and never
 * touches the registry: reads give back the caller's default and writes return false.
 */
#include "shell/framework/settings_store.h"

#include <utility>

namespace vexilor {

CSettingsStore::CSettingsStore(std::wstring storeName, std::wstring profileName)
    : storeName_(std::move(storeName)), profileName_(std::move(profileName)) {}

std::wstring CSettingsStore::SectionPath(const wchar_t* section) const {
    // For store L"App", profile L"Default" and section L"Window", the path is
    // Software\App\Default\Window.
    return L"Software\\" + storeName_ + L"\\" + profileName_ + L"\\" + section;
}

std::uint32_t CSettingsStore::ReadInt(const wchar_t* section, const wchar_t* name, std::uint32_t defaultValue) const {
    if (!IsNamed()) return defaultValue;
    DWORD value = 0;
    DWORD length = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, SectionPath(section).c_str(), name, RRF_RT_REG_DWORD, nullptr, &value,
                     &length) != ERROR_SUCCESS) {
        return defaultValue;
    }
    return value;
}

bool CSettingsStore::WriteInt(const wchar_t* section, const wchar_t* name, std::uint32_t value) const {
    if (!IsNamed()) return false;
    HKEY key = nullptr;
    // This creates each missing key along the path and opens the last key only with the right to
    // set values, so a first write works on a fresh profile.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SectionPath(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD data = value;
    const bool written = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data)) ==
                         ERROR_SUCCESS;
    // The key is closed whether or not the write succeeded, so the handle never outlives the call.
    RegCloseKey(key);
    return written;
}

}  // namespace vexilor
