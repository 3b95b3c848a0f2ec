/*
 * Rebuilds a patched ROM image in memory from patch bytes and a source image. The signature
 * selects one of three decoders: offset-and-data records for IPS and IPS32, XOR runs for UPS, and
 * copy actions for BPS. Each decoder walks the patch with one offset, checks the bytes left before
 * reading and writes straight into the target, so a refusal midway leaves partial output. UPS and
 * BPS share the variable-length number reader and end with the same three-CRC footer check, while
 * IPS and IPS32 end at a marker.
 */
#include "tools/rom_patch.h"

#include <algorithm>
#include <cstring>

#include "console/crc32.h"
#include "console/le_bytes.h"

namespace {
using gba::le32;

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

// The UPS/BPS variable-length number: 7 bits a byte, lowest group first, a set
// top bit ends it, and each continuation adds 1 << shift so that every value
// has one encoding. At most 7 bytes, none of them at or past `limit`.
bool read_number(const std::vector<uint8_t>& patch, size_t& off, size_t limit, uint64_t& out) {
  // One byte FF gives 127. For 00 80 the first byte adds 0 and its continuation 128, then the
  // second adds 0, giving 128, so two-byte values start where one-byte values stop. `out` is set
  // only on success, but `off` may have moved on failure too.
  uint64_t value = 0;
  unsigned shift = 0;
  for (int i = 0; i < 7; ++i) {
    if (off >= limit) return false;
    const uint8_t b = patch[off++];
    value += uint64_t{b & 0x7Fu} << shift;
    if (b & 0x80) {
      out = value;
      return true;
    }
    shift += 7;
    value += uint64_t{1} << shift;
  }
  return false;
}

// Relies on the caller having matched a 5-byte signature: `off` starts behind it, and n - off
// would wrap for a shorter patch.
bool apply_ips(const std::vector<uint8_t>& patch, const std::vector<uint8_t>& source,
               std::vector<uint8_t>& target, bool wide, std::string* error) {
  if (&target != &source) target = source;
  const uint8_t* p = patch.data();
  const size_t n = patch.size();
  const size_t marker_size = wide ? 4 : 3;
  const size_t header_size = wide ? 6 : 5;
  size_t off = 5;
  for (;;) {
    if (n - off < marker_size) return fail(error, "IPS: no end marker");
    // The marker test comes first: a record whose offset reads as the marker
    // is taken for it.
    if (std::memcmp(p + off, wide ? "EEOF" : "EOF", marker_size) == 0) {
      const size_t after = n - off - marker_size;
      if (after == 0) return true;
      // Plain IPS may carry a 3-byte length after the marker. It only shortens the target: a
      // length at or above the current size changes nothing.
      if (!wide && after == 3) {
        const uint32_t length = be24(p + off + 3);
        if (target.size() > length) target.resize(length);
        return true;
      }
      return fail(error, "IPS: data after the end marker");
    }
    if (n - off < header_size) return fail(error, "IPS: record cut short");
    const uint64_t offset = wide ? be32(p + off) : be24(p + off);
    off += header_size - 2;
    const uint32_t size = be16(p + off);
    off += 2;

    const uint8_t* data = nullptr;
    uint64_t length;
    uint8_t fill = 0;
    if (size != 0) {
      if (n - off < size) return fail(error, "IPS: record data cut short");
      data = p + off;
      length = size;
      off += size;
    } else {
      // A size of zero marks a run: a 2-byte count and one fill byte follow, so 00 00 00 10 FF
      // writes sixteen bytes of FF.
      if (n - off < 3) return fail(error, "IPS: RLE record cut short");
      length = be16(p + off);
      fill = p[off + 2];
      off += 3;
    }
    // Plain IPS needs no such test: its furthest end is 0xFFFFFF + 0xFFFF, under 17 million bytes.
    if (wide && offset + length > kPatchOutputLimit) return fail(error, "IPS: writes past 32 MB");
    // Records may come in any order and lie past the end; a gap they open is filled with zeros. A
    // zero-length run still grows the target up to its offset.
    if (target.size() < offset + length) target.resize(offset + length, 0);
    if (length == 0) continue;
    if (data)
      std::memcpy(target.data() + offset, data, length);
    else
      std::memset(target.data() + offset, fill, length);
  }
}

bool apply_ups(const std::vector<uint8_t>& patch, const std::vector<uint8_t>& source,
               std::vector<uint8_t>& target, std::string* error) {
  const size_t n = patch.size();
  // Sixteen bytes are the 4-byte signature and the 12-byte footer alone. With fewer, the footer
  // position below would wrap or overlap the signature.
  if (n < 16) return fail(error, "UPS: too short");
  if (n == 16) return fail(error, "UPS: bad header");
  const size_t footer = n - 12;
  size_t off = 4;
  uint64_t source_size, target_size;
  if (!read_number(patch, off, footer, source_size) || !read_number(patch, off, footer, target_size))
    return fail(error, "UPS: bad header");
  if (source_size != source.size()) return fail(error, "UPS: made for a ROM of a different size");
  if (target_size > kPatchOutputLimit) return fail(error, "UPS: output past 32 MB");

  // Where the target outgrows the source, the XOR below works on zeros, so the patch bytes land
  // there unchanged.
  target.assign(target_size, 0);
  std::copy_n(source.begin(), std::min<uint64_t>(source_size, target_size), target.begin());

  // Positions past the target are dropped, so the position only needs to stay
  // above the target's size once it gets there; saturating keeps a long run
  // of huge skips from wrapping it back inside.
  constexpr uint64_t kFar = uint64_t{1} << 62;
  uint64_t pos = 0;
  while (off < footer) {
    uint64_t skip;
    if (!read_number(patch, off, footer, skip)) return fail(error, "UPS: bad hunk");
    pos = std::min(kFar, pos + skip);
    for (;;) {
      if (off == footer) return fail(error, "UPS: hunk cut short");
      const uint8_t b = patch[off++];
      if (b == 0) break;
      if (pos < target.size()) target[pos] ^= b;
      pos = std::min(kFar, pos + 1);
    }
    // The zero that ends a hunk stands for one unchanged byte, so it moves the position too. From
    // position 0, a skip of 2 and then bytes 05 00 change target[2] and leave the position at 4.
    pos = std::min(kFar, pos + 1);
  }
  return patch_footer_check("UPS", patch, source, target, error);
}

}  // namespace

// Needs a patch of at least 12 bytes. The footer holds the CRCs of source, target and patch in
// that order. The patch's own CRC, over everything but its last four bytes, is tested first, so
// damage to the footer is not mistaken for a wrong ROM.
bool patch_footer_check(const char* name, const std::vector<uint8_t>& patch,
                        const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                        std::string* error) {
  const size_t n = patch.size();
  const uint8_t* footer = patch.data() + n - 12;
  const char* reason = nullptr;
  if (crc32(patch.data(), n - 4) != le32(footer + 8))
    reason = ": the patch file is damaged (its CRC fails)";
  else if (crc32(source.data(), source.size()) != le32(footer))
    reason = ": made for a different ROM (source CRC differs)";
  else if (crc32(target.data(), target.size()) != le32(footer + 4))
    reason = ": the result's CRC is wrong";
  if (!reason) return true;
  if (error) *error = std::string(name) + reason;
  return false;
}

// `source` and `target` must be different vectors, since the target is cleared before the source
// is read; apply_patch makes a copy when they are one.
bool apply_bps(const std::vector<uint8_t>& patch, const std::vector<uint8_t>& source,
               std::vector<uint8_t>& target, std::string* error) {
  const size_t n = patch.size();
  if (n < 16) return fail(error, "BPS: too short");
  if (n == 16) return fail(error, "BPS: bad header");
  const size_t footer = n - 12;
  size_t off = 4;
  uint64_t source_size, target_size, metadata_size;
  if (!read_number(patch, off, footer, source_size) || !read_number(patch, off, footer, target_size) ||
      !read_number(patch, off, footer, metadata_size))
    return fail(error, "BPS: bad header");
  if (source_size != source.size()) return fail(error, "BPS: made for a ROM of a different size");
  if (target_size > kPatchOutputLimit) return fail(error, "BPS: output past 32 MB");
  if (metadata_size > footer - off) return fail(error, "BPS: bad metadata");
  off += metadata_size;

  target.assign(target_size, 0);
  uint64_t out = 0;
  // Relative offsets can step below zero; signed so that shows.
  int64_t source_offset = 0;
  // Both cursors carry over from one copy to the next, so each stored distance is counted from
  // where the last copy of that kind stopped.
  int64_t target_offset = 0;
  for (;;) {
    if (off == footer) {
      if (out != target_size) return fail(error, "BPS: target not filled");
      return patch_footer_check("BPS", patch, source, target, error);
    }
    uint64_t action;
    if (!read_number(patch, off, footer, action)) return fail(error, "BPS: bad action");
    // The low two bits choose the command and the rest is the length less one: action 13 is
    // command 1 with length (13 >> 2) + 1 = 4.
    const uint64_t length = (action >> 2) + 1;
    const unsigned command = action & 3;
    if (out + length > target_size) return fail(error, "BPS: writes past the target");
    switch (command) {
      case 0:  // source read: the source bytes at the output position
        if (source.size() < out + length) return fail(error, "BPS: reads past the source");
        std::memcpy(target.data() + out, source.data() + out, length);
        break;
      case 1:  // target read: literal bytes from the patch
        if (footer - off < length) return fail(error, "BPS: data cut short");
        std::memcpy(target.data() + out, patch.data() + off, length);
        off += length;
        break;
      case 2:
      case 3: {
        // The low bit is the sign: 4 moves the cursor by +2 and 5 by -2.
        uint64_t v;
        if (!read_number(patch, off, footer, v)) return fail(error, "BPS: bad copy offset");
        // Both sides are below 2^57, so the sum cannot overflow.
        const int64_t distance = (v & 1) ? -static_cast<int64_t>(v >> 1) : static_cast<int64_t>(v >> 1);
        if (command == 2) {
          source_offset += distance;
          if (source_offset < 0) return fail(error, "BPS: copy out of range");
          for (uint64_t i = 0; i < length; ++i) {
            if (static_cast<uint64_t>(source_offset) >= source.size())
              return fail(error, "BPS: copy out of range");
            target[out + i] = source[source_offset++];
          }
        } else {
          target_offset += distance;
          if (target_offset < 0) return fail(error, "BPS: copy out of range");
          // Byte by byte and only from bytes already written, so a copy from
          // just behind the output repeats them.
          for (uint64_t i = 0; i < length; ++i) {
            // With out = 10 and target_offset = 9, a length of 3 reads byte 9, then the new bytes
            // 10 and 11, repeating one value three times.
            if (static_cast<uint64_t>(target_offset) >= out + i) return fail(error, "BPS: copy out of range");
            target[out + i] = target[target_offset++];
          }
        }
        break;
      }
    }
    out += length;
  }
}

bool apply_patch(const std::vector<uint8_t>& patch, const std::vector<uint8_t>& source,
                 std::vector<uint8_t>& target, std::string* format, std::string* error) {
  const size_t n = patch.size();
  const uint8_t* p = patch.data();
  auto named = [&](const char* name) {
    if (format) *format = name;
  };
  // The length test keeps an empty patch from being dereferenced and gives memcmp its five bytes.
  if (n > 4 && p[0] == 'I') {
    if (std::memcmp(p, "IPS32", 5) != 0) return fail(error, "not an IPS, UPS or BPS patch");
    named("IPS32");
    return apply_ips(patch, source, target, true, error);
  }
  if (n > 4 && p[0] == 'P') {
    if (std::memcmp(p, "PATCH", 5) != 0) return fail(error, "not an IPS, UPS or BPS patch");
    named("IPS");
    return apply_ips(patch, source, target, false, error);
  }
  if (n >= 4 && (std::memcmp(p, "UPS1", 4) == 0 || std::memcmp(p, "BPS1", 4) == 0)) {
    const bool ups = p[0] == 'U';
    named(ups ? "UPS" : "BPS");
    // These formats build the target from scratch; keep the source intact if
    // a caller hands the same buffer for both.
    if (&source == &target) {
      const std::vector<uint8_t> copy = source;
      return ups ? apply_ups(patch, copy, target, error) : apply_bps(patch, copy, target, error);
    }
    return ups ? apply_ups(patch, source, target, error) : apply_bps(patch, source, target, error);
  }
  return fail(error, "not an IPS, UPS or BPS patch");
}
