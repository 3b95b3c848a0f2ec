// High-level BIOS services on the real console bus: the value tables of each
// service with its modelled cycles, the paired (video-memory) write rules,
// and round trips of our own encoders through the decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <random>
#include <vector>

#include "console/io_registers.h"
#include "runtime/bios.h"
#include "support/runtime_console.h"

namespace {

// Inputs and outputs lie 128 KiB apart, so the streams here, at most a few KiB long, cannot run
// into the output area.
constexpr uint32_t kIn = 0x02000000;   // EWRAM: inputs
constexpr uint32_t kOut = 0x02020000;  // EWRAM: outputs

// Fixture that gives a test a fresh console and drives the services through the CPU registers.
// Memory goes through the bus, as it does for a running program. A test writes its input at kIn,
// marks kOut with a known byte, uses call() to run the service, then checks registers, memory and
// the returned cycles.
class BiosHle : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    console = std::make_unique<test_support::RuntimeConsole>();
  }
  void TearDown() override {
    console.reset();
    // The hook is a global pointer that outlives the fixture. A test below installs one, and
    // without this line it would go on counting during later tests.
    g_runtime_mem_read_hook = nullptr;
    test_support::reset_runtime_state();
  }

  void put8(uint32_t a, uint32_t v) { bus_write_u8(a, v); }
  void put16(uint32_t a, uint32_t v) { bus_write_u16(a, v); }
  void put32(uint32_t a, uint32_t v) { bus_write_u32(a, v); }
  void put_bytes(uint32_t a, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) put8(a + static_cast<uint32_t>(i), bytes[i]);
  }
  uint32_t get8(uint32_t a) { return bus_read_u8(a); }
  uint32_t get16(uint32_t a) { return bus_read_u16(a); }
  uint32_t get32(uint32_t a) { return bus_read_u32(a); }
  std::vector<uint8_t> get_bytes(uint32_t a, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(get8(a + static_cast<uint32_t>(i)));
    return out;
  }
  // Presets the output area so that a byte the service wrote can be told from one it left alone.
  // The tests check the byte just past the expected end for the same value.
  void fill_out(uint32_t n, uint8_t byte) {
    for (uint32_t i = 0; i < n; ++i) put8(kOut + i, byte);
  }

  // Runs SWI n with the given registers; returns the cycles charged.
  uint64_t call(uint8_t n, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r2 = 0, uint32_t r3 = 0) {
    // R0 to R3 are overwritten on each call, even where a test passes fewer arguments, so nothing
    // is left over from the previous call. Higher registers and the CPSR stay as they were.
    g_cpu.R[0] = r0;
    g_cpu.R[1] = r1;
    g_cpu.R[2] = r2;
    g_cpu.R[3] = r3;
    // The clock runs on between calls, so the charge is taken as a difference. That lets a test
    // make many calls on one console.
    const uint64_t before = g_runtime_clock;
    served = bios_hle_swi(n, 0);
    return g_runtime_clock - before;
  }

  std::unique_ptr<test_support::RuntimeConsole> console;
  // What bios_hle_swi returned for the latest call(): 1 when the service ran, 0 when the number or
  // its parameters were not taken.
  int served = 0;
};

// --- arithmetic --------------------------------------------------------------

TEST_F(BiosHle, DivisionTable) {
  struct Case {
    int32_t num, den;
    uint32_t r0, r1, r3;
    uint64_t cycles;
  };
  // Expected R0 is the quotient, R1 the remainder and R3 the quotient's magnitude. Division
  // truncates toward zero: -7 / 2 gives -3 with remainder -1 and 3 in R3. INT32_MIN / -1 wraps to
  // 0x80000000. A zero divisor gives 1 or -1 by the sign of the dividend and returns the dividend
  // as remainder; 0 / 0 gives 1.
  const Case cases[] = {
      {7, 2, 3, 1, 3, 24},
      {-7, 2, static_cast<uint32_t>(-3), static_cast<uint32_t>(-1), 3, 401},
      {100000, 3, 33333, 1, 33333, 206},
      {INT32_MIN, -1, 0x80000000u, 0, 0x80000000u, 24},
      {5, 0, 1, 5, 1, 50},
      {0, 0, 1, 0, 1, 24},
      {-5, 0, 0xFFFFFFFFu, static_cast<uint32_t>(-5), 1, 427},
      {0, 9, 0, 0, 0, 24},
      {7, -2, static_cast<uint32_t>(-3), 1, 3, 24},  // clz(-2) is 0: one loop at least
  };
  for (const Case& k : cases) {
    // SWI 7 is the same division with the operands exchanged, denominator in R0. It has to match
    // SWI 6 in results and in cycles. R2 carries 0x77 to show that it is preserved.
    for (int swapped = 0; swapped < 2; ++swapped) {
      const uint64_t cycles = swapped ? call(7, static_cast<uint32_t>(k.den), static_cast<uint32_t>(k.num), 0x77)
                                      : call(6, static_cast<uint32_t>(k.num), static_cast<uint32_t>(k.den), 0x77);
      EXPECT_EQ(served, 1);
      EXPECT_EQ(g_cpu.R[0], k.r0) << k.num << "/" << k.den;
      EXPECT_EQ(g_cpu.R[1], k.r1) << k.num << "/" << k.den;
      EXPECT_EQ(g_cpu.R[2], 0x77u);
      EXPECT_EQ(g_cpu.R[3], k.r3) << k.num << "/" << k.den;
      EXPECT_EQ(cycles, k.cycles) << k.num << "/" << k.den;
    }
  }
}

TEST_F(BiosHle, SquareRootTable) {
  struct Case {
    uint32_t a, root;
    int64_t cycles;  // -1: not checked
  };
  // Roots round down: 2 and 3 both give 1, and 99 gives 9. 0x7FFFFFFF gives 46340 because 46341
  // squared is 2147488281, just above it. The largest input shows that the argument is unsigned.
  const Case cases[] = {{0, 0, 53},       {1, 1, 34},          {2, 1, 67},           {3, 1, 67},
                        {16, 4, 67},      {100, 10, 200},      {0xFFFFFFFFu, 65535, 552},
                        {0x7FFFFFFF, 46340, -1}, {99, 9, -1},  {1000000, 1000, -1}};
  for (const Case& k : cases) {
    const uint64_t cycles = call(8, k.a, 0x11, 0x22, 0x33);
    EXPECT_EQ(g_cpu.R[0], k.root) << k.a;
    EXPECT_EQ(g_cpu.R[1], 0x11u);
    EXPECT_EQ(g_cpu.R[3], 0x33u);
    if (k.cycles >= 0) {
      EXPECT_EQ(cycles, static_cast<uint64_t>(k.cycles)) << k.a;
    }
  }
  // Every result is the integer square root.
  std::mt19937 rng(8);
  for (int i = 0; i < 2000; ++i) {
    // The random shift spreads the values over all bit lengths; plain 32-bit draws would hardly
    // ever be small.
    const uint32_t a = rng() >> (rng() % 32);
    call(8, a);
    // Held in 64 bits because the upper bound can overflow: for root 65535, (m + 1) squared is
    // exactly 2^32, which would wrap to 0 in 32 bits and fail the comparison.
    const uint64_t m = g_cpu.R[0];
    EXPECT_LE(m * m, a);
    EXPECT_GT((m + 1) * (m + 1), a);
  }
}

TEST_F(BiosHle, ArcTangentTable) {
  struct Case {
    int32_t i;
    // Wider than a register so that -1 can mean "not checked" without clashing with a real result
    // such as 0xFFFFE000.
    int64_t r0, r1, r3;  // -1: not checked
    uint64_t cycles;
  };
  // The input has 14 fraction bits and a full circle is 0x10000, so 0x4000 (a tangent of 1) gives
  // 0x2000, an eighth of a turn. R1 is left with minus the square of the input shifted right by
  // 14: for 0x2000 that is 0x4000000 >> 14 = 0x1000, hence 0xFFFFF000.
  const Case cases[] = {
      {0x2000, 0x12E4, 0xFFFFF000, 0x9720, 65},
      {0x4000, 0x2000, 0xFFFFC000, 0x8000, 67},
      {0, 0, 0, 0xA2F9, 45},
      {15, -1, -1, -1, 45},
      {-15, -1, -1, -1, 45},
      {-0x4000, 0xFFFFE000, 0xFFFFC000, 0x8000, 67},  // the result is sign-extended
  };
  for (const Case& k : cases) {
    const uint64_t cycles = call(9, static_cast<uint32_t>(k.i), 0, 0x55);
    if (k.r0 >= 0) {
      EXPECT_EQ(g_cpu.R[0], static_cast<uint32_t>(k.r0)) << k.i;
    }
    if (k.r1 >= 0) {
      EXPECT_EQ(g_cpu.R[1], static_cast<uint32_t>(k.r1)) << k.i;
    }
    if (k.r3 >= 0) {
      EXPECT_EQ(g_cpu.R[3], static_cast<uint32_t>(k.r3)) << k.i;
    }
    EXPECT_EQ(g_cpu.R[2], 0x55u);
    EXPECT_EQ(cycles, k.cycles) << k.i;
  }
}

TEST_F(BiosHle, ArcTangent2Table) {
  struct Case {
    int32_t x, y;
    uint32_t r0, r1;
    int64_t cycles;
  };
  // Angles run over the full circle of 0x10000, so (1, 1) gives 0x2000 and (-1, -1) gives 0xA000.
  // On an axis there is no series to work out: the cost is 11 cycles and R1 still holds y.
  // Elsewhere R1 shows the smaller-over-larger ratio: for (3, -4), 3/4 is 0x3000, its square >> 14
  // is 0x2400, and the negative of that is 0xFFFFDC00.
  const Case cases[] = {
      {0, 0, 0, 0, 11},
      {-1, 0, 0x8000, 0, 11},
      {7, 0, 0, 0, 11},
      {0, -5, 0xC000, static_cast<uint32_t>(-5), 11},
      {0, 5, 0x4000, 5, 11},
      {1, 1, 0x2000, 0xFFFFC000, 67},
      {3, -4, 0xDA38, 0xFFFFDC00, -1},
      {-3, -4, 0xA5C9, 0xFFFFDC00, -1},
      {-3, 4, 0x5A38, 0xFFFFDC00, -1},
      {-1, -1, 0xA000, 0xFFFFC000, 67},
      {-1, 1, 0x6000, 0xFFFFC000, 67},
      {1, -1, 0xE000, 0xFFFFC000, 67},
  };
  for (const Case& k : cases) {
    const uint64_t cycles = call(10, static_cast<uint32_t>(k.x), static_cast<uint32_t>(k.y), 0x66, 0);
    EXPECT_EQ(g_cpu.R[0], k.r0) << k.x << "," << k.y;
    EXPECT_EQ(g_cpu.R[1], k.r1) << k.x << "," << k.y;
    EXPECT_EQ(g_cpu.R[2], 0x66u);
    // R3 goes in as 0 and comes out as 0x170 in every row, including the axis cases that return
    // early.
    EXPECT_EQ(g_cpu.R[3], 0x170u);
    if (k.cycles >= 0) {
      EXPECT_EQ(cycles, static_cast<uint64_t>(k.cycles)) << k.x << "," << k.y;
    }
  }
  // A quarter turn from each axis is symmetric: (x, y) and (y, -x) differ by 0xC000.
  for (int32_t x = 1; x < 200; x += 7) {
    for (int32_t y = 1; y < 200; y += 11) {
      call(10, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      const uint32_t a = g_cpu.R[0];
      EXPECT_LT(a, 0x4000u + 1);
      // Negating both components turns the vector by half a circle, so the angle must move by
      // 0x8000. The tolerance of 2 allows for truncation in the different octant paths. The first
      // angle comes from positive components and therefore stays within the first quarter, 0 to
      // 0x4000.
      call(10, static_cast<uint32_t>(-x), static_cast<uint32_t>(-y));
      const uint32_t opposite = g_cpu.R[0];
      EXPECT_NEAR(static_cast<double>(opposite), static_cast<double>(a + 0x8000), 2.0) << x << "," << y;
    }
  }
}

TEST_F(BiosHle, ChecksumSoundBiasAndMidiKey) {
  // The checksum takes no arguments. The four 9s show which registers it overwrites: R0, R1 and R3
  // change and R2 keeps its 9.
  EXPECT_EQ(call(13, 9, 9, 9, 9), 45u);
  EXPECT_EQ(g_cpu.R[0], 0xBAAE187Fu);
  EXPECT_EQ(g_cpu.R[1], 1u);
  EXPECT_EQ(g_cpu.R[2], 9u);
  EXPECT_EQ(g_cpu.R[3], 0x4000u);

  // Starts the low ten bits at 0x234, so that the 0x200 below must come from the service. A
  // nonzero R0 selects level 0x200 and zero selects level 0; bits above the level are masked out
  // of the comparison.
  put16(gba::kIoBase + gba::kSoundbias, 0x1234);
  EXPECT_EQ(call(25, 7), 45u);
  EXPECT_EQ(console->io().reg16(gba::kSoundbias) & 0x3FF, 0x200);
  call(25, 0);
  EXPECT_EQ(console->io().reg16(gba::kSoundbias) & 0x3FF, 0);

  struct Midi {
    uint32_t key, fine, result;
  };
  const uint32_t frequency = 0x01000000;
  // The service reads the base frequency at offset 4 of the record that R0 points to.
  put32(kIn + 4, frequency);
  // Key 180 plays the base frequency and twelve keys make an octave, so 168 halves it and 192
  // doubles it. The fine value counts 1/256 of a key: 3072 is 12 * 256, a whole octave up, which
  // brings key 168 back to the base frequency.
  const Midi cases[] = {{180, 0, frequency},        {168, 0, frequency / 2}, {156, 0, frequency / 4},
                        {192, 0, frequency * 2},    {180, 3072, frequency * 2}, {168, 3072, frequency}};
  for (const Midi& k : cases) {
    EXPECT_EQ(call(31, kIn, k.key, k.fine), 45u);
    EXPECT_EQ(g_cpu.R[0], k.result) << k.key << " " << k.fine;
    EXPECT_EQ(g_cpu.R[1], k.key);
    EXPECT_EQ(g_cpu.R[2], k.fine);
  }
}

TEST_F(BiosHle, UnservedNumbersChangeNothing) {
  // These numbers must return 0, charge no cycles and leave the arguments in place, so that the
  // caller can still handle the call itself.
  for (int n : {0, 1, 2, 3, 4, 5, 26, 27, 28, 29, 30, 32, 33, 200, 255}) {
    g_cpu.R[4] = 4;
    const uint64_t cycles = call(static_cast<uint8_t>(n), 10, 11, 12, 13);
    EXPECT_EQ(served, 0) << n;
    EXPECT_EQ(cycles, 0u) << n;
    EXPECT_EQ(g_cpu.R[0], 10u);
    EXPECT_EQ(g_cpu.R[1], 11u);
    EXPECT_EQ(g_cpu.R[3], 13u);
  }
  const uint32_t cpsr = g_cpu.cpsr;
  call(6, 9, 3);
  EXPECT_EQ(served, 1);
  EXPECT_EQ(g_cpu.cpsr, cpsr);  // runs in the caller's mode, flags untouched
}

// --- copy and fill -----------------------------------------------------------

TEST_F(BiosHle, CopyAndFillTable) {
  struct Case {
    uint8_t n;
    uint32_t control;
    uint32_t unit;        // bytes per unit written
    uint32_t units;       // units written
    bool fill;
    uint64_t cycles;
  };
  // The control word holds the unit count in its low bits, bit 24 for fill and bit 26 for 32-bit
  // units. SWI 12 works in words whether bit 26 is set or not, as its first two rows show. The
  // cycles follow 10 + 2 per unit: nine words cost 28 and an empty transfer costs 10.
  const Case cases[] = {
      {11, 3, 2, 3, false, 16},
      {11, 3 | (1u << 26), 4, 3, false, 16},
      {11, 5 | (1u << 24), 2, 5, true, 20},
      {11, 4 | (1u << 24) | (1u << 26), 4, 4, true, 18},
      {11, 0, 2, 0, false, 10},
      {12, 3, 4, 3, false, 16},  // exactly 3 words, not a multiple of 8
      {12, 3 | (1u << 26), 4, 3, false, 16},
      {12, 9 | (1u << 24), 4, 9, true, 28},
      {12, 0, 4, 0, false, 10},
  };
  for (const Case& k : cases) {
    for (uint32_t i = 0; i < 64; ++i) put8(kIn + i, 0x10 + i);
    fill_out(64, 0xEE);
    const uint64_t cycles = call(k.n, kIn, kOut, k.control, 0x3);
    EXPECT_EQ(cycles, k.cycles) << int(k.n) << " " << std::hex << k.control;
    EXPECT_EQ(g_cpu.R[0], kIn);
    EXPECT_EQ(g_cpu.R[1], kOut);
    EXPECT_EQ(g_cpu.R[2], k.control);
    const uint32_t written = k.unit * k.units;
    for (uint32_t b = 0; b < 64; ++b) {
      // Past the written length the marker must survive. A fill repeats the first source unit, so
      // a halfword fill gives 0x10, 0x11, 0x10, 0x11 and so on; a copy follows the source byte by
      // byte.
      const uint32_t want = b >= written ? 0xEE : k.fill ? 0x10 + (b % k.unit) : 0x10 + b;
      ASSERT_EQ(get8(kOut + b), want) << int(k.n) << " byte " << b;
    }
  }
}

TEST_F(BiosHle, FillFromAnIoRegisterReadsItOncePerWord) {
  // Static because the hook is a plain function pointer: the lambda cannot capture a local
  // variable. The assignment below restarts the count if the test is run again in one process.
  static int reads;
  reads = 0;
  g_runtime_mem_read_hook = [](uint32_t, uint32_t addr, uint32_t, uint32_t, uint32_t*) {
    if (addr == gba::kIoBase + gba::kDispstat) ++reads;
    return 0;
  };
  // A fill of six words must read the source six times. Reading it once and reusing the value
  // would give the same memory for a constant source, but would be wrong for a register that
  // changes as time passes.
  call(12, gba::kIoBase + gba::kDispstat, kOut, 6 | (1u << 24));
  EXPECT_EQ(reads, 6);
}

// --- affine set-ups ----------------------------------------------------------

TEST_F(BiosHle, BackgroundAffineTable) {
  struct Case {
    int32_t bg_x, bg_y;
    int16_t screen_x, screen_y, scale_x, scale_y;
    uint16_t angle;
    uint16_t pa, pb, pc, pd;
    uint32_t x, y;
  };
  // The start point is the background point minus the matrix applied to the screen point. In the
  // quarter-turn row pb is -0x200 and pc is 0x200, so x = (100 << 8) + 0x200 * 20 = 140 << 8 and y
  // = (50 << 8) - 0x200 * 10 = 30 << 8. In the mirrored row x = 0 + 0x100 * 4 = 4 << 8.
  const Case cases[] = {
      // Identity: the screen origin maps onto the background point.
      {0x2000, 0x3000, 0, 0, 0x100, 0x100, 0, 0x100, 0, 0, 0x100, 0x2000, 0x3000},
      // Quarter turn at twice the size; cos(pi/2) in single precision truncates to 0.
      {100 << 8, 50 << 8, 10, 20, 0x200, 0x200, 0x4000, 0, 0xFE00, 0x200, 0, 140 << 8, 30 << 8},
      // Angle bits 0-7 are ignored; a negative scale mirrors.
      {0, 0, 4, 0, -0x100, 0x80, 0x00FF, 0xFF00, 0, 0, 0x80, 4 << 8, 0},
  };
  for (const Case& k : cases) {
    fill_out(64, 0xEE);
    put32(kIn, static_cast<uint32_t>(k.bg_x));
    put32(kIn + 4, static_cast<uint32_t>(k.bg_y));
    put16(kIn + 8, static_cast<uint16_t>(k.screen_x));
    put16(kIn + 10, static_cast<uint16_t>(k.screen_y));
    put16(kIn + 12, static_cast<uint16_t>(k.scale_x));
    put16(kIn + 14, static_cast<uint16_t>(k.scale_y));
    put16(kIn + 16, k.angle);
    // A second, identity record right after the first.
    put32(kIn + 20, 0x500);
    put32(kIn + 24, 0x600);
    put32(kIn + 28, 0);
    // Both scales in one write, 0x100 each, which is 1.0 with eight fraction bits. With a zero
    // angle and a zero screen point the second result must be the identity matrix and the
    // unchanged point.
    put32(kIn + 32, 0x01000100);
    put32(kIn + 36, 0);
    // Input records are 20 bytes apart and results 16, so the second result starts at kOut + 16
    // and the marker must survive at kOut + 32. The cost of 130 for two records and 10 for none
    // fits 60 a record.
    EXPECT_EQ(call(14, kIn, kOut, 2), 130u);
    EXPECT_EQ(get16(kOut), k.pa);
    EXPECT_EQ(get16(kOut + 2), k.pb);
    EXPECT_EQ(get16(kOut + 4), k.pc);
    EXPECT_EQ(get16(kOut + 6), k.pd);
    EXPECT_EQ(get32(kOut + 8), k.x);
    EXPECT_EQ(get32(kOut + 12), k.y);
    EXPECT_EQ(get16(kOut + 16), 0x100u);
    EXPECT_EQ(get32(kOut + 24), 0x500u);
    EXPECT_EQ(get32(kOut + 28), 0x600u);
    EXPECT_EQ(get8(kOut + 32), 0xEEu);
    EXPECT_EQ(g_cpu.R[0], kIn);
    EXPECT_EQ(g_cpu.R[1], kOut);
  }
  fill_out(16, 0xEE);
  EXPECT_EQ(call(14, kIn, kOut, 0), 10u);
  // The count is taken as signed: 0xFFFFFFFF is -1 and does nothing, at the same cost as zero.
  // Taken as unsigned it would run through memory.
  EXPECT_EQ(call(14, kIn, kOut, 0xFFFFFFFF), 10u);
  EXPECT_EQ(get8(kOut), 0xEEu);
}

TEST_F(BiosHle, ObjectAffineTable) {
  // Record: scale x, scale y, angle, two bytes not read.
  put32(kIn, 0x01000100);
  // The low half is the angle, a quarter turn. The 0xFFFF above it fills the two unread bytes and
  // would disturb the result if it were used.
  put32(kIn + 4, 0xFFFF4000);
  put32(kIn + 8, 0x00800200);
  put32(kIn + 12, 0xFFFF0000);
  // R3 is the distance between output parameters. A stride of 2 packs them together, while 8 fits
  // object memory, where the affine parameters sit in every fourth halfword.
  for (uint32_t stride : {2u, 8u}) {
    fill_out(96, 0xEE);
    EXPECT_EQ(call(15, kIn, kOut, 2, stride), 90u);
    // The first record, a quarter turn at scale 1, gives 0, -1, 1, 0. The second has no turn and
    // keeps its scales, 0x200 and 0x80, on the diagonal.
    const uint16_t want[8] = {0, 0xFF00, 0x100, 0, 0x200, 0, 0, 0x80};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(get16(kOut + i * stride), want[i]) << stride << " " << i;
    EXPECT_EQ(get8(kOut + 8 * stride), 0xEEu);
    EXPECT_EQ(g_cpu.R[3], stride);
  }
  fill_out(8, 0xEE);
  EXPECT_EQ(call(15, kIn, kOut, 0, 2), 10u);
  EXPECT_EQ(get8(kOut), 0xEEu);
}

// --- bit unpacking -----------------------------------------------------------

TEST_F(BiosHle, BitUnpackTable) {
  struct Case {
    std::vector<uint8_t> source;
    uint8_t source_width, destination_width;
    uint32_t offset_word;
    std::vector<uint32_t> words;
    bool done;  // false: invalid parameters, nothing happens
  };
  // Fields are taken from the low bits up, and the offset is added to nonzero ones. With 0x05 and
  // offset 1 the nibbles are 2, 0, 2, 0 and so on, giving 0x00000202. Bit 31 of the offset word
  // extends the addition to zero fields, which turns those zeros into 1. In the 8 to 32 row 0xFF +
  // 0x7FFFFF01 carries into bit 31 and gives 0x80000000.
  const Case cases[] = {
      {{0x05}, 1, 4, 1, {0x00000202}, true},
      {{0x05}, 1, 4, 0x80000001u, {0x11111212}, true},
      {{0xE4, 0x1B}, 2, 8, 0, {0x03020100, 0x00010203}, true},
      {{0xFF}, 8, 32, 0x7FFFFF01u, {0x80000000}, true},  // no masking to the width
      {{0x21, 0x43}, 4, 16, 0, {0x00020001, 0x00040003}, true},
      {{0x01}, 1, 2, 0, {}, true},  // a partly filled last word is not written
      {{0x01}, 3, 8, 0, {}, false},
      {{0x01}, 1, 3, 0, {}, false},
  };
  for (const Case& k : cases) {
    fill_out(16, 0xEE);
    put_bytes(kIn, k.source);
    const uint32_t block = kIn + 0x100;
    // Parameter block: source length in bytes, the two widths, then the offset word at +4. It lies
    // 0x100 past the source so that the two do not overlap.
    put16(block, static_cast<uint32_t>(k.source.size()));
    put8(block + 2, k.source_width);
    put8(block + 3, k.destination_width);
    put32(block + 4, k.offset_word);
    // Invalid widths are charged the same 45 cycles as a real conversion; they differ by leaving
    // R0 at the source start.
    EXPECT_EQ(call(16, kIn, kOut, block), 45u);
    for (size_t i = 0; i < k.words.size(); ++i) EXPECT_EQ(get32(kOut + 4 * static_cast<uint32_t>(i)), k.words[i]);
    EXPECT_EQ(get8(kOut + 4 * static_cast<uint32_t>(k.words.size())), 0xEEu);
    EXPECT_EQ(g_cpu.R[0], k.done ? kIn + k.source.size() : kIn);
    EXPECT_EQ(g_cpu.R[1], kOut + 4 * k.words.size());
    EXPECT_EQ(g_cpu.R[2], block);
  }
  // Length 0 does nothing.
  put16(kIn + 0x100, 0);
  put8(kIn + 0x102, 1);
  put8(kIn + 0x103, 8);
  call(16, kIn, kOut, kIn + 0x100);
  EXPECT_EQ(g_cpu.R[0], kIn);
  EXPECT_EQ(g_cpu.R[1], kOut);
}

// --- decompressors: fixed streams ----------------------------------------------

TEST_F(BiosHle, Lz77LiteralAndReference) {
  // Declares six bytes. The flag byte 0x40 has bit 7 clear, so 0x41 is a literal, and bit 6 set,
  // so 0x20 0x00 is a reference: length 2 + 3 = 5 at distance 0 + 1 = 1. The copy overlaps its own
  // output and repeats 0x41 five times.
  const std::vector<uint8_t> stream = {0x10, 6, 0, 0, 0x40, 0x41, 0x20, 0x00};
  put_bytes(kIn, stream);
  fill_out(8, 0);
  EXPECT_EQ(call(17, kIn, kOut, 0x99, 0x77), 148u);
  EXPECT_EQ(get_bytes(kOut, 7), (std::vector<uint8_t>{0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0}));
  EXPECT_EQ(g_cpu.R[0], kIn + 8);
  EXPECT_EQ(g_cpu.R[1], kOut + 6);
  EXPECT_EQ(g_cpu.R[2], 0x99u);
  EXPECT_EQ(g_cpu.R[3], 0u);

  // Paired: each copied byte is read before its pair is written, so the
  // byte still held reads as memory.
  fill_out(8, 0);
  EXPECT_EQ(call(18, kIn, kOut), 168u);
  EXPECT_EQ(get16(kOut), 0x0041u);
  EXPECT_EQ(get16(kOut + 2), 0u);
  EXPECT_EQ(get16(kOut + 4), 0u);
  EXPECT_EQ(g_cpu.R[1], kOut + 6);

  // The same stream over a different background: the copied bytes now come out as 0xEE, which
  // shows that they were read from memory and not from the byte still held.
  fill_out(8, 0xEE);
  call(18, kIn, kOut);
  EXPECT_EQ(get16(kOut), 0xEE41u);
  EXPECT_EQ(get16(kOut + 2), 0xEEEEu);
  EXPECT_EQ(get16(kOut + 4), 0xEEEEu);

  // Length field 0, displacement 0: the previous byte three times; the copy
  // is never cut short by the declared size.
  const std::vector<uint8_t> short_stream = {0x10, 2, 0, 0, 0x40, 0x37, 0x00, 0x00};
  put_bytes(kIn, short_stream);
  fill_out(8, 0xEE);
  // The declared size is checked between items, not inside a copy, so one literal and a copy of
  // three give four bytes although two were declared. The total of 128 is 20 below the stream
  // above, whose copy is two bytes longer: ten cycles for a copied byte.
  EXPECT_EQ(call(17, kIn, kOut), 20u + 14 + 32 + 62);
  EXPECT_EQ(get_bytes(kOut, 5), (std::vector<uint8_t>{0x37, 0x37, 0x37, 0x37, 0xEE}));
  EXPECT_EQ(g_cpu.R[1], kOut + 4);

  // Size 0.
  put32(kIn, 0x10);
  // The type byte alone, with a zero size. The header is consumed, nothing is written, and R3
  // still goes from 5 to 0.
  EXPECT_EQ(call(17, kIn, kOut, 0, 5), 20u);
  EXPECT_EQ(g_cpu.R[0], kIn + 4);
  EXPECT_EQ(g_cpu.R[1], kOut);
  EXPECT_EQ(g_cpu.R[3], 0u);
}

TEST_F(BiosHle, RunLengthFillAndPairs) {
  // Size 5: one run of five 0x7A.
  put_bytes(kIn, {0x30, 5, 0, 0, 0x82, 0x7A});
  fill_out(16, 0xEE);
  EXPECT_EQ(call(20, kIn, kOut), 45u);
  // Flag 0x82 is a run of 2 + 3 = 5. Output is then padded with zeros to a multiple of four, so
  // three zeros follow and R1 ends at kOut + 8.
  EXPECT_EQ(get_bytes(kOut, 9), (std::vector<uint8_t>{0x7A, 0x7A, 0x7A, 0x7A, 0x7A, 0, 0, 0, 0xEE}));
  EXPECT_EQ(g_cpu.R[0], kIn + 6);
  EXPECT_EQ(g_cpu.R[1], kOut + 8);

  fill_out(16, 0xEE);
  EXPECT_EQ(call(21, kIn, kOut), 45u);
  // In the paired form the fifth byte stays held without a partner and its halfword keeps the
  // marker. The padding still writes the last halfword, and R1 ends where the byte form does.
  EXPECT_EQ(get_bytes(kOut, 9), (std::vector<uint8_t>{0x7A, 0x7A, 0x7A, 0x7A, 0xEE, 0xEE, 0, 0, 0xEE}));
  EXPECT_EQ(g_cpu.R[1], kOut + 8);

  // Odd start, size 4: the first byte pairs with a zero below the start,
  // the fourth stays held, no zero fill.
  put_bytes(kIn, {0x30, 4, 0, 0, 0x81, 0x7A});
  fill_out(16, 0xEE);
  call(21, kIn, kOut + 1);
  EXPECT_EQ(get_bytes(kOut, 7), (std::vector<uint8_t>{0x00, 0x7A, 0x7A, 0x7A, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(g_cpu.R[1], kOut + 1 + 5);

  // Literal groups and a header address with low bits set (cleared for the
  // header only; data still from R0 + 4).
  put_bytes(kIn, {0x30, 6, 0, 0, 0xAA, 0x02, 1, 2, 3, 0x80, 9});
  fill_out(16, 0xEE);
  // From kIn + 1 the header is read at kIn but the data starts at kIn + 5, which skips the 0xAA.
  // Flag 0x02 then takes three literals and 0x80 a run of three 9s, so R0 ends at 5 + 6 = 11 past
  // kIn.
  call(20, kIn + 1, kOut);
  EXPECT_EQ(get_bytes(kOut, 9), (std::vector<uint8_t>{1, 2, 3, 9, 9, 9, 0, 0, 0xEE}));
  EXPECT_EQ(g_cpu.R[0], kIn + 11);
}

TEST_F(BiosHle, HuffmanTwoLeafTree) {
  // Width 4, size 4: tree size byte 1, root 0xC0 (both children data),
  // leaves 0x3 (bit 0) and 0xA (bit 1), then one stream word.
  put_bytes(kIn, {0x24, 4, 0, 0, 1, 0xC0, 0x03, 0x0A});
  // Stream bits are taken from bit 31 down. 0xA5 is 1010 0101, which decodes to A, 3, A, 3, 3, A,
  // 3, A. Those eight symbols fill the four declared bytes, and the other 24 bits are ignored.
  put32(kIn + 8, 0xA5000000);
  // A further word that must stay unread: R0 has to stop at kIn + 12, right after the first one.
  put32(kIn + 12, 0xFFFFFFFF);
  fill_out(8, 0xEE);
  EXPECT_EQ(call(19, kIn, kOut, 0x31), 45u);
  EXPECT_EQ(get32(kOut), 0xA3A33A3Au);  // 8 symbols per word, first in bits 0-3
  EXPECT_EQ(get8(kOut + 4), 0xEEu);
  EXPECT_EQ(g_cpu.R[0], kIn + 12);
  EXPECT_EQ(g_cpu.R[1], kOut + 4);
  EXPECT_EQ(g_cpu.R[2], 0x31u);

  // Width 3 is not served: nothing changes and no cycles.
  put8(kIn, 0x23);
  fill_out(8, 0xEE);
  EXPECT_EQ(call(19, kIn, kOut), 0u);
  EXPECT_EQ(served, 0);
  EXPECT_EQ(g_cpu.R[0], kIn);
  EXPECT_EQ(get8(kOut), 0xEEu);
}

TEST_F(BiosHle, DifferenceUnfilters) {
  // Running sums modulo 256: 1, 2, 3, and then 3 + 0xFE wraps to 1.
  put_bytes(kIn, {0x81, 4, 0, 0, 1, 1, 1, 0xFE});
  fill_out(8, 0xEE);
  EXPECT_EQ(call(22, kIn, kOut), 45u);
  EXPECT_EQ(get_bytes(kOut, 5), (std::vector<uint8_t>{1, 2, 3, 1, 0xEE}));
  EXPECT_EQ(g_cpu.R[0], kIn + 8);
  EXPECT_EQ(g_cpu.R[1], kOut + 4);

  fill_out(8, 0xEE);
  call(23, kIn, kOut);
  EXPECT_EQ(get16(kOut), 0x0201u);
  EXPECT_EQ(get16(kOut + 2), 0x0103u);
  EXPECT_EQ(get8(kOut + 4), 0xEEu);
  EXPECT_EQ(g_cpu.R[0], kIn + 8);
  EXPECT_EQ(g_cpu.R[1], kOut + 4);

  // An odd size consumes and writes one byte more.
  put8(kIn + 1, 3);
  fill_out(8, 0xEE);
  call(23, kIn, kOut);
  EXPECT_EQ(get16(kOut + 2), 0x0103u);
  EXPECT_EQ(g_cpu.R[0], kIn + 8);
  EXPECT_EQ(g_cpu.R[1], kOut + 4);

  // 16-bit: size 6 is three halfwords, size 3 two, size 0 none.
  put_bytes(kIn, {0x82, 6, 0, 0, 0x01, 0x00, 0x10, 0x00, 0xFF, 0xFF});
  fill_out(8, 0xEE);
  // R0 has bit 1 set, yet header and data are both found from the word boundary at kIn, and R0
  // ends at kIn + 10. This differs from the run-length service, which keeps the low bits for its
  // data. The sums are 1, 0x11, and 0x11 + 0xFFFF = 0x10 modulo 2^16.
  EXPECT_EQ(call(24, kIn + 2, kOut), 45u);
  EXPECT_EQ(get16(kOut), 1u);
  EXPECT_EQ(get16(kOut + 2), 0x11u);
  EXPECT_EQ(get16(kOut + 4), 0x10u);
  EXPECT_EQ(get8(kOut + 6), 0xEEu);
  EXPECT_EQ(g_cpu.R[0], kIn + 10);
  EXPECT_EQ(g_cpu.R[1], kOut + 6);
  put8(kIn + 1, 3);
  call(24, kIn, kOut);
  EXPECT_EQ(g_cpu.R[0], kIn + 8);
  EXPECT_EQ(g_cpu.R[1], kOut + 4);
  put8(kIn + 1, 0);
  call(24, kIn, kOut);
  EXPECT_EQ(g_cpu.R[0], kIn + 4);
  EXPECT_EQ(g_cpu.R[1], kOut);
}

TEST_F(BiosHle, DecompressForTheGameLayerChargesNothing) {
  put_bytes(kIn, {0x10, 6, 0, 0, 0x40, 0x41, 0x20, 0x00});
  g_cpu.R[0] = kIn;
  g_cpu.R[1] = kOut;
  const uint64_t before = g_runtime_clock;
  // A marker value: this entry point must leave the latch as it was, just as it leaves the clock.
  console->bus->bios_latch = 0x1234;
  EXPECT_EQ(bios_hle_decompress(17), 1);
  EXPECT_EQ(g_runtime_clock, before);
  EXPECT_EQ(console->bus->bios_latch, 0x1234u);
  EXPECT_EQ(get8(kOut + 5), 0x41u);
  EXPECT_EQ(g_cpu.R[1], kOut + 6);

  // With these addresses the call must report 0 and leave both registers as they were, so the
  // caller can tell that nothing was decoded.
  g_cpu.R[0] = 5;
  g_cpu.R[1] = 6;
  EXPECT_EQ(bios_hle_decompress(20), 0);
  EXPECT_EQ(g_cpu.R[0], 5u);
  EXPECT_EQ(g_cpu.R[1], 6u);
}

// --- round trips through our own encoders ----------------------------------------

std::vector<uint8_t> header(uint8_t type, size_t size) {
  // The common header: a type byte, then the unpacked size as 24 bits, low byte first.
  return {type, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16)};
}

// Random data with runs and repeats, so every encoder has something to find.
std::vector<uint8_t> sample(std::mt19937& rng, size_t size, uint32_t alphabet) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> symbols(256);
  for (int i = 0; i < 256; ++i) symbols[i] = static_cast<uint8_t>(i);
  std::shuffle(symbols.begin(), symbols.end(), rng);
  auto pick = [&]() {
    // Skewed, so the Huffman codes have different lengths.
    const uint32_t r = rng() % alphabet;
    // Squaring favours low indexes: with an alphabet of 12, draws 0 to 3 all give index 0, while
    // 11 gives 10. The index stays below the alphabet size. The table was shuffled, so the
    // frequent symbols are not simply the low byte values.
    return symbols[(r * r) / alphabet];
  };
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0: out.insert(out.end(), 3 + rng() % 60, pick()); break;
      case 1:
        if (out.size() > 4) {
          const size_t from = rng() % out.size();
          // Limits the copy to bytes that existed before it began. While there are at most four
          // bytes this case adds nothing and the loop draws again.
          const size_t n = std::min<size_t>(1 + rng() % 40, out.size() - from);
          for (size_t i = 0; i < n; ++i) out.push_back(out[from + i]);
        }
        break;
      default:
        for (uint32_t i = 1 + rng() % 20; i > 0; --i) out.push_back(pick());
    }
  }
  out.resize(size);
  return out;
}

// Greedy LZ77; min_distance 2 keeps the stream valid for paired writes.
std::vector<uint8_t> lz77_encode(const std::vector<uint8_t>& data, size_t min_distance) {
  std::vector<uint8_t> out = header(0x10, data.size());
  size_t i = 0;
  while (i < data.size()) {
    // Kept as an index, not a pointer, because out may reallocate while the eight items behind
    // this flag byte are added.
    const size_t flag_at = out.size();
    out.push_back(0);
    for (int bit = 7; bit >= 0 && i < data.size(); --bit) {
      size_t best_len = 0, best_distance = 0;
      // The distance is stored as 12 bits plus one, hence at most 4096, and it may not reach back
      // before the start of the data.
      for (size_t distance = min_distance; distance <= 4096 && distance <= i; ++distance) {
        size_t len = 0;
        while (len < 18 && i + len < data.size() && data[i + len] == data[i + len - distance]) ++len;
        // Strictly longer, so the nearest of equally long matches wins.
        if (len > best_len) {
          best_len = len;
          best_distance = distance;
        }
      }
      // The length field starts at three, so shorter matches go out as literals. The field packs
      // length - 3 in the top four bits and distance - 1 in the low twelve, high byte first:
      // length 5 at distance 1 gives 0x20 0x00, as in the fixed stream above.
      if (best_len >= 3) {
        out[flag_at] |= static_cast<uint8_t>(1u << bit);
        const uint32_t v = static_cast<uint32_t>(((best_len - 3) << 12) | (best_distance - 1));
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
        i += best_len;
      } else {
        out.push_back(data[i++]);
      }
    }
  }
  return out;
}

std::vector<uint8_t> rl_encode(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = header(0x30, data.size());
  size_t i = 0;
  std::vector<uint8_t> literals;
  auto flush = [&]() {
    // Without this check an empty group would write 0 - 1 = 0xFF, which a decoder takes for a run
    // of 130.
    if (literals.empty()) return;
    out.push_back(static_cast<uint8_t>(literals.size() - 1));
    out.insert(out.end(), literals.begin(), literals.end());
    literals.clear();
  };
  while (i < data.size()) {
    size_t run = 1;
    while (run < 130 && i + run < data.size() && data[i + run] == data[i]) ++run;
    // Bit 7 marks a run and the low seven bits hold its length minus three, which allows 3 to 130.
    // Pending literals must go out before the run to keep the order of the data.
    if (run >= 3) {
      flush();
      out.push_back(static_cast<uint8_t>(0x80 | (run - 3)));
      out.push_back(data[i]);
      i += run;
    } else {
      literals.push_back(data[i++]);
      // A literal group stores its length minus one in seven bits, so 128 is the most it can hold.
      if (literals.size() == 128) flush();
    }
  }
  flush();
  return out;
}

std::vector<uint8_t> diff8_encode(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = header(0x81, data.size());
  uint8_t previous = 0;
  for (uint8_t b : data) {
    // The difference wraps modulo 256, and so does the decoder's sum. The first byte is stored
    // unchanged, since previous starts at 0.
    out.push_back(static_cast<uint8_t>(b - previous));
    previous = b;
  }
  return out;
}

std::vector<uint8_t> diff16_encode(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = header(0x82, data.size());
  uint16_t previous = 0;
  // An odd last byte is left out of the stream although the header still counts it, so callers
  // compare just the even part of the output.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const uint16_t v = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
    const uint16_t d = static_cast<uint16_t>(v - previous);
    out.push_back(static_cast<uint8_t>(d));
    out.push_back(static_cast<uint8_t>(d >> 8));
    previous = v;
  }
  return out;
}

// Huffman with the tree laid out breadth first: each internal node's children
// pair follows in order, so offsets stay small for up to 64 symbols.
std::vector<uint8_t> huffman_encode(const std::vector<uint8_t>& data, uint32_t width) {
  std::vector<uint32_t> symbols;
  // Each byte splits into 8 / width symbols, lowest bits first, matching the order in which the
  // decoder fills its output word.
  const uint32_t per_byte = 8 / width;
  for (uint8_t b : data)
    for (uint32_t k = 0; k < per_byte; ++k) symbols.push_back((b >> (k * width)) & ((1u << width) - 1));
  struct Node {
    // A symbol of -1 marks an internal node; leaves hold a value of 0 or more.
    int symbol = -1;
    int child[2] = {-1, -1};
  };
  std::vector<Node> nodes;
  std::map<uint32_t, uint64_t> counts;
  for (uint32_t s : symbols) ++counts[s];
  using Item = std::pair<uint64_t, int>;
  // Smallest count first. Equal counts are ordered by node index, so the same data always gives
  // the same tree.
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (auto [s, c] : counts) {
    nodes.push_back(Node{static_cast<int>(s), {-1, -1}});
    queue.push({c, static_cast<int>(nodes.size() - 1)});
  }
  // The root must be an internal node with two children. The added leaf has a different value and
  // a count of 0, and the data never uses its code.
  if (queue.size() == 1) {  // one symbol: give the root a second leaf
    nodes.push_back(Node{static_cast<int>((nodes[0].symbol + 1) & ((1 << width) - 1)), {-1, -1}});
    queue.push({0, static_cast<int>(nodes.size() - 1)});
  }
  while (queue.size() > 1) {
    const Item a = queue.top();
    queue.pop();
    const Item b = queue.top();
    queue.pop();
    nodes.push_back(Node{-1, {a.second, b.second}});
    queue.push({a.first + b.first, static_cast<int>(nodes.size() - 1)});
  }
  // The data must not be empty, or there would be no node to take here.
  const int root = queue.top().second;
  // Breadth-first: pair k holds the children of the k-th internal node.
  std::vector<int> internal = {root};
  // The vector grows while it is walked, so the loop goes by index and checks the size anew on
  // each pass.
  for (size_t k = 0; k < internal.size(); ++k)
    for (int c : nodes[internal[k]].child)
      if (nodes[c].symbol < 0) internal.push_back(c);
  std::map<int, size_t> pair_of;
  for (size_t k = 0; k < internal.size(); ++k) pair_of[internal[k]] = k;
  // Table: byte 0 = size byte, byte 1 = root, pair k at bytes 2 + 2k.
  std::vector<uint8_t> tree(2 + 2 * internal.size(), 0);
  auto node_byte = [&](int n, int position_pair) {
    const size_t target = pair_of[n];
    // The offset counts the pairs between this node's own pair and its children's. The root passes
    // -1, and the unsigned arithmetic wraps back to 0, so its children are pair 0. The field has
    // six bits, hence the check below 64; bits 7 and 6 then tell whether child 0 and child 1 are
    // leaves.
    const size_t offset = target - static_cast<size_t>(position_pair) - 1;
    EXPECT_LT(offset, 64u);
    uint8_t v = static_cast<uint8_t>(offset);
    if (nodes[nodes[n].child[0]].symbol >= 0) v |= 0x80;
    if (nodes[nodes[n].child[1]].symbol >= 0) v |= 0x40;
    return v;
  };
  tree[1] = node_byte(root, -1);
  for (size_t k = 0; k < internal.size(); ++k) {
    for (int side = 0; side < 2; ++side) {
      const int c = nodes[internal[k]].child[side];
      tree[2 + 2 * k + side] =
          nodes[c].symbol >= 0 ? static_cast<uint8_t>(nodes[c].symbol) : node_byte(c, static_cast<int>(k));
    }
  }
  // The table has an even length, so two bytes are enough to reach a multiple of four and start
  // the bit stream on a word boundary. The size byte is half the length minus one: the four-byte
  // table of the fixed test has 1.
  if (tree.size() % 4 != 0) tree.resize(tree.size() + 2, 0);
  tree[0] = static_cast<uint8_t>(tree.size() / 2 - 1);
  std::map<uint32_t, std::vector<int>> codes;
  // Walks the tree with an explicit stack and records the path to each leaf, 0 for the first child
  // and 1 for the second. That path is the symbol's code.
  std::vector<std::pair<int, std::vector<int>>> stack = {{root, {}}};
  while (!stack.empty()) {
    auto [n, path] = stack.back();
    stack.pop_back();
    if (nodes[n].symbol >= 0) {
      codes[static_cast<uint32_t>(nodes[n].symbol)] = path;
      continue;
    }
    for (int side = 0; side < 2; ++side) {
      std::vector<int> p = path;
      p.push_back(side);
      stack.push_back({nodes[n].child[side], p});
    }
  }
  std::vector<uint8_t> out = header(static_cast<uint8_t>(0x20 | width), data.size());
  out.insert(out.end(), tree.begin(), tree.end());
  uint32_t word = 0;
  int used = 0;
  auto emit_word = [&]() {
    // Words are stored low byte first although their bits are filled from bit 31 down.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(word >> (8 * k)));
    word = 0;
    used = 0;
  };
  for (uint32_t s : symbols) {
    for (int bit : codes[s]) {
      if (bit) word |= 1u << (31 - used);
      if (++used == 32) emit_word();
    }
  }
  // The last word is padded with zero bits. The decoder stops by the declared size, so it does not
  // take them for symbols.
  if (used) emit_word();
  return out;
}

TEST_F(BiosHle, FuzzRoundTripsOfOwnEncoders) {
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 6; ++round) {
    const size_t size = 1024 + rng() % 3073;  // 1 to 4 KiB
    // Both alphabets stay below 64 symbols, which keeps the offsets in the Huffman tree within
    // their six bits.
    const std::vector<uint8_t> data = sample(rng, size, round % 2 ? 48 : 12);
    const size_t paired_size = size & ~size_t{1};  // a byte held at the end is not written

    struct Codec {
      uint8_t swi;
      std::vector<uint8_t> stream;
      size_t checked;
    };
    const std::vector<uint8_t> lz_any = lz77_encode(data, 1);
    // At distance 1 the paired service would copy a byte it still holds and has not yet written;
    // from distance 2 on the source is already in memory.
    const std::vector<uint8_t> lz_vram = lz77_encode(data, 2);
    const std::vector<uint8_t> rl = rl_encode(data);
    const std::vector<uint8_t> d8 = diff8_encode(data);
    // The Huffman service writes whole words, so its data is cut to a multiple of four before
    // encoding.
    const size_t words = size & ~size_t{3};
    const std::vector<uint8_t> word_data(data.begin(), data.begin() + static_cast<long>(words));
    const std::vector<Codec> codecs = {
        {17, lz_any, size},
        {17, lz_vram, size},
        {18, lz_vram, paired_size},
        {20, rl, size},
        {21, rl, paired_size},
        {22, d8, size},
        {23, d8, size},  // halfword pairs by source address; odd sizes write one more
        {24, diff16_encode(data), paired_size},
        {19, huffman_encode(word_data, 8), words},
        {19, huffman_encode(word_data, 4), words},
        {19, huffman_encode(word_data, 2), words},
    };
    for (const Codec& c : codecs) {
      // Clears the previous codec's output. They decode to the same data, so without this a
      // service that wrote nothing would still pass.
      fill_out(static_cast<uint32_t>(size + 8), 0xEE);
      put_bytes(kIn, c.stream);
      call(c.swi, kIn, kOut);
      ASSERT_EQ(served, 1);
      const std::vector<uint8_t> got = get_bytes(kOut, c.checked);
      const std::vector<uint8_t> want(data.begin(), data.begin() + static_cast<long>(c.checked));
      ASSERT_EQ(got, want) << "swi " << int(c.swi) << " round " << round << " size " << size;
    }
  }
}

// Garbage streams and parameters: every service completes and keeps R2.
// Huffman is left out: a garbage tree may have no reachable leaf, and then
// the decoder walks memory without end, as the BIOS routine would.
TEST_F(BiosHle, FuzzServicesOnRandomInputs) {
  std::mt19937 rng(77);
  const uint8_t served_numbers[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 31};
  for (int round = 0; round < 400; ++round) {
    for (uint32_t i = 0; i < 512; ++i) put8(kIn + i, rng());
    const uint8_t n = served_numbers[rng() % sizeof served_numbers];
    // Small declared sizes and counts keep each call short.
    put8(kIn + 2, 0);
    // With the upper size bytes zero, a stream declares at most 255 bytes.
    put8(kIn + 3, 0);
    uint32_t r2 = rng() & 0x050000FF;  // copy and fill: count up to 255
    if (n == 16) r2 = kIn + 0x100;
    // Counts from -2 to 5: the subtraction wraps, so negative counts are tried too.
    if (n == 14 || n == 15) r2 = rng() % 8 - 2;  // the affine count is all of R2
    put16(kIn + 0x100, rng() % 64);
    // Services that compute from registers get arbitrary values. The others use R0 and R1 as
    // addresses and must stay inside the test areas.
    const uint32_t r0 = (n == 6 || n == 7 || n == 8 || n == 9 || n == 10 || n == 25 || n == 31) ? rng() : kIn;
    const uint32_t r1 = (n == 6 || n == 7 || n == 10 || n == 31) ? rng() : kOut;
    const uint32_t r3 = n == 15 ? rng() % 16 : rng();
    // SWI 31 reads its record from memory, so its R0 is replaced by kIn while key and fine value
    // stay random.
    call(n, n == 31 ? kIn : r0, r1, r2, r3);
    EXPECT_EQ(g_cpu.R[2], r2) << int(n);
  }
}

}  // namespace
