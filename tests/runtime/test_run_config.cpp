/*
 * Checks how command-line text turns into a RunConfig, from single numbers up to whole argument
 * lists, and how the option table drives parsing, help and usage text. Args builds an argv from
 * strings, and build() runs the config-path scan and then the parser on one record, so both must
 * agree on which arguments are option values. Run-mode derivation, the BIOS override and seeding
 * from RunOptions are separate steps that the tests apply to a record directly. Failures are
 * compared by exact message, so a reworded error needs a change here too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/run_config.h"
#include "runtime/run_options.h"

namespace {

struct Args {
  std::vector<std::string> text;
  std::vector<char*> ptrs;
  // Puts a program name in front, because argv[0] is not an option. The pointers are collected
  // only after that insertion, since growing the vector could move the strings. text must not
  // change afterwards, and a copied Args would still point into the original's strings.
  explicit Args(std::vector<std::string> a) : text(std::move(a)) {
    text.insert(text.begin(), "AshgroveRecomp");
    for (auto& s : text) ptrs.push_back(s.data());
  }
  int argc() { return static_cast<int>(ptrs.size()); }
  char** argv() { return ptrs.data(); }
};

// The command-line part of building the record: scan, then parse.
bool build(std::vector<std::string> a, RunConfig& c, std::string* err) {
  Args args(std::move(a));
  // The scan stores the config path in c before the parser fills in the other options. Fields that
  // no argument mentions keep what the caller had in c, so a test can start from any record.
  scan_config_path(args.argc(), args.argv(), c);
  return parse_args(args.argc(), args.argv(), c, err);
}

// The same 40-digit value in both cases: the tests pass in the upper-case form and expect the
// lower-case one in the record.
constexpr const char* kLowerSha1 = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* kUpperSha1 = "0123456789ABCDEF0123456789ABCDEF01234567";

}  // namespace

// Base zero means the prefix picks the base: 0x1E0 is 480 and 010 is octal 8. The whole text must
// be used up, so 12a is refused instead of being read as 12.
TEST(ParseInt, BaseZeroWholeTextOnly) {
  struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"42", true, 42}, {"0x1E0", true, 480}, {"010", true, 8}, {"-3", true, -3},
               {"", false, 0},   {"12a", false, 0},    {"0x", false, 0}, {" ", false, 0},
               // Beyond an int: refused, not wrapped to 0 or a negative.
               {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"4294967296", false, 0},
               {"-2147483649", false, 0}, {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    // 777 is a marker that none of the cases parse to. Finding it again after a refusal shows that
    // parse_int left the output alone.
    int v = 777;
    EXPECT_EQ(parse_int(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 777) << c.text;
  }
  // The prefix is optional and digits of either case work. Any failure gives 0, including
  // 100000000, which needs 33 bits, so the result alone cannot tell a bad text from a real zero.
  EXPECT_EQ(parse_hex_u32("0xDEADBEEF"), 0xDEADBEEFu);
  EXPECT_EQ(parse_hex_u32("beef"), 0xBEEFu);
  EXPECT_EQ(parse_hex_u32("xyz"), 0u);
  EXPECT_EQ(parse_hex_u32("100000000"), 0u);
  EXPECT_EQ(parse_hex_u32(""), 0u);
}

TEST(ParseArgs, OptionTable) {
  // error is the exact message, empty for an accepted row. check looks at the resulting record and
  // is null where there is nothing to look at, as in the refused rows.
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string error;
    std::function<void(const RunConfig&)> check;
  };
  // Out-of-range values are treated option by option: --fullscreen=9 is clamped to 2,
  // --linear-filter 7 becomes 1 and --steps -5 becomes 0, but --volume 101 and --frames -5 are
  // refused. --widescreen counts extra columns per side, so 120 gives 240 + 2 * 120 = 480. An
  // option that needs a value takes the next argument even if it looks like an option, so --save
  // --frames stores the text --frames.
  const Case cases[] = {
      {{"--widescreen", "120"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.view_width, 480); }},
      {{"--widescreen", "-1"}, false, "invalid --widescreen value (expected >= 0)", nullptr},
      {{"--view-width", "239"}, false, "invalid --view-width value (expected >= 240)", nullptr},
      {{"--view-width", "0x1E0"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.view_width, 480); }},
      {{"--linear-filter", "7"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.linear_filter, 1); }},
      {{"--sharp-filter", "2"}, false, "invalid --sharp-filter value (expected 0 or 1)", nullptr},
      {{"--fullscreen=9"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.fullscreen, 2); }},
      {{"--fullscreen=-3"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.fullscreen, 0); }},
      {{"--fullscreen=x"}, false, "invalid --fullscreen value (expected 0..2)", nullptr},
      {{"--fullscreen"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.fullscreen, 1); }},
      {{"--gyro-sensitivity", "4"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.gyro_sensitivity, 4.0f); }},
      {{"--gyro-sensitivity", "4.01"}, false, "invalid --gyro-sensitivity value (expected 0.25..4.00)", nullptr},
      {{"--gyro-sensitivity", "0.2"}, false, "invalid --gyro-sensitivity value (expected 0.25..4.00)", nullptr},
      {{"--gyro-sensitivity"}, false, "invalid --gyro-sensitivity value (expected 0.25..4.00)", nullptr},
      {{"--rom-crc32", "zz"}, false, "invalid --rom-crc32 value", nullptr},
      {{"--rom-crc32", "0x1234ABCD"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.rom_crc32, 0x1234ABCDu); }},
      {{"--bios-sha1", kUpperSha1}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.bios_sha1, kLowerSha1); }},
      {{"--rom-sha1", kUpperSha1}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.rom_sha1, kLowerSha1); }},
      // A digest is 40 hexadecimal digits; anything else can match no image.
      {{"--rom-sha1", "xyz"}, false, "invalid --rom-sha1 value", nullptr},
      {{"--rom-sha1", std::string(kLowerSha1).substr(1)}, false, "invalid --rom-sha1 value", nullptr},
      {{"--rom-sha1", std::string(kLowerSha1) + "0"}, false, "invalid --rom-sha1 value", nullptr},
      {{"--rom-sha1", "g" + std::string(kLowerSha1).substr(1)}, false, "invalid --rom-sha1 value", nullptr},
      {{"--rom-sha1", ""}, false, "invalid --rom-sha1 value", nullptr},
      {{"--bios-sha1", "ABCDEF"}, false, "invalid --bios-sha1 value", nullptr},
      {{"--rom-sha1"}, false, "missing value for --rom-sha1", nullptr},
      // The window is at least one picture size; a frame limit is a count.
      {{"--scale", "0"}, false, "invalid --scale value", nullptr},
      {{"--scale", "-1"}, false, "invalid --scale value", nullptr},
      {{"--scale", "1"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.scale, 1); }},
      {{"--frames", "-5"}, false, "invalid --frames value", nullptr},
      {{"--frames", "-1"}, false, "invalid --frames value", nullptr},
      {{"--frames", "0"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.frames, 0); EXPECT_EQ(c.frames_set, 1); }},
      {{"--save-path"}, false, "missing value for --save-path", nullptr},
      {{"--config"}, false, "missing value for --config", nullptr},
      {{""}, false, "unknown argument ", nullptr},
      {{"--bogus"}, false, "unknown argument --bogus", nullptr},
      {{"--volume", "101"}, false, "invalid --volume value (expected 0..100)", nullptr},
      {{"--steps", "-5"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.steps, 0); EXPECT_EQ(c.steps_set, 1); }},
      {{"--frames", "abc"}, false, "invalid --frames value", nullptr},
      {{"--save", "--frames"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.save_path, "--frames"); }},
      {{"--tcp", "0"}, true, "", [](const RunConfig& c) { EXPECT_EQ(c.quiet, 1); EXPECT_EQ(c.tcp_port, 0); }},
      {{"--window", "--frames", "100"}, true, "",
       [](const RunConfig& c) {
         // --window takes no value, so --frames after it is still read as an option of its own.
         EXPECT_EQ(c.window, 1);
         EXPECT_EQ(c.quiet, 1);
         EXPECT_EQ(c.frames, 100);
       }},
  };
  for (const auto& t : cases) {
    // A new record for each row keeps one row's settings out of the next.
    RunConfig c;
    std::string err;
    std::string traced;
    // Joins the arguments into the trace text, so a failure names the row it came from.
    for (const std::string& a : t.args) traced += a + " ";
    SCOPED_TRACE(traced);
    EXPECT_EQ(build(t.args, c, &err), t.ok);
    EXPECT_EQ(err, t.error);
    if (t.check) t.check(c);
  }
}

TEST(ParseArgs, ConfigPathScan) {
  RunConfig a;
  std::string err;
  // 50 belongs to --volume and must not be taken for the config path; only the free-standing
  // argument counts. With two such arguments the last one wins, and with none the path is
  // game.toml.
  ASSERT_TRUE(build({"--volume", "50", "my.toml"}, a, &err));
  EXPECT_EQ(a.config_path, "my.toml");
  EXPECT_EQ(a.volume, 50);
  RunConfig b;
  ASSERT_TRUE(build({"first.toml", "second.toml"}, b, &err));
  EXPECT_EQ(b.config_path, "second.toml");
  RunConfig c;
  ASSERT_TRUE(build({}, c, &err));
  EXPECT_EQ(c.config_path, "game.toml");
}

// With no options the run gets a window and is quiet. With --no-window it is limited to one frame,
// and frames_set is set as if the user had asked for it.
TEST(RunMode, DerivedRules) {
  RunConfig none;
  derive_run_mode(none, true);
  EXPECT_EQ(none.window, 1);
  EXPECT_EQ(none.quiet, 1);

  RunConfig nowin;
  std::string err;
  ASSERT_TRUE(build({"--no-window"}, nowin, &err));
  derive_run_mode(nowin, true);
  EXPECT_EQ(nowin.frames, 1);
  EXPECT_EQ(nowin.frames_set, 1);
  EXPECT_EQ(nowin.quiet, 0);

  RunConfig tcp0;
  ASSERT_TRUE(build({"--tcp", "0"}, tcp0, &err));
  derive_run_mode(tcp0, true);
  EXPECT_EQ(tcp0.window, 1);  // port 0 starts no server, so the usual rule applies

  RunConfig bios;
  ASSERT_TRUE(build({"--no-bios"}, bios, &err));
  // The override text wins over the command line: 0 switches no_bios off again and yes switches it
  // on. A null pointer means no override, so the 1 from the step before stays.
  apply_no_bios_override(bios, "0");
  EXPECT_EQ(bios.no_bios, 0);
  apply_no_bios_override(bios, "yes");
  EXPECT_EQ(bios.no_bios, 1);
  apply_no_bios_override(bios, nullptr);
  EXPECT_EQ(bios.no_bios, 1);
}

// Seeding lowers the case of the digest but does not check its length, so ten digits pass here,
// whereas --rom-sha1 insists on 40.
TEST(RunOptionsSeed, LowerCasesDigest) {
  quillon::RunOptions o{};
  o.title = "ashgrove";
  o.rom_sha1 = "ABCDEF0123";
  o.rom_crc32 = 0x55;
  RunConfig c;
  seed_run_config(c, o);
  EXPECT_EQ(c.short_name, "ashgrove");
  EXPECT_EQ(c.rom_sha1, "abcdef0123");
  EXPECT_EQ(c.rom_crc32, 0x55u);
}


// The table is the command line: every option in it is accepted (with a
// value where it takes one), and the scan skips exactly the values.
TEST(RunOptionTable, EveryListedOptionIsAcceptedAndNothingElse) {
  // Picks a value the parser will accept. Options with narrow ranges or fixed formats are matched
  // by name first, because the general choice by argument kind would fail them: a plain 2 is
  // refused by --sharp-filter and is too small for --view-width. A new option with a limited range
  // may need its own line here.
  auto sample = [](const RunOptionInfo& o) -> std::string {
    if (!std::strcmp(o.name, "--volume") || !std::strcmp(o.name, "--linear-filter") ||
        !std::strcmp(o.name, "--sharp-filter") || !std::strcmp(o.name, "--affine-filter"))
      return "1";
    if (!std::strcmp(o.name, "--gyro-sensitivity")) return "1.5";
    if (!std::strcmp(o.name, "--view-width")) return "480";
    if (!std::strcmp(o.name, "--rom-sha1") || !std::strcmp(o.name, "--bios-sha1")) return kUpperSha1;
    if (!std::strcmp(o.argument, "HEX")) return "0x1234";
    return std::strcmp(o.argument, "N") == 0 || std::strcmp(o.argument, "PORT") == 0 ? "2" : "some/path";
  };
  size_t listed = 0;
  for (const RunOptionInfo& o : run_option_table()) {
    ++listed;
    SCOPED_TRACE(o.name);
    // Compares addresses, so the lookup must return the table's own entry, not a copy, and no two
    // entries may share a name.
    EXPECT_EQ(find_run_option(o.name), &o);
    std::vector<std::string> args;
    // An attached value is part of the same argument, as in --fullscreen=1, so no separate value
    // follows and the scan has nothing to skip.
    if (o.value == RunOptionValue::attached) {
      args = {std::string(o.name) + "1"};
    } else {
      args = {o.name};
      if (o.value != RunOptionValue::none) args.push_back(sample(o));
    }
    // A config path placed last shows whether the scan skips too much: if it took this argument
    // for an option's value, config_path would stay at game.toml.
    args.push_back("named.toml");
    RunConfig c;
    std::string err;
    EXPECT_TRUE(build(args, c, &err)) << err;
    EXPECT_EQ(c.config_path, "named.toml") << "the scan skips the value, and only it";
    EXPECT_FALSE(o.help == nullptr || *o.help == '\0');
  }
  // Adding or removing an option means changing this count, which also guards against a loop over
  // an empty or shortened table.
  EXPECT_EQ(listed, 37u);
  // Near misses such as --romx and --fullscreenx must fail, so a name cannot match merely because
  // it begins with a listed option.
  for (const char* other : {"--romx", "--fullscreenx", "-x", "--setup", "--data-dir"}) {
    RunConfig c;
    std::string err;
    EXPECT_FALSE(build({other}, c, &err)) << other;
    EXPECT_EQ(err, std::string("unknown argument ") + other);
  }
}

// -h after --rom is that option's value, not a request for help, while --quiet takes no value, so
// --help after it counts. The help check therefore has to skip values by the same table as the
// parser.
TEST(RunOptionTable, HelpIsAskedOnlyOutsideAValue) {
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"--frames", "3", "-h"}, true},
      {{"--rom", "-h"}, false},
      {{"--save-path", "--help"}, false},
      {{"--quiet", "--help"}, true},
      {{"game.toml"}, false},
      {{}, false},
  };
  for (const Case& t : cases) {
    Args args(t.args);
    EXPECT_EQ(help_requested(args.argc(), args.argv()), t.help) << (t.args.empty() ? "" : t.args.back());
  }
  const std::string usage = options_usage_text(run_option_table());
  // The usage text groups options under headings, with --rom first in its group and the argument
  // name after the option. An attached option is printed with its argument joined on, as in
  // --fullscreen=N.
  EXPECT_NE(usage.find("\nCartridge, BIOS and save:\n  --rom PATH  "), std::string::npos) << usage;
  EXPECT_NE(usage.find("\n  --fullscreen=N  "), std::string::npos) << usage;
}
