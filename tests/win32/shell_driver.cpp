/*
 * Starts the GUI program as a child process, finds its visible main window among the process's
 * top-level windows, and talks to it through a hidden message-only receiver window. Inspect sends
 * the frame a query carrying the receiver's handle; the answer arrives as WM_COPYDATA into reply_,
 * and its key=value lines become a FrameState that WaitFor polls until a condition holds. Commands
 * are posted as WM_COMMAND, text goes as tagged WM_COPYDATA, clicks are posted and keys injected
 * with SendInput. Start must find the frame before frame-based calls can reach anything, and
 * SaveScreenshot copies the frame's screen area into a PNG.
 */
#include "tests/win32/shell_driver.h"

#include <algorithm>
#include <cwchar>
#include <sstream>

#include "shell/messages.h"
#include "tests/win32/shell_png.h"

namespace vexilor::test {
namespace {

constexpr wchar_t kWorkspaceKey[] = L"Software\\Vexilor App\\Vexilor\\Workspace";
constexpr wchar_t kLookValue[] = L"ApplicationLook";
constexpr wchar_t kReceiverClass[] = L"VexilorTestReceiver";
// Each wait here is bounded by this limit, so a hung program fails a test after 20 seconds instead
// of stalling it.
constexpr DWORD kPatienceMs = 20000;

std::wstring ProgramPath() {
    const std::string narrow = VEXILOR_GUI_PROGRAM;
    std::wstring path(narrow.begin(), narrow.end());
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// Waits for `condition` while letting this thread handle sent messages.
bool Await(const std::function<bool()>& condition) {
    // The condition is checked before the deadline, so one that already holds succeeds; each round
    // dispatches queued messages, letting replies sent to this thread's windows be handled.
    const ULONGLONG deadline = GetTickCount64() + kPatienceMs;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() > deadline) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(20);
    }
}

}  // namespace

std::optional<DWORD> StoredLook() {
    DWORD value = 0;
    DWORD length = sizeof(value);
    // Returns nullopt when the key or value is missing or is not a REG_DWORD, because
    // RRF_RT_REG_DWORD restricts the accepted type.
    if (RegGetValueW(HKEY_CURRENT_USER, kWorkspaceKey, kLookValue, RRF_RT_REG_DWORD, nullptr, &value, &length) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

void SetStoredLook(DWORD look) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kWorkspaceKey, kLookValue, REG_DWORD, &look, sizeof(look));
}

void DeleteStoredLook() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kWorkspaceKey, kLookValue); }

RECT ParseRect(const std::wstring& text) {
    RECT rect{};
    // All four numbers must parse: "10,20,110,70" fills the rectangle, while "10,20" returns an
    // all-zero RECT rather than a half-filled one.
    if (swscanf(text.c_str(), L"%ld,%ld,%ld,%ld", &rect.left, &rect.top, &rect.right, &rect.bottom) != 4) return RECT{};
    return rect;
}

// Integer division truncates, so the rectangle 10,20,111,71 centres at (60,45).
POINT Center(const RECT& rect) { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    // Each code unit at or above 0x80 becomes one '?', so L"né" gives "n?".
    for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

VexilorProcess::VexilorProcess() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    // The class is registered once per test process; later instances reuse it instead of
    // attempting a second registration under the same name.
    if (!GetClassInfoExW(instance, kReceiverClass, &info)) {
        info = WNDCLASSEXW{};
        info.cbSize = sizeof(info);
        info.lpfnWndProc = ReceiverProcedure;
        info.hInstance = instance;
        info.lpszClassName = kReceiverClass;
        RegisterClassExW(&info);
    }
    // HWND_MESSAGE makes the receiver a message-only window: never shown, but able to receive the
    // frame's WM_COPYDATA replies.
    receiver_ = CreateWindowExW(0, kReceiverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    SetWindowLongPtrW(receiver_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

VexilorProcess::~VexilorProcess() {
    if (process_ != nullptr) {
        // The frame is asked to close first; only a process still running after the patience limit
        // is terminated with exit code 1.
        if (frame_ != nullptr && IsWindow(frame_)) PostMessageW(frame_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_, kPatienceMs) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
    if (receiver_ != nullptr) DestroyWindow(receiver_);
}

bool VexilorProcess::Start(std::string& error) {
    const std::wstring path = ProgramPath();
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        error = "CreateProcessW failed: " + std::to_string(GetLastError());
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    WaitForInputIdle(process_, kPatienceMs);
    // The wait also ends when the process exits, so a startup crash fails at once; frame_ then
    // stays null, which the second test catches.
    if (!Await([&] { return (frame_ = FindTopLevel(L"VexilorMainFrame")) != nullptr ||
                            WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }) ||
        frame_ == nullptr) {
        error = "vexilor.exe showed no main window";
        return false;
    }
    return true;
}

LRESULT CALLBACK VexilorProcess::ReceiverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* self = reinterpret_cast<VexilorProcess*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // cbData counts bytes, so 24 bytes become 12 characters; messages with another tag, or
        // arriving before the user data is set, are refused with FALSE.
        if (self != nullptr && data->dwData == INSPECT_REPLY) {
            self->reply_.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
            self->replied_ = true;
            return TRUE;
        }
        return FALSE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

FrameState VexilorProcess::Inspect() {
    FrameState state;
    // The reply arrives as WM_COPYDATA sent to receiver_, handled on this thread while
    // SendMessageTimeoutW waits; clearing replied_ first keeps an earlier reply from being parsed
    // again.
    replied_ = false;
    DWORD_PTR result = 0;
    if (frame_ == nullptr || !SendMessageTimeoutW(frame_, WM_INSPECT_FRAME, reinterpret_cast<WPARAM>(receiver_), 0,
                                                  SMTO_NORMAL, kPatienceMs, &result) ||
        !replied_) {
        return state;
    }
    std::wistringstream lines(reply_);
    std::wstring line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find(L'=');
        // Splits at the first '=', so "rect=1,2,3,4" maps rect to 1,2,3,4; lines without '=' are
        // skipped and a repeated key keeps its last value.
        if (equals != std::wstring::npos) state[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return state;
}

FrameState VexilorProcess::WaitFor(const std::function<bool(const FrameState&)>& condition) {
    FrameState state;
    Await([&] {
        state = Inspect();
        // An empty state means no answer and never satisfies the condition; after a timeout the
        // last state, possibly empty, is returned.
        return !state.empty() && condition(state);
    });
    return state;
}

std::vector<UINT> VexilorProcess::Commands(const FrameState& state) {
    std::vector<UINT> ids;
    const auto found = state.find(L"commands");
    if (found == state.end()) return ids;
    std::wistringstream list(found->second);
    std::wstring id;
    while (std::getline(list, id, L',')) {
        // Empty items are skipped, so "12,,40," gives {12, 40}.
        if (!id.empty()) ids.push_back(static_cast<UINT>(std::wcstoul(id.c_str(), nullptr, 10)));
    }
    return ids;
}

FrameState VexilorProcess::WaitForCommands(size_t count) {
    // count is compared with the total number of ids in the state.
    return WaitFor([&](const FrameState& state) { return Commands(state).size() >= count; });
}

void VexilorProcess::PostCommand(UINT id) { PostMessageW(frame_, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

void VexilorProcess::SetStatusPaneText(bool extended, const std::wstring& text) {
    // cbData is the byte count without a terminating null; the tag selects which status pane the
    // frame changes.
    COPYDATASTRUCT data{extended ? INSPECT_SET_STATUS_EXTENDED : INSPECT_SET_STATUS_MAIN,
                        static_cast<DWORD>(text.size() * sizeof(wchar_t)), const_cast<wchar_t*>(text.c_str())};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(frame_, WM_COPYDATA, reinterpret_cast<WPARAM>(receiver_), reinterpret_cast<LPARAM>(&data),
                        SMTO_NORMAL, kPatienceMs, &result);
}

void VexilorProcess::AppendOutputLine(const std::wstring& text) {
    COPYDATASTRUCT data{INSPECT_APPEND_OUTPUT, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                        const_cast<wchar_t*>(text.c_str())};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(frame_, WM_COPYDATA, reinterpret_cast<WPARAM>(receiver_), reinterpret_cast<LPARAM>(&data),
                        SMTO_NORMAL, kPatienceMs, &result);
}

void VexilorProcess::Click(HWND window, POINT point) {
    const LPARAM position = MAKELPARAM(point.x, point.y);
    PostMessageW(window, WM_MOUSEMOVE, 0, position);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, position);
    PostMessageW(window, WM_LBUTTONUP, 0, position);
}

HWND VexilorProcess::FindTopLevel(const wchar_t* className, const wchar_t* title) const {
    struct Search {
        DWORD Pid;
        const wchar_t* ClassName;
        const wchar_t* Title;
        HWND Found;
    } search{pid_, className, title, nullptr};
    // The callback returns FALSE at the first match to stop enumeration, so among several matching
    // windows the first one enumerated wins.
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t name[128] = {};
            wchar_t text[256] = {};
            GetClassNameW(window, name, 128);
            GetWindowTextW(window, text, 256);
            if (pid == s->Pid && IsWindowVisible(window) && wcscmp(name, s->ClassName) == 0 &&
                (s->Title == nullptr || wcscmp(text, s->Title) == 0)) {
                s->Found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND VexilorProcess::WaitForTopLevel(const wchar_t* className, const wchar_t* title) const {
    HWND found = nullptr;
    Await([&] { return (found = FindTopLevel(className, title)) != nullptr; });
    return found;
}

bool VexilorProcess::BringToFront() {
    SetForegroundWindow(frame_);
    // The system can refuse SetForegroundWindow, so the result comes from watching the foreground
    // window; keys from PressKey reach whichever window has focus.
    return Await([&] { return GetForegroundWindow() == frame_; });
}

void VexilorProcess::PressKey(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(input));
}

void VexilorProcess::PressKeys(std::initializer_list<WORD> keys) {
    for (WORD key : keys) PressKey(key, true);
    // Release order is reversed: {VK_CONTROL, 'S'} yields Ctrl down, S down, S up, Ctrl up.
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) PressKey(*it, false);
}

std::optional<DWORD> VexilorProcess::WaitForExit() {
    if (WaitForSingleObject(process_, kPatienceMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

bool VexilorProcess::SaveScreenshot(const std::wstring& path) {
    RECT rect{};
    if (!GetWindowRect(frame_, &rect)) return false;
    // Topmost without activation keeps other windows off the screen area the blit copies; the
    // later SetWindowPos restores the normal z-order.
    SetWindowPos(frame_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Let the window's last drawing reach the screen.
    Inspect();
    Sleep(500);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height gives a top-down DIB, matching PNG's top-first row order.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    // GdiFlush ensures the blit is finished before the DIB memory is read directly.
    GdiFlush();
    std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    // DIB pixels are blue, green, red, unused; an 800x600 frame gives 480,000 pixels and a
    // 1,440,000-byte RGB buffer.
    for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
        rgb[i * 3] = pixels[i * 4 + 2];
        rgb[i * 3 + 1] = pixels[i * 4 + 1];
        rgb[i * 3 + 2] = pixels[i * 4];
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    SetWindowPos(frame_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // A failed blit returns false without writing the file.
    return copied && WritePng(path, width, height, rgb);
}

}  // namespace vexilor::test
