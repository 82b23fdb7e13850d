// The small DLL the target program loads to plant hooks on (hook64.dll and
// hook32.dll). Its exports, named so that the tests can find them:
//   HookedPush, HookedInt3: functions the target overwrites in memory;
//   CleanFunction:          a function nobody touches;
//   HookData:               an array in .data, a section that is not
//                           executable: a change there is no hook.
// Each function is aligned to 32 bytes, so that the longest patch (14 bytes
// on x64) stays inside its own function. Their first bytes hold no absolute
// address, so a rebased DLL keeps them as they are in the file.
extern "C" {

__declspec(dllexport) __attribute__((noinline, aligned(32))) int HookedPush(int value) { return value * 3 + 1; }

__declspec(dllexport) __attribute__((noinline, aligned(32))) int HookedInt3(int value) { return value * 5 + 2; }

__declspec(dllexport) __attribute__((noinline, aligned(32))) int CleanFunction(int value) { return value * 7 + 3; }

__declspec(dllexport) unsigned char HookData[64] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC};

}
