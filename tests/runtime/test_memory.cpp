/*
 * Exercises the routines through which guest code reaches memory, and the recorder that notes
 * which bytes they touch. The fixture publishes a fresh bus as the current console; accesses go
 * through that global and leave their effects in shared state such as the sync counter, the trace
 * and the recorder's maps. Tests therefore set R15, CPSR or the interrupt depth before an access,
 * since its outcome depends on them. Recorder tests start a recording, make accesses and look the
 * bytes up by map offset, knowing that saving or stopping clears the maps.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/clock_link.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"
#include "runtime/state_fallback.h"
#include "runtime/trace.h"

namespace {

class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cpu = GbaCpuState{};
    // A cartridge address, so reads do not count as coming from BIOS code unless a test moves R15
    // below 0x4000.
    g_cpu.R[15] = 0x08000200;
    g_runtime_irq_depth = 0;
    bus = std::make_unique<gba::GbaBus>();
    set_current_bus(bus.get());
  }
  void TearDown() override {
    // The global is cleared while `bus` still exists, so it never points at a destroyed console
    // between tests.
    set_current_bus(nullptr);
    g_runtime_mem_read_hook = nullptr;
    g_runtime_irq_depth = 0;
    access_record_stop();
  }
  std::unique_ptr<gba::GbaBus> bus;
};

TEST(MemoryWithoutConsole, ReadsZeroWritesOnlyCount) {
  set_current_bus(nullptr);
  EXPECT_EQ(current_bus(), nullptr);
  EXPECT_EQ(bus_read_u32(0x02000000), 0u);
  EXPECT_EQ(bus_read_u8(gba::kIoBase + gba::kVcount), 0u);
  // The counter runs on across tests, so only differences are compared. Without a console a write
  // still counts as a sync although it stores nothing.
  const uint64_t before = g_runtime_hw_syncs;
  bus_write_u32(0x02000000, 1);
  bus_write_u16(gba::kIoBase + gba::kDispcnt, 1);
  EXPECT_EQ(g_runtime_hw_syncs, before + 2);
  uint32_t size = 77;
  EXPECT_EQ(bus_ewram(&size), nullptr);
  EXPECT_EQ(bus_vram(&size), nullptr);
  // The size is left untouched when there is no memory to report, so callers have to test the
  // returned pointer first.
  EXPECT_EQ(size, 77u);
}

TEST_F(Memory, PublishesConsoleAndItsMemories) {
  EXPECT_EQ(current_bus(), bus.get());
  uint32_t size = 0;
  EXPECT_EQ(bus_ewram(&size), bus->ewram);
  EXPECT_EQ(size, 0x40000u);
  EXPECT_EQ(bus_vram(&size), bus->vram);
  EXPECT_EQ(size, 0x18000u);
  EXPECT_EQ(bus_vram(nullptr), bus->vram);
  int marker = 0;
  // Only the pointer's identity matters here: the test never looks through it, and it is withdrawn
  // before `marker` goes out of scope.
  auto* ppu = reinterpret_cast<gba::Ppu*>(&marker);
  set_current_ppu(ppu);
  EXPECT_EQ(current_ppu(), ppu);
  set_current_ppu(nullptr);
  EXPECT_EQ(current_ppu(), nullptr);
}

TEST_F(Memory, WritesMaskValueToWidth) {
  bus_write_u32(0x02000100, 0xFFFFFFFF);
  // Only the low byte 0x34 is stored, giving 0xFFFFFF34. The halfword store then replaces the
  // upper half with 0x5678, and its high byte 0x56 lies at the higher address.
  bus_write_u8(0x02000100, 0x1234);
  EXPECT_EQ(bus_read_u32(0x02000100), 0xFFFFFF34u);
  bus_write_u16(0x02000102, 0xABCD5678);
  EXPECT_EQ(bus_read_u32(0x02000100), 0x5678FF34u);
  EXPECT_EQ(bus_read_u16(0x02000102), 0x5678u);
  EXPECT_EQ(bus_read_u8(0x02000103), 0x56u);
}

TEST_F(Memory, SyncCountFollowsRegion) {
  struct Case {
    uint32_t address;
    bool counts;
  };
  // Reads of BIOS, work RAM and plain cartridge data do not count. The exception inside the
  // cartridge runs from 0xC0 up to but not including 0xCC, and is also seen through 0x0A000000 and
  // 0x0C000000.
  const Case cases[] = {
      {0x00000000, false}, {0x00003FFC, false}, {0x00004000, true},  {0x01000000, true},
      {0x02000000, false}, {0x03007FFC, false}, {gba::kIoBase + gba::kVcount, true},  {0x04000800, true},
      {0x05000000, true},  {0x06000000, true},  {0x07000000, true},  {0x08000000, false},
      {0x080000BC, false}, {0x080000C0, true},  {0x080000C4, true},  {0x080000C8, true},
      {0x080000CC, false}, {0x08000100, false}, {0x0A0000C4, true},  {0x0C0000C0, true},  {0x0D0000C0, false},
      {0x0E000000, true},  {0x10000000, true},
  };
  for (const Case& c : cases) {
    const uint64_t before = g_runtime_hw_syncs;
    bus_read_u32(c.address);
    EXPECT_EQ(g_runtime_hw_syncs - before, c.counts ? 1u : 0u) << std::hex << c.address;
  }
  // Writes count in every listed region, including those whose reads do not.
  for (const Case& c : cases) {
    const uint64_t before = g_runtime_hw_syncs;
    bus_write_u16(c.address, 0);
    EXPECT_EQ(g_runtime_hw_syncs - before, 1u) << "write " << std::hex << c.address;
  }
}

TEST_F(Memory, IoReadIsRecordedForIdleDetection) {
  g_cpu.R[15] = 0x08000344;
  bus_read_u16(gba::kIoBase + gba::kVcount);
  EXPECT_EQ(g_runtime_last_io_read.pc, 0x08000344u);
  EXPECT_EQ(g_runtime_last_io_read.addr, gba::kIoBase + gba::kVcount);
  EXPECT_EQ(g_runtime_last_io_read.width, 2u);
  bus_read_u32(0x02000000);  // other reads leave it
  EXPECT_EQ(g_runtime_last_io_read.addr, gba::kIoBase + gba::kVcount);
}

TEST_F(Memory, ReadsSeeTheReadingInstruction) {
  auto image = std::make_unique<BiosImage>();
  image->loaded = true;
  image->data[0x20] = 0x11;
  image->data[0x21] = 0x22;
  bus->bios = image.get();
  // A BIOS address read by code outside the BIOS yields this latch instead of the image. At 0x20
  // the halfword is its low half, 0xF004, while code inside gets 0x2211 from the two bytes above.
  bus->bios_latch = 0xE25EF004;
  g_cpu.R[15] = 0x3FFF;  // last BIOS byte: still inside
  EXPECT_EQ(bus_read_u16(0x20), 0x2211u);
  EXPECT_EQ(bus->cpu_in_bios, 1);
  g_cpu.R[15] = 0x4000;
  EXPECT_EQ(bus_read_u16(0x20), 0xF004u);
  EXPECT_EQ(bus->cpu_in_bios, 0);
  EXPECT_EQ(bus->cpu_pc, 0x4000u);
  g_cpu.cpsr = CPSR_T_BIT;
  // Even a plain work RAM read passes the CPU's state on to the bus, which is how the Thumb flag
  // gets there.
  bus_read_u8(0x02000000);
  EXPECT_EQ(bus->cpu_thumb, 1);
}

TEST_F(Memory, ReadHookMayReplaceValue) {
  // The hook is a plain function pointer, so its lambda cannot capture; a static is reachable
  // without that, but has to be cleared at the start.
  static std::vector<uint32_t> seen;
  seen.clear();
  bus_write_u32(0x03000010, 0x11111111);
  g_runtime_mem_read_hook = [](uint32_t pc, uint32_t addr, uint32_t width, uint32_t value, uint32_t* out) -> int {
    seen = {pc, addr, width, value, *out};
    if (addr != 0x03000010) return 0;
    *out = 0x22222222;
    return 1;
  };
  g_cpu.R[15] = 0x08000AB0;
  EXPECT_EQ(bus_read_u32(0x03000010), 0x22222222u);
  // The last element shows that `*out` already holds the real value when the hook is called.
  // Returning 1 puts the hook's value in its place, returning 0 keeps the value read.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x08000AB0, 0x03000010, 4, 0x11111111, 0x11111111}));
  EXPECT_EQ(bus_read_u16(0x03000012), 0x1111u);  // the hook declined
  EXPECT_EQ(seen[2], 2u);
}

TEST_F(Memory, HighReadsLeaveTraceEvent) {
  bus->backup.configure_sram(0x8000);
  bus_write_u8(0x0E000000, 0x5A);
  const uint32_t before = runtime_trace_count();
  g_cpu.R[15] = 0x08001234;
  EXPECT_EQ(bus_read_u8(0x0E000000), 0x5Au);
  // The count stops rising at the trace's capacity, so a buffer that earlier tests filled stays at
  // that number.
  ASSERT_EQ(runtime_trace_count(), std::min(before + 1, kRuntimeTraceCapacity));
  RuntimeTraceEvent event{};
  ASSERT_EQ(runtime_trace_copy(&event, 1), 1u);
  EXPECT_EQ(event.kind, uint32_t{RUNTIME_TRACE_MEM_READ});
  EXPECT_EQ(event.pc, 0x08001234u);
  EXPECT_EQ(event.addr, 0x0E000000u);
  EXPECT_EQ(event.value, 0x5Au);
  EXPECT_EQ(event.aux, 1u);
  bus_read_u32(0x0E000000);
  runtime_trace_copy(&event, 1);
  // Save memory is 8 bits wide, so a word read repeats its byte four times. The event's `aux`
  // field carries the width in bytes.
  EXPECT_EQ(event.value, 0x5A5A5A5Au);
  EXPECT_EQ(event.aux, 4u);
  // Reads below the save region are not traced.
  bus_read_u16(0x0DFFFFFE);
  bus_read_u32(0x02000000);
  runtime_trace_copy(&event, 1);
  EXPECT_EQ(event.addr, 0x0E000000u);
}

// ---- access recording ----

std::vector<uint8_t> read_file(const std::string& path) {
  // A file that cannot be opened gives an empty vector, which the size checks in the tests then
  // report.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AccessRecord, MapLayout) {
  struct Case {
    uint32_t offset, address;
  };
  // The memories follow one another without gaps: 0x40000 EWRAM, 0x8000 IWRAM, 0x18000 VRAM, 0x400
  // palette and 0x400 OAM add up to 0x60800. An offset at or past the end maps to address 0.
  const Case cases[] = {
      {0x00000, 0x02000000}, {0x3FFFF, 0x0203FFFF}, {0x40000, 0x03000000}, {0x47FFF, 0x03007FFF},
      {0x48000, 0x06000000}, {0x5FFFF, 0x06017FFF}, {0x60000, 0x05000000}, {0x603FF, 0x050003FF},
      {0x60400, 0x07000000}, {0x607FF, 0x070003FF}, {0x60800, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(access_record_address(c.offset), c.address) << std::hex << c.offset;
  EXPECT_EQ(access_record_map_size(), 0x60800u);
}

TEST_F(Memory, RecordingReadBeforeWriteAndDepths) {
  access_record_start(1, 0);
  uint8_t* rbw = access_record_read_map();
  uint8_t* written = access_record_write_map();
  ASSERT_NE(rbw, nullptr);
  ASSERT_NE(written, nullptr);

  bus_write_u8(0x02000010, 1);  // written, then read: not read-before-write
  bus_read_u8(0x02000010);
  EXPECT_EQ(written[0x10], 1);
  EXPECT_EQ(rbw[0x10], 0);

  bus_read_u16(0x03000020);  // read first
  EXPECT_EQ(rbw[0x40020], 1);
  EXPECT_EQ(rbw[0x40021], 1);
  bus_write_u8(0x03000020, 1);
  EXPECT_EQ(rbw[0x40020], 1);  // stays

  bus_write_u32(0x05000004, 0);
  // OAM repeats every 0x400 bytes: 0xFFFC becomes 0x3FC, recorded at 0x60400 + 0x3FC = 0x607FC.
  bus_write_u32(0x0700FFFC, 0);  // an OAM mirror
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(written[0x60004 + k], 1);
    EXPECT_EQ(written[0x607FC + k], 1);
  }
  // Was: VRAM offsets past 96 KiB were not recorded. They are the mirror
  // of 0x10000 and recorded as the bytes they reach.
  bus_write_u32(0x06018000, 0);
  bus_read_u32(0x0601FFFC);
  bus_write_u16(0x06017FFE, 0);
  EXPECT_EQ(written[0x5FFFE], 1);
  EXPECT_EQ(written[0x48000], 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(written[0x48000 + 0x10000 + k], 1);
    EXPECT_EQ(rbw[0x48000 + 0x17FFC + k], 1);  // 0x0601FFFC read them before any write
  }
  // A misaligned word store is recorded at the word it stores to.
  bus_write_u32(0x02000103, 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(written[0x100 + k], 1);
  EXPECT_EQ(written[0x104], 0);

  // Another IRQ depth: only the other-depth map, and no read-before-write.
  g_runtime_irq_depth = 1;
  bus_write_u8(0x02000040, 1);
  bus_read_u8(0x02000044);
  bus_write_u16(gba::kIoBase + gba::kBg0hofs, 5);  // I/O at another depth: not logged
  EXPECT_EQ(written[0x40], 0);
  EXPECT_EQ(rbw[0x44], 0);
  g_runtime_irq_depth = 0;
  EXPECT_FALSE(access_record_has_io());

  bus_write_u16(gba::kIoBase + gba::kBg0cnt, 0x1234);
  bus_read_u32(gba::kIoBase + gba::kTm0cntL);
  EXPECT_TRUE(access_record_has_io());

  const std::string path = std::string(ASHGROVE_BINARY_DIR) + "/access_record_test.bin";
  access_record_save(path.c_str());
  const std::vector<uint8_t> maps = read_file(path);
  ASSERT_EQ(maps.size(), 3u * 0x60800);
  EXPECT_EQ(maps[0x40020], 1);               // read-before-write map first
  EXPECT_EQ(maps[0x60800 + 0x10], 1);        // then the write map
  EXPECT_EQ(maps[2 * 0x60800 + 0x40], 1);    // then the other-depth map
  EXPECT_EQ(maps[2 * 0x60800 + 0x10], 0);
  const std::vector<uint8_t> io = read_file(path + ".io");
  // Each line holds the direction, the offset from the I/O base in hex and the width in bytes, in
  // order of access. The value 0x1234 is not logged.
  EXPECT_EQ(std::string(io.begin(), io.end()), "W 00000008 2\nR 00000100 4\n");
  // Saving stops the recording and clears everything.
  EXPECT_FALSE(access_record_has_io());
  // This reads through the pointer fetched when recording began, so saving has to clear the maps
  // in place and keep them allocated.
  EXPECT_EQ(rbw[0x40020], 0);
  bus_write_u8(0x02000050, 1);
  EXPECT_EQ(written[0x50], 0);
  std::remove(path.c_str());
  std::remove((path + ".io").c_str());
}

TEST_F(Memory, RecordingAtDepthOneAndRestartKeepsMaps) {
  // The second argument selects the interrupt depth whose accesses go into the two main maps, so
  // here the handler's read is recorded and the one at depth 0 is not.
  access_record_start(1, 1);
  g_runtime_irq_depth = 1;
  bus_read_u8(0x02000001);
  EXPECT_EQ(access_record_read_map()[1], 1);
  g_runtime_irq_depth = 0;
  bus_read_u8(0x02000002);
  EXPECT_EQ(access_record_read_map()[2], 0);
  access_record_start(0, 0);  // off: the maps keep their contents
  bus_read_u8(0x02000003);
  EXPECT_EQ(access_record_read_map()[1], 1);
  EXPECT_EQ(access_record_read_map()[3], 0);
  // Starting again does not clear anything either; only stopping or saving does. A caller that
  // wants empty maps has to stop first.
  access_record_start(1, 0);
  EXPECT_EQ(access_record_read_map()[1], 1);
  access_record_stop();
  EXPECT_EQ(access_record_read_map()[1], 0);
}

TEST_F(Memory, IoLogHoldsAtMost100000Entries) {
  access_record_start(1, 0);
  for (int i = 0; i < 100005; ++i) bus_write_u8(gba::kIoBase + gba::kBg0hofs, 0);
  const std::string path = std::string(ASHGROVE_BINARY_DIR) + "/access_record_cap.bin";
  access_record_save(path.c_str());
  const std::vector<uint8_t> io = read_file(path + ".io");
  // The five entries past the limit are dropped. All lines have the same length, so the file size
  // alone proves the count.
  EXPECT_EQ(io.size(), 100000u * std::string("W 00000010 1\n").size());
  std::remove(path.c_str());
  std::remove((path + ".io").c_str());
}

// The high-level BIOS services hand guest addresses through unchanged, so an
// access may start in the last bytes of a memory. A store lands at the
// address aligned to its width, as on the console (was: it wrapped to the
// memory's start); a read wraps inside the memory. Neither leaves it, and
// neither does the recording of its bytes.
using BoundsMemory = Memory;

TEST_F(BoundsMemory, StraddlingWordsThroughAccessRoutines) {
  access_record_start(1, 0);
  // Every address lies in the last bytes of a memory or of one of its mirrors, so an access taken
  // at face value would run past the end.
  const uint32_t addresses[] = {0x0203FFFD, 0x0203FFFE, 0x0203FFFF, 0x03007FFD, 0x03FFFFFF, 0x050003FE,
                                0x05FFFFFF, 0x070003FF, 0x07FFFFFE, 0x06017FFD, 0x06017FFF, 0x0601FFFF};
  for (const uint32_t address : addresses) {
    bus_write_u32(address, 0xA1B2C3D4);
    // The store at 0x0203FFFD lands on 0x0203FFFC, which is where the aligned read looks for it.
    EXPECT_EQ(bus_read_u32(address & ~3u), 0xA1B2C3D4u) << std::hex << address;
    bus_write_u16(address, 0x5566);
    EXPECT_EQ(bus_read_u16(address & ~1u), 0x5566u) << std::hex << address;
    // These unaligned reads are made for the recording: a word at 0x0203FFFD covers the last three
    // EWRAM bytes and then the first one.
    bus_read_u32(address);
    bus_read_u16(address);
  }
  EXPECT_EQ(access_record_write_map()[0x3FFFC], 1);
  EXPECT_EQ(access_record_write_map()[0], 0);
  EXPECT_EQ(access_record_read_map()[0], 1);  // the straddling EWRAM read's last bytes wrapped to the start
}

}  // namespace
