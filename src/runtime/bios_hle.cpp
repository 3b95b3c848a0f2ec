// High-level BIOS services: native replacements for the BIOS's arithmetic,
// copy, affine, unpacking and decompression calls. Every guest access goes
// through the runtime's bus routines (one call per unit, no bulk path) so the
// guest sees the same side effects; the modelled cost of the BIOS routine is
// charged with one tick at the end of each call.
#include <cmath>
#include <cstdint>

#include "console/io_registers.h"
#include "runtime/bios.h"
#include "runtime/clock.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"

namespace {

// The zero test comes first because __builtin_clz has no defined result for 0. bios_hle_div relies
// on the 32 when it counts loops for a zero divisor.
uint32_t clz32(uint32_t v) { return v == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(v)); }

// Float to 32-bit integer with truncation; values out of range (and NaN)
// give 0x80000000, as the host's conversion instruction does.
int32_t float_to_s32(float f) {
  // Written as a negated range test so that NaN, which fails both comparisons, takes the early
  // return as well. The lower bound is the next float below -2^31, so -2^31 itself still converts
  // normally; a cast of an out-of-range value would be undefined.
  if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Bits 8-31 all equal to bit 7 cost one multiplier cycle, 16-31 two, 24-31
// three, otherwise four.
uint32_t mul_weight(uint32_t x) {
  // A run of equal upper bits may be all zeros or all ones, so small negative values are as cheap
  // as small positive ones. 0x000000A9 weighs 1; 0x00012345 fails at bits 8 and 16 and weighs 3.
  auto uniform_from = [x](int bit) {
    const uint32_t top = x >> bit;
    return top == 0 || top == (0xFFFFFFFFu >> bit);
  };
  if (uniform_from(8)) return 1;
  if (uniform_from(16)) return 2;
  if (uniform_from(24)) return 3;
  return 4;
}

int32_t asr(int32_t v, int n) { return v >> n; }  // arithmetic on this compiler
// Multiplies as unsigned so that an overflowing product wraps to its low 32 bits; the signed form
// would be undefined.
int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Output of the decompressors. Paired mode (the video-memory variants) holds
// a byte for an even address and writes it with its odd neighbour as one
// halfword; the held byte starts as 0 and a byte held at the end is lost.
struct Output {
  uint32_t position;
  bool paired;
  uint32_t held = 0;

  void put(uint32_t byte) {
    byte &= 0xFF;
    if (!paired) {
      bus_write_u8(position, byte);
    } else if ((position & 1u) == 0) {
      held = byte;
    } else {
      // Byte 0x12 at an even address followed by 0x34 goes out as halfword 0x3412 at that even
      // address. When output starts at an odd address nothing has been held yet, so the even
      // neighbour is written as 0.
      bus_write_u16(position - 1, held | (byte << 8));
    }
    ++position;
  }
  // A byte already output; in paired mode from memory, so a held byte reads
  // as what memory held before.
  uint32_t get(uint32_t address) const {
    if (!paired) return bus_read_u8(address) & 0xFF;
    // Reads the aligned halfword and shifts the wanted half down: an odd address selects the upper
    // byte.
    return (bus_read_u16(address & ~1u) >> ((address & 1u) * 8)) & 0xFF;
  }
};

// Integer square root by Newton's method, rounded down, with the cost counted along the way. For
// 100 the first guess is 16, and the rounds then give 11 and 10; the next round gives 10 again,
// which ends the loop.
uint32_t sqrt_model(uint32_t a, uint32_t* cycles) {
  if (a == 0) {
    *cycles = 53;
    return 0;
  }
  uint32_t c = 15, m = 1;
  if (a != 1) {
    uint32_t t = a;
    // Doubles the guess while halving the value until they meet. The resulting power of two is
    // never below the rounded-down root, so the rounds below can approach it from above.
    do {
      t >>= 1;
      m *= 2;
      c += 6;
    } while (m < t);
  }
  // Comparing the divisor with half the value keeps each doubling within 32 bits, even for inputs
  // near 0xFFFFFFFF.
  const uint32_t h = a >> 1;
  for (;;) {
    c += 6;
    uint32_t d = m;
    for (;;) {
      c += 5;
      if (h > d) {
        d *= 2;
        continue;
      }
      if (h == d) d *= 2;
      break;
    }
    uint32_t q = 0, r = a;
    // Shift-and-subtract division of a by m, from the scaled divisor back down to m. It is done
    // bit by bit because the charge is 8 cycles per quotient bit.
    for (;;) {
      q = 2 * q + (r >= d ? 1u : 0u);
      c += 8;
      if (r >= d) r -= d;
      if (d == m) break;
      d >>= 1;
    }
    const uint32_t next = (m + q) >> 1;
    // The guess must strictly fall for another round, which guarantees an end; otherwise m is
    // already the answer.
    if (next < m) {
      m = next;
      continue;
    }
    break;
  }
  *cycles = c;
  return m;
}

// Returns the angle of (x, y) with a full turn as 0x10000. Points on an axis return early at a
// fixed 11 cycles and leave R1 alone; the others go through bios_hle_arctan, which sets the
// charge, and leave its second result in R1.
uint32_t arctan2_model(int32_t x, int32_t y, uint32_t* cycles) {
  if (y == 0) {
    *cycles = 11;
    return x < 0 ? 0x8000u : 0u;
  }
  if (x == 0) {
    *cycles = 11;
    return y < 0 ? 0xC000u : 0x4000u;
  }
  // Quotient with 14 fraction bits: 1 over 2 gives 0x2000. The shift drops bits above 32, while
  // the division is done in 64 bits because INT32_MIN / -1 would overflow in 32.
  auto ratio = [](int32_t numerator, int32_t denominator) {
    const int64_t shifted = static_cast<int32_t>(static_cast<uint32_t>(numerator) << 14);
    return static_cast<int32_t>(static_cast<uint32_t>(shifted / denominator));
  };
  uint32_t r1 = 0;
  auto at = [&](int32_t t) { return bios_hle_arctan(t, &r1, nullptr, cycles) & 0xFFFFu; };
  uint32_t angle;
  // Each branch divides the coordinate of smaller magnitude by the larger, so the ratio stays
  // within plus or minus 0x4000, and then adds or subtracts from the nearest axis. (-1, -1) gives
  // 0xC000 - 0x2000 = 0xA000. For (1, -1) the arctangent itself is negative and its low 16 bits,
  // 0xE000, are already the right angle.
  if (x > 0 && y > 0) {
    angle = y <= x ? at(ratio(y, x)) : 0x4000u - at(ratio(x, y));
  } else if (x < 0 && y > 0) {
    angle = y > -x ? 0x4000u - at(ratio(x, y)) : 0x8000u + at(ratio(y, x));
  } else if (x < 0) {  // y < 0
    angle = y > x ? 0x8000u + at(ratio(y, x)) : 0xC000u - at(ratio(x, y));
  } else {  // x > 0, y < 0
    angle = x >= -y ? at(ratio(y, x)) : 0xC000u - at(ratio(x, y));
  }
  g_cpu.R[1] = r1;
  return angle & 0xFFFFu;
}

// Control word in R2: bits 0-20 count units, bit 24 repeats one source unit, bit 26 selects words;
// the fast call uses words regardless. 0x05000100 therefore fills 0x100 words and costs 522
// cycles. R0-R2 keep their values.
uint32_t cpu_set(bool fast) {
  const uint32_t source = g_cpu.R[0], destination = g_cpu.R[1], control = g_cpu.R[2];
  const uint32_t count = control & 0x1FFFFF;
  const bool fill = (control >> 24) & 1u;
  const bool words = fast || ((control >> 26) & 1u);
  const uint32_t unit = words ? 4 : 2;
  for (uint32_t k = 0; k < count; ++k) {
    // A fill reads the source again for each unit, so the number of guest reads is the same as for
    // a copy.
    const uint32_t from = fill ? source : source + k * unit;
    if (words) bus_write_u32(destination + k * unit, bus_read_u32(from));
    else bus_write_u16(destination + k * unit, bus_read_u16(from));
  }
  return 2 * count + 10;
}

struct Matrix {
  float pa, pb, pc, pd;
};

// Scales are 8.8 fixed point. Just the upper byte of the angle counts, giving 256 steps a turn:
// 0x4000 becomes 64 / 128 * pi, a quarter turn. With both scales at 0x0100 that yields pb = -1 and
// pc = 1.
Matrix rotation_scale(int16_t scale_x, int16_t scale_y, uint16_t angle) {
  const float sx = static_cast<float>(scale_x) / 256.0f;
  const float sy = static_cast<float>(scale_y) / 256.0f;
  const float theta = static_cast<float>(angle >> 8) * 0.0078125f * 3.1415927f;
  const float s = std::sin(theta), c = std::cos(theta);
  return Matrix{sx * c, -sx * s, sy * s, sy * c};
}

// Truncates toward zero and keeps the low 16 bits as two's complement, so -0.5 becomes 0xFF80.
uint32_t fixed_8_8(float v) { return static_cast<uint32_t>(float_to_s32(v * 256.0f)) & 0xFFFFu; }

uint32_t bg_affine_set() {
  const int32_t count = static_cast<int32_t>(g_cpu.R[2]);
  uint32_t source = g_cpu.R[0], destination = g_cpu.R[1];
  for (int32_t n = 0; n < count; ++n) {
    const int32_t bg_x = static_cast<int32_t>(bus_read_u32(source));
    const int32_t bg_y = static_cast<int32_t>(bus_read_u32(source + 4));
    const int16_t screen_x = static_cast<int16_t>(bus_read_u16(source + 8));
    const int16_t screen_y = static_cast<int16_t>(bus_read_u16(source + 10));
    const int16_t scale_x = static_cast<int16_t>(bus_read_u16(source + 12));
    const int16_t scale_y = static_cast<int16_t>(bus_read_u16(source + 14));
    const uint16_t angle = static_cast<uint16_t>(bus_read_u16(source + 16));
    const Matrix m = rotation_scale(scale_x, scale_y, angle);
    const float ox = static_cast<float>(bg_x) / 256.0f, oy = static_cast<float>(bg_y) / 256.0f;
    const float dx = static_cast<float>(screen_x), dy = static_cast<float>(screen_y);
    // The start point is the background centre minus the matrix applied to the screen centre, so
    // that the two centres coincide. Unrotated at scale 1, centre 0x8000 (128.0) and screen x 120
    // give 8.0, stored as 0x800.
    const float x = ox - (dx * m.pa + dy * m.pb);
    const float y = oy - (dx * m.pc + dy * m.pd);
    bus_write_u16(destination, fixed_8_8(m.pa));
    bus_write_u16(destination + 2, fixed_8_8(m.pb));
    bus_write_u16(destination + 4, fixed_8_8(m.pc));
    bus_write_u16(destination + 6, fixed_8_8(m.pd));
    bus_write_u32(destination + 8, static_cast<uint32_t>(float_to_s32(x * 256.0f)));
    bus_write_u32(destination + 12, static_cast<uint32_t>(float_to_s32(y * 256.0f)));
    // A source record takes 20 bytes although 18 are read; the last two are padding that keeps the
    // next record's words aligned. R0 and R1 are not advanced.
    source += 20;
    destination += 16;
  }
  // A negative count is charged as none.
  return count > 0 ? 60u * static_cast<uint32_t>(count) + 10u : 10u;
}

uint32_t obj_affine_set() {
  const int32_t count = static_cast<int32_t>(g_cpu.R[2]);
  const uint32_t stride = g_cpu.R[3];
  uint32_t source = g_cpu.R[0], destination = g_cpu.R[1];
  for (int32_t n = 0; n < count; ++n) {
    const int16_t scale_x = static_cast<int16_t>(bus_read_u16(source));
    const int16_t scale_y = static_cast<int16_t>(bus_read_u16(source + 2));
    const uint16_t angle = static_cast<uint16_t>(bus_read_u16(source + 4));
    const Matrix m = rotation_scale(scale_x, scale_y, angle);
    bus_write_u16(destination, fixed_8_8(m.pa));
    // R3 is the byte distance between the four values. A stride of 2 packs them together; 8 puts
    // them at +0, +8, +16 and +24, the spacing of the affine parameters in OAM, with the next
    // matrix at +32.
    bus_write_u16(destination + stride, fixed_8_8(m.pb));
    bus_write_u16(destination + 2 * stride, fixed_8_8(m.pc));
    bus_write_u16(destination + 3 * stride, fixed_8_8(m.pd));
    source += 8;
    destination += 4 * stride;
  }
  return count > 0 ? 40u * static_cast<uint32_t>(count) + 10u : 10u;
}

void bit_unpack() {
  const uint32_t block = g_cpu.R[2];
  const uint32_t length = bus_read_u16(block) & 0xFFFF;
  const uint32_t source_width = bus_read_u8(block + 2) & 0xFF;
  const uint32_t destination_width = bus_read_u8(block + 3) & 0xFF;
  const uint32_t offset_word = bus_read_u32(block + 4);
  const bool valid_source = source_width == 1 || source_width == 2 || source_width == 4 || source_width == 8;
  const bool valid_destination = destination_width == 1 || destination_width == 2 || destination_width == 4 ||
                                 destination_width == 8 || destination_width == 16 || destination_width == 32;
  // An unsupported width or a zero length ends the call with R0 and R1 unchanged and nothing
  // written. bios_hle_swi still counts it as served and charges it.
  if (!valid_source || !valid_destination || length == 0) return;
  const uint32_t offset = offset_word & 0x7FFFFFFFu;
  const bool zero_data = (offset_word >> 31) != 0;
  const uint32_t mask = (1u << source_width) - 1;
  uint32_t source = g_cpu.R[0], destination = g_cpu.R[1];
  uint32_t accumulator = 0, position = 0;
  for (uint32_t n = 0; n < length; ++n) {
    const uint32_t byte = bus_read_u8(source++) & 0xFF;
    for (uint32_t bit = 0; bit < 8; bit += source_width) {
      const uint32_t u = (byte >> bit) & mask;
      // Zero units stay zero unless bit 31 of the offset word asks for the offset there too. Byte
      // 0x05 widened from 1 to 4 bits with offset 2 gives 0x00000303, or 0x22222323 with that bit
      // set.
      if (u != 0 || zero_data) accumulator |= (offset + u) << position;
      position += destination_width;
      // The accepted destination widths all divide 32, so the position lands exactly on 32 and the
      // shift above stays below it. Units left in a partly filled word at the end are not written,
      // and R1 does not count them.
      if (position >= 32) {
        bus_write_u32(destination, accumulator);
        destination += 4;
        accumulator = 0;
        position = 0;
      }
    }
  }
  g_cpu.R[0] = source;
  g_cpu.R[1] = destination;
}

void diff16() {
  const uint32_t base = g_cpu.R[0] & ~3u;
  const int32_t size = static_cast<int32_t>(bus_read_u32(base) >> 8);
  // Needed before the count is computed: size - 1 would wrap for 0 and give 0x80000000 halfwords.
  if (size == 0) {
    g_cpu.R[0] = base + 4;
    return;
  }
  // Rounds the byte size up to whole halfwords: 4 gives 2 and 5 gives 3.
  const uint32_t count = ((static_cast<uint32_t>(size - 1) & ~1u) / 2) + 1;
  uint32_t sum = 0;
  for (uint32_t k = 0; k < count; ++k) {
    sum = (sum + bus_read_u16(base + 4 + 2 * k)) & 0xFFFF;
    bus_write_u16(g_cpu.R[1] + 2 * k, sum);
  }
  g_cpu.R[0] = base + 4 + 2 * count;
  g_cpu.R[1] += 2 * count;
}

uint32_t midi_key_to_frequency() {
  const float frequency = static_cast<float>(bus_read_u32(g_cpu.R[0] + 4));
  const float key = static_cast<float>(g_cpu.R[1]);
  const float fine = static_cast<float>(g_cpu.R[2]);
  // Twelve keys make an octave and the fine value counts 1/256 of a key. Key 180 returns the
  // frequency word unchanged, and key 168 halves it.
  const float exponent = (180.0f - key - fine * 0.00390625f) / 12.0f;
  const float q = frequency / std::exp2(exponent);
  // Same form of test as in float_to_s32, here for the 64-bit cast below; going through 64 bits
  // lets results from 2^31 up to 2^32 come out intact.
  if (!(q > -9223372036854775808.0f && q < 9223372036854775808.0f)) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int64_t>(q));
}

}  // namespace

// Leaves the quotient in R0, the remainder in R1 and the quotient's magnitude in R3, rounding
// toward zero: -7 / 2 gives -3, -1 and 3. A zero divisor gives 1 or -1 by the numerator's sign,
// with the numerator as remainder.
uint32_t bios_hle_div(int32_t numerator, int32_t denominator) {
  if (denominator == 0 && numerator < 0) {
    g_cpu.R[0] = 0xFFFFFFFFu;
    g_cpu.R[1] = static_cast<uint32_t>(numerator);
    g_cpu.R[3] = 1;
    return 427;
  }
  if (denominator == 0) {
    g_cpu.R[0] = 1;
    g_cpu.R[1] = static_cast<uint32_t>(numerator);
    g_cpu.R[3] = 1;
  } else if (denominator == -1 && numerator == INT32_MIN) {
    g_cpu.R[0] = 0x80000000u;
    g_cpu.R[1] = 0;
    g_cpu.R[3] = 0x80000000u;
    return 24;
  } else {
    const int32_t q = numerator / denominator;
    g_cpu.R[0] = static_cast<uint32_t>(q);
    g_cpu.R[1] = static_cast<uint32_t>(numerator % denominator);
    g_cpu.R[3] = q < 0 ? 0u - static_cast<uint32_t>(q) : static_cast<uint32_t>(q);
  }
  if (numerator == 0) return 24;
  // One loop per bit by which the numerator is longer than the divisor, and at least one. 100 / 7
  // has 29 - 25 = 4 loops and costs 11 + 52 = 63 cycles.
  int32_t loops = static_cast<int32_t>(clz32(static_cast<uint32_t>(denominator))) -
                  static_cast<int32_t>(clz32(static_cast<uint32_t>(numerator)));
  if (loops < 1) loops = 1;
  return 11 + 13 * static_cast<uint32_t>(loops);
}

// Evaluates a polynomial in the negated square of i by Horner's rule, with 14 fraction bits,
// adding a multiplier weight for the products. Input 0x4000 (1.0) ends with b = 0x8000 and returns
// 0x2000, an eighth of a turn. Any of the three output pointers may be null.
uint32_t bios_hle_arctan(int32_t i, uint32_t* r1, uint32_t* r3, uint32_t* cycles) {
  const int32_t sq = mul32(i, i);
  const int32_t a = -asr(sq, 14);
  int32_t p = mul32(0xA9, a);
  uint32_t count = 37 + mul_weight(static_cast<uint32_t>(sq)) + mul_weight(static_cast<uint32_t>(p));
  int32_t b = asr(p, 14) + 0x390;
  static constexpr int32_t kConstants[6] = {0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9};
  for (int32_t constant : kConstants) {
    p = mul32(b, a);
    count += mul_weight(static_cast<uint32_t>(p));
    b = asr(p, 14) + constant;
  }
  if (r1) *r1 = static_cast<uint32_t>(a);
  if (r3) *r3 = static_cast<uint32_t>(b);
  if (cycles) *cycles = count;
  return (static_cast<uint32_t>(mul32(i, b)) >> 16) & 0xFFFFu;
}

uint32_t bios_hle_lz77(bool paired) {
  const uint32_t header = bus_read_u32(g_cpu.R[0]);
  int32_t size = static_cast<int32_t>(header >> 8);
  uint32_t source = g_cpu.R[0] + 4;
  Output out{g_cpu.R[1], paired};
  uint32_t cycles = 20;
  uint32_t flags = 0, flags_left = 0;
  while (size > 0) {
    if (flags_left == 0) {
      flags = bus_read_u8(source++) & 0xFF;
      flags_left = 8;
      cycles += 14;
    }
    // Flag bits are used from the top down: a set bit announces a two-byte back reference, a clear
    // one a literal byte.
    const bool reference = (flags & 0x80) != 0;
    flags = (flags << 1) & 0xFF;
    --flags_left;
    if (!reference) {
      out.put(bus_read_u8(source++));
      --size;
      cycles += 32;
      continue;
    }
    const uint32_t b0 = bus_read_u8(source++) & 0xFF;
    const uint32_t b1 = bus_read_u8(source++) & 0xFF;
    const uint32_t v = (b0 << 8) | b1;
    // The low 12 bits hold the distance minus one and the top 4 the length minus three. Bytes 0x20
    // 0x03 copy 5 bytes from 4 back, for 82 cycles, or 102 when paired.
    const uint32_t displacement = v & 0xFFF;
    const uint32_t length_field = v >> 12;
    // The copy always runs its full length, even past the declared size.
    for (uint32_t k = 0; k < length_field + 3; ++k) {
      // Copies a byte at a time because source and output may overlap: in unpaired mode, a
      // displacement of 0 repeats the last byte.
      out.put(out.get(out.position - displacement - 1));
      if (size > 0) --size;
    }
    cycles += paired ? 14 * length_field + 74 : 10 * length_field + 62;
  }
  g_cpu.R[0] = source;
  g_cpu.R[1] = out.position;
  g_cpu.R[3] = 0;
  return cycles;
}

void bios_hle_rl(bool paired) {
  const uint32_t header = bus_read_u32(g_cpu.R[0] & ~3u);
  int32_t size = static_cast<int32_t>(header >> 8);
  int32_t pad = (-size) & 3;
  uint32_t source = g_cpu.R[0] + 4;
  Output out{g_cpu.R[1], paired};
  while (size > 0) {
    const uint32_t flag = bus_read_u8(source++) & 0xFF;
    if (flag & 0x80) {
      const uint32_t data = bus_read_u8(source++);
      // A flag with bit 7 set repeats one byte 3 to 130 times (0x82 gives 5); otherwise 1 to 128
      // literals follow. Unlike the LZ77 copy, both kinds stop as soon as the declared size is
      // reached.
      for (uint32_t k = 0; k < (flag & 0x7F) + 3 && size > 0; ++k) {
        out.put(data);
        --size;
      }
    } else {
      for (uint32_t k = 0; k < flag + 1 && size > 0; ++k) {
        out.put(bus_read_u8(source++));
        --size;
      }
    }
  }
  if (!paired) {
    for (int32_t k = 0; k < pad; ++k) out.put(0);
  } else {
    if (out.position & 1u) {
      ++out.position;
      --pad;
    }
    // Padding goes out in halfwords. From an even destination, size 5 leaves the position odd; it
    // steps to +6 with pad 2, so one zero halfword follows and R1 ends at +8.
    for (int32_t k = 0; k < (pad + 1) / 2; ++k) {
      bus_write_u16(out.position, 0);
      out.position += 2;
    }
  }
  g_cpu.R[0] = source;
  g_cpu.R[1] = out.position;
}

void bios_hle_diff8(bool paired) {
  const uint32_t base = g_cpu.R[0] & ~3u;
  int32_t size = static_cast<int32_t>(bus_read_u32(base) >> 8);
  uint32_t source = base + 4;
  uint32_t sum = 0;
  if (!paired) {
    for (int32_t k = 0; k < size; ++k) {
      sum = (sum + bus_read_u8(source + k)) & 0xFF;
      bus_write_u8(g_cpu.R[1] + k, sum);
    }
    g_cpu.R[0] = source + static_cast<uint32_t>(size);
    g_cpu.R[1] += static_cast<uint32_t>(size);
    return;
  }
  uint32_t position = g_cpu.R[1], previous = 0;
  while (size > 0) {
    sum = (sum + bus_read_u8(source)) & 0xFF;
    // The source starts on a word boundary, so its lowest bit tells the first byte of a pair from
    // the second. The size falls by two per pair, so an odd size is rounded up: 5 reads 6 bytes
    // and writes 3 halfwords.
    if (source & 1u) {
      bus_write_u16(position, previous | (sum << 8));
      position += 2;
      size -= 2;
    } else {
      previous = sum;
    }
    ++source;
  }
  g_cpu.R[0] = source;
  g_cpu.R[1] = position;
}

int bios_hle_huffman() {
  const uint32_t base = g_cpu.R[0] & ~3u;
  const uint32_t header = bus_read_u32(base);
  uint32_t width = header & 0xF;
  if (width == 0) width = 8;
  // Refuses before any register or guest memory is written, which lets bios_hle_swi report the
  // call as not served.
  if (width != 2 && width != 4 && width != 8) return 0;
  int32_t size = static_cast<int32_t>(header >> 8);
  const uint32_t tree_size = bus_read_u8(base + 4) & 0xFF;
  const uint32_t root = base + 5;
  // The size byte at base + 4 counts halfwords minus one for itself and the tree: a value of 3
  // puts the bit stream at base + 12.
  uint32_t stream = base + 6 + 2 * tree_size;
  const uint32_t mask = (1u << width) - 1;
  uint32_t destination = g_cpu.R[1];
  uint32_t word = 0, position = 0;
  uint32_t node = root;
  while (size > 0) {
    const uint32_t bits = bus_read_u32(stream);
    stream += 4;
    for (int bit = 31; bit >= 0 && size > 0; --bit) {
      const uint32_t direction = (bits >> bit) & 1u;
      const uint32_t node_byte = bus_read_u8(node) & 0xFF;
      // Children sit in a pair at an even address, two bytes per offset step beyond the node's own
      // pair. From the root at base + 5 with offset 0 they are at base + 6 and base + 7. Bit 7 of
      // the node marks the child for a 0 bit as data, bit 6 the one for a 1 bit.
      const uint32_t child = (node & ~1u) + 2 * (node_byte & 0x3F) + 2 + direction;
      const bool is_data = direction ? (node_byte & 0x40) != 0 : (node_byte & 0x80) != 0;
      if (!is_data) {
        node = child;
        continue;
      }
      word |= (bus_read_u8(child) & mask) << position;
      position += width;
      node = root;
      // Widths 2, 4 and 8 fill the word exactly. Output goes out in whole words, so a size of 6
      // writes 8 bytes; the node survives a change of stream word, so a code may span two.
      if (position == 32) {
        bus_write_u32(destination, word);
        destination += 4;
        size -= 4;
        word = 0;
        position = 0;
      }
    }
  }
  g_cpu.R[0] = stream;
  g_cpu.R[1] = destination;
  return 1;
}

extern "C" {

// Services that return no cost keep the fixed charge set here. The tick comes after results are in
// place, and the unserved paths return before it, so a caller can pass the number on without time
// having been charged.
int bios_hle_swi(uint8_t swi_number, uint8_t /*comment_low*/) {
  uint32_t cycles = kBiosHleServiceCycles;
  switch (swi_number) {
    case 6: cycles = bios_hle_div(static_cast<int32_t>(g_cpu.R[0]), static_cast<int32_t>(g_cpu.R[1])); break;
    // Same division as 6 with the operands in swapped registers.
    case 7: cycles = bios_hle_div(static_cast<int32_t>(g_cpu.R[1]), static_cast<int32_t>(g_cpu.R[0])); break;
    case 8: g_cpu.R[0] = sqrt_model(g_cpu.R[0], &cycles); break;
    case 9: {
      uint32_t r1 = 0, r3 = 0;
      const uint32_t v = bios_hle_arctan(static_cast<int32_t>(g_cpu.R[0]), &r1, &r3, &cycles);
      // The 16-bit angle is sign-extended, so 0xE000 reaches the guest as 0xFFFFE000; service 10
      // returns its angle zero-extended instead.
      g_cpu.R[0] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
      g_cpu.R[1] = r1;
      g_cpu.R[3] = r3;
      break;
    }
    case 10:
      g_cpu.R[0] = arctan2_model(static_cast<int32_t>(g_cpu.R[0]), static_cast<int32_t>(g_cpu.R[1]), &cycles);
      g_cpu.R[3] = 0x170;
      break;
    case 11: cycles = cpu_set(false); break;
    case 12: cycles = cpu_set(true); break;
    case 13:
      g_cpu.R[0] = 0xBAAE187Fu;
      g_cpu.R[1] = 1;
      g_cpu.R[3] = 0x4000;
      break;
    case 14: cycles = bg_affine_set(); break;
    case 15: cycles = obj_affine_set(); break;
    case 16: bit_unpack(); break;
    case 17: cycles = bios_hle_lz77(false); break;
    case 18: cycles = bios_hle_lz77(true); break;
    case 19:
      if (!bios_hle_huffman()) return 0;
      break;
    case 20: bios_hle_rl(false); break;
    case 21: bios_hle_rl(true); break;
    case 22: bios_hle_diff8(false); break;
    case 23: bios_hle_diff8(true); break;
    case 24: diff16(); break;
    case 25: bus_write_u16(gba::kIoBase + gba::kSoundbias, g_cpu.R[0] != 0 ? 0x200u : 0u); break;
    case 31: g_cpu.R[0] = midi_key_to_frequency(); break;
    default: return 0;
  }
  runtime_tick(cycles);
  return 1;
}

// Registers and memory end up as after the SWI, but the returned LZ77 cycle count is dropped and
// no tick is made, so the caller has to account for time itself.
int bios_hle_decompress(uint32_t swi_number) {
  switch (swi_number) {
    case 17: bios_hle_lz77(false); return 1;
    case 18: bios_hle_lz77(true); return 1;
    case 19: return bios_hle_huffman();
    default: return 0;
  }
}

}  // extern "C"
