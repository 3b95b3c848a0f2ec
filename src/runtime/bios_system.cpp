// The no-BIOS mode's system calls: SoftReset, RegisterRamReset, Halt, Stop,
// IntrWait and VBlankIntrWait, done as the console's BIOS does them.
//
// The two waits are the BIOS's loops: halt, and after each interrupt check
// again. While one lasts the CPU stands at a BIOS address of our own (the
// console's BIOS waits inside itself too), so an interrupt taken during the
// wait returns there and the no-BIOS vector slot runs the next check. The
// way back to the caller is kept where the SWI exception keeps it, in the
// supervisor bank's LR and SPSR, so a wait survives a save state. The waits
// run in system mode in ARM state with the caller's IRQ mask, as the BIOS
// runs its calls, which keeps them at a boundary where frames, save states
// and rewind may act.
//
// No cycle model exists for these calls: each charges the services' fixed
// count, and each check of a wait after a wake a few cycles more.
#include <cstdint>
#include <initializer_list>

#include "console/io_registers.h"
#include "runtime/bios.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t kDispcnt = gba::kIoBase + gba::kDispcnt;
constexpr uint32_t kIe = gba::kIoBase + gba::kIe;
constexpr uint32_t kIf = gba::kIoBase + gba::kIf;
constexpr uint32_t kIme = gba::kIoBase + gba::kIme;
constexpr uint32_t kHaltcnt = gba::kIoBase + gba::kHaltcnt;
// The BIOS's interrupt check flags at 0x03007FF8, through the mirror just
// below the I/O page that the BIOS itself uses.
constexpr uint32_t kIntrCheck = 0x03FFFFF8;
// Set in the byte at 0x03007FFA, SoftReset starts the program in EWRAM.
constexpr uint32_t kResetToEwram = 0x03007FFA;

// Where the waits stand between their checks.
constexpr uint32_t kIntrWaitLoop = 0x00003F00;
constexpr uint32_t kStopLoop = 0x00003F10;

// A check of a wait: the few BIOS instructions between two halts.
constexpr uint32_t kWaitCheckCycles = 12;

// Only the keypad, the serial port and the cartridge wake the console from
// stop mode.
constexpr uint16_t kStopWake = 0x1000 | 0x2000 | 0x0080;

constexpr uint32_t kBankSvc = 3;

uint32_t& svc_lr() { return runtime_bank_index(g_cpu.cpsr) == kBankSvc ? g_cpu.R[14] : g_cpu.r14_bank[kBankSvc]; }

// SWI entry as the exception does it (LR_svc = the continuation, SPSR_svc =
// the caller's CPSR), then the BIOS's switch to system mode with the IRQ
// mask given; the CPU goes on at the wait's address.
void enter_wait(uint32_t loop, uint32_t irq_mask) {
  const uint32_t caller = g_cpu.cpsr;
  const uint32_t continuation = g_cpu.R[15];
  if (runtime_bank_index(caller) != 0) runtime_bank_swap(caller, ARM_MODE_SYSTEM);
  g_cpu.cpsr = ARM_MODE_SYSTEM | irq_mask;
  svc_lr() = continuation;
  g_cpu.spsr_bank[kBankSvc] = caller;
  g_cpu.R[15] = loop;
}

// MOVS PC, LR in supervisor mode: back to the caller's mode, state and flags.
void leave_wait() {
  const uint32_t caller = g_cpu.spsr_bank[kBankSvc];
  const uint32_t continuation = svc_lr();
  if (runtime_bank_index(g_cpu.cpsr) != runtime_bank_index(caller)) runtime_bank_swap(g_cpu.cpsr, caller);
  g_cpu.cpsr = caller;
  g_cpu.R[15] = continuation & ((caller & CPSR_T_BIT) ? ~1u : ~3u);
}

void halt(uint32_t haltcnt) { bus_write_u8(kHaltcnt, haltcnt); }

// Takes the awaited flags that are set out of the check word; returns them.
uint32_t take_flags(uint32_t wanted) {
  const uint32_t flags = bus_read_u16(kIntrCheck);
  const uint32_t got = flags & wanted & 0xFFFFu;
  if (got != 0) bus_write_u16(kIntrCheck, flags ^ got);
  return got;
}

// IntrWait: R0 non-zero discards the awaited flags already set; R1 names
// the flags to wait for. IME is forced on.
void intr_wait() {
  bus_write_u8(kIme, 1);
  if (g_cpu.R[0] != 0) take_flags(g_cpu.R[1]);
  enter_wait(kIntrWaitLoop, g_cpu.cpsr & CPSR_I_BIT);
}

// Stop: the console stops its clocks until a keypad, serial or cartridge
// interrupt. Here time goes on and the CPU halts, interrupts masked, until
// one of those is flagged and enabled; it is taken once the call returns.
// Any other enabled request ends each halt at once, so such a wait checks
// again at every hardware event.
void stop() { enter_wait(kStopLoop, CPSR_I_BIT); }

void clear(uint32_t address, uint32_t bytes) {
  for (uint32_t k = 0; k < bytes; k += 4) bus_write_u32(address + k, 0);
}

void write_registers(uint32_t first, uint32_t last, uint16_t value) {
  for (uint32_t offset = first; offset <= last; offset += 2) bus_write_u16(gba::kIoBase + offset, value);
}

void soft_reset() {
  const bool to_ewram = (bus_read_u8(kResetToEwram) & 0xFF) != 0;
  clear(0x03007E00, 0x200);
  bios_reset_registers(to_ewram ? 0x02000000 : 0x08000000);
  g_cpu.spsr_bank[2] = 0;
  g_cpu.spsr_bank[kBankSvc] = 0;
}

// R0 names what to reset: bit 0 EWRAM, 1 IWRAM but its top 0x200 bytes, 2
// palette, 3 VRAM, 4 OAM, 5 the serial registers, 6 the sound registers, 7
// every other register. The screen goes into forced blank whatever R0 says.
void register_ram_reset(uint32_t flags) {
  bus_write_u16(kDispcnt, 0x0080);
  if (flags & 0x01) clear(0x02000000, 0x40000);
  if (flags & 0x02) clear(0x03000000, 0x7E00);
  if (flags & 0x04) clear(0x05000000, 0x400);
  if (flags & 0x08) clear(0x06000000, 0x18000);
  if (flags & 0x10) clear(0x07000000, 0x400);
  if (flags & 0x20) {
    write_registers(gba::kSioData32, gba::kSioMltSend, 0);
    bus_write_u16(gba::kIoBase + gba::kRcnt, 0x8000);  // RCNT: general-purpose mode
  }
  if (flags & 0x40) {
    // The channels and wave RAM first: with the master switch off the
    // console ignores them.
    write_registers(gba::kSound1cntL, gba::kSoundcntH, 0);
    write_registers(gba::kWaveRam, gba::kWaveRam + 14, 0);
    bus_write_u16(gba::kIoBase + gba::kSoundcntX, 0);
  }
  if (flags & 0x80) {
    write_registers(gba::kDispstat, gba::kDispstat, 0);
    write_registers(gba::kBg0cnt, gba::kSound1cntL - 2, 0);
    bios_reset_affine_identity();
    write_registers(gba::kDma0sad, gba::kDma3cntH, 0);
    write_registers(gba::kTm0cntL, gba::kTm3cntH, 0);
    write_registers(gba::kKeycnt, gba::kKeycnt, 0);
    bus_write_u16(kIe, 0);
    bus_write_u16(kIf, 0xFFFF);
    bus_write_u16(gba::kIoBase + gba::kWaitcnt, 0);
    bus_write_u16(kIme, 0);
  }
}

}  // namespace

void bios_reset_registers(uint32_t pc) {
  for (int i = 0; i < 13; ++i) g_cpu.R[i] = 0;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[14] = 0;
  g_cpu.R[15] = pc;
  g_cpu.cpsr = ARM_MODE_SYSTEM;
  g_cpu.r13_bank[0] = 0x03007F00;
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.r13_bank[kBankSvc] = 0x03007FE0;
  g_cpu.r14_bank[2] = 0;
  g_cpu.r14_bank[kBankSvc] = 0;
}

void bios_reset_affine_identity() {
  constexpr uint32_t kIdentity[] = {gba::kIoBase + gba::kBg2pa, gba::kIoBase + gba::kBg2pd, gba::kIoBase + gba::kBg3pa,
                                    gba::kIoBase + gba::kBg3pd};
  for (const uint32_t reg : kIdentity) bus_write_u16(reg, 0x0100);
}

bool bios_hle_is_wait(uint32_t pc) { return pc == kIntrWaitLoop || pc == kStopLoop; }

BiosWaitStep bios_hle_wait_step(uint32_t pc) {
  if (pc == kIntrWaitLoop) {
    bus_write_u8(kIme, 1);
    if (take_flags(g_cpu.R[1]) != 0) {
      leave_wait();
      runtime_tick(kWaitCheckCycles);
      return BiosWaitStep::kDone;
    }
    halt(0);
  } else if (pc == kStopLoop) {
    if ((bus_read_u16(kIe) & bus_read_u16(kIf) & kStopWake) != 0) {
      leave_wait();
      runtime_tick(kWaitCheckCycles);
      return BiosWaitStep::kDone;
    }
    halt(0x80);
  } else {
    return BiosWaitStep::kNotAWait;
  }
  runtime_tick(kWaitCheckCycles);
  return BiosWaitStep::kWaiting;
}

extern "C" int bios_hle_system_swi(uint8_t swi_number) {
  switch (swi_number) {
    case 0: soft_reset(); break;
    case 1: register_ram_reset(g_cpu.R[0]); break;
    case 2: halt(0); break;
    case 3: stop(); break;
    case 4: intr_wait(); break;
    case 5:
      g_cpu.R[0] = 1;
      g_cpu.R[1] = 1;
      intr_wait();
      break;
    default: return 0;
  }
  // After the call's own work: a halt it entered ends at an interrupt this
  // charge brings, and one taken here returns to where the call left R15.
  runtime_tick(kBiosHleServiceCycles);
  return 1;
}
