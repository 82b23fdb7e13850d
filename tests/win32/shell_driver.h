// Drives vexilor.exe from the tests: starts it in the test prefix, finds
// its main window, reads its state through the frame's inspection
// interface (shell/messages.h), sends it commands, clicks and keys, and
// saves screenshots. Also reads and writes the stored look in the registry.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexilor::test {

// HKEY_CURRENT_USER\Software\Vexilor App\Vexilor\Workspace, value ApplicationLook.
std::optional<DWORD> StoredLook();
void SetStoredLook(DWORD look);
void DeleteStoredLook();

using FrameState = std::map<std::wstring, std::wstring>;
// "left,top,right,bottom"; an empty rectangle when the text is not one.
RECT ParseRect(const std::wstring& text);
POINT Center(const RECT& rect);
std::string Narrow(const std::wstring& text);

class VexilorProcess {
public:
    VexilorProcess();
    ~VexilorProcess();
    VexilorProcess(const VexilorProcess&) = delete;
    VexilorProcess& operator=(const VexilorProcess&) = delete;

    // Starts vexilor.exe and waits until its main window is shown.
    bool Start(std::string& error);

    HWND Frame() const { return frame_; }
    HANDLE Process() const { return process_; }
    DWORD Pid() const { return pid_; }

    // The frame's state; empty when it does not answer.
    FrameState Inspect();
    // Inspects until `condition` holds (at most 20 seconds); the last state.
    FrameState WaitFor(const std::function<bool(const FrameState&)>& condition);
    // Waits until the frame has received `count` more commands than `before` holds.
    FrameState WaitForCommands(size_t count);
    static std::vector<UINT> Commands(const FrameState& state);

    // As the ribbon sends them: posted WM_COMMAND with the id.
    void PostCommand(UINT id);
    void SetStatusPaneText(bool extended, const std::wstring& text);
    void AppendOutputLine(const std::wstring& text);

    // A left click posted to a window at a point of its client area.
    static void Click(HWND window, POINT point);
    // A visible top-level window of the process with this class (and title).
    HWND FindTopLevel(const wchar_t* className, const wchar_t* title = nullptr) const;
    HWND WaitForTopLevel(const wchar_t* className, const wchar_t* title = nullptr) const;

    // Makes the frame the foreground window; false when the system refuses.
    bool BringToFront();
    // Presses the keys in order, then releases them in reverse order.
    void PressKeys(std::initializer_list<WORD> keys);
    void PressKey(WORD key, bool down);

    // Waits for the process to end (at most 20 seconds); its exit code.
    std::optional<DWORD> WaitForExit();
    // The frame as it is on the screen, as a PNG file.
    bool SaveScreenshot(const std::wstring& path);

private:
    static LRESULT CALLBACK ReceiverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    HWND frame_ = nullptr;
    HWND receiver_ = nullptr;
    std::wstring reply_;
    bool replied_ = false;
};

}  // namespace vexilor::test
