// Guest programs for the I/O block run on the console bus under the
// reference interpreter, with a small loop that also steps the hardware the
// way the runtime's catch-up does, delivers interrupts through a minimal
// BIOS interrupt vector (the handler address at 0x03007FFC) and honours halt.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "console/bios_image.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "support/guest_run.h"

namespace {

// The BIOS's interrupt vector: save the scratch registers, call the handler
// whose address is at 0x03FFFFFC (IWRAM's last word), return from the IRQ.
constexpr uint32_t kIrqVector[] = {
    0xE92D500F,  // stmfd sp!, {r0-r3, r12, lr}
    0xE3A00301,  // mov   r0, #0x04000000
    0xE28FE000,  // add   lr, pc, #0
    0xE510F004,  // ldr   pc, [r0, #-4]
    0xE8BD500F,  // ldmfd sp!, {r0-r3, r12, lr}
    0xE25EF004,  // subs  pc, lr, #4
};

class Console {
 public:
  explicit Console(const std::string& program) {
    std::ifstream in(test_support::rom_path(program), std::ios::binary);
    rom_.assign(std::istreambuf_iterator<char>(in), {});
    bus_ = std::make_unique<gba::GbaBus>();
    ppu_ = std::make_unique<gba::Ppu>();
    ppu_->reset();
    bios_ = std::make_unique<BiosImage>();
    std::memset(bios_->data, 0, sizeof bios_->data);
    std::memcpy(bios_->data + 0x18, kIrqVector, sizeof kIrqVector);
    bios_->loaded = true;
    bus_->bios = bios_.get();
    bus_->rom = rom_.data();
    bus_->rom_size = rom_.size();
    bus_->mapper.configure(rom_.data(), rom_.size());
    bus_->io.bus = bus_.get();
    bus_->io.ppu = ppu_.get();
    cpu_ = test_support::power_on_state();
  }

  bool loaded() const { return rom_.size() > 0xC0; }
  gba::GbaBus& bus() { return *bus_; }
  gba::Ppu& ppu() { return *ppu_; }
  uint32_t word(uint32_t address) { return bus_->read32(address); }
  uint64_t irqs = 0;
  uint64_t halted_cycles = 0;

  // Runs until the program branches to itself; false on a step limit or an
  // instruction the interpreter refuses.
  bool run(uint64_t max_steps = 20'000'000) {
    gba::Io& io = bus_->io;
    for (uint64_t steps = 0; steps < max_steps; ++steps) {
      if (io.halted) {
        // Time passes without code until an interrupt is taken.
        const uint32_t step = next_event();
        halted_cycles += step;
        hardware(step);
        deliver_irq();
        continue;
      }
      const uint32_t pc = cpu_.r[15];
      bus_->cpu_in_bios = pc < 0x4000 ? 1 : 0;
      bus_->cpu_pc = pc;
      bus_->cpu_thumb = cpu_.thumb ? 1 : 0;
      armv4t::DecodedInsn d;
      if (cpu_.thumb) {
        d = armv4t::decode_thumb(bus_->read16(pc), pc);
      } else {
        d = armv4t::decode_arm(bus_->read32(pc), pc);
      }
      if (d.op == armv4t::Op::B && d.cond == 14 && d.target == pc) return true;
      int cycles = 1;
      const armv4t::StepStatus st = armv4t::interpret_step(cpu_, *bus_, d, &cycles);
      if (st != armv4t::StepStatus::Continue && st != armv4t::StepStatus::Branched &&
          st != armv4t::StepStatus::ExceptionReturn) {
        ADD_FAILURE() << "stopped at " << std::hex << pc << " status " << static_cast<int>(st);
        return false;
      }
      hardware(static_cast<uint32_t>(cycles));
      take_dma_cycles();
      deliver_irq();
    }
    return false;
  }

 private:
  uint32_t next_event() {
    gba::Io& io = bus_->io;
    uint32_t step = ppu_->cycles_to_event();
    step = std::min(step, bus_->apu.cycles_to_event());
    step = std::min(step, io.cycles_to_timer_event());
    step = std::min(step, io.cycles_to_serial_event());
    return step == 0 ? 1 : step;
  }

  void take_dma_cycles() {
    gba::Io& io = bus_->io;
    while (io.dma_stolen_cycles != 0) {
      const uint32_t stolen = io.dma_stolen_cycles;
      io.dma_stolen_cycles = 0;
      hardware(stolen);
    }
  }

  void hardware(uint32_t cycles) {
    gba::Io& io = bus_->io;
    while (cycles > 0) {
      const uint32_t step = std::min(cycles, next_event());
      bus_->apu.step(step);
      io.step_timers(step);
      io.step_serial(step);
      const uint32_t ev = ppu_->step(step, static_cast<uint16_t>(io.dispstat() >> 8));
      const uint16_t dispstat = io.dispstat();
      const bool hblank = (ev & 0x0000FF00u) != 0;
      if (hblank && ppu_->line <= 159) io.dma_trigger(2);
      if (ev & 0x000000FFu) {
        io.dma_trigger(1);
        if (dispstat & 0x0008) io.raise_irq(gba::kIrqVBlank);
        if (hblank && (dispstat & 0x0010)) io.raise_irq(gba::kIrqHBlank);
      } else if (hblank && (dispstat & 0x0010)) {
        io.raise_irq(gba::kIrqHBlank);
      }
      if ((ev & 0x00FF0000u) && (dispstat & 0x0020)) io.raise_irq(gba::kIrqVCount);
      cycles -= step;
    }
  }

  void deliver_irq() {
    gba::Io& io = bus_->io;
    if (io.irq_pending() == 0 || (cpu_.flags & armv4t::kFlagI) != 0) return;
    io.halted = 0;
    ++irqs;
    armv4t::enter_irq(cpu_, cpu_.r[15]);
  }

  std::vector<uint8_t> rom_;
  std::unique_ptr<gba::GbaBus> bus_;
  std::unique_ptr<gba::Ppu> ppu_;
  std::unique_ptr<BiosImage> bios_;
  armv4t::CpuState cpu_;
};

struct Expect {
  uint32_t address;
  uint32_t value;
};

void check(Console& c, const std::vector<Expect>& expects) {
  for (const Expect& e : expects) {
    EXPECT_EQ(c.word(e.address), e.value) << std::hex << "at 0x" << e.address;
  }
}

TEST(IoPrograms, TimerOverflowInterrupt) {
  Console c("io_timer_irq");
  ASSERT_TRUE(c.loaded());
  ASSERT_TRUE(c.run());
  check(c, {{0x03000000, 0x600D7100}, {0x03000004, 3}, {0x03000008, 0x0008}, {0x0300000C, 0}});
  EXPECT_EQ(c.irqs, 3u);
}

TEST(IoPrograms, CountUpCascade) {
  Console c("io_timer_cascade");
  ASSERT_TRUE(c.loaded());
  ASSERT_TRUE(c.run());
  check(c, {{0x03000000, 0x600DCA5C}, {0x03000004, 3}, {0x03000008, 0xFFFE}, {0x0300000C, 0x0010}});
}

TEST(IoPrograms, InterruptAcknowledge) {
  Console c("io_if_ack");
  ASSERT_TRUE(c.loaded());
  ASSERT_TRUE(c.run());
  check(c, {{0x03000000, 0x600D1FAC},
            {0x03000004, 0x0008},
            {0x03000008, 0x0008},
            {0x0300000C, 0},
            {0x03000010, 0},
            {0x03000014, 0x0010}});
  EXPECT_EQ(c.irqs, 0u);
}

TEST(IoPrograms, HaltAndWakeByVBlank) {
  Console c("io_halt_wake");
  ASSERT_TRUE(c.loaded());
  ASSERT_TRUE(c.run());
  check(c, {{0x03000000, 0x600D4A17},
            {0x03000004, 2},
            {0x03000008, 160},
            {0x0300000C, 160},
            {0x03000010, 1}});
  // Nearly two frames pass in halt: the first wait is most of frame 0's
  // visible part, the second a whole frame.
  EXPECT_GT(c.halted_cycles, 160u * 1232 + 280896 - 20000);
  EXPECT_LT(c.halted_cycles, 160u * 1232 + 280896);
}

TEST(IoPrograms, ImmediateDmaAddressControls) {
  Console c("io_dma_immediate");
  ASSERT_TRUE(c.loaded());
  ASSERT_TRUE(c.run());
  const uint32_t a = 0x11111111, b = 0x22222222, d3 = 0x33333333, e = 0x44444444;
  check(c, {{0x03000000, 0x600DD3A0}, {0x03000004, 0x0400}, {0x03000008, 0x0100},
            {0x02000000, a},          {0x02000004, b},      {0x02000008, d3},
            {0x0200000C, e},          {0x02000010, e},      {0x02000014, d3},
            {0x02000018, b},          {0x0200001C, a},      {0x02000020, d3},
            {0x02000024, d3},         {0x02000028, d3},     {0x0200002C, d3},
            {0x02000030, e},          {0x02000034, d3},     {0x02000038, b},
            {0x0200003C, a},          {0x02000040, e},      {0x02000044, 0},
            {0x02000050, a},          {0x02000054, b},      {0x02000058, d3},
            {0x0200005C, e},          {0x02000060, a},      {0x02000064, b},
            {0x02000068, d3},         {0x0200006C, e},      {0x02000070, 0xB2B2A1A1},
            {0x02000074, 0xD4D4C3C3}, {0x02000078, 0},      {0x02000080, a},
            {0x02000084, b},          {0x02000088, 0}});
}

TEST(IoPrograms, VBlankAndHBlankDma) {
  Console c("io_dma_timed");
  ASSERT_TRUE(c.loaded());
  ASSERT_TRUE(c.run());
  std::vector<Expect> expects = {{0x03000000, 0x600DD71E}, {0x03000004, 0}, {0x03000008, 0x1400},
                                 {0x02000300, 0xD0000000}, {0x0200030C, 0xD0000003},
                                 {0x02000310, 0},          {0x02000128, 0},
                                 {0x02000200, 0xD0000009}, {0x02000204, 0}};
  for (uint32_t i = 0; i < 10; ++i) expects.push_back({0x02000100 + 4 * i, 0xD0000000 + i});
  check(c, expects);
}

}  // namespace
