// Function finder on synthetic images: image access and records, jump-table
// recovery with its report line, plausibility tests and the guessing scans,
// the scan's end rules and targets, register tracking through the indirect
// targets it resolves, and the driver's worklist and post-processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/finder.h"

namespace {

using armv4t::FoundFunction;
using armv4t::FunctionFinder;
using armv4t::FunctionSeed;

// The report switch is read once per process, so it is set before any test runs.
const int kReportOn = (setenv("QUILLON_JT_REPORT", "", 1), 0);

constexpr uint32_t kBase = 0x08000000;
constexpr uint32_t kArmNop = 0xE1A00000;  // MOV r0, r0
constexpr uint32_t kArmUndefined = 0xE7F000F0;
constexpr uint16_t kThumbNop = 0x46C0;  // MOV r8, r8
// In ARMv4T this halfword pattern decodes to no Thumb instruction, so a scan or plausibility test
// that meets it has to stop there.
constexpr uint16_t kThumbUndefined = 0xB100;

// A little-endian image filled with a given pattern.
struct Image {
  // Byte i stands for address kBase + i. The finder is given a pointer into this vector, so the
  // vector must not be resized or destroyed while a finder made from it is in use.
  std::vector<uint8_t> bytes;
  // The fill runs in whole words, so with a size that is not a multiple of 4 the last one to three
  // bytes stay zero.
  explicit Image(size_t size, uint32_t fill_word = kArmNop) : bytes(size) {
    for (size_t i = 0; i + 4 <= size; i += 4) word(kBase + static_cast<uint32_t>(i), fill_word);
  }
  // Stores the low byte first whatever the host's byte order. The offset a - kBase is not checked,
  // so a through a + 3 must lie inside the image.
  void word(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[a - kBase + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void half(uint32_t a, uint16_t v) {
    bytes[a - kBase] = static_cast<uint8_t>(v);
    bytes[a - kBase + 1] = static_cast<uint8_t>(v >> 8);
  }
  // Lays the halfwords out back to back, two bytes apart, so a Thumb routine can be written as one
  // list starting at its entry.
  void halves(uint32_t a, std::initializer_list<uint16_t> list) {
    for (uint16_t h : list) half(a, h), a += 2;
  }
  // The end address is exclusive. The constructor fills with ARM words, so a test that wants valid
  // Thumb code over a stretch has to lay it down with this call first and then patch single
  // instructions into it.
  void fill_thumb(uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; a += 2) half(a, kThumbNop);
  }
};

// The returned finder refers to the image's bytes and does not own them: HoldsAndAliases writes a
// word after this call and still reads it back through the finder. The image must therefore
// outlive the finder, and later patches to the image are seen by it.
FunctionFinder finder_over(const Image& image) {
  FunctionFinder f;
  armv4t::function_finder_init(f, image.bytes.data(), image.bytes.size(), kBase);
  return f;
}

// Thumb and ARM encodings used by the cases.
uint16_t t_bl_hi(uint32_t pc, uint32_t target) { return 0xF000 | (((target - pc - 4) >> 12) & 0x7FF); }
// Thumb BL is a pair of halfwords, and both halves take the pc of the first one. The distance is
// measured from pc + 4; its bits 12 to 22 go in the high half and bits 1 to 11 here. For a call
// from 0x08000102 to 0x08000200 the distance is 0xFA, which gives 0xF000 and then 0xF87D.
uint16_t t_bl_lo(uint32_t pc, uint32_t target) { return 0xF800 | (((target - pc - 4) >> 1) & 0x7FF); }
// The offset counts halfwords from pc + 4. A branch from 0x08000104 to 0x08000140 covers 0x38
// bytes, so the field is 0x1C and the halfword 0xE01C.
uint16_t t_b(uint32_t pc, uint32_t target) { return 0xE000 | (((target - pc - 4) >> 1) & 0x7FF); }
// The condition numbers used below are 0 for BEQ, 3 for BCC, 8 for BHI and 9 for BLS. With cond 0,
// a branch from 0x08000100 to 0x08000120 has 0x1C bytes to cover past pc + 4, so the result is
// 0xD00E.
uint16_t t_bcond(unsigned cond, uint32_t pc, uint32_t target) {
  return static_cast<uint16_t>(0xD000 | (cond << 8) | (((target - pc - 4) >> 1) & 0xFF));
}
uint16_t t_bx(unsigned rm) { return static_cast<uint16_t>(0x4700 | (rm << 3)); }
uint16_t t_mov_imm(unsigned rd, unsigned imm) { return static_cast<uint16_t>(0x2000 | (rd << 8) | imm); }
uint16_t t_cmp_imm(unsigned rd, unsigned imm) { return static_cast<uint16_t>(0x2800 | (rd << 8) | imm); }
// imm is in bytes and must be a multiple of 4, since the field holds words. The load reads from
// (pc & ~3) + 4 + imm, so the same imm names the same literal from either halfword of a word.
uint16_t t_ldr_pc(unsigned rd, unsigned imm) { return static_cast<uint16_t>(0x4800 | (rd << 8) | (imm / 4)); }
// imm is a byte offset and a multiple of 4. The field is five bits wide, so it must not exceed 124
// or it would spill into the opcode.
uint16_t t_ldr_imm(unsigned rd, unsigned rb, unsigned imm) {
  return static_cast<uint16_t>(0x6800 | ((imm / 4) << 6) | (rb << 3) | rd);
}
uint16_t t_lsl(unsigned rd, unsigned rs, unsigned n) { return static_cast<uint16_t>((n << 6) | (rs << 3) | rd); }
uint16_t t_add_reg(unsigned rd, unsigned rs, unsigned rn) {
  return static_cast<uint16_t>(0x1800 | (rn << 6) | (rs << 3) | rd);
}
// These forms reach r8 to r15 by splitting the register numbers: bit 3 of rd lands in bit 7 and
// bit 3 of rs in bit 6. MOV pc, r3 is t_hi(2, 15, 3), which gives 0x4400 + 0x200 + 0x80 + 0x18 + 7
// = 0x469F.
uint16_t t_hi(unsigned op, unsigned rd, unsigned rs) {  // op 0 ADD, 2 MOV
  return static_cast<uint16_t>(0x4400 | (op << 8) | ((rd & 8) << 4) | ((rs & 8) << 3) | ((rs & 7) << 3) | (rd & 7));
}
// ARM reads pc as the instruction's address plus 8 and counts the offset in words. A call from p
// to p + 0x80 has 0x78 bytes left, so the field is 0x1E and the word 0xEB00001E.
uint32_t a_bl(uint32_t pc, uint32_t target) { return 0xEB000000 | (((target - pc - 8) >> 2) & 0xFFFFFF); }

// The result holds whatever run writes to stderr, not just report lines. Comparing it as a whole
// therefore also proves that nothing else was printed.
std::string captured_report(const std::function<void()>& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// ------------------------------------------------------------ records ----

TEST(FinderImage, HoldsAndAliases) {
  Image image(0x100);
  FunctionFinder f = finder_over(image);
  // The image ends at 0x08000100. A halfword at 0x080000FE just fits, while a word there would
  // need two bytes past the end; word_or_zero gives 0 for such an address instead of reading it.
  EXPECT_TRUE(armv4t::image_holds_half(f, 0x080000FE));
  EXPECT_FALSE(armv4t::image_holds_word(f, 0x080000FE));
  EXPECT_FALSE(armv4t::image_holds_half(f, 0x07FFFFFE));
  EXPECT_EQ(armv4t::word_or_zero(f, 0x080000FE), 0u);
  // An alias that maps an address outside the image makes it unreadable,
  // though the plain address lies inside; the first alias wins.
  armv4t::add_alias(f, 0x08000010, 0x09000000, 0x10, "far");
  armv4t::add_alias(f, 0x08000010, 0x08000000, 0x10, "near");
  EXPECT_FALSE(armv4t::image_holds_word(f, 0x08000014));
  // The aliases are 0x10 bytes long and cover 0x08000010 to 0x0800001F, so this is the first
  // address that is looked up plainly again.
  EXPECT_TRUE(armv4t::image_holds_word(f, 0x08000020));
  image.word(0x08000004, 0x12345678);
  armv4t::add_alias(f, 0x03000000, 0x08000004, 4, "iwram");
  ASSERT_TRUE(armv4t::image_holds_word(f, 0x03000000));
  EXPECT_EQ(armv4t::read_word(f, 0x03000000), 0x12345678u);
}

// Walks one finder through the different fates of a target: dropped, reported as an issue, noted
// as a probe hit, kept with the function, or queued for discovery. The steps share the finder, so
// the counts expected later depend on the earlier calls.
TEST(FinderRecords, TargetsIssuesAndLabels) {
  Image image(0x100);
  FunctionFinder f = finder_over(image);
  armv4t::add_data_range(f, 0x08000080, 0x08000090, "table");
  FoundFunction fn;
  fn.pc = 0x08000000;
  fn.name = "afunc_08000000";
  // Address 0, with or without bit 0 set, counts as no target. It goes neither into the function's
  // targets nor into the discovered list, and it raises no issue.
  armv4t::add_target(f, fn, 0, 0, 0);
  armv4t::add_target(f, fn, 0, 1, 1);
  EXPECT_TRUE(fn.targets.empty());
  EXPECT_TRUE(f.discovered.empty());

  // The target lies inside the registered range 0x08000080 to 0x08000090. The issue carries the
  // function's address and the range's limits and name, and the target itself is not kept.
  armv4t::add_target(f, fn, 0, 0x08000084, 0);
  ASSERT_EQ(f.issues.size(), 1u);
  EXPECT_EQ(f.issues[0].kind, "branch");
  EXPECT_EQ(f.issues[0].target, 0x08000084u);
  EXPECT_EQ(f.issues[0].function_pc, 0x08000000u);
  EXPECT_EQ(f.issues[0].range_start, 0x08000080u);
  EXPECT_EQ(f.issues[0].range_end, 0x08000090u);
  EXPECT_EQ(f.issues[0].range_name, "table");
  EXPECT_TRUE(fn.targets.empty());
  // With probe set, a target in a data range sets probe_hit and adds no issue, which is why the
  // issue count stays at 1. The flag is cleared afterwards so that the next calls record normally.
  f.probe = 1;
  armv4t::add_target(f, fn, 1, 0x08000088, 0);
  EXPECT_EQ(f.issues.size(), 1u);
  EXPECT_EQ(f.probe_hit, 1);
  f.probe = 0;

  // A target in the function's own mode goes into its target list, and repeats are kept, so the
  // same address shows up twice. A target in the other mode goes into discovered instead, with bit
  // 0 removed: 0x08000021 is stored as 0x08000020.
  armv4t::add_target(f, fn, 0, 0x08000010, 0);
  armv4t::add_target(f, fn, 0, 0x08000010, 0);
  armv4t::add_target(f, fn, 1, 0x08000021, 1);
  EXPECT_EQ(fn.targets, (std::vector<uint32_t>{0x08000010, 0x08000010}));
  ASSERT_EQ(f.discovered.size(), 1u);
  EXPECT_EQ(f.discovered[0].pc, 0x08000020u);
  EXPECT_EQ(f.discovered[0].thumb, 1);
  EXPECT_EQ(f.discovered[0].heuristic, 1);

  // The last field of the seed marks it as a label only. The lookup takes the mode as well as the
  // address, so the same address in ARM mode is no label.
  armv4t::add_seed(f, {0x08000040, 1, "", 0, 0, 1});
  EXPECT_TRUE(armv4t::is_label_only(f, 0x08000040, 1));
  EXPECT_FALSE(armv4t::is_label_only(f, 0x08000040, 0));
  // Naming an address again replaces the earlier name. Giving it an external name also puts the
  // address in the excluded set.
  armv4t::set_external_name(f, 0x08000050, "first");
  armv4t::set_external_name(f, 0x08000050, "second");
  EXPECT_EQ(f.external_names.at(0x08000050), "second");
  EXPECT_TRUE(f.excluded.count(0x08000050));
}

// --------------------------------------------------------- jump tables ----

struct TableCase {
  const char* name;
  std::vector<uint32_t> words;  // from the table base on
  // A bound of 0 stands for no known bound; otherwise it is the number of entries wanted, and the
  // report prints it as want.
  uint32_t bound;
  // With BX, bit 0 of an entry selects the mode and is removed from the address; with a move to pc
  // the two low bits are dropped in ARM mode.
  bool via_bx;
  uint8_t thumb;  // mode of the function holding the site
  size_t got;      // entries taken
  const char* verdict;
};

// Runs the recovery on one small table per case and checks the report line together with what was
// stored, so that the verdict and the records cannot drift apart.
TEST(JumpTableRecovery, VerdictsAndRecords) {
  constexpr uint32_t kTable = 0x08000800;
  constexpr uint32_t kSite = 0x080007F0;
  // A bounded table is taken whole or not at all: with three wanted and the second entry outside
  // the image, got is 1 and the verdict is reject. An unbounded table runs until an entry fails
  // and needs two good ones, so one entry before the zero is rejected and two are emitted. In the
  // BX case 0x08000202 has bit 1 set and bit 0 clear, which is no ARM address and ends the table;
  // through MOV pc the same word is cut to 0x08000200 and accepted.
  const std::vector<TableCase> cases = {
      {"bounded, all good", {0x08000101, 0x08000201, 0x08000301}, 3, true, 1, 3, "EMIT"},
      {"bounded, second outside", {0x08000101, 0x0A000001, 0x08000301}, 3, true, 1, 1, "reject"},
      {"unbounded, one then zero", {0x08000101, 0}, 0, true, 1, 1, "reject"},
      {"unbounded, two then zero", {0x08000101, 0x08000201, 0}, 0, true, 1, 2, "EMIT"},
      {"BX ARM word with bit 1 ends", {0x08000100, 0x08000202, 0x08000300}, 0, true, 0, 1, "reject"},
      {"MOV pc in ARM clears both bits", {0x08000100, 0x08000202, 0}, 0, false, 0, 2, "EMIT"},
      {"undefined at a target", {0x08000101, 0x08000601}, 2, true, 1, 1, "reject"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(0x1000);
    // The ARM cases point into this area too. Pairs of the Thumb NOP also pass as ARM
    // instructions, so one fill serves both modes.
    image.fill_thumb(0x08000100, 0x08000400);
    image.half(0x08000600, kThumbUndefined);
    for (size_t i = 0; i < c.words.size(); ++i) image.word(kTable + 4 * static_cast<uint32_t>(i), c.words[i]);
    FunctionFinder f = finder_over(image);
    const std::string report =
        captured_report([&] { armv4t::recover_jump_table(f, c.thumb, kTable, 4, kSite, c.via_bx, c.bound); });
    const bool emit = std::string(c.verdict) == "EMIT";
    // got counts the entries accepted before the table ended, even on a reject. Nothing from a
    // rejected table may be stored, so the expected number of records is zero then.
    const size_t emitted = emit ? c.got : 0;
    char line[160];
    // The two padded columns matter for the comparison: the jump kind is filled to six characters
    // and the yes or no to four.
    std::snprintf(line, sizeof line, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", kTable,
                  kSite, c.via_bx ? "BX" : "MOVpc", c.bound ? "yes" : "no", c.bound, c.got, c.verdict);
    EXPECT_EQ(report, line);
    ASSERT_EQ(f.discovered.size(), emitted);
    if (emitted == 0) {
      EXPECT_TRUE(f.jump_tables.empty());
      EXPECT_TRUE(f.data_ranges.empty());
      continue;
    }
    ASSERT_EQ(f.jump_tables.size(), 1u);
    EXPECT_EQ(f.jump_tables[0].count, emitted);
    EXPECT_EQ(f.jump_tables[0].site, kSite);
    EXPECT_EQ(f.jump_tables[0].bounded, c.bound ? 1 : 0);
    ASSERT_EQ(f.data_ranges.size(), 1u);
    EXPECT_EQ(f.data_ranges[0].start, kTable);
    // The data range covers just the emitted entries, end exclusive. Three entries at 0x08000800
    // give an end of 0x0800080C.
    EXPECT_EQ(f.data_ranges[0].end, kTable + 4 * emitted);
    EXPECT_EQ(f.data_ranges[0].name, "auto jump_table");
    for (size_t i = 0; i < emitted; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "autojt_%08X_%02u", kTable, static_cast<unsigned>(i));
      EXPECT_EQ(f.discovered[i].name, name);
      // The mask follows the kind of jump: BX drops bit 0 alone, while the MOV pc case in ARM
      // drops both low bits, turning 0x08000202 into 0x08000200.
      EXPECT_EQ(f.discovered[i].pc, (c.words[i] & (c.via_bx ? ~1u : ~3u)));
    }
  }
}

// The later calls rely on the first one having emitted its table: it marks the base as tried and
// registers the range that the overlap check then runs into.
TEST(JumpTableRecovery, BaseTriedOnceAndOverlapAndLimit) {
  Image image(0x4000);
  image.fill_thumb(0x08000100, 0x08000200);
  // The image holds 1500 good pointers, cycling through 64 Thumb addresses from 0x08000100 to
  // 0x0800017E. None of them ends the table, so the limit of 1024 entries is what stops the
  // unbounded read.
  for (uint32_t i = 0; i < 1500; ++i) image.word(0x08000400 + 4 * i, 0x08000101 + 2 * (i % 64));
  FunctionFinder f = finder_over(image);
  std::string report = captured_report([&] { armv4t::recover_jump_table(f, 1, 0x08000400, 4, 0x08000300, true, 0); });
  EXPECT_EQ(report, "[jt] base=0x08000400 site=0x08000300 BX     bound=no   want=0 got=1024 -> EMIT\n");
  EXPECT_EQ(f.discovered.size(), 1024u);
  // The index is printed with at least two digits, so entry 100 simply takes three.
  EXPECT_EQ(f.discovered[100].name, "autojt_08000400_100");
  // The same base again, from another site and kind: nothing, not even a line.
  report = captured_report([&] { armv4t::recover_jump_table(f, 0, 0x08000400, 4, 0x08000310, false, 4); });
  EXPECT_EQ(report, "");
  EXPECT_EQ(f.jump_tables.size(), 1u);
  // A base inside the emitted table.
  report = captured_report([&] { armv4t::recover_jump_table(f, 1, 0x08000410, 4, 0x08000320, true, 2); });
  // The emitted table covers 0x08000400 to 0x08001400, so a base of 0x08000410 falls inside it.
  // The bound is still reported, but no entry is read and got is 0.
  EXPECT_EQ(report, "[jt] base=0x08000410 site=0x08000320 BX     bound=yes  want=2 got=0 -> overlap\n");
  // Only entry size 4 is read, and that call does not even mark the base.
  armv4t::recover_jump_table(f, 1, 0x08002000, 2, 0x08000320, true, 2);
  EXPECT_FALSE(f.jump_table_bases.count(0x08002000));
}

// A target close to the image's end is judged on the instructions that are left. 0x080000FC has a
// single good word before the end and is accepted; 0x080000F8 holds an undefined word and fails.
// That leaves one entry, too few for a table without a bound.
TEST(JumpTableRecovery, ShallowCheckNearTheImageEnd) {
  Image image(0x100);
  image.word(0x08000010, 0x080000FC);  // one ARM instruction before the end
  image.word(0x08000014, 0x080000F8);
  image.word(0x08000018, 0);
  image.word(0x080000F8, kArmUndefined);
  FunctionFinder f = finder_over(image);
  const std::string report =
      captured_report([&] { armv4t::recover_jump_table(f, 0, 0x08000010, 4, 0x08000000, false, 0); });
  EXPECT_EQ(report, "[jt] base=0x08000010 site=0x08000000 MOVpc  bound=no   want=0 got=1 -> reject\n");
}

// --------------------------------------------------------- plausibility ----

TEST(CodePlausibility, LooksLikeCodeAndPrologues) {
  Image image(0x100);
  FunctionFinder f = finder_over(image);
  // The start must be aligned for its mode: an odd address fails in Thumb, and one that is not a
  // multiple of 4 fails in ARM, whatever the bytes there are.
  EXPECT_FALSE(armv4t::looks_like_code(f, 0x08000001, 1, 6));
  EXPECT_FALSE(armv4t::looks_like_code(f, 0x08000002, 0, 6));
  EXPECT_TRUE(armv4t::looks_like_code(f, 0x080000F8, 0, 6));  // two instructions, then the end
  // The undefined word is the third one from 0x08000040. A check of six instructions meets it and
  // fails; a check of one stops before it and passes.
  image.word(0x08000048, kArmUndefined);
  EXPECT_FALSE(armv4t::looks_like_code(f, 0x08000040, 0, 6));
  EXPECT_TRUE(armv4t::looks_like_code(f, 0x08000040, 0, 1));

  image.word(0x08000020, 0xE1A0C00D);  // MOV r12, sp
  image.word(0x08000024, 0xE92D4010);  // STMDB sp!, {r4, lr}
  image.word(0x08000030, 0xE92D0010);  // STMDB sp!, {r4}
  EXPECT_TRUE(armv4t::arm_prologue_at(f, 0x08000020));
  // This address holds a NOP followed by a push of r4 alone. Without LR in the register list the
  // store does not count as a function's prologue.
  EXPECT_FALSE(armv4t::arm_prologue_at(f, 0x0800002C));

  image.half(0x08000060, 0xB500);
  EXPECT_TRUE(armv4t::is_thumb_push_lr(f, 0x08000060));
}

// The scan reports finds at their alias addresses and keeps the place in the image beside them:
// 0x08000120 is 0x20 into the alias, so its pc is 0x03000020. Pushes with and without LR both
// count here, but the push of an empty list does not.
TEST(CodePlausibility, PrologueScanInsideAliases) {
  Image image(0x200);
  image.fill_thumb(0x08000100, 0x08000200);
  image.half(0x08000110, 0xB400);  // PUSH {} : no candidate
  image.half(0x08000120, 0xB500);  // PUSH {lr}
  image.half(0x08000130, 0xB410);  // PUSH {r4}
  FunctionFinder f = finder_over(image);
  armv4t::add_alias(f, 0x03000000, 0x08000100, 0x100, "iwram");
  armv4t::add_seed(f, {0x03000000, 1, "", 0, 0, 0});
  const std::vector<FunctionSeed> finds = armv4t::prologue_scan(f);
  ASSERT_EQ(finds.size(), 2u);
  EXPECT_EQ(finds[0].pc, 0x03000020u);
  EXPECT_EQ(finds[0].image_address, 0x08000120u);
  EXPECT_EQ(finds[0].heuristic, 1);
  EXPECT_EQ(finds[1].pc, 0x03000030u);
}

// The first table has three good Thumb pointers before a word that ends it. The second has one
// good pointer, then an ARM address whose word is undefined, and a single entry is not enough to
// be taken.
TEST(CodePlausibility, PointerTables) {
  Image image(0x400);
  image.fill_thumb(0x08000100, 0x08000200);
  image.word(0x08000300, 0x08000101);
  image.word(0x08000304, 0x08000141);
  image.word(0x08000308, 0x08000181);
  image.word(0x0800030C, 0x00000002);  // bit 0 clear, bit 1 set: the end
  image.word(0x08000320, 0x08000101);
  image.word(0x08000324, 0x08000380);  // not code
  image.word(0x08000380, kArmUndefined);
  FunctionFinder f = finder_over(image);
  armv4t::scan_pointer_table(f, 0x08000300);  // window empty: nothing, not even the start
  EXPECT_TRUE(f.pointer_tables_seen.empty());
  // The earlier call with an empty window did not mark the table's start as seen. That is why
  // scanning the same start again, now inside a window, still yields its three entries.
  f.pointer_window_start = 0x08000000;
  f.pointer_window_end = 0x08000400;
  armv4t::scan_pointer_table(f, 0x08000300);
  ASSERT_EQ(f.pointer_table_finds.size(), 3u);
  EXPECT_EQ(f.pointer_table_finds[2].pc, 0x08000180u);
  EXPECT_EQ(f.pointer_table_finds[2].thumb, 1);
  f.pointer_table_finds.clear();
  armv4t::scan_pointer_table(f, 0x08000320);
  EXPECT_TRUE(f.pointer_table_finds.empty());
}

// ----------------------------------------------------------------- scan ----

TEST(FunctionScan, ThumbCallAndReturnAddress) {
  // The code is PUSH {lr}, a BL pair at 0x08000102 and POP {pc} at 0x08000106.
  Image image(0x400);
  image.halves(0x08000100, {0xB500, t_bl_hi(0x08000102, 0x08000200), t_bl_lo(0x08000102, 0x08000200), 0xBD00});
  FunctionFinder f = finder_over(image);
  armv4t::scan_function(f, 0x08000100, 1, "", 0, 0);
  ASSERT_EQ(f.functions.size(), 1u);
  const FoundFunction& fn = f.functions[0];
  EXPECT_EQ(fn.name, "tfunc_08000100");
  // A Thumb call records two targets, the callee and the return address 0x08000102 + 4. The driver
  // later makes return addresses functions of their own, unless they are kept in place.
  EXPECT_EQ(fn.targets, (std::vector<uint32_t>{0x08000200, 0x08000106}));
  EXPECT_EQ(fn.end, 0x08000108u);
  EXPECT_EQ(fn.scan_end, 0x08000108u);
  // The closing POP {pc} leaves through a loaded value, so the function counts as ending in an
  // indirect jump.
  EXPECT_EQ(fn.ends_in_indirect, 1);
  // A second scan of the key stores nothing; the other mode is another function.
  armv4t::scan_function(f, 0x08000100, 1, "", 0, 0);
  EXPECT_EQ(f.functions.size(), 1u);
  armv4t::scan_function(f, 0x08000100, 0, "", 0, 0);
  EXPECT_EQ(f.functions.size(), 2u);
}

// One scan with its expected end and targets. The code is held as 32-bit values so that halfwords
// and words can share a vector; the test narrows them for Thumb.
struct EndCase {
  const char* name;
  uint8_t thumb;
  std::vector<uint32_t> code;  // halfwords or words from 0x08000100
  // The first address after the last instruction scanned; it equals the entry when the first
  // instruction is already undefined.
  uint32_t end;
  std::vector<uint32_t> targets;
};

TEST(FunctionScan, EndRulesAndTargets) {
  const uint32_t p = 0x08000100;
  // In the BEQ case the scan passes the conditional branch and the NOP, and the plain B at p + 4
  // ends it at p + 6, leaving the last NOP out. BXNE LR may fall through, so it ends the function
  // but hands p + 4 on as a target, whereas BX LR hands on nothing. An ARM BL records just its
  // callee, unlike the Thumb pair, which adds the return address.
  const std::vector<EndCase> cases = {
      {"Thumb BEQ forward goes on; B ends",
       1, {t_bcond(0, p, p + 0x20), kThumbNop, t_b(p + 4, p + 0x40), kThumbNop}, p + 6, {p + 0x20, p + 0x40}},
      {"BXNE LR ends and records the next address", 0, {0x112FFF1E, kArmNop}, p + 4, {p + 4}},
      {"BX LR ends without more", 0, {kArmNop, 0xE12FFF1E, kArmNop}, p + 8, {}},
      {"ARM BL records its target only", 0, {a_bl(p, p + 0x80), 0xE12FFF1E}, p + 8, {p + 0x80}},
      {"ARM SWI records the next address", 0, {0xEF000005, 0xE12FFF1E}, p + 8, {p + 4}},
      {"undefined at the entry", 0, {kArmUndefined}, p, {}},
      {"Thumb undefined ends before it", 1, {kThumbNop, kThumbUndefined}, p + 2, {}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(0x400);
    for (size_t i = 0; i < c.code.size(); ++i) {
      if (c.thumb) image.half(p + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(c.code[i]));
      else image.word(p + 4 * static_cast<uint32_t>(i), c.code[i]);
    }
    FunctionFinder f = finder_over(image);
    armv4t::scan_function(f, p, c.thumb, "", 0, 0);
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].end, c.end);
    EXPECT_EQ(f.functions[0].targets, c.targets);
  }
}

TEST(FunctionScan, BudgetEntryChecksAndProbe) {
  Image image(0x10000);  // all NOPs
  FunctionFinder f = finder_over(image);
  armv4t::scan_function(f, 0x08000000, 0, "", 0, 0);
  ASSERT_EQ(f.functions.size(), 1u);
  // The image holds 16384 ARM NOPs and nothing that ends a function, so the scan stops at its
  // budget of 4096 instructions, at 0x08004000.
  EXPECT_EQ(f.functions[0].end, 0x08000000u + 4096 * 4);
  // An image address that cannot be read rejects the scan before anything is stored, although the
  // pc itself lies inside the image.
  armv4t::scan_function(f, 0x08000100, 0, "", 0x09000000, 0);  // image address outside
  EXPECT_EQ(f.functions.size(), 1u);

  // Probe mode: a branch into a data range drops the function and the
  // discovery lists, entries of earlier scans included.
  Image code(0x400);
  code.halves(0x08000100, {t_bcond(0, 0x08000100, 0x08000180), t_bx(14)});
  FunctionFinder g = finder_over(code);
  armv4t::add_data_range(g, 0x08000180, 0x08000190, "data");
  // These two stand for finds of earlier scans, and each sits in a different list, so the test
  // sees that the probe empties both.
  g.discovered.push_back({0x08000200, 0, "", 0, 0, 0});
  g.literal_pointer_finds.push_back({0x08000204, 0, "", 0, 1, 0});
  armv4t::scan_function(g, 0x08000100, 1, "", 0, 1);
  EXPECT_TRUE(g.functions.empty());
  // The index entry has to go together with the function. If it stayed, the scan of the same key
  // further down would be taken for a repeat and store nothing.
  EXPECT_TRUE(g.function_index.empty());
  EXPECT_TRUE(g.discovered.empty());
  EXPECT_TRUE(g.literal_pointer_finds.empty());
  EXPECT_TRUE(g.issues.empty());
  // The hit is reset by the time the scan returns, so it cannot leak into the next one. Callers
  // learn of it from the missing function.
  EXPECT_EQ(g.probe_hit, 0);
  // Not in probe mode, the same scan keeps the function and records an issue.
  armv4t::scan_function(g, 0x08000100, 1, "", 0, 0);
  ASSERT_EQ(g.functions.size(), 1u);
  ASSERT_EQ(g.issues.size(), 1u);
  EXPECT_EQ(g.issues[0].kind, "branch");
  EXPECT_TRUE(g.functions[0].targets.empty());
}

// ------------------------------------------------- tracking and targets ----

TEST(ScanTracking, IndirectTargets) {
  // Runs short code sequences whose jump target is known only by following register values. A
  // target in the function's own mode is expected in its targets, one in the other mode in
  // discovered.
  Image image(0x2000);
  image.fill_thumb(0x08000400, 0x08001400);
  struct Case {
    const char* name;
    uint8_t thumb;
    std::vector<uint32_t> code;
    std::vector<std::pair<uint32_t, uint32_t>> words;  // extra data
    std::vector<uint32_t> targets;                      // same mode
    std::vector<std::pair<uint32_t, uint8_t>> discovered;
  };
  const uint32_t p = 0x08000100;
  // In the first POP case r0 is known and LR is not, so the stack tracking must not give r0's
  // value to pc; with LR loaded from a literal, the same pair returns to 0x08000600. A BX through
  // an unknown register still queues the known LR value, since the callee would return there. For
  // ADD pc the pc reads as p + 2 + 4. In the last case the word 0x000B0108 rotated right by 8 is
  // 0x08000B01, a Thumb address.
  const std::vector<Case> cases = {
      {"ARM LDR pc, [pc, #4] to a Thumb word", 0, {0xE59FF004}, {{p + 0xC, 0x08000401}}, {}, {{0x08000400, 1}}},
      // LDR r3, [pc, #8] at p + 2 reads (p + 2 & ~3) + 4 + 8.
      {"Thumb MOV pc, r3", 1, {kThumbNop, t_ldr_pc(3, 8), t_hi(2, 15, 3)}, {{p + 12, 0x08001235}}, {0x08001234}, {}},
      {"Thumb ADD pc, r3", 1, {t_ldr_pc(3, 4), t_hi(0, 15, 3)}, {{p + 8, 0x00000300}}, {p + 2 + 4 + 0x300}, {}},
      {"POP {r0, pc} with an unknown LR slot", 1,
       {t_ldr_pc(0, 4), 0xB501, 0xBD01}, {{p + 8, 0x08000401}}, {}, {}},
      {"POP {r0, pc} with LR known", 1,
       {t_ldr_pc(1, 8), t_hi(2, 14, 1), 0xB501, 0xBD01}, {{p + 12, 0x08000601}}, {0x08000600}, {}},
      {"BX r2 unknown with LR known", 1, {t_ldr_pc(1, 4), t_hi(2, 14, 1), t_bx(2)}, {{p + 8, 0x08000700}},
       {}, {{0x08000700, 0}}},
      {"BX LR with LR known", 1, {t_ldr_pc(1, 4), t_hi(2, 14, 1), t_bx(14)}, {{p + 8, 0x08000801}}, {0x08000800}, {}},
      {"BX LR with LR unknown", 1, {t_bx(14)}, {}, {}, {}},
      {"ARM BX r0 after a literal", 0, {0xE59F0000, 0xE12FFF10}, {{p + 8, 0x08000901}}, {}, {{0x08000900, 1}}},
      // LDR r0, [r1, #1] with r1 known reads the word at r1 rotated by 8.
      {"ARM unaligned load rotates", 0, {0xE59F1004, 0xE5910001, 0xE12FFF10}, {{p + 12, 0x08000A00}, {0x08000A00, 0x000B0108}},
       {}, {{0x08000B00, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps the code and literals of one case from being read by the
    // next.
    Image img = image;
    for (size_t i = 0; i < c.code.size(); ++i) {
      if (c.thumb) img.half(p + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(c.code[i]));
      else img.word(p + 4 * static_cast<uint32_t>(i), c.code[i]);
    }
    for (const auto& [a, v] : c.words) img.word(a, v);
    FunctionFinder f = finder_over(img);
    // Literal candidates are a separate source of finds. With that scan off, the case looks at the
    // tracked jumps alone.
    f.scan_literal_pointers = 0;
    armv4t::scan_function(f, p, c.thumb, "", 0, 0);
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].targets, c.targets);
    std::vector<std::pair<uint32_t, uint8_t>> discovered;
    for (const FunctionSeed& s : f.discovered) discovered.push_back({s.pc, s.thumb});
    EXPECT_EQ(discovered, c.discovered);
  }
}

// A compare followed directly by an unsigned branch tells how large the register can be where the
// branch lands. The finder keeps this for the branch's target address, so that a table jump there
// can use it.
TEST(ScanTracking, CompareBoundsReachEntryBounds) {
  const uint32_t p = 0x08000100, t = 0x08000180;
  struct Case {
    const char* name;
    std::vector<uint16_t> code;
    bool learnt;
    uint32_t bound;
  };
  // After CMP r2, #7 a taken BLS means r2 is at most 7, and a taken BCC means it is at most 6. CMP
  // #0 with BCC can never be taken, and 0 - 1 would wrap to a huge bound, so nothing is learnt.
  // With a NOP between compare and branch nothing is learnt either.
  const std::vector<Case> cases = {
      {"CMP then BLS", {t_cmp_imm(2, 7), t_bcond(9, p + 2, t)}, true, 7},
      {"CMP then BCC", {t_cmp_imm(2, 7), t_bcond(3, p + 2, t)}, true, 6},
      {"CMP #0 then BCC learns nothing", {t_cmp_imm(2, 0), t_bcond(3, p + 2, t)}, false, 0},
      {"a branch not right after learns nothing", {t_cmp_imm(2, 7), kThumbNop, t_bcond(9, p + 4, t)}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(0x400);
    image.fill_thumb(p, p + 0x200);
    for (size_t i = 0; i < c.code.size(); ++i) image.half(p + 2 * static_cast<uint32_t>(i), c.code[i]);
    FunctionFinder f = finder_over(image);
    armv4t::scan_function(f, p, 1, "", 0, 0);
    const auto it = f.entry_bounds.find(t);
    // Entry bounds are looked up by the branch's target, not by the address of the compare.
    ASSERT_EQ(it != f.entry_bounds.end(), c.learnt);
    if (c.learnt) {
      EXPECT_EQ(it->second.reg, 2);
      EXPECT_EQ(it->second.bound, c.bound);
    }
  }
}

// A Thumb switch: CMP r0, #4; BHI; LSL; LDR =table; ADD; LDR; MOV pc.
Image thumb_switch_image(uint16_t jump) {
  // Only the last halfword, at 0x0800010C, differs between callers, so the MOV pc and BX forms run
  // over the same compare, load and table.
  Image image(0x1000);
  image.fill_thumb(0x08000100, 0x08000600);
  const uint32_t p = 0x08000100;
  image.halves(p, {t_cmp_imm(0, 4), t_bcond(8, p + 2, 0x08000300), t_lsl(0, 0, 2), t_ldr_pc(1, 8), t_add_reg(1, 1, 0),
                   t_ldr_imm(1, 1, 0), jump});
  image.word(0x08000110, 0x08000800);  // the literal: (0x08000106 & ~3) + 4 + 8
  // Six good entries are laid down although the compare admits just the indexes 0 to 4. The sixth
  // shows that the bound ends the table, not a bad word.
  for (uint32_t i = 0; i < 6; ++i) image.word(0x08000800 + 4 * i, 0x08000401 + 0x20 * i);
  return image;
}

// CMP r0, #4 with BHI leaves the indexes 0 to 4, hence want=5. Both forms must give the same five
// entries and differ just in the kind of jump reported; the last one is 0x08000401 + 4 * 0x20 with
// bit 0 removed, 0x08000480.
TEST(ScanTracking, ThumbSwitchMovPcAndBx) {
  for (const bool bx : {false, true}) {
    SCOPED_TRACE(bx ? "BX r1" : "MOV pc, r1");
    Image image = thumb_switch_image(bx ? t_bx(1) : t_hi(2, 15, 1));
    FunctionFinder f = finder_over(image);
    const std::string report = captured_report([&] { armv4t::scan_function(f, 0x08000100, 1, "", 0, 0); });
    EXPECT_EQ(report, std::string("[jt] base=0x08000800 site=0x0800010C ") + (bx ? "BX    " : "MOVpc ") +
                          " bound=yes  want=5 got=5 -> EMIT\n");
    ASSERT_EQ(f.jump_tables.size(), 1u);
    EXPECT_EQ(f.jump_tables[0].via_bx, bx ? 1 : 0);
    EXPECT_EQ(f.jump_tables[0].count, 5u);
    ASSERT_EQ(f.discovered.size(), 5u);
    EXPECT_EQ(f.discovered[4].pc, 0x08000480u);
    EXPECT_EQ(f.discovered[4].name, "autojt_08000800_04");
  }
}

// The switches the common ARM compilers write, each bounded by a compare or
// by a mask: GCC's ARM LDRLS pc, [pc, rI, LSL #2] (or LDRCC after CMP #n, or
// LDR pc after AND) with its table right after the load's pipeline slot;
// LDR pc, [rB, rI, LSL #2] with the table's address in a register; GCC's
// Thumb LDR rT, [rB, rI] of an index scaled by LSLS #2, jumped through with
// MOV pc (after CMP/BHI, or after MOVS/ANDS); ARM's own compiler's
// ADDLS pc, pc, rI, LSL #2 into a row of branches, which gives targets and no
// table.
TEST(ScanTracking, CompilerSwitchForms) {
  // Each case scans one switch and checks the report line, the place where the scan stops and the
  // table that was stored.
  constexpr uint32_t p = 0x08000100;
  struct Case {
    const char* what;
    bool thumb;
    std::vector<uint32_t> code;  // from p, words (ARM) or halfwords (Thumb)
    std::vector<std::pair<uint32_t, uint32_t>> words;  // literals
    uint32_t table, entries;     // the table of code addresses (0: none)
    const char* report;
    // The scan stops right after the jump, so a table or a row of branches behind it is not read
    // as part of the function.
    uint32_t end;                  // where the scan stops
    std::vector<uint32_t> targets;  // the function's own targets, in order
  };
  // The ARM load at p + 4 reads pc as p + 12, where the table starts. CMP #3 with LS and CMP #4
  // with CC both admit 0 to 3, four entries, and so does AND with 3. The conditional loads also
  // record p + 8, reached when the condition fails; the load after AND has no such path. In the
  // Thumb mask case MOVS #7 and ANDS leave 0 to 7, eight entries. ADDLS gives p + 12, p + 16 and p
  // + 20 for the indexes 0 to 2, then p + 8 for the failed condition.
  const Case cases[] = {
      {"ARM LDRLS after CMP", false, {0xE3500003, 0x979FF100, 0xEA000010}, {}, p + 12, 4,
       "[jt] base=0x0800010C site=0x08000104 MOVpc  bound=yes  want=4 got=4 -> EMIT\n", p + 8, {p + 8}},
      {"ARM LDRCC after CMP", false, {0xE3500004, 0x379FF100, 0xEA000010}, {}, p + 12, 4,
       "[jt] base=0x0800010C site=0x08000104 MOVpc  bound=yes  want=4 got=4 -> EMIT\n", p + 8, {p + 8}},
      {"ARM LDR pc after AND", false, {0xE2000003, 0xE79FF100, kArmNop}, {}, p + 12, 4,
       "[jt] base=0x0800010C site=0x08000104 MOVpc  bound=yes  want=4 got=4 -> EMIT\n", p + 8, {}},
      {"ARM LDR pc through a register", false, {0xE3500002, 0x8A000010, 0xE59F1000, 0xE791F100}, {{p + 16, 0x08000800}},
       0x08000800, 3, "[jt] base=0x08000800 site=0x0800010C MOVpc  bound=yes  want=3 got=3 -> EMIT\n", p + 16,
       {p + 0x4C}},
      {"Thumb LDR [rB, rI] after CMP and BHI", true,
       {t_cmp_imm(0, 4), t_bcond(8, p + 2, 0x08000140), t_ldr_pc(2, 4), t_lsl(0, 0, 2), 0x5813, t_hi(2, 15, 3)},
       {{p + 12, 0x08000800}}, 0x08000800, 5,
       "[jt] base=0x08000800 site=0x0800010A MOVpc  bound=yes  want=5 got=5 -> EMIT\n", p + 12, {0x08000140}},
      {"Thumb LDR [rB, rI] after MOVS and ANDS", true,
       {t_mov_imm(3, 7), 0x4018, t_ldr_pc(3, 4), t_lsl(0, 0, 2), 0x581B, t_hi(2, 15, 3)}, {{p + 12, 0x08000800}},
       0x08000800, 8, "[jt] base=0x08000800 site=0x0800010A MOVpc  bound=yes  want=8 got=8 -> EMIT\n", p + 12, {}},
      {"ARM ADDLS pc into branches", false, {0xE3500002, 0x908FF100, 0xEA000010, 0xEA000020, 0xEA000030, 0xEA000040},
       {}, 0, 0, "", p + 8, {p + 12, p + 16, p + 20, p + 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image(0x1000);
    if (c.thumb) {
      image.fill_thumb(0x08000100, 0x08000600);
      for (size_t i = 0; i < c.code.size(); ++i) image.half(p + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(c.code[i]));
    } else {
      for (size_t i = 0; i < c.code.size(); ++i) image.word(p + 4 * static_cast<uint32_t>(i), c.code[i]);
    }
    for (const auto& [at, value] : c.words) image.word(at, value);
    // The Thumb entries carry bit 0, the ARM ones do not. The discovered addresses come out the
    // same in both modes, since the bit is removed.
    for (uint32_t i = 0; i < c.entries; ++i) image.word(c.table + 4 * i, 0x08000400 + 0x20 * i + (c.thumb ? 1 : 0));
    FunctionFinder f = finder_over(image);
    const std::string report =
        captured_report([&] { armv4t::scan_function(f, p, c.thumb ? 1 : 0, "", 0, 0); });
    EXPECT_EQ(report, c.report);
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].end, c.end);
    EXPECT_EQ(f.functions[0].targets, c.targets);
    // The computed branch has no table of addresses to store; its destinations were already
    // checked as the function's own targets.
    if (c.entries == 0) {
      EXPECT_TRUE(f.jump_tables.empty());
      continue;
    }
    ASSERT_EQ(f.jump_tables.size(), 1u);
    EXPECT_EQ(f.jump_tables[0].base, c.table);
    EXPECT_EQ(f.jump_tables[0].count, c.entries);
    EXPECT_EQ(f.jump_tables[0].bounded, 1);
    EXPECT_EQ(f.jump_tables[0].via_bx, 0);
    ASSERT_EQ(f.discovered.size(), c.entries);
    for (uint32_t i = 0; i < c.entries; ++i) EXPECT_EQ(f.discovered[i].pc, 0x08000400 + 0x20 * i) << i;
  }
}

// The scanned function loads one literal, and the test asks whether that value is kept as a
// possible function. Thumb values pass when the code there decodes; ARM values must also show a
// push of LR.
TEST(ScanTracking, LiteralCandidates) {
  const uint32_t p = 0x08000100;
  struct Case {
    const char* name;
    uint32_t value;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    std::vector<std::pair<uint32_t, uint16_t>> halves;
    bool taken;
  };
  // The first value points at good Thumb NOPs and is refused for its low bits alone. The undefined
  // halfword at 0x08000304 is the third of its candidate, inside the six that are looked at.
  // 0x08000FFD leaves two halfwords before the image's end, and those two suffice. The plain ARM
  // NOPs at 0x08000400 decode but push nothing, while 0x08000504 holds a push of LR as the second
  // word.
  const std::vector<Case> cases = {
      {"bit 1 set, bit 0 clear: no candidate", 0x08000202, {}, {}, false},
      {"Thumb with six good halfwords", 0x08000201, {}, {}, true},
      {"Thumb with an undefined third halfword", 0x08000301, {}, {{0x08000304, kThumbUndefined}}, false},
      {"Thumb at the image end after two halfwords", 0x08000FFD, {}, {}, true},
      {"ARM without a push of LR", 0x08000400, {}, {}, false},
      {"ARM with STMDB sp!, {r4, lr}", 0x08000500, {{0x08000504, 0xE92D4010}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(0x1000);
    image.fill_thumb(0x08000200, 0x08000400);
    // The load reads pc as p + 8, which is where the literal is written; the BX LR between them
    // ends the scan before it.
    image.word(p, 0xE59F0000);  // LDR r0, [pc]
    image.word(p + 4, 0xE12FFF1E);
    image.word(p + 8, c.value);
    // The ARM fill would leave other halfwords at the end of the image, so the last two are set to
    // Thumb NOPs for the case that starts there.
    image.half(0x08000FFC, kThumbNop);
    image.half(0x08000FFE, kThumbNop);
    for (const auto& [a, v] : c.words) image.word(a, v);
    for (const auto& [a, v] : c.halves) image.half(a, v);
    FunctionFinder f = finder_over(image);
    armv4t::scan_function(f, p, 0, "", 0, 0);
    ASSERT_EQ(f.literal_pointer_finds.size(), c.taken ? 1u : 0u);
    if (c.taken) {
      EXPECT_EQ(f.literal_pointer_finds[0].pc, c.value & ~1u);
      EXPECT_EQ(f.literal_pointer_finds[0].thumb, c.value & 1);
      EXPECT_EQ(f.literal_pointer_finds[0].heuristic, 1);
    }
  }
}

// --------------------------------------------------------------- driver ----

TEST(FinderDriver, CallsReturnAddressesAndClipping) {
  // One seed leads to five functions: the two callees are found through the BL pairs, and so are
  // the return addresses p + 6 and p + 10.
  Image image(0x400);
  const uint32_t p = 0x08000100, f1 = 0x08000120, f2 = 0x08000140;
  image.halves(p, {0xB500, t_bl_hi(p + 2, f1), t_bl_lo(p + 2, f1), t_bl_hi(p + 6, f2), t_bl_lo(p + 6, f2), 0xBD00});
  image.halves(f1, {t_mov_imm(0, 1), t_bx(14)});
  image.halves(f2, {t_mov_imm(0, 2), t_bx(14)});
  FunctionFinder f = finder_over(image);
  armv4t::add_seed(f, {p, 1, "", 0, 0, 0});
  armv4t::find_functions(f, 256);
  std::vector<std::pair<uint32_t, uint32_t>> got;
  for (const FoundFunction& fn : f.functions) got.push_back({fn.pc, fn.end});
  // The functions come out in address order, and each is cut where the next one starts. The first
  // scan ran through to p + 12, but its end is moved back to p + 6.
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{
                     {p, p + 6}, {p + 6, p + 10}, {p + 10, p + 12}, {f1, f1 + 4}, {f2, f2 + 4}}));
  // scan_end keeps how far the scan really went, so it can lie beyond the clipped end.
  EXPECT_EQ(f.functions[0].scan_end, p + 12);
  // By the end, the driver has emptied the list of discovered seeds.
  EXPECT_TRUE(f.discovered.empty());
}

// With calls' returns kept in place, the function goes on past its calls'
// return addresses: they become re-entry labels that keep an entry's
// hooks. A return address with a name of its own (a symbol right after a
// call that does not return), one that something else branches to, and RAM
// code keep their own functions.
TEST(FinderDriver, CallsReturnInPlaceWhenAsked) {
  const uint32_t p = 0x08000100, f1 = 0x08000120, f2 = 0x08000140;
  Image image(0x400);
  image.halves(p, {0xB500, t_bl_hi(p + 2, f1), t_bl_lo(p + 2, f1), t_bl_hi(p + 6, f2), t_bl_lo(p + 6, f2), 0xBD00});
  image.halves(f1, {t_mov_imm(0, 1), t_bx(14)});
  image.halves(f2, {t_mov_imm(0, 2), t_bx(14)});
  // The same bytes at `base` (relative branches, so the same code there).
  const auto run = [&](uint32_t base, const char* named_return) {
    FunctionFinder f;
    armv4t::function_finder_init(f, image.bytes.data(), image.bytes.size(), base);
    // This must be set before find_functions runs, because it decides how the return addresses are
    // treated.
    f.inline_call_returns = 1;
    const uint32_t q = p - kBase + base;
    armv4t::add_seed(f, {q, 1, "", 0, 0, 0});
    // The second call ends at q + 10, so this seed gives its return address a name of its own.
    if (named_return) armv4t::add_seed(f, {q + 10, 1, named_return, 0, 0, 0});
    armv4t::find_functions(f, 256);
    return f;
  };
  {
    FunctionFinder f = run(0x08000000, nullptr);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const FoundFunction& fn : f.functions) got.push_back({fn.pc, fn.end});
    // Now one function spans both calls, from p to p + 12, and the two return addresses appear
    // inside it as inline entries and as re-entry labels.
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{p, p + 12}, {f1, f1 + 4}, {f2, f2 + 4}}));
    EXPECT_EQ(f.functions[0].inline_entries, (std::vector<uint32_t>{p + 6, p + 10}));
    EXPECT_EQ(f.functions[0].reentry_labels, (std::vector<uint32_t>{p + 6, p + 10}));
  }
  {
    // The second call's return has a name: the first is folded in, the second not.
    FunctionFinder f = run(0x08000000, "after_second");
    ASSERT_GE(f.functions.size(), 2u);
    // Folding stops at the named address: p + 6 stays inside, and the function is cut at p + 10,
    // where the named one begins.
    EXPECT_EQ(f.functions[0].end, p + 10);
    EXPECT_EQ(f.functions[0].inline_entries, (std::vector<uint32_t>{p + 6}));
    EXPECT_EQ(f.functions[1].pc, p + 10);
    EXPECT_EQ(f.functions[1].name, "after_second");
  }
  {
    // A branch elsewhere to the second call's return keeps it an entry.
    image.halves(f2, {t_b(f2, p + 10)});
    FunctionFinder f = run(0x08000000, nullptr);
    image.halves(f2, {t_mov_imm(0, 2), t_bx(14)});
    ASSERT_GE(f.functions.size(), 2u);
    EXPECT_EQ(f.functions[0].end, p + 10);
    EXPECT_EQ(f.functions[1].pc, p + 10);
  }
  {
    FunctionFinder f = run(0x02000000, nullptr);
    ASSERT_GE(f.functions.size(), 1u);
    // At this base the code counts as RAM code, so the option has no effect and the function ends
    // at the first return address, 0x02000100 + 6.
    EXPECT_EQ(f.functions[0].end, 0x02000106u);
    EXPECT_TRUE(f.functions[0].inline_entries.empty());
  }
}

// Four separate finders look at the same short routine, four NOPs and a BX LR at 0x08000108, and
// differ in their seeds and options.
TEST(FinderDriver, LabelsSeedsAndLimits) {
  Image image(0x400);
  image.fill_thumb(0x08000100, 0x08000108);
  image.half(0x08000108, t_bx(14));
  {
    FunctionFinder f = finder_over(image);
    armv4t::add_seed(f, {0x08000100, 1, "outer", 0, 0, 0});
    armv4t::add_seed(f, {0x08000104, 1, "", 0, 0, 1});
    // A second seed for the same address and mode adds no function, and the name of the first one
    // stays.
    armv4t::add_seed(f, {0x08000100, 1, "second", 0, 0, 0});
    armv4t::find_functions(f, 256);
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].name, "outer");
    // The label lies inside the function that was found, so it becomes a re-entry label there and
    // not a function of its own.
    EXPECT_EQ(f.functions[0].reentry_labels, (std::vector<uint32_t>{0x08000104}));
  }
  {
    FunctionFinder f = finder_over(image);
    armv4t::add_seed(f, {0x08000200, 0, "", 0, 0, 1});  // no function holds it
    armv4t::find_functions(f, 256);
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].pc, 0x08000200u);
  }
  {
    FunctionFinder f = finder_over(image);
    f.label_every_instruction = 1;
    armv4t::add_seed(f, {0x08000100, 1, "", 0, 0, 0});
    armv4t::add_seed(f, {0x08000108, 1, "", 0, 0, 0});
    // The limit of 1 does not hold back the second seed, which was given and not guessed; compare
    // the prologue find in the next test.
    armv4t::find_functions(f, 1);
    ASSERT_EQ(f.functions.size(), 2u);
    // The second seed cuts the first function at 0x08000108. The labels are the instructions
    // strictly inside it, so its own entry is left out.
    EXPECT_EQ(f.functions[0].reentry_labels, (std::vector<uint32_t>{0x08000102, 0x08000104, 0x08000106}));
  }
  {
    // A seed in a data range: a "seed" issue, then the scan's "branch" issue.
    FunctionFinder f = finder_over(image);
    armv4t::add_data_range(f, 0x08000100, 0x08000110, "data");
    armv4t::add_seed(f, {0x08000100, 1, "s", 0, 0, 0});
    armv4t::find_functions(f, 256);
    ASSERT_EQ(f.issues.size(), 2u);
    EXPECT_EQ(f.issues[0].kind, "seed");
    // The seed is checked before it becomes a function, so the issue has no function address and
    // carries just the seed's name.
    EXPECT_EQ(f.issues[0].function_pc, 0u);
    EXPECT_EQ(f.issues[0].function_name, "s");
    EXPECT_EQ(f.issues[1].kind, "branch");
    ASSERT_EQ(f.functions.size(), 1u);
    // The scan stops at its first instruction but still stores a function, with an end equal to
    // its start.
    EXPECT_EQ(f.functions[0].end, 0x08000100u);
  }
}

// The same image is searched twice, with a limit of 1 and of 256. A guessed seed is dropped once
// the limit is reached, while with room left it becomes a function at its alias address, 0x80 past
// the alias start.
TEST(FinderDriver, ProloguesAreSkippedAtTheLimit) {
  Image image(0x400);
  image.fill_thumb(0x08000100, 0x08000200);
  // This return ends the seeded function after two instructions, so nothing leads to the PUSH at
  // 0x08000180 except the prologue scan.
  image.half(0x08000102, t_bx(14));
  image.half(0x08000180, 0xB500);
  image.half(0x08000182, t_bx(14));
  FunctionFinder f = finder_over(image);
  armv4t::add_alias(f, 0x03000000, 0x08000100, 0x100, "iwram");
  armv4t::add_seed(f, {0x03000000, 1, "", 0, 0, 0});
  armv4t::find_functions(f, 1);
  ASSERT_EQ(f.functions.size(), 1u);
  EXPECT_EQ(f.functions[0].pc, 0x03000000u);
  EXPECT_EQ(f.seeds.size(), 2u);  // the prologue find was added, then skipped

  FunctionFinder g = finder_over(image);
  armv4t::add_alias(g, 0x03000000, 0x08000100, 0x100, "iwram");
  armv4t::add_seed(g, {0x03000000, 1, "", 0, 0, 0});
  armv4t::find_functions(g, 256);
  ASSERT_EQ(g.functions.size(), 2u);
  EXPECT_EQ(g.functions[1].pc, 0x03000080u);
  EXPECT_EQ(g.functions[1].image_address, 0x08000180u);
}

// An overlong worklist stops the driver before the first seed is handled: the report shows pos=0
// and functions=0, and no function is stored.
TEST(FinderDriver, WorklistBrake) {
  Image image(0x400);
  image.half(0x08000100, t_bx(14));
  FunctionFinder f = finder_over(image);
  // The list is filled directly, all with the same seed; its length is what matters here.
  f.seeds.assign(2000001, FunctionSeed{0x08000100, 1, "", 0, 0, 0});
  const std::string report = captured_report([&] { armv4t::find_functions(f, 256); });
  EXPECT_EQ(report,
            "[finder] WORKLIST BRAKE at 2000001 (pos=0 functions=0) \xE2\x80\x94 halting; discovery is not "
            "converging\n");
  EXPECT_TRUE(f.functions.empty());
}

}  // namespace

namespace {

// Random bytes searched from random seeds, with aliases that reach past the
// image's end and data ranges: the search stays inside the image and its
// results keep their invariants.
TEST(BoundsFinder, RandomImagesStayInside) {
  // A fixed start value makes each run use the same bytes, so a failure can be repeated. It must
  // not be zero, because this shift and xor generator would then return zero forever.
  uint32_t state = 0x2545F491u;
  auto next = [&]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int round = 0; round < 40; ++round) {
    // Sizes run from 64 to 4159 and need not be multiples of 4, so the image can end in the middle
    // of an instruction.
    const size_t size = 64 + next() % 4096;
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(next());
    FunctionFinder f;
    armv4t::function_finder_init(f, bytes.data(), bytes.size(), kBase);
    // An empty window switches the pointer table scan off; covering the whole image brings that
    // scan into the test as well.
    f.pointer_window_start = kBase;
    f.pointer_window_end = kBase + static_cast<uint32_t>(size);
    // The alias is 0x400 bytes long but may start near the image's last byte, so many of its
    // addresses have nothing behind them.
    armv4t::add_alias(f, 0x03000000, kBase + static_cast<uint32_t>(next() % size), 0x400, "iwram");
    armv4t::add_data_range(f, kBase + static_cast<uint32_t>(next() % size), kBase + static_cast<uint32_t>(size), "d");
    for (int s = 0; s < 4; ++s) {
      const uint8_t thumb = next() & 1;
      // Clearing the two low bits keeps the address valid in both modes. The last of the four
      // seeds starts in the alias region, and its offset can exceed the alias length when the
      // image is larger than 0x400 bytes.
      const uint32_t pc = (s == 3 ? 0x03000000u : kBase) + (static_cast<uint32_t>(next() % size) & ~3u);
      // Seed 1 is a label only and seed 2 is marked as a guess, so both kinds go through the
      // driver next to plain ones.
      armv4t::add_seed(f, {pc, thumb, "", 0, static_cast<uint8_t>(s == 2), static_cast<uint8_t>(s == 1)});
    }
    f.label_every_instruction = next() & 1;
    // Alternate rounds keep call returns in place, so the checks below cover both ways of treating
    // them.
    f.inline_call_returns = round & 1;
    // Random tables can set off report lines. They are captured and dropped, since their text
    // depends on the random bytes.
    testing::internal::CaptureStderr();
    armv4t::find_functions(f, 64);
    testing::internal::GetCapturedStderr();
    for (size_t i = 0; i < f.functions.size(); ++i) {
      const FoundFunction& fn = f.functions[i];
      // The end may equal the entry when the first instruction is undefined, and it falls short of
      // scan_end when a later function cut this one.
      EXPECT_LE(fn.pc, fn.end);
      EXPECT_LE(fn.end, fn.scan_end);
      if (i > 0) {
        // The list is sorted by the functions' own ordering, so no entry may compare below the one
        // before it.
        EXPECT_FALSE(fn < f.functions[i - 1]);
      }
      for (uint32_t label : fn.reentry_labels) {
        // Labels lie strictly inside: the entry itself is no re-entry label, and clipping must
        // drop those at or past the new end.
        EXPECT_GT(label, fn.pc);
        EXPECT_LT(label, fn.end);
      }
      for (uint32_t entry : fn.inline_entries) {
        // Inline entries obey the same limits, since a return address at the end would belong to
        // the next function.
        EXPECT_GT(entry, fn.pc);
        EXPECT_LT(entry, fn.end);
      }
    }
    EXPECT_TRUE(f.discovered.empty());
  }
}

}  // namespace
