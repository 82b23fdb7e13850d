// CSettingsStore: the application's per-user settings store, the registry
// key HKEY_CURRENT_USER\Software\<store name>\<profile name>\<section>.
// Integers are 32-bit values (REG_DWORD).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vexilor {

class CSettingsStore {
public:
    CSettingsStore() = default;
    CSettingsStore(std::wstring storeName, std::wstring profileName);

    bool IsNamed() const { return !storeName_.empty(); }
    // The registry path below HKEY_CURRENT_USER of a section.
    std::wstring SectionPath(const wchar_t* section) const;

    // The stored value; `defaultValue` when the store is unnamed, or the
    // value is missing or not a 32-bit integer.
    std::uint32_t ReadInt(const wchar_t* section, const wchar_t* name, std::uint32_t defaultValue) const;
    // Creates the keys as needed; false when the value could not be written.
    bool WriteInt(const wchar_t* section, const wchar_t* name, std::uint32_t value) const;

private:
    std::wstring storeName_;
    std::wstring profileName_;
};

}  // namespace vexilor
