// The offline generator: seed lists, the sources it writes (shards, the
// dispatch table in dispatch order, symbol rows, code ranges) and the
// command line's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/generator.h"
#include "console/sha1.h"
#include "runtime/dispatch_order.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

// Four blocks give three seeds: the jump_table block adds none, and its address must not leak into
// a neighbour. Seeds keep the order of the text, so the checks below go by index.
TEST(SeedFragment, ReadsProposalBlocks) {
  const std::string text =
      "# recomp_master_misses.toml.frag\n"
      "[[extra_func]]\naddr = 0x08000120\nmode = \"thumb\"\nnote = \"proposed; bridged x3\"\n\n"
      "[[jump_table]]\naddr = 0x08000400\n\n"
      "[[extra_func]]\naddr = \"entry\"\nmode = \"arm\"\nname = \"gf_named\"\n\n"
      "[[extra_func]]\naddr = 0x08000301\n";
  // Resolves the quoted address "entry". The failing inputs get the same map, so "nowhere" fails
  // because the lookup misses, not because there are no symbols.
  const std::map<std::string, uint32_t> symbols = {{"entry", 0x08000200}};
  std::vector<armv4t::FunctionSeed> seeds;
  std::string error;
  ASSERT_TRUE(armv4t::parse_seed_fragment(text, seeds, error, &symbols)) << error;
  // ASSERT rather than EXPECT, since the lines below index the vector and would read past its end
  // if a seed were missing.
  ASSERT_EQ(seeds.size(), 3u);
  EXPECT_EQ(seeds[0].pc, 0x08000120u);
  EXPECT_EQ(seeds[0].thumb, 1);
  EXPECT_EQ(seeds[1].pc, 0x08000200u);
  EXPECT_EQ(seeds[1].thumb, 0);
  EXPECT_EQ(seeds[1].name, "gf_named");
  EXPECT_EQ(seeds[2].pc, 0x08000300u);  // an odd address is a Thumb entry
  EXPECT_EQ(seeds[2].thumb, 1);

  // A wrong value is reported at its own line, but a missing addr has no line, so the block's
  // header line is named instead. 0x1000000000 needs 37 bits and must be refused, not cut down to
  // 32.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"[[extra_func]]\nmode = \"arm\"\n", "line 1: [[extra_func]] without addr"},
      {"[[extra_func]]\naddr = 0x100\nmode = \"mips\"\n", "line 3: mode must be \"thumb\" or \"arm\""},
      {"[[extra_func]]\naddr = 0x1000000000\n", "line 2: bad addr 0x1000000000"},
      {"[[extra_func]]\naddr = \"nowhere\"\n", "line 2: bad addr nowhere"},
      // Names end up in generated source text: only identifiers are taken.
      {"[[extra_func]]\naddr = 0x100\nname = \"x(); evil\"\n", "line 3: name must be an identifier"},
  };
  // The error string is shared between rounds while the seeds are fresh. As every expected message
  // differs, text left over from the previous input would fail the comparison.
  for (const auto& [input, message] : bad) {
    std::vector<armv4t::FunctionSeed> out;
    EXPECT_FALSE(armv4t::parse_seed_fragment(input, out, error, &symbols)) << input;
    EXPECT_EQ(error, message);
  }
}

// Rows of the generated game table: {pc, thumb, reentry, 0, name}.
std::vector<DispatchEntry> table_rows(const std::string& text, const std::string& table,
                                      std::vector<std::string>* names) {
  // An unknown table gives no rows, and a line that doesn't parse ends the reading early without
  // an error. Callers therefore have to check the row count before they trust the contents.
  std::vector<DispatchEntry> rows;
  const size_t start = text.find("const DispatchEntry " + table + "[] = {\n");
  if (start == std::string::npos) return rows;
  // Starts after the newline that ends the declaration, so the first getline yields the first row,
  // not the array header.
  std::istringstream lines(text.substr(text.find('\n', start) + 1));
  // The generated functions aren't linked into this test, but the order check rejects a null
  // function. This variable's address only makes the pointer non-null; it must not be called.
  static char fake_function;
  for (std::string line; std::getline(lines, line) && line != "};";) {
    unsigned pc = 0, thumb = 0, reentry = 0, zero = 0;
    char name[80] = {};
    // A row such as {0x08000104u, 0, 1, 0, gf_afunc_08000100} fills all five fields. The width 79
    // leaves room for the terminator in name[80].
    if (std::sscanf(line.c_str(), " {0x%xu, %u, %u, %u, %79[^}]}", &pc, &thumb, &reentry, &zero, name) != 5) break;
    rows.push_back({pc, static_cast<uint8_t>(thumb), static_cast<uint8_t>(reentry), static_cast<uint16_t>(zero),
                    reinterpret_cast<void (*)(void)>(&fake_function)});
    if (names) names->push_back(name);
  }
  return rows;
}

// An image of ARM MOV r0, r0 from 0x08000000.
armv4t::GeneratorImage nop_image(std::vector<uint8_t>& rom) {
  // The instruction is 0xE1A00000, stored low byte first as 00 00 A0 E1. Commas keep the four
  // writes in one loop body; a tail shorter than four bytes is left as it was.
  for (size_t i = 0; i + 4 <= rom.size(); i += 4) rom[i] = 0, rom[i + 1] = 0, rom[i + 2] = 0xA0, rom[i + 3] = 0xE1;
  armv4t::GeneratorImage image;
  // The image points into the caller's vector, so rom must outlive it and must not be resized
  // while it is in use.
  image.bytes = rom.data();
  image.size = rom.size();
  image.base = 0x08000000;
  return image;
}

TEST(GeneratedSources, TableOrderShardsSymbolsAndRanges) {
  // ARM code: one function whose second instruction is also an entry of its
  // own (a function over [0x104, 0x10C)) and an empty one (no instruction).
  std::vector<uint8_t> rom(0x200);
  const armv4t::GeneratorImage image = nop_image(rom);
  armv4t::GeneratorFindings found;
  auto add = [&](uint32_t pc, uint32_t end, const char* name) {
    armv4t::FoundFunction f;
    f.pc = pc;
    f.end = end;
    f.name = name;
    // Every instruction after the first becomes a label: [0x100, 0x10C) gives 0x104 and 0x108.
    // When end equals pc the loop adds nothing.
    for (uint32_t a = pc + 4; a < end; a += 4) f.reentry_labels.push_back(a);
    found.functions.push_back(f);
  };
  add(0x08000100, 0x0800010C, "afunc_08000100");
  add(0x08000104, 0x0800010C, "afunc_08000104");
  add(0x08000180, 0x08000180, "afunc_08000180");
  add(0x08000190, 0x08000198, "afunc_08000190");
  armv4t::GeneratorOptions options;
  options.name = "t";
  options.shards = 3;
  armv4t::GeneratorStats stats;
  const std::vector<armv4t::GeneratedFile> files =
      armv4t::generate_sources(image, found, nullptr, nullptr, options, stats);
  // Three shards plus the table. No sink is passed here, so the files come back in the return
  // value.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].name, "t_functions_00.cpp");
  EXPECT_EQ(files[2].name, "t_functions_02.cpp");
  EXPECT_EQ(files[3].name, "t_table.cpp");
  EXPECT_EQ(stats.functions, 3u);
  EXPECT_EQ(stats.skipped_empty, 1u);
  // Instructions are counted per function, so the two at 0x104 and 0x108 count twice: once in the
  // enclosing function and once in the one that starts at 0x104.
  EXPECT_EQ(stats.instructions, 3u + 2u + 2u);
  // Three function entries plus 2 + 1 + 1 labels; the empty function adds neither.
  EXPECT_EQ(stats.entries, 7u);
  size_t defined = 0;
  for (size_t i = 0; i < 3; ++i) {
    // The leading newline and the opening brace make this match a definition at the start of a
    // line, not a declaration or a call. Each hit adds one, so a function repeated in two shards
    // would push the sum past 3.
    for (const char* fn : {"gf_afunc_08000100", "gf_afunc_08000104", "gf_afunc_08000190"})
      defined += files[i].text.find(std::string("\nvoid ") + fn + "(void) {\n") != std::string::npos;
    EXPECT_NE(files[i].text.find("#include \"runtime/generated_abi.h\""), std::string::npos);
  }
  EXPECT_EQ(defined, 3u);  // each function in exactly one shard

  const std::string& table = files[3].text;
  std::vector<std::string> names;
  const std::vector<DispatchEntry> rows = table_rows(table, "g_rom_dispatch_table", &names);
  ASSERT_EQ(rows.size(), 7u);
  const char* what = nullptr;
  // -1 means that no row breaks the order; any other result is the index of the first bad row,
  // with the reason in what.
  EXPECT_EQ(dispatch_table_order_error(rows.data(), static_cast<uint32_t>(rows.size()), &what), -1) << what;
  // At 0x08000104 the function's own entry comes before the enclosing label.
  EXPECT_EQ(rows[1].pc, 0x08000104u);
  EXPECT_EQ(rows[1].reentry, 0);
  EXPECT_EQ(names[1], "gf_afunc_08000104");
  EXPECT_EQ(rows[2].pc, 0x08000104u);
  EXPECT_EQ(rows[2].reentry, 1);
  EXPECT_EQ(names[2], "gf_afunc_08000100");
  EXPECT_NE(table.find("extern \"C\" const uint32_t g_rom_dispatch_table_count = 7u;"), std::string::npos);
  // Matching the rows as one block, up to the closing brace, also proves that the empty function
  // at 0x08000180 has no symbol row between them.
  EXPECT_NE(table.find("    {0x08000100u, 0u, \"gf_afunc_08000100\"},\n    {0x08000104u, 0u, \"gf_afunc_08000104\"},\n"
                       "    {0x08000190u, 0u, \"gf_afunc_08000190\"},\n};"),
            std::string::npos);
  // Overlapping functions merge into one code range.
  EXPECT_NE(table.find("    {0x08000100u, 0xCu},\n    {0x08000190u, 0x8u},\n};"), std::string::npos);
  EXPECT_NE(table.find("dispatch_table_check_order(g_rom_dispatch_table"), std::string::npos);
  // The image's digest beside the table: the runtime runs the code only over it.
  EXPECT_NE(table.find("extern \"C\" const char g_rom_dispatch_table_sha1[] = \"" +
                       sha1_hex(sha1(rom.data(), rom.size())) + "\";\n"),
            std::string::npos);
}

// With a size per shard the count follows from the text: a shard ends once
// its functions reach the size, and each file goes to the sink as soon as it
// is complete.
TEST(GeneratedSources, ShardsOfABoundedSize) {
  std::vector<uint8_t> rom(0x1000);
  const armv4t::GeneratorImage image = nop_image(rom);
  armv4t::GeneratorFindings found;
  // 0x1000 / 0x80 gives 32 functions of 32 instructions each, enough text to fill several shards
  // at both sizes tried below.
  for (uint32_t pc = 0x08000000; pc < 0x08001000; pc += 0x80) {
    armv4t::FoundFunction f;
    f.pc = pc;
    f.end = pc + 0x80;
    char name[32];
    std::snprintf(name, sizeof name, "afunc_%08X", pc);
    f.name = name;
    for (uint32_t a = pc + 4; a < f.end; a += 4) f.reentry_labels.push_back(a);
    found.functions.push_back(f);
  }
  struct Shards {
    // SIZE_MAX lets the first std::min take any real size. It stays there if there is only one
    // shard, and the size checks at the end would then pass without having measured anything.
    size_t count = 0, smallest_but_last = SIZE_MAX, defined = 0;
  };
  const auto shards_of = [&](size_t bytes) {
    armv4t::GeneratorOptions options;
    options.name = "t";
    options.shard_bytes = bytes;
    armv4t::GeneratorStats stats;
    std::vector<armv4t::GeneratedFile> got;
    const std::vector<armv4t::GeneratedFile> returned = armv4t::generate_sources(
        image, found, nullptr, nullptr, options, stats, nullptr,
        [&](armv4t::GeneratedFile&& f) { got.push_back(std::move(f)); });
    // With a sink, the files go only there and the returned vector stays empty.
    EXPECT_TRUE(returned.empty());
    Shards s;
    EXPECT_EQ(got.back().name, "t_table.cpp");
    // The table arrives last and is not a shard, so it is left out of the count.
    s.count = got.size() - 1;
    EXPECT_EQ(stats.shards, s.count);
    for (size_t i = 0; i < s.count; ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "t_functions_%02zu.cpp", i);
      EXPECT_EQ(got[i].name, name);
      // The last shard holds whatever remains and may be under the size, so it is not measured.
      if (i + 1 < s.count) s.smallest_but_last = std::min(s.smallest_but_last, got[i].text.size());
      for (size_t at = got[i].text.find("(void) {\n"); at != std::string::npos; at = got[i].text.find("(void) {\n", at + 1))
        ++s.defined;
    }
    return s;
  };
  const Shards small = shards_of(16 * 1024), large = shards_of(64 * 1024);
  EXPECT_EQ(small.defined, 32u);  // every function once
  EXPECT_EQ(large.defined, 32u);
  EXPECT_GT(small.count, large.count);
  // Needed for the size check on the large run to mean something: with a single shard there is
  // none before the last to measure.
  EXPECT_GT(large.count, 1u);
  // The size is a floor, not a ceiling: a shard closes only after a whole function has carried it
  // to the limit, so it may run over.
  EXPECT_GE(small.smallest_but_last, 16u * 1024);
  EXPECT_GE(large.smallest_but_last, 64u * 1024);
}

TEST(DispatchOrder, NamesTheFirstBrokenEntry) {
  static char fake;
  void (*fn)(void) = reinterpret_cast<void (*)(void)>(&fake);
  struct Case {
    std::vector<DispatchEntry> rows;
    long at;
    const char* what;
  };
  // The first two cases hold the same pair at 0x100 in both orders: entry before label passes,
  // label before entry fails at index 1, the row that breaks the rule. The 0x101 case is refused
  // even with thumb set, because the mode has its own field and the pc must stay even.
  const std::vector<Case> cases = {
      {{{0x100, 0, 0, 0, fn}, {0x100, 0, 1, 0, fn}, {0x104, 1, 1, 0, fn}}, -1, nullptr},
      {{{0x100, 0, 1, 0, fn}, {0x100, 0, 0, 0, fn}}, 1, "function entry after a label of the same pc"},
      {{{0x104, 0, 0, 0, fn}, {0x100, 0, 0, 0, fn}}, 1, "pc below the previous entry's"},
      {{{0x101, 1, 0, 0, fn}}, 0, "pc with bit 0 set"},
      {{{0x100, 0, 0, 0, nullptr}}, 0, "no function"},
  };
  for (const Case& c : cases) {
    // Starts as neither null nor an expected reason, so a check that forgets to write what fails
    // in the good case as well as in the bad ones.
    const char* what = "unset";
    EXPECT_EQ(dispatch_table_order_error(c.rows.data(), static_cast<uint32_t>(c.rows.size()), &what), c.at);
    if (c.what) EXPECT_STREQ(what, c.what);
    else EXPECT_EQ(what, nullptr);
  }
}

TEST(GeneratorTool, RefusesWhatItCannotUse) {
  TempFolder folder;
  const std::string tool = ASHGROVE_GEN_TOOL;
  const std::string rom = std::string(ASHGROVE_ROM_DIR) + "/smoke.gba";
  // This seed is well formed, so it gets through parsing and is refused only when its address is
  // compared with the image.
  const std::string seeds = folder.write_text("seeds.toml", "[[extra_func]]\naddr = 0x09000000\nmode = \"arm\"\n");
  const std::string bad_seeds = folder.write_text("bad.toml", "[[extra_func]]\nmode = \"arm\"\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The folder passed as --rom exists but is no file, and must give the same message as an absent
  // one. A parse error in a seed file is prefixed with that file's path. The --table value becomes
  // a name in generated source, hence the identifier rule.
  const std::vector<Case> cases = {
      {{"--rom", folder.file("absent.gba")}, "ashgrove_gen: cannot read the cartridge image " + folder.file("absent.gba")},
      {{"--rom", folder.path()}, "ashgrove_gen: cannot read the cartridge image " + folder.path()},
      {{"--rom", rom, "--seeds", seeds}, "ashgrove_gen: cartridge seed 0x09000000 (arm) lies outside the image"},
      {{"--rom", rom, "--seeds", bad_seeds}, "ashgrove_gen: " + bad_seeds + ": line 1: [[extra_func]] without addr"},
      {{"--rom", rom, "--entry", "0x08000000:mips"}, "ashgrove_gen: --entry 0x08000000:mips: mode must be thumb or arm"},
      {{"--rom", rom, "--table", "x;y"}, "ashgrove_gen: --table must be an identifier"},
      {{"--rom", rom, "--shard-bytes", "100"}, "ashgrove_gen: --shard-bytes must be 4096..1073741824"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {tool, "--out-dir", folder.path(), "--name", "p"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const test_support::ProgramRun r = test_support::run_program(argv, {}, folder.path());
    EXPECT_EQ(r.exit_code, 1) << c.message;
    // Compares the whole error stream, so a refusal has to come before any progress line is
    // printed.
    EXPECT_EQ(r.err, c.message + "\n");
  }
  // A good run prints its progress and the summary line.
  const test_support::ProgramRun ok =
      test_support::run_program({tool, "--rom", rom, "--out-dir", folder.path(), "--name", "p"}, {}, folder.path());
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_NE(ok.err.find("ashgrove_gen: writing functions 3/3\n"), std::string::npos) << ok.err;
  // Entries equal instructions because each instruction can be entered: 3 function entries and 2
  // labels make 5. The match stops after the shard count, leaving the rest of the line open.
  EXPECT_NE(ok.err.find("ashgrove_gen: p: 3 functions, 5 dispatch entries, 5 instructions, 0 jump tables, 0 issues, "
                        "1 shard(s), "),
            std::string::npos)
      << ok.err;

  // Shards by size list what they wrote, and an earlier run's shards beyond
  // the new count go.
  const std::string stale = folder.write_text("p_functions_07.cpp", "/* an earlier run's */\n");
  const test_support::ProgramRun sized = test_support::run_program(
      {tool, "--rom", rom, "--out-dir", folder.path(), "--name", "p", "--shard-bytes", "4096"}, {}, folder.path());
  ASSERT_EQ(sized.exit_code, 0) << sized.err;
  std::ifstream manifest(folder.file("p_sources.txt"));
  std::vector<std::string> listed;
  for (std::string line; std::getline(manifest, line);) listed.push_back(line);
  // At least one shard and the table. This also protects the size() - 1 style bounds and the
  // back() call below from an empty manifest.
  ASSERT_GE(listed.size(), 2u);
  // At most eight names means at most seven shards, 00 to 06. The planted file numbered 07 is thus
  // never rewritten by this run, and its absence at the end can only come from the cleanup.
  EXPECT_LT(listed.size(), 9u);
  for (size_t i = 0; i + 1 < listed.size(); ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "p_functions_%02zu.cpp", i);
    EXPECT_EQ(listed[i], name);
  }
  EXPECT_EQ(listed.back(), "p_table.cpp");
  // The manifest holds bare file names, which are resolved against the output folder.
  for (const std::string& f : listed) EXPECT_TRUE(std::filesystem::exists(folder.file(f))) << f;
  EXPECT_FALSE(std::filesystem::exists(stale));
}

}  // namespace
