// Fast loading on a synthetic console: the memo's keep rules (written
// bytes, I/O, eviction), the memo file (golden bytes, refusals, the save
// delay, a fuzzed loader) and check mode's refusal without the trace.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/io_registers.h"
#include "runtime/file_io.h"
#include "runtime/memory.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tools/function_hooks.h"
#include "zan/settings/enhancements.h"
#include "zan/speed/fast_load.h"

namespace {

constexpr uint32_t kComposer = 0x080221B4;
constexpr uint32_t kSite = 0x0804862C;

// Gives each test an empty memo, a new console and the feature switched on, with no memo file
// unless the test names one. Installing is left to the test, because the file is read at that
// moment and its path must be set before.
class FastLoadMemo : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    zan::fast_load_reset_for_test();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::settings_set_feature_flag(zan::FeatureFlag::fast_loading, true);
  }
  void TearDown() override {
    zan::fast_load_reset_for_test();
    console_.reset();
  }
  void install() {
    testing::internal::CaptureStderr();
    zan::fast_load_install();
    err_ = testing::internal::GetCapturedStderr();
    // An ASSERT in a helper only leaves the helper; the test body goes on after a failed install.
    ASSERT_TRUE(zan::fast_load_installed()) << err_;
  }
  // One call of the composer from its first site, r0 = key. The stand-in
  // routine reads its input byte and writes `bytes` bytes (and one I/O
  // register when asked). True when the memo replayed it.
  bool call(uint32_t key, uint32_t bytes, bool io = false) {
    g_cpu.R[0] = key;
    // Calls share r1 to r3, sp and lr, so r0 is the one register that tells them apart. This is
    // why memo_has() can look for r0 alone.
    g_cpu.R[1] = g_cpu.R[2] = g_cpu.R[3] = 0;
    g_cpu.R[13] = 0x03007E00;
    g_cpu.R[14] = kSite | 1;
    g_cpu.R[15] = kComposer;
    g_cpu.cpsr = 0x3F;
    testing::internal::CaptureStderr();
    const GbaCpuState saved = g_cpu;
    const bool replayed = gba_mod_function_entry(kComposer, 1, &g_cpu) != 0;
    if (!replayed) {
      g_cpu = saved;
      const uint8_t in = static_cast<uint8_t>(bus_read_u8(0x02000000));
      for (uint32_t i = 0; i < bytes; ++i) bus_write_u8(0x02020000 + i, static_cast<uint8_t>(in + key + i));
      if (io) bus_write_u16(gba::kIoBase + gba::kBldcnt, 0);
      g_cpu.R[0] = key + 1;
      g_cpu.R[15] = kSite;
      // Entering the return address ends the call for the memo; an entry that is kept is there
      // once this returns.
      gba_mod_function_entry(kSite, 1, &g_cpu);
    }
    err_ += testing::internal::GetCapturedStderr();
    return replayed;
  }
  bool memo_has(uint32_t key) {
    for (const zan::MemoEntry& e : zan::fast_load_memo())
      if (e.in_r0 == key) return true;
    return false;
  }
  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::string err_;
  env_test::ScopedEnv no_file_{"ZAN_FAST_LOAD_MEMO", ""};
};

TEST_F(FastLoadMemo, KeepsCallsThatWriteAtLeast2048BytesAndTouchNoIO) {
  install();
  struct Case {
    uint32_t bytes;
    bool io;
    bool kept;
    const char* line;
  };
  // 2047 and 2048 lie on either side of the limit. The third case writes twice the minimum, so
  // only its I/O write can keep it out.
  const Case cases[] = {
      {2047, false, false, nullptr},
      {2048, false, true, nullptr},
      {4096, true, false, "fast_load: memo composer touched I/O; not kept\n"},
  };
  uint32_t key = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    err_.clear();
    EXPECT_FALSE(call(key, c.bytes, c.io));
    EXPECT_EQ(memo_has(key), c.kept);
    EXPECT_EQ(err_, c.line ? c.line : "");
    // A second identical call replays only what was kept, with the
    // routine's registers.
    bus_write_u8(0x02020000, 0);
    EXPECT_EQ(call(key, c.bytes, c.io), c.kept);
    if (c.kept) {
      EXPECT_EQ(g_cpu.R[0], key + 1);
      EXPECT_EQ(g_cpu.R[15], kSite);
      // The byte was zeroed before the second call, so it holds this value only if the replay
      // wrote it: input 0 plus key 2 plus index 0 gives 2.
      EXPECT_EQ(bus_read_u8(0x02020000), static_cast<uint8_t>(key));
    }
    ++key;
  }
}

TEST_F(FastLoadMemo, TheSixtyFifthEntryEvictsTheLeastRecentlyUsedFileEntriesFirst) {
  TempFolder folder;
  zan::MemoEntry from_file;
  from_file.in_r0 = 1000;
  // One written byte is enough here: the 2048-byte minimum applies to calls being recorded, not to
  // entries loaded from a file.
  from_file.writes.push_back({0x02020000, 7});
  const std::string path = folder.write("memo.bin", zan::memo_file_bytes({from_file}));
  env_test::ScopedEnv memo("ZAN_FAST_LOAD_MEMO", path.c_str());
  install();
  EXPECT_EQ(err_, "fast_load: memo " + path + ": 1 entries\n");
  // Keys 0 to 62 and the file's entry fill all 64 places. The file's key, 1000, lies outside the
  // keys used by calls.
  for (uint32_t key = 0; key < 63; ++key) ASSERT_FALSE(call(key, 2048));
  ASSERT_EQ(zan::fast_load_memo().size(), 64u);
  // Using entry 0 again makes entry 1 the least recently used of the calls;
  // the file's entry counts as never used and goes first.
  EXPECT_TRUE(call(0, 2048));
  EXPECT_FALSE(call(63, 2048));
  EXPECT_EQ(zan::fast_load_memo().size(), 64u);
  EXPECT_FALSE(memo_has(1000));
  EXPECT_TRUE(memo_has(1));
  // With the file's entry gone, key 1 is the oldest, because the replay above made key 0 newer.
  EXPECT_FALSE(call(64, 2048));
  EXPECT_FALSE(memo_has(1));
  EXPECT_TRUE(memo_has(0));
  EXPECT_TRUE(memo_has(64));
}

// A memo file larger than any can be (a good start, then 2 GiB of nothing,
// sparse) is refused by its size before any of it is read: one line names
// it, and the memo starts empty as with no file.
TEST_F(FastLoadMemo, AFileLargerThanAnyMemoIsRefusedUnreadAndTheMemoStartsEmpty) {
  TempFolder folder;
  zan::MemoEntry entry;
  entry.writes.push_back({0x02020000, 7});
  const std::string path = folder.write("memo.bin", zan::memo_file_bytes({entry}));
  // Resizing keeps the valid start of the file, so being one byte over the limit is what gets it
  // refused.
  std::filesystem::resize_file(path, zan::kMemoFileLargest + 1);
  env_test::ScopedEnv memo("ZAN_FAST_LOAD_MEMO", path.c_str());
  install();
  EXPECT_EQ(err_, "fast_load: " + path + " is larger than any memo file (" +
                      std::to_string(zan::kMemoFileLargest + 1) + " bytes, at most " +
                      std::to_string(zan::kMemoFileLargest) + "); the memo starts empty\n");
  EXPECT_TRUE(zan::fast_load_memo().empty());
}

TEST_F(FastLoadMemo, TheFileIsWrittenThreeHundredFramesAfterTheLastAddition) {
  TempFolder folder;
  const std::string path = folder.file("memo.bin");
  env_test::ScopedEnv memo("ZAN_FAST_LOAD_MEMO", path.c_str());
  install();
  ASSERT_FALSE(call(5, 2048));
  // Each call counts as one frame. Had the second addition not restarted the count, the file would
  // appear at the 100th call of the next loop and the first exists check would fail.
  for (int frame = 0; frame < 200; ++frame) zan::fast_load_save_memo();
  ASSERT_FALSE(call(6, 2048));  // starts the count again
  for (int frame = 0; frame < 299; ++frame) zan::fast_load_save_memo();
  EXPECT_FALSE(std::filesystem::exists(path));
  zan::fast_load_save_memo();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::vector<zan::MemoEntry> back;
  const std::vector<uint8_t> bytes = read_file_bytes(path, nullptr);
  ASSERT_TRUE(zan::memo_file_parse(bytes.data(), bytes.size(), &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].in_r0, 5u);
  EXPECT_EQ(back[1].writes, zan::fast_load_memo()[1].writes);
}

TEST(FastLoadCheckMode, NeedsTheInstructionTrace) {
  test_support::reset_runtime_state();
  zan::fast_load_reset_for_test();
  env_test::ScopedEnv check("ZAN_FAST_LOAD_CHECK", "1");
  env_test::ScopedEnv trace("QUILLON_INSN_TRACE", nullptr);
  env_test::ScopedEnv memo("ZAN_FAST_LOAD_MEMO", "");
  testing::internal::CaptureStderr();
  zan::fast_load_install();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fast_load: CHECK mode needs QUILLON_INSN_TRACE=1 (the compare runs at each return); off\n");
  EXPECT_TRUE(zan::fast_load_installed());
  EXPECT_FALSE(zan::fast_load_check_mode());
  zan::fast_load_reset_for_test();
}

// Little-endian words for hand-made files.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& word(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& text(const char* s) {
    b.insert(b.end(), s, s + std::strlen(s));
    return *this;
  }
  Bytes& record(uint32_t address, uint8_t value) { return word(address).word(value); }
};

// One entry: routine, r0-r3, sp, sp_matters, out r0-r3, flags, then the
// lists.
Bytes one_entry(uint32_t routine, uint32_t read_count, uint32_t read_address) {
  // The header takes 12 bytes: magic at 0, version at 4, entry count at 8. Tests patch the file by
  // these offsets. With two reads the file is 12 + 48 + 20 + 12 = 92 bytes.
  Bytes f;
  f.text("ZANM").word(1).word(1);
  f.word(routine).word(0x02020000).word(0x02000100).word(0x800).word(3).word(0x03007E00).word(1);
  f.word(0x800).word(0x02000110).word(12).word(0x42).word(0x30000000);
  f.word(read_count);
  // read_count is stored as given but at most two records follow, so 0x80001 yields a small file
  // that claims far more than it holds.
  for (uint32_t i = 0; i < read_count && i < 2; ++i) f.record(read_address + i, static_cast<uint8_t>(0x10 + i));
  f.word(1).record(0x02020000, 0xAB);
  return f;
}

TEST(FastLoadMemoFile, GoldenBytesRoundTrip) {
  const Bytes golden = one_entry(0, 2, 0x03007E00);
  std::vector<zan::MemoEntry> entries;
  ASSERT_TRUE(zan::memo_file_parse(golden.b.data(), golden.b.size(), &entries));
  ASSERT_EQ(entries.size(), 1u);
  const zan::MemoEntry& e = entries[0];
  EXPECT_EQ(e.routine, 0u);
  EXPECT_EQ(e.in_r0, 0x02020000u);
  EXPECT_EQ(e.in_sp, 0x03007E00u);
  EXPECT_TRUE(e.sp_matters);
  EXPECT_EQ(e.out_r3, 0x42u);
  EXPECT_EQ(e.out_flags, 0x30000000u);
  EXPECT_EQ(e.reads, (std::vector<zan::MemoEntry::Byte>{{0x03007E00, 0x10}, {0x03007E01, 0x11}}));
  EXPECT_EQ(e.writes, (std::vector<zan::MemoEntry::Byte>{{0x02020000, 0xAB}}));
  // The file has no field for this. A loaded entry starts as never used, which puts it first in
  // line for eviction.
  EXPECT_EQ(e.last_used, 0u);
  EXPECT_EQ(zan::memo_file_bytes(entries), golden.b);
}

TEST(FastLoadMemoFile, RefusesABadFileWhole) {
  test_support::reset_runtime_state();
  TempFolder folder;
  Bytes bad_magic = one_entry(0, 2, 0x02000000);
  bad_magic.b[3] = 'X';
  Bytes version2 = one_entry(0, 2, 0x02000000);
  version2.b[4] = 2;
  Bytes count257;
  count257.text("ZANM").word(1).word(257);
  Bytes short_read = one_entry(0, 2, 0x02000000);
  short_read.b.pop_back();
  // The last three cases are well formed except for their read addresses; 0x03008000 is the first
  // byte after the 32 KB of IWRAM.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"bad magic", bad_magic.b},
      {"version 2", version2.b},
      {"count 257", count257.b},
      {"routine 3", one_entry(3, 2, 0x02000000).b},
      {"list of 0x80001", one_entry(0, 0x80001, 0x02000000).b},
      {"short read", short_read.b},
      {"I/O address", one_entry(0, 2, 0x04000000).b},
      {"cartridge address", one_entry(0, 2, 0x08000000).b},
      {"past IWRAM", one_entry(0, 2, 0x03008000).b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zan::fast_load_reset_for_test();
    const std::string path = folder.write("memo.bin", c.bytes);
    env_test::ScopedEnv memo("ZAN_FAST_LOAD_MEMO", path.c_str());
    testing::internal::CaptureStderr();
    zan::fast_load_install();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fast_load: memo " + path + ": 0 entries (file not read)\n");
    EXPECT_TRUE(zan::fast_load_memo().empty());
  }
  zan::fast_load_reset_for_test();
}

// Too many entries do not make this file bad: 70 go in, parsing succeeds, and entries 0 to 63 come
// back without the last six.
TEST(FastLoadMemoFile, KeepsTheFirstSixtyFourEntries) {
  std::vector<zan::MemoEntry> many(70);
  for (uint32_t i = 0; i < many.size(); ++i) many[i].in_r0 = i;
  const std::vector<uint8_t> bytes = zan::memo_file_bytes(many);
  std::vector<zan::MemoEntry> back;
  ASSERT_TRUE(zan::memo_file_parse(bytes.data(), bytes.size(), &back));
  ASSERT_EQ(back.size(), 64u);
  EXPECT_EQ(back.back().in_r0, 63u);
}

TEST(FastLoadMemoFileFuzz, DamagedFilesAreRefusedOrStayInTheMemories) {
  std::vector<zan::MemoEntry> seed(3);
  for (uint32_t i = 0; i < seed.size(); ++i) {
    seed[i].routine = i;
    for (uint32_t k = 0; k < 4; ++k) seed[i].reads.push_back({0x02000000 + 0x100 * i + k, static_cast<uint8_t>(k)});
    seed[i].writes.push_back({0x06000000 + i, 1});
  }
  const std::vector<uint8_t> valid = zan::memo_file_bytes(seed);
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(48);
  for (int n = 0; n < 100000; ++n) {
    std::vector<uint8_t> bytes = valid;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 3) {
        case 0: bytes[random() % bytes.size()] = static_cast<uint8_t>(random()); break;
        case 1: bytes.resize(random() % (bytes.size() + 1)); break;
        default: bytes[random() % bytes.size()] ^= 0x80; break;
      }
      // Leaves the loop of edits: an empty file has no byte to change, and the next random() %
      // bytes.size() would divide by zero.
      if (bytes.empty()) break;
    }
    std::vector<zan::MemoEntry> out;
    // Being accepted is no failure, since damage to a value byte can leave a well-formed file.
    // What must hold then is that the addresses stay in memory, because a replay writes to those
    // in the write list.
    if (!zan::memo_file_parse(bytes.data(), bytes.size(), &out)) continue;
    ASSERT_LE(out.size(), zan::kMemoCapacity);
    for (const zan::MemoEntry& m : out) {
      ASSERT_LE(m.routine, 2u);
      for (const auto* list : {&m.reads, &m.writes})
        for (const zan::MemoEntry::Byte& b : *list) {
          const uint32_t region = b.address >> 24;
          // EWRAM, IWRAM, palette, video and sprite memory. Region 4, the I/O registers, and the
          // cartridge from 8 up must not get through.
          ASSERT_TRUE(region == 2 || region == 3 || region == 5 || region == 6 || region == 7) << std::hex << b.address;
        }
    }
  }
}

}  // namespace
