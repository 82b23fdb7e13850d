// Every window message of Vexilor's own, in one place.
#pragma once

#include <windows.h>

namespace vexilor {

// Posted to the view: bring the frame forward, make the view active and
// give it the keyboard focus.
inline constexpr UINT WM_ACTIVATE_LISTING = WM_USER + 257;  // 0x0501
// Sent by the icon list's worker with a resolved icon.
inline constexpr UINT WM_ICON_READY = WM_APP + 1;  // 0x8001
// Posted to CUiInvoker's message-only window: run the queued work.
inline constexpr UINT WM_UI_INVOKE = WM_APP + 2;
// Posted by the ribbon's application menu to the ribbon once it has closed.
inline constexpr UINT WM_RIBBON_MENU_CLOSED = WM_APP + 3;

// The main frame's inspection interface, used by the tests that drive
// vexilor.exe from another process. It exposes state, never changes what a
// user could not change, and costs nothing unless asked:
// - WM_INSPECT_FRAME (wParam: a window of the asking process) makes the
//   frame send that window WM_COPYDATA with dwData INSPECT_REPLY and a
//   UTF-16 text of "name=value" lines (see CMainFrame::DescribeState).
// - WM_COPYDATA to the frame with dwData INSPECT_SET_STATUS_MAIN or
//   INSPECT_SET_STATUS_EXTENDED and a UTF-16 text calls SetStatusPaneText;
//   with INSPECT_APPEND_OUTPUT it calls AppendOutputLine("%s", text).
inline constexpr UINT WM_INSPECT_FRAME = WM_APP + 0x200;
inline constexpr ULONG_PTR INSPECT_REPLY = 0x56580001;
inline constexpr ULONG_PTR INSPECT_SET_STATUS_MAIN = 0x56580002;
inline constexpr ULONG_PTR INSPECT_SET_STATUS_EXTENDED = 0x56580003;
inline constexpr ULONG_PTR INSPECT_APPEND_OUTPUT = 0x56580004;

}  // namespace vexilor
