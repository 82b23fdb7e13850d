// Inline hooks the target program plants on itself, before it prints
// "ready", when its command line asks for them:
//   --hook sleep     a jmp rel32 over the start of kernel32!Sleep into a stub
//                    the target allocates within reach, which jumps on to
//                    the target's own Sleep;
//   --hook dll       push/ret over hookNN.dll!HookedPush, to the target's
//                    replacement (x86: push imm32; ret. x64: push imm32;
//                    mov dword [rsp+4], imm32; ret);
//   --hook int3      an int3 (0xCC) over the first byte of
//                    hookNN.dll!HookedInt3;
//   --hook data      two changed bytes at hookNN.dll!HookData, an array in
//                    .data: not executable, so no hook;
//   --load-hook-dll  loads hookNN.dll (from beside the program) and changes
//                    nothing; dll, int3 and data load it too.
// It prints one line per change, in the order asked:
//   hook <module path> <export name> <address>   a hook the scan must report
//   data <module path> <export name> <address>   a change it must not report
// with the address in lower-case hexadecimal without 0x. The two function
// hooks are called once afterwards to check that they lead where they should.
// On any failure it prints "hook failed <what> <error code>" instead.
#pragma once

namespace vexilor::test {

// Plants what the arguments ask for; false after printing the failure (or
// an unknown argument).
bool PlantRequestedHooks(int argc, char** argv);

}  // namespace vexilor::test
