// The three ways of serving the console's BIOS (the mode chosen once per
// run), the direct-boot register state, the no-BIOS emulation of the
// interrupt vector and its return, the high-level SWI services, and the
// check that the linked recompiled BIOS belongs to the loaded image.
#pragma once
#include <cstdint>

struct BiosImage;

// A 32-bit integer, not a scoped enum: the runner computes the mode as an
// integer and values outside the three are allowed (they act as mode 0).
typedef int32_t BiosMode;
enum : int32_t {
  BIOS_MODE_LLE = 0,      // recompiled BIOS
  BIOS_MODE_HLE = 1,      // high-level SWIs, recompiled BIOS behind them
  BIOS_MODE_NO_BIOS = 2,  // high-level SWIs and vector emulation, no image
};

extern "C" {
extern uint32_t g_bios_mode;

// Records the mode and fills the SWI and BIOS-vector slots for it.
void set_bios_mode(BiosMode mode);
BiosMode bios_mode(void);
const char* bios_mode_name(BiosMode mode);
// g_cpu as the BIOS leaves it when it jumps to `pc` after its start-up.
void bios_reset_direct_boot(uint32_t pc);

// The no-BIOS mode's slots.
void bios_hle_irq_vector(uint32_t pc);
int bios_hle_swi_strict(uint8_t swi_number, uint8_t comment_low);
[[noreturn]] void bios_hle_fatal(const char* what, uint32_t value);

// The no-BIOS mode's SoftReset, RegisterRamReset, Halt, Stop, IntrWait and
// VBlankIntrWait (0-5): 1 when served, 0 for any other number. With a BIOS
// image its own code serves them. The waits go on at BIOS addresses of
// their own, which the no-BIOS vector slot hands to bios_hle_wait_step.
int bios_hle_system_swi(uint8_t swi_number);

// High-level services: 1 when served (registers, memory, cycles done), 0
// when the number is not served (nothing changed).
int bios_hle_swi(uint8_t swi_number, uint8_t comment_low);
// The LZ77 (17, 18) and Huffman (19) decoders without cycle charge.
int bios_hle_decompress(uint32_t swi_number);

// Digest of the BIOS image the linked BIOS table was generated from (40
// lower-case hex digits); empty when no BIOS code is linked.
extern const char g_bios_dispatch_table_sha1[];
}

// The fixed charge of the services that have no cycle model of their own.
constexpr uint32_t kBiosHleServiceCycles = 45;

// One pass of a no-BIOS wait at its BIOS address: kDone when the wait is
// over (R15 and CPSR are the caller's again), kWaiting when the CPU halted
// again, kNotAWait for any other address.
enum class BiosWaitStep { kNotAWait, kWaiting, kDone };
BiosWaitStep bios_hle_wait_step(uint32_t pc);
// Whether pc is one of the BIOS addresses the waits stand at.
bool bios_hle_is_wait(uint32_t pc);
// Registers as the BIOS leaves them before it jumps to pc: R0-R12 and LR
// zero, the system, IRQ and supervisor stacks at their reset tops, the IRQ
// and supervisor LRs zero, system mode in ARM state.
void bios_reset_registers(uint32_t pc);
// BG2 and BG3 get the identity transform, as the BIOS's register reset
// leaves them.
void bios_reset_affine_identity();

// Internal routines of the services, visible for the tests. Each works on
// g_cpu's registers and guest memory as its SWI does and returns cycles.
uint32_t bios_hle_div(int32_t numerator, int32_t denominator);
uint32_t bios_hle_arctan(int32_t i, uint32_t* r1, uint32_t* r3, uint32_t* cycles);
uint32_t bios_hle_lz77(bool paired);
void bios_hle_rl(bool paired);
void bios_hle_diff8(bool paired);
int bios_hle_huffman();

// Whether the linked BIOS code may run with this image: true only when a
// BIOS table is linked and its recorded digest equals the image's. When
// false, `bios_code_select` unlinks the BIOS table for the run so that every
// BIOS PC misses and goes to the interpreter bridge.
bool bios_code_matches(const BiosImage* image);
bool bios_code_select(const BiosImage* image);
