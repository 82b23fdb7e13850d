// What the target program reports for the listing tests when it reads the
// line "thunk": one line
//   thunk <address>
// with the address (lower-case hexadecimal without 0x) of CallThroughThunk,
// a function that calls kernel32's GetCurrentThreadId the way code does that
// does not declare the function as imported: a direct call to the linker's
// thunk, an indirect jump through the import slot.
#pragma once

namespace vexilor::test {

inline constexpr char kThunkRequest[] = "thunk";

// Returns GetCurrentThreadId() + 1, through the thunk.
unsigned long CallThroughThunk();

}  // namespace vexilor::test
