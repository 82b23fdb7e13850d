#include "shell/output_wnd.h"

#include <commctrl.h>

#include <cwchar>

#include "res/resource.h"
#include "shell/framework/application.h"

namespace vexilor {
namespace {
// Child, visible, both scroll bars, no integral height.
constexpr DWORD kLogStyle = 0x50300100;
// Child, visible, border, expand buttons, lines, lines at the root, no drag and drop.
constexpr DWORD kResultTreeStyle = 0x50800017;
static_assert(kLogStyle == (WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT));
static_assert(kResultTreeStyle == (WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                                   TVS_LINESATROOT | TVS_DISABLEDRAGDROP));
}  // namespace

bool COutputWnd::OnCreateContent() {
    RECT rect{0, 0, 0, 0};
    if (!tabs_.Create(Handle(), ID_OUTPUT_TABS, rect)) return false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    log_ = CreateWindowExW(0, L"LISTBOX", L"", kLogStyle, 0, 0, 0, 0, tabs_.Handle(),
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ID_OUTPUT_LOG)), instance, nullptr);
    if (log_ == nullptr) return false;
    tree_ = CreateWindowExW(0, WC_TREEVIEWW, L"", kResultTreeStyle, 0, 0, 0, 0, tabs_.Handle(),
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ID_OUTPUT_SCAN_RESULT)), instance, nullptr);
    if (tree_ == nullptr) return false;
    UpdateFonts();
    tabs_.AddTab(log_, LoadResourceString(IDS_LOG_TAB));
    tabs_.AddTab(tree_, LoadResourceString(IDS_SCAN_RESULT_TAB));
    return true;
}

void COutputWnd::OnSize(int width, int height) {
    if (tabs_.Handle() != nullptr) {
        SetWindowPos(tabs_.Handle(), nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void COutputWnd::UpdateFonts() {
    ++fontUpdates_;
    SendMessageW(log_, WM_SETFONT, reinterpret_cast<WPARAM>(RegularFont()), TRUE);
    SendMessageW(tree_, WM_SETFONT, reinterpret_cast<WPARAM>(RegularFont()), TRUE);
}

void COutputWnd::SetLook(const ColorScheme& scheme, bool threeDimensionalTabs) {
    SetScheme(scheme);
    tabs_.SetScheme(scheme, threeDimensionalTabs);
}

void COutputWnd::AddLogLine(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    AddLogLineV(format, arguments);
    va_end(arguments);
}

void COutputWnd::AddLogLineV(const wchar_t* format, va_list arguments) {
    wchar_t line[kLogLineCharacters + 1] = {};
    // The system's formatter: %s is a wide string. A longer text is cut.
    _vsnwprintf(line, kLogLineCharacters, format, arguments);
    line[kLogLineCharacters] = L'\0';
    if (log_ == nullptr) return;
    SendMessageW(log_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    // Let the horizontal scroll bar reach the widest line.
    HDC dc = GetDC(log_);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(log_, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, line, static_cast<int>(wcslen(line)), &extent);
    SelectObject(dc, oldFont);
    ReleaseDC(log_, dc);
    if (extent.cx + 8 > logExtent_) {
        logExtent_ = extent.cx + 8;
        SendMessageW(log_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(logExtent_), 0);
    }
}

}  // namespace vexilor
