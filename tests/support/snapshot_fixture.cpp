/*
 * Fills a console with known contents and handles the snapshot image's byte layout by hand. fill
 * writes the machine's own bus and graphics unit but also the global CPU state and call stack, so
 * two machines share those last two. walk_image splits an image into header and tagged sections,
 * and build_image writes the same layout, including images whose section count disagrees with
 * their contents.
 */
#include "support/snapshot_fixture.h"

#include <cstring>

#include "console/io_registers.h"
#include "runtime/call_stack.h"
#include "runtime/gba_cpu_state.h"

namespace test_support {

SnapshotMachine::SnapshotMachine() {
  ppu->reset();
  ppu->init();
  bus->io.bus = bus.get();
  bus->io.ppu = ppu.get();
  // The cartridge clock's record holds the time of the save: pinned, two
  // saves of one state are equal whenever they are made.
  bus->rtc.epoch_pinned = true;
  bus->rtc.epoch_seconds = 1000000000;
}

// The context points into this machine, so the machine must outlive it, and changing sha1
// afterwards can leave rom_sha1 dangling.
SnapshotContext SnapshotMachine::context() {
  SnapshotContext ctx;
  ctx.bus = bus.get();
  ctx.ppu = ppu.get();
  ctx.rom_sha1 = sha1.c_str();
  ctx.steps = &steps;
  ctx.cycles = &cycles;
  ctx.ppu_frames = &frames;
  ctx.mods = mods;
  return ctx;
}

void SnapshotMachine::fill(uint8_t seed) {
  g_cpu = GbaCpuState{};
  for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x1000u + i + seed;
  g_cpu.cpsr = 0x6000001F;
  uint32_t* banks = &g_cpu.r13_bank[0];
  // Writes 28 words in a row from r13_bank on, so it depends on how GbaCpuState lays out the
  // fields there.
  for (int i = 0; i < 28; ++i) banks[i] = 0x2000u + i + seed;
  const uint32_t stack[2] = {0x08000100u + seed, 0x08000200u};
  runtime_call_stack_restore(stack, 2);
  // Each memory area has its own odd multiplier, so their patterns differ and each repeats after
  // 256 bytes. With seed 1, ewram[40] is 281 cut to a byte, 25.
  for (size_t i = 0; i < sizeof bus->ewram; ++i) bus->ewram[i] = static_cast<uint8_t>(i * 7 + seed);
  for (size_t i = 0; i < sizeof bus->iwram; ++i) bus->iwram[i] = static_cast<uint8_t>(i * 13 + seed);
  for (size_t i = 0; i < sizeof bus->vram; ++i) bus->vram[i] = static_cast<uint8_t>(i * 3 + seed);
  for (size_t i = 0; i < sizeof bus->palette; ++i) bus->palette[i] = static_cast<uint8_t>(i + seed);
  for (size_t i = 0; i < sizeof bus->oam; ++i) bus->oam[i] = static_cast<uint8_t>(i * 5 + seed);
  bus->io.regs[gba::kDispcnt] = 0x03;
  bus->io.regs[gba::kDispcnt + 1] = 0x04;
  bus->io.regs[gba::kTm0cntL] = seed;
  bus->io.timer_counter[1] = static_cast<uint16_t>(0x1234 + seed);
  bus->apu.fifo_a.push(0xA1A2A3A4u + seed);
  bus->apu.fifo_b.push(0xB1B2B3B4u);
  bus->apu.tick_cycles = 100u + seed;
  bus->apu.master_enable = 1;
  bus->backup.configure_sram(0x8000);
  bus->backup.sram_write(5, static_cast<uint8_t>(0x55 + seed));
  ppu->frame = 1000u + seed;
  ppu->line = 42;
  ppu->vcount = 42;
  ppu->out_rgb[0] = seed;
}

// Writes the low byte first: 0x01020304 becomes 04 03 02 01.
void put_le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

WalkedImage walk_image(const std::vector<uint8_t>& image) {
  WalkedImage w;
  // The header takes 4 bytes of magic, 4 of version, 40 of SHA-1 text and 4 of section count, 52
  // in all.
  if (image.size() < 52) return w;
  w.magic.assign(reinterpret_cast<const char*>(image.data()), 4);
  w.version = get_le32(image.data() + 4);
  w.sha1_field.assign(image.begin() + 8, image.begin() + 48);
  w.count = get_le32(image.data() + 48);
  size_t pos = 52;
  for (uint32_t i = 0; i < w.count; ++i) {
    if (image.size() - pos < 8) return w;
    ImageSection s;
    s.tag.assign(reinterpret_cast<const char*>(image.data() + pos), 4);
    const uint32_t length = get_le32(image.data() + pos + 4);
    // pos does not pass the image size, so subtracting cannot wrap, whereas adding a huge length
    // to pos might. In a 70-byte image the first section has 70 - 52 - 8 = 10 bytes for its
    // payload; a length of 11 ends the walk with ok unset and the earlier sections kept.
    if (length > image.size() - pos - 8) return w;
    s.payload.assign(image.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                     image.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    w.sections.push_back(std::move(s));
    pos += 8 + length;
  }
  // Bytes left after the last section also make the image not ok. The magic and version are stored
  // without being judged.
  w.ok = pos == image.size();
  return w;
}

// A count of zero or more is written as given, while a negative one stands for the real number of
// sections. The SHA-1 text is cut or zero-padded to 40 bytes.
std::vector<uint8_t> build_image(uint32_t version, const std::string& sha1, const std::vector<ImageSection>& sections,
                                 int64_t count) {
  std::vector<uint8_t> out = {'G', 'B', 'A', 'S'};
  put_le32(out, version);
  for (size_t i = 0; i < 40; ++i) out.push_back(i < sha1.size() ? static_cast<uint8_t>(sha1[i]) : 0);
  put_le32(out, count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(sections.size()));
  for (const ImageSection& s : sections) {
    // Each tag must have at least four characters, or this range runs past its end; further
    // characters are dropped.
    out.insert(out.end(), s.tag.begin(), s.tag.begin() + 4);
    put_le32(out, static_cast<uint32_t>(s.payload.size()));
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  return out;
}

}  // namespace test_support
