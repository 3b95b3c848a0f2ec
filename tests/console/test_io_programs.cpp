// Guest programs for the I/O block (timers, interrupt flags, halt, DMA) run
// through the real runtime: each program's copy of the release program, once
// with its generated code and once fully interpreted, headless and without a
// BIOS, 10 frames. Both runs must leave what the program was written to
// leave in IWRAM and EWRAM.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/found_runner.h"

namespace {

struct Expect {
  uint32_t address;
  uint32_t value;
};

// Interrupts the runtime entered, from its IRQ log.
uint64_t irq_entries(const test_support::RunnerEnd& end) {
  const size_t at = end.out.find("irq_log_saved ");
  if (at == std::string::npos) return ~uint64_t{0};
  const size_t records = end.out.find("records=", at);
  return records == std::string::npos ? ~uint64_t{0} : std::stoull(end.out.substr(records + 8));
}

// Runs the program both ways and checks every expected word; `also` sees
// each run's end for the program's own extra checks.
template <typename Also>
void check_program(const std::string& program, const std::vector<Expect>& expects, Also also) {
  TempFolder folder;
  for (const bool interpret : {false, true}) {
    SCOPED_TRACE(program + (interpret ? " interpreted" : " generated"));
    const test_support::RunnerEnd end = test_support::run_found_runner(
        program, interpret, 10, folder, {}, {"QUILLON_IRQ_LOG=" + folder.file(program + "_irq.csv")});
    ASSERT_EQ(end.exit_code, 0) << end.err;
    ASSERT_EQ(end.iwram.size(), 0x8000u);
    ASSERT_EQ(end.ewram.size(), 0x40000u);
    for (const Expect& e : expects) {
      const std::vector<uint8_t>& memory = (e.address >> 24) == 0x03 ? end.iwram : end.ewram;
      EXPECT_EQ(test_support::dumped_word(memory, e.address & 0xFFFFFF), e.value) << std::hex << "at 0x" << e.address;
    }
    also(end);
  }
}

void check_program(const std::string& program, const std::vector<Expect>& expects) {
  check_program(program, expects, [](const test_support::RunnerEnd&) {});
}

TEST(IoPrograms, TimerOverflowInterrupt) {
  check_program("io_timer_irq", {{0x03000000, 0x600D7100}, {0x03000004, 3}, {0x03000008, 0x0008}, {0x0300000C, 0}},
                [](const test_support::RunnerEnd& end) { EXPECT_EQ(irq_entries(end), 3u); });
}

TEST(IoPrograms, CountUpCascade) {
  check_program("io_timer_cascade",
                {{0x03000000, 0x600DCA5C}, {0x03000004, 3}, {0x03000008, 0xFFFE}, {0x0300000C, 0x0010}});
}

TEST(IoPrograms, InterruptAcknowledge) {
  check_program("io_if_ack",
                {{0x03000000, 0x600D1FAC},
                 {0x03000004, 0x0008},
                 {0x03000008, 0x0008},
                 {0x0300000C, 0},
                 {0x03000010, 0},
                 {0x03000014, 0x0010}},
                [](const test_support::RunnerEnd& end) { EXPECT_EQ(irq_entries(end), 0u); });
}

TEST(IoPrograms, HaltAndWakeByVBlank) {
  check_program("io_halt_wake",
                {{0x03000000, 0x600D4A17}, {0x03000004, 2}, {0x03000008, 160}, {0x0300000C, 160}, {0x03000010, 1}},
                [](const test_support::RunnerEnd& end) {
                  // Nearly two frames pass in halt: the first wait is most of
                  // frame 0's visible part, the second a whole frame.
                  EXPECT_GT(end.halted_cycles, 160u * 1232 + 280896 - 20000);
                  EXPECT_LT(end.halted_cycles, 160u * 1232 + 280896);
                  EXPECT_EQ(irq_entries(end), 2u);
                });
}

TEST(IoPrograms, ImmediateDmaAddressControls) {
  const uint32_t a = 0x11111111, b = 0x22222222, d3 = 0x33333333, e = 0x44444444;
  check_program("io_dma_immediate", {{0x03000000, 0x600DD3A0}, {0x03000004, 0x0400}, {0x03000008, 0x0100},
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
  std::vector<Expect> expects = {{0x03000000, 0x600DD71E}, {0x03000004, 0}, {0x03000008, 0x1400},
                                 {0x02000300, 0xD0000000}, {0x0200030C, 0xD0000003},
                                 {0x02000310, 0},          {0x02000128, 0},
                                 {0x02000200, 0xD0000009}, {0x02000204, 0}};
  for (uint32_t i = 0; i < 10; ++i) expects.push_back({0x02000100 + 4 * i, 0xD0000000 + i});
  check_program("io_dma_timed", expects);
}

}  // namespace
