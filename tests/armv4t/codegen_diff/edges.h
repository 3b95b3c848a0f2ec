// Hand-picked instructions for the differential test, shared by the
// generator (which writes their code) and the test (which sets up their
// states and checks the results the hardware gives).
#ifndef ASHGROVE_TESTS_CODEGEN_DIFF_EDGES_H
#define ASHGROVE_TESTS_CODEGEN_DIFF_EDGES_H

#include <cstdint>

namespace codegen_diff {

// One case: what gives its assembly text, thumb picks the instruction set, and raw is the encoding
// that belongs at pc.
struct EdgeInsn {
  const char* what;
  bool thumb;
  // Each entry has its own address, word-aligned for ARM and halfword-aligned for Thumb. The Thumb
  // entries start at 0x08000100, past the last ARM word at 0x08000044, so the next free ARM
  // address is 0x08000048.
  uint32_t pc;
  // A Thumb encoding fills only the low 16 bits, as in 0xBD10.
  uint32_t raw;
};

inline constexpr EdgeInsn kEdgeInsns[] = {
    {"LDR r0, [r1]", false, 0x08000000, 0xE5910000},
    {"LDRH r0, [r1]", false, 0x08000004, 0xE1D100B0},
    {"LDRSH r0, [r1]", false, 0x08000008, 0xE1D100F0},
    {"LDRSB r0, [r1]", false, 0x0800000C, 0xE1D100D0},
    {"LDMIA r0!, {r0, r1}", false, 0x08000010, 0xE8B00003},
    {"STMIA r0!, {r0, r1}", false, 0x08000014, 0xE8A00003},
    {"STMIA r1!, {r0, r1}", false, 0x08000018, 0xE8A10003},
    {"LDMIA r0!, {}", false, 0x0800001C, 0xE8B00000},
    {"STMDB r0!, {}", false, 0x08000020, 0xE9200000},
    {"STMDA r0!, {}", false, 0x08000024, 0xE8200000},
    {"POP {r4, pc}", true, 0x08000100, 0xBD10},
    {"MOVS pc, lr", false, 0x08000028, 0xE1B0F00E},
    {"MULS r0, r1", true, 0x08000102, 0x4348},
    {"UMULLS r0, r1, r2, r3", false, 0x0800002C, 0xE0910392},
    {"LDR pc, [sp], #4", false, 0x08000030, 0xE49DF004},
    {"LDMFD sp!, {r0, r1, pc}^", false, 0x08000034, 0xE8FD8003},
    {"STMIA r0, {r8, r13}^", false, 0x08000038, 0xE8C02100},
    {"ADDS r0, pc, pc, LSL r2", false, 0x0800003C, 0xE09F021F},
    {"MOVS r0, r1, LSL r2", false, 0x08000040, 0xE1B00211},
    {"MOVS r0, r1, ROR r2", false, 0x08000044, 0xE1B00271},
    {"ADD r0, pc, #8", true, 0x08000104, 0xA002},
};

// Derived from the table, so adding or dropping an entry changes the count with it.
inline constexpr unsigned kEdgeCount = sizeof(kEdgeInsns) / sizeof(kEdgeInsns[0]);

}  // namespace codegen_diff

#endif
