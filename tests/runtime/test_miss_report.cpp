// Miss records and the coverage reports: the summary lines, the jump-table
// grouping, the proposal file, the JSON summary (checked with Python's JSON
// reader), the miss-time handling (RAM dumps, strict-static refusal, notices,
// trace on miss) and the codegen-gap stop. Self-heal's state comes from the
// doubles below.
#include "runtime/miss_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/file_io.h"
#include "runtime/symbols.h"
#include "runtime/trace.h"
#include "support/runtime_console.h"
#include "support/temp_folder.h"

namespace {

// Healed code as the doubles report it: (pc, thumb) -> native calls.
std::set<std::pair<uint32_t, int>> g_healed;
// One figure stands for each healed entry, so the reported total is this times the size of the
// set: one entry with 3 here gives native_calls=3.
uint64_t g_healed_calls = 0;
bool g_recompile_enabled = false;

}  // namespace

// The build links this test with --wrap for the three self-heal queries, so
// the reports read these doubles while self-heal's own code links as usual.
extern "C" bool __wrap_self_heal_lookup(uint32_t pc, uint8_t thumb, uint64_t* calls) {
  // The mode is half of the key, so an address healed as thumb is not found when it is asked for
  // as arm.
  const bool found = g_healed.count({pc, thumb}) != 0;
  // The out pointer may be null, and an entry that is not found reports 0 calls rather than
  // leaving the caller's variable as it was.
  if (calls) *calls = found ? g_healed_calls : 0;
  return found;
}
extern "C" void __wrap_self_heal_counts(uint64_t* installed, uint64_t* native_calls, uint64_t* inflight,
                                        uint64_t* failed) {
  if (installed) *installed = g_healed.size();
  if (native_calls) *native_calls = g_healed_calls * g_healed.size();
  if (inflight) *inflight = 0;
  if (failed) *failed = 0;
}
extern "C" bool __wrap_self_heal_recompile_enabled(void) { return g_recompile_enabled; }

namespace {

// Binary mode keeps the bytes as written, so expectations can compare whole files, newlines
// included. A file that does not open gives an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Runs Python's JSON reader over the file; the program's own output is the
// parsed document re-printed, or empty when the file is not valid JSON.
std::string python_json(const std::string& path, const std::string& expression) {
  // The expression sits inside single quotes for the shell, so it may hold double quotes but no
  // single ones. The path is not quoted and must be free of spaces. Standard error is joined to
  // the output, so a parser's complaint shows up in the text the caller compares.
  const std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" + expression +
                              ")' " + path + " 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Death tests take a regular expression. Putting a backslash before each special character makes a
// message such as "(thumb)" match as plain text instead of as a group.
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

// The miss records, the identity, the symbol table and the doubles' values are all process-wide,
// so the fixture resets them before each test. Without that, counts and names from one test would
// show up in the next one's reports.
class MissReport : public ::testing::Test {
 protected:
  TempFolder temp;

  void SetUp() override {
    // In this style a death test runs the test binary again for the child instead of only forking.
    // Variables that are read once per process are therefore still unread there, even if an
    // earlier test has already made the parent read them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dispatch_miss_clear();
    // Null names give an empty identity, which the JSON prints as empty strings and the proposal
    // as "(unknown)".
    dispatch_miss_set_identity(nullptr, nullptr, nullptr);
    g_healed.clear();
    g_healed_calls = 0;
    g_recompile_enabled = false;
    symbol_table_set_code(nullptr, 0);
  }
  void TearDown() override {
    dispatch_miss_clear();
    symbol_table_set_code(nullptr, 0);
  }
  std::string path(const char* name) { return temp.path() + "/" + name; }
  // Returns only what was printed to standard output. The proposal, when a path is given, is a
  // side effect on disk that the test reads separately; null asks for no file.
  static std::string summary(const char* proposal) {
    testing::internal::CaptureStdout();
    write_coverage_summary(proposal);
    return testing::internal::GetCapturedStdout();
  }
  // Notes the same miss the given number of times, which raises the count of one record rather
  // than adding more. The notices go to a capture that is thrown away, so this must not be called
  // while a test is capturing standard error itself.
  static void miss(uint32_t pc, int thumb, int times = 1) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < times; ++i) dispatch_miss_note(pc, thumb);
    testing::internal::GetCapturedStderr();
  }
};

TEST_F(MissReport, AFullyStaticRunPrintsTheLineWritesNoProposalAndAnEmptyJsonList) {
  const std::string frag = path("misses.toml.frag");
  EXPECT_EQ(summary(frag.c_str()),
            "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
  // A path was given, yet with no misses to propose no file may appear.
  EXPECT_FALSE(exists(frag));
  const std::string json = path("coverage.json");
  ASSERT_TRUE(coverage_summary_save(json.c_str()));
  // The whole text is compared, so the order of the keys and the closing newline are fixed along
  // with the values.
  EXPECT_EQ(read_text(json),
            "{\"ok\":true,\"program\":\"\",\"code\":\"\",\"sha1\":\"\",\"coverage\":\"FULLY_STATIC\","
            "\"enabled\":false,\"distinct_misses\":0,\"interpreted_insns\":0,\"healed_native\":0,\"native_calls\":0,"
            "\"inflight\":0,\"failed\":0,\"jump_table_candidate_regions\":0,\"misses\":[]}\n");
  // The expression becomes the arguments of Python's print, so its two values come back on one
  // line with a space between them.
  EXPECT_EQ(python_json(json, "d[\"coverage\"], d[\"misses\"]"), "FULLY_STATIC []\n");

  // Instructions the force-interpret step ran make it not static either
  // (a build without generated code interprets every one).
  force_interpreted_add(5);
  // No PC was missed, yet 5 interpreted instructions are enough to change the verdict, and the
  // longer form of the line with the native, inflight and failed counts appears.
  EXPECT_EQ(summary(frag.c_str()),
            "self_heal_coverage=NOT_STATIC dispatch_misses=0 interpreted_insns=5 healed_native=0 native_calls=0 "
            "inflight=0 failed=0\n");
  ASSERT_TRUE(coverage_summary_save(json.c_str()));
  EXPECT_EQ(python_json(json, "d[\"coverage\"], d[\"interpreted_insns\"]"), "NOT_STATIC 5\n");
  EXPECT_FALSE(exists(frag));
  // Clearing drops the interpreted-instruction count along with the records, which is why the next
  // summary expects interpreted_insns=0 again.
  dispatch_miss_clear();

  // Healed code alone makes the run not static.
  g_healed.insert({0x08000400, 1});
  g_healed_calls = 3;
  EXPECT_EQ(summary(frag.c_str()),
            "self_heal_coverage=NOT_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=1 native_calls=3 "
            "inflight=0 failed=0\n");
  EXPECT_FALSE(exists(frag));
  EXPECT_NE(coverage_summary_json().find("\"coverage\":\"NOT_STATIC\""), std::string::npos);
}

TEST_F(MissReport, GroupingFollowsTheGapTheModeAndTheMinimumRun) {
  struct Case {
    const char* name;
    std::vector<DispatchMissRecord> records;
    // The second number is compared with the region's flag, 1 for flagged and 0 for not.
    std::vector<std::pair<size_t, size_t>> regions;  // (size, flagged)
  };
  auto rec = [](uint32_t pc, uint8_t thumb) { return DispatchMissRecord{pc, thumb, 1, 0, 0}; };
  const uint32_t p = 0x08001000;
  // A gap of 128 bytes still joins two misses and 130 does not: 194 - 64 = 130 splits the second
  // case into 2 and 1. Three entries are enough for a flag and two are not. A change of mode ends
  // a region even when the addresses are only 4 bytes apart, so arm, thumb, arm gives three
  // regions of one.
  const Case cases[] = {
      {"gaps 64 and 128", {rec(p, 1), rec(p + 64, 1), rec(p + 192, 1)}, {{3, 1}}},
      {"gap 130 breaks the run", {rec(p, 1), rec(p + 64, 1), rec(p + 194, 1)}, {{2, 0}, {1, 0}}},
      {"modes never share", {rec(p, 1), rec(p + 4, 0), rec(p + 8, 0), rec(p + 12, 0)}, {{1, 0}, {3, 1}}},
      {"mode of the region's first entry", {rec(p, 0), rec(p + 4, 1), rec(p + 8, 0)}, {{1, 0}, {1, 0}, {1, 0}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<JumpTableRegion> regions = jump_table_regions(c.records);
    ASSERT_EQ(regions.size(), c.regions.size());
    size_t next = 0;
    for (size_t i = 0; i < regions.size(); ++i) {
      // Each region has to start where the one before it ended, so no record is skipped or put in
      // two regions.
      EXPECT_EQ(regions[i].first, next);
      EXPECT_EQ(regions[i].end - regions[i].first, c.regions[i].first);
      EXPECT_EQ(regions[i].flagged, c.regions[i].second);
      next = regions[i].end;
    }
  }
}

TEST_F(MissReport, APcMissedFiveTimesCountsFiveEverywhere) {
  // Five notes of one PC make one record with a count of 5. The printed line, the JSON and the
  // proposal all show the 5, while dispatch_miss_count still gives 1 because it counts distinct
  // PCs.
  miss(0x08000200, 0, 5);
  const std::string frag = path("five.toml.frag");
  const std::string out = summary(frag.c_str());
  EXPECT_NE(out.find("    bridged 0x08000200 (arm) x5\n"), std::string::npos) << out;
  EXPECT_NE(coverage_summary_json().find("{\"pc\":\"0x08000200\",\"mode\":\"arm\",\"bridged\":5,"), std::string::npos);
  EXPECT_NE(read_text(frag).find("note = \"proposed from self-heal miss-log; bridged x5\"\n"), std::string::npos);
  EXPECT_EQ(dispatch_miss_count(), 1u);
  EXPECT_TRUE(dispatch_miss_any());
}

// The checks below run in a fresh process (the switches are read once), which
// prints what it saw and exits 0 when it was right.
bool verbose_notices_once_per_pc() {
  // The switch has to be set before the first miss of the process, since it is read once.
  setenv("QUILLON_SELFHEAL_VERBOSE", "1", 1);
  // The symbol starts 0x20 bytes below the missed PC 0x08000120, which gives the "+0x20" in the
  // expected notice.
  static const SymbolEntry symbols[] = {{0x08000100, 0, "gf_afunc_08000100"}};
  symbol_table_set_code(symbols, 1);
  testing::internal::CaptureStderr();
  // The repeats must stay silent: five misses here and one at the BIOS address below make exactly
  // two notices.
  for (int i = 0; i < 5; ++i) dispatch_miss_note(0x08000120, 1);
  // An address below 0x4000 lies in the BIOS, so its notice has to name the BIOS files instead of
  // the game's configuration.
  dispatch_miss_note(0x00000200, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The capture swallowed the text, so it is printed again for the parent to show if the check
  // fails.
  std::fputs(err.c_str(), stderr);
  return occurrences(err, "runtime_arm: SELF-HEAL dispatch miss for pc=") == 2 &&
         err.find("runtime_arm: SELF-HEAL dispatch miss for pc=0x08000120 <near gf_afunc_08000100+0x20> (thumb) - "
                  "no generated function; bridging through the interpreter and recording for a TOML proposal "
                  "(Stage-1 self-healing; NOT fully static). Merge the proposal into game.toml and regenerate.\n") !=
             std::string::npos &&
         err.find("pc=0x00000200 (arm)") != std::string::npos && err.find("bios/gba_bios.toml") != std::string::npos &&
         err.find("bios/gba_bios.bin") != std::string::npos &&
         err.find("self_heal: missing static coverage") == std::string::npos;
}

// Two different PCs are missed and the text is compared whole, so a second notice for the second
// PC would fail the check. The verbose switch must be unset in the environment the child inherits.
bool quiet_notice_once_per_process() {
  testing::internal::CaptureStderr();
  dispatch_miss_note(0x08000120, 1);
  dispatch_miss_note(0x08000300, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  std::fputs(err.c_str(), stderr);
  return err ==
         "self_heal: missing static coverage detected; healing in the background and recording a TOML "
         "proposal. Set QUILLON_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n";
}

TEST_F(MissReport, FirstMissNoticesComeOncePerPc) {
  // Each check gets a child of its own. The variable set by the first one ends with that child, so
  // the second starts without it.
  EXPECT_EXIT(std::exit(verbose_notices_once_per_pc() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(quiet_notice_once_per_process() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Misses: 0x08000200 twice, then 0x08000300; the named PC's first miss (or
// every PC's with "1") dumps the trace.
bool trace_dumps_as_expected(const char* value, int expected_dumps, const char* named_pc) {
  setenv("QUILLON_TRACE_ON_DISPATCH_MISS", value, 1);
  setenv("QUILLON_TRACE_DUMP_DEPTH", "4", 1);
  testing::internal::CaptureStderr();
  dispatch_miss_note(0x08000200, 0);
  dispatch_miss_note(0x08000200, 0);
  dispatch_miss_note(0x08000300, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  std::fputs(err.c_str(), stderr);
  const int dumps = static_cast<int>(occurrences(err, "runtime_trace: dispatch-miss trace for pc=0x"));
  // A null name skips the search for a particular PC and leaves only the number of dumps to check.
  return dumps == expected_dumps &&
         (!named_pc || err.find(std::string("runtime_trace: dispatch-miss trace for pc=") + named_pc + "\n") !=
                           std::string::npos);
}

TEST_F(MissReport, TraceOnMissDumpsAtTheNamedPcsFirstMissOnly) {
  struct Case {
    const char* value;
    int dumps;
    const char* named;
  };
  // Decimal and hexadecimal name the same PC, 134218240 being 0x08000200. That PC misses twice but
  // dumps once. The value "1" gives one dump for each of the two PCs, and a PC that never misses
  // gives none.
  const Case cases[] = {{"134218240", 1, "0x08000200"},
                        {"0x08000200", 1, "0x08000200"},
                        {"0x08000300", 1, "0x08000300"},
                        {"1", 2, nullptr},
                        {"0x08000400", 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EXIT(std::exit(trace_dumps_as_expected(c.value, c.dumps, c.named) ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
  }
}

TEST_F(MissReport, AFlaggedRegionsProposalHasOneCommentAndANoteOnEveryEntry) {
  dispatch_miss_set_identity("ASHGROVE", "AGRE", "0123456789abcdef0123456789abcdef01234567");
  // The steps between the thumb misses are 0x40 and 0x80, that is 64 and 128 bytes, so the three
  // form one flagged region. The arm miss at 0x08002000 is left on its own.
  miss(0x08001000, 1);
  miss(0x08001040, 1, 2);
  miss(0x080010C0, 1);
  miss(0x08002000, 0);
  const std::string frag = path("region.toml.frag");
  const std::string out = summary(frag.c_str());
  EXPECT_EQ(out,
            "self_heal_coverage=NOT_STATIC dispatch_misses=4 interpreted_insns=0 healed_native=0 native_calls=0 "
            "inflight=0 failed=0\n"
            "  (the interpreter bridged 4 distinct PC(s) this session; see " + frag +
                " for [[extra_func]] / [[jump_table]] proposals — human-review + merge, never auto-merged)\n"
                "  1 jump-table candidate region(s) flagged — prefer a sized [[jump_table]] over the per-PC "
                "[[extra_func]] runs.\n"
                "    bridged 0x08001000 (thumb) x1\n"
                "    bridged 0x08001040 (thumb) x2\n"
                "    bridged 0x080010C0 (thumb) x1\n"
                "    bridged 0x08002000 (arm) x1\n");
  // Joined to the note of each of the three entries in the region; the arm entry's note ends after
  // its count.
  const std::string note = "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])";
  // The comment about the region comes once, ahead of its first entry, and its bracket runs from
  // the first missed PC to the last one, both included. The entries keep their own counts, so
  // 0x08001040 shows x2.
  EXPECT_EQ(read_text(frag),
            "# recomp_master_misses.toml.frag — AUTO-GENERATED proposal.\n"
            "# These guest PCs were reached by runtime_dispatch with no generated\n"
            "# function and were bridged through the interpreter this session.\n"
            "# A HUMAN reviews these and merges the genuine ones into the binary's\n"
            "# config; this file is NEVER auto-merged (the configuration is\n"
            "# never written automatically).\n"
            "#\n"
            "# Proposal shapes:\n"
            "#   [[extra_func]]  — a standalone missed function entry.\n"
            "#   [[jump_table]]  — flagged in a comment when a tight run of\n"
            "#       consecutive same-mode misses looks like a computed-jump\n"
            "#       switch's case targets. Sizing the table covers the whole\n"
            "#       switch in ONE entry; prefer it over the per-case [[extra_func]].\n"
            "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the\n"
            "# game's game.toml.\n"
            "#\n# game:  ASHGROVE\n# code:  AGRE\n# sha1:  0123456789abcdef0123456789abcdef01234567\n\n"
            "# ── JUMP-TABLE CANDIDATE: 3 consecutive thumb misses in [0x08001000, 0x080010C0] ──\n"
            "# Likely the case targets of a computed-jump switch the finder\n"
            "# could not size. PREFER one sized [[jump_table]] over the 3\n"
            "# [[extra_func]] below: find the abs32 table base (the\n"
            "# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n"
            "# add `[[jump_table]] addr=<base> stride=4 count=<CMP bound> format=\"abs32\" entries_mode=\"auto\"`.\n"
            "[[extra_func]]\naddr = 0x08001000\nmode = \"thumb\"\nnote = \"proposed from self-heal miss-log; bridged x1" +
                note + "\"\n\n"
                "[[extra_func]]\naddr = 0x08001040\nmode = \"thumb\"\nnote = \"proposed from self-heal miss-log; bridged x2" +
                note + "\"\n\n"
                "[[extra_func]]\naddr = 0x080010C0\nmode = \"thumb\"\nnote = \"proposed from self-heal miss-log; bridged x1" +
                note + "\"\n\n"
                "[[extra_func]]\naddr = 0x08002000\nmode = \"arm\"\nnote = \"proposed from self-heal miss-log; bridged x1\"\n\n");
  const std::string json = path("region.json");
  ASSERT_TRUE(coverage_summary_save(json.c_str()));
  // The region count is 1, while the mark sits on each miss, so the three thumb records carry it
  // and the arm record does not.
  EXPECT_EQ(python_json(json, "d[\"jump_table_candidate_regions\"], [m[\"jump_table_candidate\"] for m in d[\"misses\"]]"),
            "1 [True, True, True, False]\n");
}

TEST_F(MissReport, SummaryLinesNameHealedCodeAndTheNearestSymbol) {
  static const SymbolEntry symbols[] = {{0x08000100, 0, "gf_tfunc_08000100"}};
  symbol_table_set_code(symbols, 1);
  // The healed entry has the same address and mode as the miss below, which is what puts the
  // [HEALED->native] mark on its line. The symbol lies 4 bytes lower; the summary names it without
  // the offset that the verbose notice adds.
  g_healed.insert({0x08000104, 1});
  g_healed_calls = 9;
  g_recompile_enabled = true;
  miss(0x08000104, 1);
  // With no proposal path the summary still lists the misses and prints "(none)" where the file
  // name would stand.
  const std::string out = summary(nullptr);
  EXPECT_NE(out.find("see (none) for"), std::string::npos) << out;
  EXPECT_NE(out.find("    bridged 0x08000104 (thumb) x1 [HEALED->native] near gf_tfunc_08000100\n"), std::string::npos)
      << out;
  const std::string json = coverage_summary_json();
  EXPECT_NE(json.find("\"enabled\":true"), std::string::npos);
  EXPECT_NE(json.find("\"healed\":true,\"native_calls\":9,"), std::string::npos) << json;
}

TEST_F(MissReport, EmptyIdentityIsUnknownInTheProposalAndEmptyInTheJson) {
  miss(0x08000200, 0);
  const std::string frag = path("anon.toml.frag");
  summary(frag.c_str());
  EXPECT_NE(read_text(frag).find("#\n# game:  (unknown)\n# code:  (unknown)\n# sha1:  (unknown)\n\n"), std::string::npos);
  // Searching backwards from position 0 can only match at the start, so this tests the beginning
  // of the JSON without fixing the rest.
  EXPECT_EQ(coverage_summary_json().rfind("{\"ok\":true,\"program\":\"\",\"code\":\"\",\"sha1\":\"\",", 0), 0u);
}

TEST_F(MissReport, AnyHeaderTitleLeavesTheJsonValid) {
  // A quote, a backslash, a newline and a control character all need escaping in JSON. The byte
  // 0xE9 alone is not valid UTF-8; it has to arrive as the character U+00E9, which Python prints
  // as the two bytes C3 A9.
  const std::string title = std::string("A\"B\\C\n\x01") + "\xE9" + "Z";
  dispatch_miss_set_identity(title.c_str(), "AB\"C", "");
  miss(0x08000200, 0);
  const std::string json = path("odd.json");
  ASSERT_TRUE(coverage_summary_save(json.c_str()));
  // Python's repr shows the newline and the control character as visible escapes, so the title can
  // be compared on one line.
  EXPECT_EQ(python_json(json, "repr(d[\"program\"]), d[\"code\"], d[\"misses\"][0][\"pc\"]"),
            "'A\"B\\\\C\\n\\x01\xC3\xA9Z' AB\"C 0x08000200\n");
}

TEST_F(MissReport, FilesThatCannotBeWrittenAreReportedAndTheRunGoesOn) {
  EXPECT_FALSE(coverage_summary_save(nullptr));
  // The parent folder does not exist and the save is not expected to create it, so opening the
  // file fails.
  const std::string bad = path("missing-folder/x.json");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(coverage_summary_save(bad.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "self_heal: could not open " + bad + " for the coverage summary\n");
  miss(0x08000200, 0);
  const std::string bad_frag = path("missing-folder/x.toml.frag");
  // The capture starts only after miss() has finished its own, because one stream can be captured
  // once at a time. The summary below captures standard output, a different stream, so the two can
  // overlap.
  testing::internal::CaptureStderr();
  summary(bad_frag.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "self_heal: could not open " + bad_frag + " for the miss proposal\n");
}

TEST_F(MissReport, ASecondSaveReplacesTheFileWhole) {
  const std::string json = path("c.json");
  miss(0x08000200, 0);
  miss(0x08000300, 0);
  ASSERT_TRUE(coverage_summary_save(json.c_str()));
  // The second document is shorter than the first. Bytes left over from the first would follow its
  // end and make the parser fail.
  dispatch_miss_clear();
  EXPECT_EQ(dispatch_miss_count(), 0u);
  EXPECT_FALSE(dispatch_miss_any());
  ASSERT_TRUE(coverage_summary_save(json.c_str()));
  EXPECT_EQ(python_json(json, "d[\"distinct_misses\"], d[\"misses\"]"), "0 []\n");
  // No temporary file may be left beside the result after a successful save.
  EXPECT_FALSE(exists(json + ".tmp"));
}

TEST_F(MissReport, StrictStaticRefusesTheMiss) {
  // The block runs only in the child, so strict mode is never switched on for the tests that
  // follow.
  EXPECT_DEATH(
      {
        setenv("QUILLON_STRICT_STATIC", "1", 1);
        dispatch_miss_note(0x08000201 & ~1u, 1);
      },
      literal("runtime_arm: STRICT_STATIC dispatch miss for pc=0x08000200 (thumb) — interpreter and overlay fallback "
              "are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n"));
}

TEST_F(MissReport, TheCodegenGapStopNamesTheForm) {
  EXPECT_DEATH(runtime_unimplemented_op("reg-shift RRX", 0x08000124),
               literal("runtime_arm: unimplemented op reg-shift RRX at pc=0x08000124 (a CODEGEN gap, not a dispatch "
                       "miss — NOT self-healed). Add the lowering in src/armv4t/arm_codegen.\n"));
  // A missing form name must still produce the message, with "(null)" in its place.
  EXPECT_DEATH(runtime_unimplemented_op(nullptr, 0x08000124), literal("unimplemented op (null) at pc=0x08000124"));
  EXPECT_EQ(dispatch_miss_count(), 0u);
}

bool ram_dumps_once(const std::string& ewram, const std::string& iwram, const std::string& bad) {
  setenv("QUILLON_MISS_EWRAM_DUMP", ewram.c_str(), 1);
  // The first path lies in a folder that does not exist, so the first IWRAM dump must fail without
  // using up the single dump allowed.
  setenv("QUILLON_MISS_IWRAM_DUMP", bad.c_str(), 1);
  test_support::RuntimeConsole console;
  console.bus->ewram[5] = 0xAB;
  console.bus->iwram[7] = 0xCD;
  testing::internal::CaptureStderr();
  dispatch_miss_note(0x08000200, 0);  // not RAM: no dump
  dispatch_miss_note(0x03000100, 0);  // the IWRAM file does not open: skipped ...
  // Changing the path in mid-run works only because the variable is looked up again at a later
  // miss while no dump has been taken.
  setenv("QUILLON_MISS_IWRAM_DUMP", iwram.c_str(), 1);
  dispatch_miss_note(0x03007FFC, 1);  // ... and taken at a later miss
  dispatch_miss_note(0x02000010, 0);
  // The byte changes after the dump was taken. Reading 0xAB from the file afterwards shows that
  // the second EWRAM miss did not write it again.
  console.bus->ewram[5] = 0xEE;
  dispatch_miss_note(0x0203FFFC, 0);  // at most once
  const std::string err = testing::internal::GetCapturedStderr();
  std::fputs(err.c_str(), stderr);
  const std::vector<uint8_t> e = read_file_bytes(ewram, nullptr), i = read_file_bytes(iwram, nullptr);
  // Two messages mean one dump for each RAM. The sizes show that each file holds the whole memory,
  // 256 KiB for EWRAM and 32 KiB for IWRAM, whatever the missed address was.
  return occurrences(err, "captured live") == 2 &&
         err.find("runtime_arm: captured live IWRAM at RAM dispatch miss pc=0x03007FFC path=\"" + iwram + "\"\n") !=
             std::string::npos &&
         err.find("runtime_arm: captured live EWRAM at RAM dispatch miss pc=0x02000010 path=\"" + ewram + "\"\n") !=
             std::string::npos &&
         e.size() == 0x40000 && e[5] == 0xAB && i.size() == 0x8000 && i[7] == 0xCD;
}

TEST_F(MissReport, RamMissesDumpTheirRamOnceWhenTheFileOpens) {
  const std::string ewram = path("ewram.bin"), iwram = path("iwram.bin"), bad = path("no-such-folder/i.bin");
  EXPECT_EXIT(std::exit(ram_dumps_once(ewram, iwram, bad) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
