// The register names by RegisterId, visible to the compiler so that the
// formatter can lay them out at compile time.
#pragma once

#include "disassembler/instruction_table.h"

namespace vexilor {

// Names by RegisterId - 1; ids are 1..162.
inline constexpr const char* kRegisterNames[] = {
    "al",    "ah",    "ax",    "eax",   "rax",   "bl",    "bh",    "bx",    "ebx",   "rbx",    // 1..10
    "cl",    "ch",    "cx",    "ecx",   "rcx",   "dl",    "dh",    "dx",    "edx",   "rdx",    // 11..20
    "dil",   "di",    "edi",   "rdi",   "sil",   "si",    "esi",   "rsi",   "spl",   "sp",     // 21..30
    "esp",   "rsp",   "bpl",   "bp",    "ebp",   "rbp",                                        // 31..36
    "r8b",   "r8w",   "r8d",   "r8",    "r9b",   "r9w",   "r9d",   "r9",                       // 37..44
    "r10b",  "r10w",  "r10d",  "r10",   "r11b",  "r11w",  "r11d",  "r11",                      // 45..52
    "r12b",  "r12w",  "r12d",  "r12",   "r13b",  "r13w",  "r13d",  "r13",                      // 53..60
    "r14b",  "r14w",  "r14d",  "r14",   "r15b",  "r15w",  "r15d",  "r15",                      // 61..68
    "cr0",   "cr1",   "cr2",   "cr3",   "cr4",   "cr5",   "cr6",   "cr7",                      // 69..76
    "cr8",   "cr9",   "cr10",  "cr11",  "cr12",  "cr13",  "cr14",  "cr15",                     // 77..84
    "dr0",   "dr1",   "dr2",   "dr3",   "dr4",   "dr5",   "dr6",   "dr7",                      // 85..92
    "dr8",   "dr9",   "dr10",  "dr11",  "dr12",  "dr13",  "dr14",  "dr15",                     // 93..100
    "mm0",   "mm1",   "mm2",   "mm3",   "mm4",   "mm5",   "mm6",   "mm7",                      // 101..108
    "xmm0",  "xmm1",  "xmm2",  "xmm3",  "xmm4",  "xmm5",  "xmm6",  "xmm7",                     // 109..116
    "xmm8",  "xmm9",  "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15",                    // 117..124
    "ymm0",  "ymm1",  "ymm2",  "ymm3",  "ymm4",  "ymm5",  "ymm6",  "ymm7",                     // 125..132
    "ymm8",  "ymm9",  "ymm10", "ymm11", "ymm12", "ymm13", "ymm14", "ymm15",                    // 133..140
    "st0",   "st1",   "st2",   "st3",   "st4",   "st5",   "st6",   "st7",                      // 141..148
    "tr0",   "tr1",   "tr2",   "tr3",   "tr4",   "tr5",   "tr6",   "tr7",                      // 149..156
    "es",    "cs",    "ss",    "ds",    "fs",    "gs",                                         // 157..162
};
// When this fails, a register was added or dropped: update kRegisterCount.
static_assert(sizeof(kRegisterNames) / sizeof(kRegisterNames[0]) == kRegisterCount, "one name per RegisterId");

}  // namespace vexilor
