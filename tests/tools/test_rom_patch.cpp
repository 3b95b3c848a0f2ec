/*
 * Checks apply_patch, which builds a target image from a source image and a patch in IPS, IPS32,
 * UPS or BPS format. Patches are assembled in memory with the encoder helpers, and the resulting
 * flag, format name, message and target are compared with tables of failing and passing cases.
 * Separate tests cover the 32 MiB limit, the order of the CRC checks, and source and target being
 * one buffer. A seeded fuzz loop then feeds in random, damaged and intact patches and holds each
 * to the size limit and, on failure, to a non-empty message.
 */
#include "tools/rom_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/patch_encoders.h"

namespace {

using namespace patch_encoders;
constexpr uint64_t k32MiB = 0x2000000;

struct Outcome {
  bool ok;
  std::string format;
  std::string error;
  Bytes target;
};
// Presets the message to a marker, so that callers can tell a success that left it alone from one
// that wrote to it. The target is a separate buffer that starts empty.
Outcome run(const Bytes& patch, const Bytes& source) {
  Outcome o;
  o.error = "(untouched)";
  o.ok = apply_patch(patch, source, o.target, &o.format, &o.error);
  return o;
}

const Bytes kSource = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
const Bytes kOther = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x18};  // same size, other bytes

// ---- Failures: one table of (patch, source) -> format and text ---------

struct FailCase {
  const char* what;
  Bytes patch;
  Bytes source;
  const char* format;  // "" when no format is recognised
  const char* error;
};

std::vector<FailCase> failure_cases() {
  const Bytes target8 = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<FailCase> c;
  // Detection.
  c.push_back({"three bytes", text("PAT"), kSource, "", "not an IPS, UPS or BPS patch"});
  // Detection compares whole signatures: five bytes for PATCH and IPS32, four for UPS1 and BPS1. A
  // partial or altered one leaves the format name empty.
  c.push_back({"I without IPS32", text("IPS\0\0"), kSource, "", "not an IPS, UPS or BPS patch"});
  c.push_back({"IPS33", text("IPS33EEOF"), kSource, "", "not an IPS, UPS or BPS patch"});
  c.push_back({"P without PATCH", text("PATCXEOF"), kSource, "", "not an IPS, UPS or BPS patch"});
  c.push_back({"four-byte PATC", text("PATC"), kSource, "", "not an IPS, UPS or BPS patch"});
  c.push_back({"other four bytes", text("UPS0"), kSource, "", "not an IPS, UPS or BPS patch"});
  c.push_back({"empty", {}, kSource, "", "not an IPS, UPS or BPS patch"});
  // IPS.
  c.push_back({"PATCH alone", text("PATCH"), kSource, "IPS", "IPS: no end marker"});
  c.push_back({"PATCH EO", text("PATCHEO"), kSource, "IPS", "IPS: no end marker"});
  c.push_back({"record then nothing", cat({text("PATCH"), ips_rec(0, {1})}), kSource, "IPS", "IPS: no end marker"});
  // After the IPS marker there may be nothing or exactly three bytes, which are a length field;
  // one byte and four bytes are both refused.
  c.push_back({"one byte after EOF", text("PATCHEOF\x01"), kSource, "IPS", "IPS: data after the end marker"});
  c.push_back({"four bytes after EOF", cat({text("PATCHEOF"), be(4, 4)}), kSource, "IPS",
               "IPS: data after the end marker"});
  // 0x454F46 is the letters EOF in ASCII, so a record at that offset cannot be told from the end
  // marker. The rest of the record and the real marker, six bytes together, then count as trailing
  // data.
  c.push_back({"offset reading EOF is the marker", cat({text("PATCH"), ips_rec(0x454F46, {1}), text("EOF")}),
               kSource, "IPS", "IPS: data after the end marker"});
  c.push_back({"record header cut", cat({text("PATCH"), be(0x10, 3), {0}}), kSource, "IPS", "IPS: record cut short"});
  c.push_back({"record data cut", cat({text("PATCH"), be(0, 3), be(4, 2), {1, 2}}), kSource, "IPS",
               "IPS: record data cut short"});
  c.push_back({"run cut", cat({text("PATCH"), be(0, 3), be(0, 2), be(3, 2)}), kSource, "IPS",
               "IPS: RLE record cut short"});
  // IPS32.
  c.push_back({"IPS32 alone", text("IPS32"), kSource, "IPS32", "IPS: no end marker"});
  c.push_back({"IPS32 EEO", text("IPS32EEO"), kSource, "IPS32", "IPS: no end marker"});
  // IPS32 ends with EEOF and has no length field, so a plain EOF is not an end and, two rows on,
  // three bytes after the marker are refused.
  c.push_back({"IPS32 plain EOF is not its marker", text("IPS32EOF"), kSource, "IPS32", "IPS: no end marker"});
  c.push_back({"IPS32 byte after EEOF", text("IPS32EEOF\x01"), kSource, "IPS32", "IPS: data after the end marker"});
  c.push_back({"IPS32 no length field", cat({text("IPS32EEOF"), be(4, 3)}), kSource, "IPS32",
               "IPS: data after the end marker"});
  c.push_back({"IPS32 header cut", cat({text("IPS32"), be(0x10, 4), {0}}), kSource, "IPS32", "IPS: record cut short"});
  c.push_back({"IPS32 one byte past 32 MiB", cat({text("IPS32"), ips32_rec(k32MiB - 1, {1, 2}), text("EEOF")}),
               kSource, "IPS32", "IPS: writes past 32 MB"});
  // The end is what counts: 32 MiB - 15 + 16 is one byte over. The next row shows the same for a
  // run of 0, which writes nothing but still lies at 32 MiB + 1.
  c.push_back({"IPS32 run one byte past 32 MiB", cat({text("IPS32"), ips32_run(k32MiB - 15, 16, 9), text("EEOF")}),
               kSource, "IPS32", "IPS: writes past 32 MB"});
  c.push_back({"IPS32 run of 0 past 32 MiB", cat({text("IPS32"), ips32_run(k32MiB + 1, 0, 9), text("EEOF")}),
               kSource, "IPS32", "IPS: writes past 32 MB"});
  // 0xFFFFFFFF plus one byte is 0 in 32-bit arithmetic, which would look in range, so the end has
  // to be computed in a wider type.
  c.push_back({"IPS32 far offset", cat({text("IPS32"), ips32_rec(0xFFFFFFFF, {1}), text("EEOF")}), kSource,
               "IPS32", "IPS: writes past 32 MB"});
  c.push_back({"IPS32 data check before the limit", cat({text("IPS32"), be(k32MiB, 4), be(4, 2), {1, 2}}), kSource,
               "IPS32", "IPS: record data cut short"});
  // UPS.
  c.push_back({"UPS signature only", text("UPS1"), kSource, "UPS", "UPS: too short"});
  // The shortest length let through is 16: four bytes of signature and a 12-byte footer of three
  // CRCs. 15 fails at once, and 16 leaves no room for the sizes, so the header fails.
  c.push_back({"UPS 15 bytes", cat({text("UPS1"), Bytes(11, 0x80)}), kSource, "UPS", "UPS: too short"});
  c.push_back({"UPS exactly 16", cat({text("UPS1"), Bytes(12, 0x80)}), kSource, "UPS", "UPS: bad header"});
  // In these numbers a byte with the top bit set is the last. 0x01 lacks it, so the number would
  // run on into the footer, which is not part of the body.
  c.push_back({"UPS number into the footer", footed(cat({text("UPS1"), num(8), {0x01}}), kSource, kSource), kSource,
               "UPS", "UPS: bad header"});
  c.push_back({"UPS number of 8 bytes", footed(cat({text("UPS1"), Bytes(7, 0x00), {0x80}, num(8)}), kSource, kSource),
               kSource, "UPS", "UPS: bad header"});
  c.push_back({"UPS other size", ups_encode(Bytes(9, 1), target8), kSource, "UPS",
               "UPS: made for a ROM of a different size"});
  c.push_back({"UPS target past 32 MiB", footed(cat({text("UPS1"), num(8), num(k32MiB + 1)}), kSource, kSource),
               kSource, "UPS", "UPS: output past 32 MB"});
  c.push_back({"UPS bad hunk skip", footed(cat({text("UPS1"), num(8), num(8), Bytes(7, 0x00), {0x80, 1, 0}}), kSource,
                                           target8),
               kSource, "UPS", "UPS: bad hunk"});
  c.push_back({"UPS hunk skip reaching the footer", footed(cat({text("UPS1"), num(8), num(8), {0x00}}), kSource,
                                                           target8),
               kSource, "UPS", "UPS: bad hunk"});
  // The skip of 2 is complete, but a hunk also needs XOR bytes and a closing 0 ahead of the
  // footer. This row has neither, the next lacks just the 0.
  c.push_back({"UPS footer right after the skip", footed(cat({text("UPS1"), num(8), num(8), num(2)}), kSource, target8),
               kSource, "UPS", "UPS: hunk cut short"});
  c.push_back({"UPS hunk without its 0", footed(cat({text("UPS1"), num(8), num(8), num(2), {5, 6}}), kSource, target8),
               kSource, "UPS", "UPS: hunk cut short"});
  // BPS.
  c.push_back({"BPS signature only", text("BPS1"), kSource, "BPS", "BPS: too short"});
  c.push_back({"BPS exactly 16", cat({text("BPS1"), Bytes(12, 0x80)}), kSource, "BPS", "BPS: bad header"});
  c.push_back({"BPS metadata size into the footer", footed(cat({text("BPS1"), num(8), num(8), {0x01}}), kSource,
                                                           kSource),
               kSource, "BPS", "BPS: bad header"});
  c.push_back({"BPS other size", footed(bps_header(9, 8), kSource, kSource), kSource, "BPS",
               "BPS: made for a ROM of a different size"});
  c.push_back({"BPS target past 32 MiB", footed(bps_header(8, k32MiB + 1), kSource, kSource), kSource, "BPS",
               "BPS: output past 32 MB"});
  c.push_back({"BPS metadata past the footer",
               footed(cat({text("BPS1"), num(8), num(8), num(3), {'a', 'b'}}), kSource, kSource), kSource, "BPS",
               "BPS: bad metadata"});
  c.push_back({"BPS no actions, size 8", footed(bps_header(8, 8), kSource, kSource), kSource, "BPS",
               "BPS: target not filled"});
  c.push_back({"BPS one byte short", footed(cat({bps_header(8, 8), source_read(7)}), kSource, kSource), kSource, "BPS",
               "BPS: target not filled"});
  c.push_back({"BPS action of 8 bytes", footed(cat({bps_header(8, 8), Bytes(7, 0x00), {0x80}}), kSource, kSource),
               kSource, "BPS", "BPS: bad action"});
  c.push_back({"BPS action into the footer", footed(cat({bps_header(8, 8), {0x00}}), kSource, kSource), kSource, "BPS",
               "BPS: bad action"});
  // Nine bytes overrun both the target of 8 and the source of 8, and the target is reported. The
  // next row has a target of 12, so there only the source is overrun.
  c.push_back({"BPS writes past the target", footed(cat({bps_header(8, 8), source_read(9)}), kSource, kSource), kSource,
               "BPS", "BPS: writes past the target"});
  c.push_back({"BPS source read past the source", footed(cat({bps_header(8, 12), source_read(9)}), kSource, kSource),
               kSource, "BPS", "BPS: reads past the source"});
  c.push_back({"BPS target read cut", footed(cat({bps_header(8, 8), action(1, 4), {1, 2, 3}}), kSource, kSource),
               kSource, "BPS", "BPS: data cut short"});
  c.push_back({"BPS copy offset missing", footed(cat({bps_header(8, 8), action(2, 4)}), kSource, kSource), kSource,
               "BPS", "BPS: bad copy offset"});
  // The source copy position starts at 0, so a distance of -1 points before the source. The next
  // row starts at 6 and takes 4, ending at 10 in a source of 8.
  c.push_back({"BPS source copy at distance -1", footed(cat({bps_header(8, 8), source_copy(1, -1)}), kSource, kSource),
               kSource, "BPS", "BPS: copy out of range"});
  c.push_back({"BPS source copy running off the source",
               footed(cat({bps_header(8, 8), source_copy(4, 6)}), kSource, kSource), kSource, "BPS",
               "BPS: copy out of range"});
  c.push_back({"BPS target copy at distance -1", footed(cat({bps_header(8, 8), target_read({1}), target_copy(1, -1)}),
                                                        kSource, kSource),
               kSource, "BPS", "BPS: copy out of range"});
  // One byte is written, so position 1 is the one about to be written; a target copy must start
  // below the output position.
  c.push_back({"BPS target copy of unwritten bytes",
               footed(cat({bps_header(8, 8), target_read({1}), target_copy(2, 1)}), kSource, kSource), kSource, "BPS",
               "BPS: copy out of range"});
  return c;
}

TEST(RomPatch, FailuresNameTheFormatAndTheReason) {
  for (const FailCase& c : failure_cases()) {
    const Outcome o = run(c.patch, c.source);
    EXPECT_FALSE(o.ok) << c.what;
    EXPECT_EQ(o.error, c.error) << c.what;
    EXPECT_EQ(o.format, c.format) << c.what;
  }
}

TEST(RomPatch, OutputsAreOptional) {
  Bytes target;
  EXPECT_FALSE(apply_patch(text("PATCH"), kSource, target, nullptr, nullptr));
  EXPECT_TRUE(apply_patch(text("PATCHEOF"), kSource, target, nullptr, nullptr));
  EXPECT_EQ(target, kSource);
}

// ---- Successes -----------------------------------------------------------

struct PassCase {
  const char* what;
  Bytes patch;
  Bytes source;
  const char* format;
  Bytes expected;
};

std::vector<PassCase> success_cases() {
  std::vector<PassCase> c;
  c.push_back({"IPS bare end marker", text("PATCHEOF"), kSource, "IPS", kSource});
  c.push_back({"IPS records and runs",
               cat({text("PATCH"), ips_rec(1, {0xA1, 0xA2}), ips_run(5, 2, 0xEE), ips_run(0, 0, 0x55), text("EOF")}),
               kSource, "IPS", {0x10, 0xA1, 0xA2, 0x13, 0x14, 0xEE, 0xEE, 0x17}});
  c.push_back({"IPS record past the end grows with zeros", cat({text("PATCH"), ips_rec(10, {0xAA, 0xBB}), text("EOF")}),
               kSource, "IPS", {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0, 0, 0xAA, 0xBB}});
  c.push_back({"IPS cut by the length field", cat({text("PATCHEOF"), be(5, 3)}), kSource, "IPS",
               {0x10, 0x11, 0x12, 0x13, 0x14}});
  c.push_back({"IPS longer length field never lengthens", cat({text("PATCHEOF"), be(100, 3)}), kSource, "IPS",
               kSource});
  // The length field acts after the records: the record grows the image to 11 bytes, then 9 are
  // kept, the last being a zero from the gap.
  c.push_back({"IPS record then cut", cat({text("PATCH"), ips_rec(10, {1}), text("EOF"), be(9, 3)}), kSource, "IPS",
               {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0}});
  // 0x0100000A needs more than 24 bits, beyond the three-byte offsets of plain IPS. The second
  // record lies lower, so records need not come in rising order, and it turns the source's 1 into
  // 0.
  c.push_back({"IPS32 record", cat({text("IPS32"), ips32_rec(0x0100000A, {0xCD}), ips32_rec(0, {0}), text("EEOF")}),
               {1}, "IPS32", [] {
                 Bytes e(0x0100000B, 0);
                 e[0x0100000A] = 0xCD;
                 return e;
               }()});
  // UPS.
  {
    // Past its eighth byte the source reads as zero, so XOR stores the new bytes themselves; the
    // 0x00 at index 10 equals that zero and is no difference.
    const Bytes longer = {0x10, 0x99, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x20, 0x21, 0x00, 0x22};
    const Bytes shorter = {0x10, 0x11, 0x42, 0x43, 0x14};
    c.push_back({"UPS growing target", ups_encode(kSource, longer), kSource, "UPS", longer});
    c.push_back({"UPS shrinking target", ups_encode(kSource, shorter), kSource, "UPS", shorter});
    c.push_back({"UPS no change", ups_encode(kSource, kSource), kSource, "UPS", kSource});
    // Hunk at position 6 XORs four bytes; the last two lie past the 8-byte
    // target and are dropped.
    const Bytes expected = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16 ^ 0x01, 0x17 ^ 0x02};
    c.push_back({"UPS hunk past the end", footed(cat({text("UPS1"), num(8), num(8), num(6), {1, 2, 3, 4, 0}}), kSource,
                                                 expected),
                 kSource, "UPS", expected});
  }
  // BPS.
  c.push_back({"BPS empty target", footed(bps_header(0, 0), {}, {}), {}, "BPS", {}});
  c.push_back({"BPS empty target with metadata", footed(bps_header(8, 0, text("<x/>")), kSource, {}), kSource, "BPS",
               {}});
  {
    // source read 2, target read 2, source copy from 6 (2 bytes), target copy
    // from 1 (2 bytes), source copy back at distance -8 from 8 to 0.
    const Bytes expected = {0x10, 0x11, 0xA0, 0xA1, 0x16, 0x17, 0x11, 0xA0, 0x10};
    // Source and target copies keep separate positions, each left at the end of its last copy. The
    // first source copy ends at 8, so the distance -8 returns to 0; the target copy in between
    // does not disturb it.
    const Bytes body = cat({bps_header(8, 9), source_read(2), target_read({0xA0, 0xA1}), source_copy(2, 6),
                            target_copy(2, 1), source_copy(1, -8)});
    c.push_back({"BPS every action", footed(body, kSource, expected), kSource, "BPS", expected});
  }
  {
    // A target copy from one byte behind the output repeats that byte.
    const Bytes expected = {0x41, 0x42, 0x42, 0x42, 0x42, 0x42};
    // Positions 2 to 5 are read from 1 to 4, and 2 to 4 are written by this same copy. It has to
    // go byte by byte from the front; a block copy would read bytes not yet written.
    const Bytes body = cat({bps_header(8, 6), target_read({0x41, 0x42}), target_copy(4, 1)});
    c.push_back({"BPS run from one byte behind", footed(body, kSource, expected), kSource, "BPS", expected});
  }
  {
    // Target offset moved back by a negative distance.
    const Bytes expected = {0x41, 0x42, 0x43, 0x42, 0x43, 0x42, 0x43, 0x42};
    // The first copy reads 1, 2 and 3, the last of which it has just written, and leaves the
    // position at 4. The distance -2 makes it 2, where 0x43 and 0x42 follow.
    const Bytes body = cat({bps_header(8, 8), target_read({0x41, 0x42, 0x43}), target_copy(3, 1), target_copy(2, -2)});
    c.push_back({"BPS target copy at a negative distance", footed(body, kSource, expected), kSource, "BPS", expected});
  }
  return c;
}

TEST(RomPatch, SuccessesBuildTheTarget) {
  for (const PassCase& c : success_cases()) {
    const Outcome o = run(c.patch, c.source);
    EXPECT_TRUE(o.ok) << c.what << ": " << o.error;
    EXPECT_EQ(o.error, "(untouched)") << c.what;
    EXPECT_EQ(o.format, c.format) << c.what;
    // Compared inside EXPECT_TRUE so that a mismatch shows the two sizes and not the contents,
    // which exceed 16 MiB in one case.
    EXPECT_TRUE(o.target == c.expected) << c.what << ": size " << o.target.size() << " expected "
                                        << c.expected.size();
  }
}

// Two bytes from 32 MiB - 2 end exactly on the limit, once as a record and once as a run. The
// space between the eight source bytes and the write is filled with zeros.
TEST(RomPatch, Ips32RecordEndingExactlyAt32MiBIsApplied) {
  for (const Bytes& record : {ips32_rec(k32MiB - 2, {0xAB, 0xCD}), ips32_run(k32MiB - 2, 2, 0xAB)}) {
    const Outcome o = run(cat({text("IPS32"), record, text("EEOF")}), kSource);
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_EQ(o.target.size(), k32MiB);
    EXPECT_EQ(o.target[k32MiB - 2], 0xAB);
    EXPECT_EQ(o.target[k32MiB - 3], 0);
    EXPECT_TRUE(std::equal(kSource.begin(), kSource.end(), o.target.begin()));
  }
}

TEST(RomPatch, UpsAndBpsTargetOfExactly32MiBIsAllowed) {
  Bytes expected(k32MiB, 0);
  expected[0] = 0x5A;
  const Outcome ups = run(ups_encode({}, expected), {});
  EXPECT_TRUE(ups.ok) << ups.error;
  EXPECT_EQ(ups.target.size(), k32MiB);
  const Outcome bps =
      run(footed(cat({bps_header(0, k32MiB), target_read({0x5A}), target_copy(k32MiB - 1, 0)}), {}, [] {
            Bytes e(k32MiB, 0x5A);
            return e;
          }()),
          {});
  EXPECT_TRUE(bps.ok) << bps.error;
  EXPECT_EQ(bps.target.size(), k32MiB);
}

// The order fixed here is the patch's own CRC, then the source CRC, then the CRC of the result.
TEST(RomPatch, FooterChecksRunInOrder) {
  const Bytes target = {0x10, 0x11, 0x99, 0x13, 0x14, 0x15, 0x16, 0x17, 0x01};
  const Bytes ups = ups_encode(kSource, target);
  const Bytes bps = footed(cat({bps_header(8, 9), source_read(2), target_read({0x99}), source_read(5),
                                target_read({0x01})}),
                           kSource, target);
  // Index of a data byte in each body: the XOR byte of UPS's one hunk, the
  // literal byte of BPS's first target read.
  for (const auto& [name, patch, data_at] :
       {std::tuple{std::string("UPS"), ups, 7}, std::tuple{std::string("BPS"), bps, 9}}) {
    EXPECT_TRUE(run(patch, kSource).ok) << name;
    EXPECT_EQ(run(patch, kOther).error, name + ": made for a different ROM (source CRC differs)");
    Bytes flipped = patch;
    // In UPS, 4 signature bytes, two one-byte sizes and a one-byte skip put the first XOR byte at
    // 7. In BPS, 4 signature bytes, three one-byte numbers and two one-byte action headers put the
    // literal at 9.
    flipped[data_at] ^= 0x01;
    EXPECT_EQ(run(flipped, kSource).error, name + ": the patch file is damaged (its CRC fails)");
    // Damaged and foreign at once: the damage is reported first.
    EXPECT_EQ(run(flipped, kOther).error, name + ": the patch file is damaged (its CRC fails)");
    Bytes body(patch.begin(), patch.end() - 12);
    // The last 12 bytes are replaced by a footer with one wrong bit in the target CRC and a patch
    // CRC that fits it, so the damage check passes and the result check is reached.
    EXPECT_EQ(run(footed_raw(body, crc(kSource), crc(target) ^ 1), kSource).error, name + ": the result's CRC is wrong");
    // Foreign source and wrong result CRC: the source is reported first.
    EXPECT_EQ(run(footed_raw(body, crc(kSource), crc(target) ^ 1), kOther).error,
              name + ": made for a different ROM (source CRC differs)");
  }
}

TEST(RomPatch, IpsPatchesOneBufferInPlace) {
  Bytes image = kSource;
  std::string error;
  // Source and target are the same vector, so the patcher must not clear the target before it has
  // read the source. The second patch also makes that one buffer grow from 8 to 10 bytes, with a
  // zero at 8.
  ASSERT_TRUE(apply_patch(cat({text("PATCH"), ips_rec(2, {0xAA}), text("EOF")}), image, image, nullptr, &error));
  EXPECT_EQ(image, (Bytes{0x10, 0x11, 0xAA, 0x13, 0x14, 0x15, 0x16, 0x17}));
  ASSERT_TRUE(apply_patch(cat({text("IPS32"), ips32_rec(9, {0xBB}), text("EEOF")}), image, image, nullptr, &error));
  EXPECT_EQ(image, (Bytes{0x10, 0x11, 0xAA, 0x13, 0x14, 0x15, 0x16, 0x17, 0x00, 0xBB}));
}

TEST(RomPatch, SourceIsNeverChanged) {
  const Bytes target = {1, 2, 3};
  Bytes source = kSource;
  Bytes out;
  ASSERT_TRUE(apply_patch(ups_encode(kSource, target), source, out, nullptr, nullptr));
  ASSERT_TRUE(apply_patch(cat({text("PATCH"), ips_rec(0, {9}), text("EOF")}), source, out, nullptr, nullptr));
  EXPECT_EQ(source, kSource);
}

// ---- Fuzz: random and mutated patches ------------------------------------

Bytes random_bytes(std::mt19937& rng, size_t max_size) {
  Bytes b(std::uniform_int_distribution<size_t>(0, max_size)(rng));
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes random_valid_patch(std::mt19937& rng, const Bytes& source) {
  const Bytes target = random_bytes(rng, 96);
  switch (rng() % 4) {
    case 0: {
      Bytes p = text("PATCH");
      for (int i = rng() % 4; i > 0; --i) {
        const uint32_t offset = rng() % 200;
        p = (rng() & 1) ? cat({p, ips_rec(offset, random_bytes(rng, 8))}) : cat({p, ips_run(offset, rng() % 40, rng())});
      }
      return cat({p, text("EOF")});
    }
    case 1: {
      Bytes p = text("IPS32");
      for (int i = rng() % 4; i > 0; --i) {
        // Mostly small offsets, some right at the limit.
        const uint32_t offset = (rng() & 31) ? rng() % 200 : static_cast<uint32_t>(k32MiB - rng() % 64);
        // About one offset in 32 falls 0 to 63 bytes below the limit. A run of up to 79 bytes
        // there can pass it and is refused, so not quite all of these patches are accepted.
        p = (rng() & 1) ? cat({p, ips32_rec(offset, random_bytes(rng, 8))})
                        : cat({p, ips32_run(offset, rng() % 80, rng())});
      }
      return cat({p, text("EEOF")});
    }
    case 2:
      return ups_encode(source, target);
    default: {
      // Actions chosen so that each is valid; the target is what they build.
      Bytes actions, built;
      const size_t size = rng() % 96;
      // These follow the positions the patcher itself keeps, as the patch stores distances from
      // them and not absolute positions.
      int64_t source_offset = 0, target_offset = 0;
      while (built.size() < size) {
        const size_t out = built.size();
        const uint64_t length = std::min<uint64_t>(1 + rng() % 8, size - out);
        const unsigned command = rng() % 4;
        if (command == 0 && out + length <= source.size()) {
          actions = cat({actions, source_read(length)});
          built.insert(built.end(), source.begin() + out, source.begin() + out + length);
        } else if (command == 2 && length <= source.size()) {
          const int64_t to = rng() % (source.size() - length + 1);
          actions = cat({actions, source_copy(length, to - source_offset)});
          built.insert(built.end(), source.begin() + to, source.begin() + to + length);
          source_offset = to + length;
        } else if (command == 3 && out > 0) {
          const int64_t to = rng() % out;
          actions = cat({actions, target_copy(length, to - target_offset)});
          // One byte at a time, because to + length may pass the old end of built, and the loop
          // then reads bytes it has just added.
          for (uint64_t k = 0; k < length; ++k) built.push_back(built[to + k]);
          target_offset = to + length;
        } else {
          // Literal bytes serve command 1 and any command whose condition failed, so each pass
          // adds at least one byte and the loop ends.
          Bytes data(length);
          for (uint8_t& x : data) x = static_cast<uint8_t>(rng());
          actions = cat({actions, target_read(data)});
          built.insert(built.end(), data.begin(), data.end());
        }
      }
      return footed(cat({bps_header(source.size(), built.size()), actions}), source, built);
    }
  }
}

// One to four edits. The footer is not rebuilt afterwards, so a changed UPS or BPS patch meets the
// CRC checks, while IPS and IPS32 carry no checksum and can still be accepted. The tests for empty
// keep the divisors above 0.
void mutate(std::mt19937& rng, Bytes& p) {
  for (int n = 1 + rng() % 4; n > 0; --n) {
    switch (rng() % 5) {
      case 0:
        if (!p.empty()) p[rng() % p.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!p.empty()) p[rng() % p.size()] = static_cast<uint8_t>(rng());
        break;
      case 2:
        if (!p.empty()) p.resize(rng() % p.size());
        break;
      case 3:
        p.insert(p.begin() + (p.empty() ? 0 : rng() % p.size()), static_cast<uint8_t>(rng()));
        break;
      default:
        if (!p.empty()) p.erase(p.begin() + rng() % p.size());
        break;
    }
  }
}

TEST(RomPatch, FuzzRandomAndMutatedPatchesStayInBounds) {
  std::mt19937 rng(0xA5A5u);
  const char* signatures[] = {"PATCH", "IPS32", "UPS1", "BPS1"};
  Bytes target;
  int accepted = 0;
  for (int i = 0; i < 100000; ++i) {
    const Bytes source = random_bytes(rng, 64);
    Bytes patch;
    // The remainder picks the kind: 0 is a random body, 1 a damaged patch and 2 an intact one,
    // 33333 of the last.
    if (i % 3 == 0) {
      // Random body behind a real signature, so the parsers see it.
      patch = cat({text(signatures[rng() % 4]), random_bytes(rng, 64)});
    } else {
      patch = random_valid_patch(rng, source);
      if (i % 3 == 1) mutate(rng, patch);
    }
    std::string format, error;
    const bool ok = apply_patch(patch, source, target, &format, &error);
    accepted += ok;
    // Checked after failures too. A source has at most 64 bytes here, so the bound comes to 32
    // MiB.
    ASSERT_LE(target.size(), std::max<uint64_t>(k32MiB, source.size())) << "case " << i;
    if (!ok) {
      ASSERT_FALSE(error.empty()) << "case " << i;
    }
  }
  // The valid third must mostly get through, or the fuzzing only hit the
  // front checks.
  EXPECT_GT(accepted, 30000);
}

}  // namespace
