// Resource and command ids of vexilor.exe, shared by res/vexilor.rc and the
// code in shell/. Only #define lines: windres reads this file too.
#pragma once

// Application title, main frame (title string, menu, accelerators, icon).
#define AFX_IDS_APP_TITLE 57344
#define IDR_MAINFRAME 128

// Strings.
#define IDP_OLE_INIT_FAILED 100
#define IDS_SCAN_RESULT_TAB 101
#define IDS_NOTHING_FOUND 102
#define IDS_CAPTION_FORMAT 103
#define IDS_OUTPUT_WND 157
#define IDS_LOG_TAB 301

// The about box.
#define IDD_ABOUTBOX 100
#define IDC_VERSION_TEXT 1006

// Images.
#define IDB_MAIN 112
#define IDB_BUTTONS 113
#define IDB_LARGE_IMAGES 114
#define IDB_SMALL_IMAGES 115
#define IDI_OUTPUT_WND 165
#define IDI_OUTPUT_WND_HC 166

// The "Style" drop-down's menu.
#define IDR_THEME_MENU 200

// Commands.
#define ID_VIEW_APPLOOK_WIN_2000 205
#define ID_VIEW_APPLOOK_OFF_XP 206
#define ID_VIEW_APPLOOK_WIN_XP 207
#define ID_VIEW_APPLOOK_OFF_2003 208
#define ID_VIEW_APPLOOK_VS_2005 209
#define ID_VIEW_APPLOOK_VS_2008 210
#define ID_VIEW_APPLOOK_OFF_2007_BLUE 215
#define ID_VIEW_APPLOOK_OFF_2007_BLACK 216
#define ID_VIEW_APPLOOK_OFF_2007_SILVER 217
#define ID_VIEW_APPLOOK_OFF_2007_AQUA 218
#define ID_VIEW_APPLOOK_WINDOWS_7 219
#define ID_OPEN_PROCESS 310
#define ID_SCAN_PROCESS 312
#define ID_SCAN_ALL 313
#define ID_MEMORY_MAP 314
#define ID_ACTIVATE_VIEW 32771
#define ID_GOTO_ADDRESS 32773
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665

// Status bar panes.
#define ID_STATUSBAR_PANE1 120
#define ID_STATUSBAR_PANE2 121

// Windows of the main frame.
#define ID_OUTPUT_PANE 149
#define ID_OUTPUT_TABS 1
#define ID_OUTPUT_LOG 3
#define ID_OUTPUT_SCAN_RESULT 5
#define ID_STATUS_BAR 59393
#define ID_RIBBON_BAR 59398
#define ID_VIEW_PANE 59648
