// Kept apart from the files that include windows.h: there GetCurrentThreadId
// is declared as imported, and calls go through the slot directly. Declared
// plainly, the call goes to the import library's thunk.
#include "tests/targets/target_listing.h"

extern "C" unsigned long __stdcall GetCurrentThreadId(void);

namespace vexilor::test {

// Not inlined and not a tail call, so the function holds a call to the thunk.
__attribute__((noinline)) unsigned long CallThroughThunk() { return GetCurrentThreadId() + 1; }

}  // namespace vexilor::test
