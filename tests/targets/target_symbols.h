// What the target program reports about its own names when it reads the
// line "symbols", shared by the program and the tests that read it. It
// answers with one line:
//   symbols <sleep> <image base> <image entry> <kernel32 base> <slot> <library> <function>
//   - sleep:        GetProcAddress(GetModuleHandle("kernel32.dll"), "Sleep");
//   - image base:   its main image's load address;
//   - image entry:  image base + AddressOfEntryPoint from its own headers;
//   - kernel32 base: GetModuleHandle("kernel32.dll");
//   - slot:         the address of the import-address-table slot of the
//                   first function its main image imports by name from
//                   kernel32 (the first such import descriptor);
//   - library:      that descriptor's library name exactly as the image
//                   spells it (for instance KERNEL32.dll);
//   - function:     the imported function's name.
// Numbers are lower-case hexadecimal without 0x. When something cannot be
// found the line is "symbols failed".
#pragma once

namespace vexilor::test {

inline constexpr char kSymbolsRequest[] = "symbols";

}  // namespace vexilor::test
