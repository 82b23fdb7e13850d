/*
 * Nested guards share one static count, and only the last one to go restores the cursor it
 * replaced, or the arrow.
 */
#include "shell/framework/wait_cursor.h"

namespace vexilor {

CWaitCursor::CWaitCursor() {
    ++count_;
    previous_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

CWaitCursor::~CWaitCursor() {
    --count_;
    if (count_ == 0) SetCursor(previous_ != nullptr ? previous_ : LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace vexilor
