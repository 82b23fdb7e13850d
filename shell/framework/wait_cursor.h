// CWaitCursor: shows the wait cursor from its construction to its
// destruction. While one exists, every Vexilor window answers WM_SETCURSOR
// with the wait cursor, so moving the mouse does not bring the arrow back.
// User-interface thread only; guards nest.
#pragma once

#include <windows.h>

namespace vexilor {

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

    static bool IsShown() { return count_ > 0; }

private:
    static inline int count_ = 0;
    HCURSOR previous_ = nullptr;
};

}  // namespace vexilor
