/*
 * Builds the about box. VersionText reads this executable's own version resource, copies it, takes
 * the fixed file information out of the copy and formats the product version as four dot-separated
 * numbers. OnInitDialog puts that text into the version control, and keeps the template's text
 * when the result is empty.
 */
#include "shell/about_dialog.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "res/resource.h"

namespace vexilor {

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

std::wstring CAboutDlg::VersionText() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = resource != nullptr ? SizeofResource(module, resource) : 0;
    // A failure anywhere in the find, load and lock chain leaves data null or size zero, and this
    // one test catches both.
    if (data == nullptr || size == 0) return L"";
    // VerQueryValueW may write into the block it is given: hand it a copy.
    std::vector<unsigned char> block(static_cast<const unsigned char*>(data),
                                     static_cast<const unsigned char*>(data) + size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query "\\" returns the fixed part of the block; a missing part or a wrong
    // dwSignature means there is no usable version to show.
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
        length == 0 || info->dwSignature != 0xFEEF04BD) {
        return L"";
    }
    wchar_t text[100];
    swprintf(text, 100, L"Vexilor, Version %u.%u.%u.%u", static_cast<unsigned>(HIWORD(info->dwProductVersionMS)),
             static_cast<unsigned>(LOWORD(info->dwProductVersionMS)),
             static_cast<unsigned>(HIWORD(info->dwProductVersionLS)),
             static_cast<unsigned>(LOWORD(info->dwProductVersionLS)));
    return text;
}

bool CAboutDlg::OnInitDialog() {
    const std::wstring text = VersionText();
    if (!text.empty()) SetDlgItemTextW(Handle(), IDC_VERSION_TEXT, text.c_str());
    return true;
}

}  // namespace vexilor
