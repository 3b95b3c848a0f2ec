// The release program run headless on our guest programs: start-up lines,
// the picture it was written to draw, frame dumps and the memory-watch log,
// the end-of-run statistics, the save file, refusals of bad input, and the
// cartridge build's generated code kept to the image it was made from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/sha1.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Each test runs the program from its own folder through a link there, so the
// files it remembers (rom.cfg) stay with the test.
class RunnerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_.file("AshgroveRecomp");
    fs::create_symlink(ASHGROVE_PROGRAM, program_);
  }

  test_support::ProgramRun run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), program_);
    return test_support::run_program(args, env, folder_.path());
  }

  // The usual headless command line for a guest program.
  std::vector<std::string> headless(const std::string& rom, const std::string& frames) {
    return {"--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios", "--no-window", "--frames", frames};
  }

  TempFolder folder_;
  std::string program_;
};

// What runner_picture.s writes at (x, y), as the display shows it in RGB24;
// a patch may narrow its green mask (y & 31).
std::vector<uint8_t> expected_picture(uint32_t green_mask = 31) {
  std::vector<uint8_t> rgb;
  const auto expand = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
  for (uint32_t y = 0; y < 160; ++y) {
    for (uint32_t x = 0; x < 240; ++x) {
      rgb.push_back(expand(x & 31));
      rgb.push_back(expand(y & green_mask));
      rgb.push_back(expand(((x + y) >> 3) & 31));
    }
  }
  return rgb;
}

// Decodes the PNG with the independent reader and compares every pixel.
void expect_png_shows(const TempFolder& folder, const std::string& png, const std::vector<uint8_t>& rgb) {
  const std::string raw = folder.write("expected.rgb", rgb);
  const test_support::ProgramRun check = test_support::run_program(
      {"/usr/bin/python3", std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/png_check.py", png, raw, "240", "160"},
      {}, folder.path());
  EXPECT_EQ(check.exit_code, 0) << png << ": " << check.err;
}

TEST_F(RunnerProgram, HeadlessRunShowsTheDrawnPictureAndCountsFrames) {
  const std::string rom = test_support::rom_path("runner_picture");
  const std::string dumps = folder_.file("dumps");
  fs::create_directory(dumps);
  std::vector<std::string> args = headless(rom, "120");
  args.insert(args.end(), {"--dump-png", folder_.file("final.png")});
  const test_support::ProgramRun r =
      run(args, {"QUILLON_FRAMEDUMP_DIR=" + dumps, "QUILLON_FRAMEDUMP_START=100", "QUILLON_WRAM_TRACE=watch.jsonl",
                 "QUILLON_WRAM_TRACE_LO=0x03000000", "QUILLON_WRAM_TRACE_HI=0x03000000"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  EXPECT_NE(r.out.find("bios_loaded none (no-BIOS mode, experimental)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rom_loaded sha1=" + file_sha1_hex(rom) + " size=" + std::to_string(fs::file_size(rom)) +
                       " title=\"RUNNER_PICTU\" code=ATST entry=0x080000c0"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("bios_boot=no BIOS (intro skipped)\n"), std::string::npos);
  EXPECT_NE(r.out.find(" ppu_frames=120 frames_presented=0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nfinal_pc=0x08000"), std::string::npos);
  EXPECT_NE(r.out.find("unmapped=0 io_unhandled=0 "), std::string::npos);
  EXPECT_NE(r.out.find("pal_nonzero=0/1024 "), std::string::npos);

  // Frames 100 to 119 were dumped, each showing the finished picture.
  const std::vector<uint8_t> picture = expected_picture();
  for (int f = 100; f < 120; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/f_%06d.png", f);
    ASSERT_TRUE(fs::exists(dumps + name)) << name;
  }
  EXPECT_FALSE(fs::exists(dumps + "/f_000099.png"));
  expect_png_shows(folder_, dumps + "/f_000119.png", picture);
  expect_png_shows(folder_, folder_.file("final.png"), picture);

  // The program's frame counter rises by one every frame once it draws no more.
  const std::vector<std::string> watch = lines_of(folder_.read_text("watch.jsonl"));
  ASSERT_GT(watch.size(), 100u);
  unsigned previous_frame = 0, previous_value = 0;
  for (const std::string& line : watch) {
    unsigned f = 0, address = 0, old_value = 0, value = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "{\"f\":%u,\"adr\":\"0x%x\",\"old\":\"0x%x\",\"val\":\"0x%x\"}", &f, &address,
                          &old_value, &value),
              4)
        << line;
    EXPECT_EQ(address, 0x03000000u);
    EXPECT_EQ(value, (old_value + 1) & 0xFF) << line;
    if (previous_frame) {
      EXPECT_EQ(f, previous_frame + 1) << line;
      EXPECT_EQ(old_value, previous_value) << line;
    }
    previous_frame = f;
    previous_value = value;
  }
  EXPECT_GE(previous_value, 110u);
}

TEST_F(RunnerProgram, StepLimitEndsTheRunAfterExactlyThatManySteps) {
  const std::string rom = test_support::rom_path("runner_picture");
  for (const char* steps : {"0", "5", "-3"}) {
    std::vector<std::string> args = headless(rom, "120");
    args.insert(args.end(), {"--steps", steps});
    const test_support::ProgramRun r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string expected = std::string(" steps=") + (steps[0] == '-' ? "0" : steps) + " cycles=0 ";
    EXPECT_NE(r.out.find(expected), std::string::npos) << steps << "\n" << r.out;
    EXPECT_NE(r.out.find(" ppu_frames=0 "), std::string::npos) << r.out;
  }
}

TEST_F(RunnerProgram, QuietRunKeepsOnlyTheStatistics) {
  const std::string rom = test_support::rom_path("runner_picture");
  std::vector<std::string> args = headless(rom, "3");
  args.push_back("--quiet");
  const test_support::ProgramRun r = run(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("rom_loaded"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bios_boot="), std::string::npos);
  EXPECT_NE(r.out.find("final_pc=0x"), std::string::npos);
  EXPECT_NE(r.out.find(" ppu_frames=3 "), std::string::npos) << r.out;
}

TEST_F(RunnerProgram, SramSaveIsWrittenAndLoadedBack) {
  const std::string rom = folder_.write("game.gba", read_bytes(test_support::rom_path("save_sram")));
  const std::string save = folder_.file("game.sav");
  const test_support::ProgramRun first = run(headless(rom, "10"));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out.find("save_loaded"), std::string::npos);
  std::vector<uint8_t> bytes = read_bytes(save);
  ASSERT_EQ(bytes.size(), 0x8000u);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(bytes[i], (7 * i + 0x35) & 0xFF) << i;
  EXPECT_FALSE(fs::exists(save + ".tmp"));

  const test_support::ProgramRun second = run(headless(rom, "10"));
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.out.find("save_loaded path=\"" + save + "\" size=32768/32768\n"), std::string::npos)
      << second.out;
  EXPECT_EQ(read_bytes(save), bytes);
}

TEST_F(RunnerProgram, FailedSaveFlushMakesTheExitStatusOne) {
  const std::string rom = folder_.write("game.gba", read_bytes(test_support::rom_path("save_sram")));
  const std::string blocker = folder_.write_text("not_a_folder", "x");
  std::vector<std::string> args = headless(rom, "5");
  args.insert(args.end(), {"--save", blocker + "/game.sav"});
  const test_support::ProgramRun r = run(args);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("final_pc="), std::string::npos) << "the run itself went to its end";
  EXPECT_EQ(folder_.read_text("not_a_folder"), "x");
}

// IPS: "PATCH", records of a 3-byte offset, 2-byte length and the bytes, "EOF".
std::vector<uint8_t> ips_append(uint32_t offset, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> p = {'P', 'A', 'T', 'C', 'H'};
  p.insert(p.end(), {static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
                     static_cast<uint8_t>(offset), 0, static_cast<uint8_t>(bytes.size())});
  p.insert(p.end(), bytes.begin(), bytes.end());
  p.insert(p.end(), {'E', 'O', 'F'});
  return p;
}

TEST_F(RunnerProgram, PatchedRunSavesBesideTheUnpatchedSave) {
  std::vector<uint8_t> image = read_bytes(test_support::rom_path("save_sram"));
  const std::string rom = folder_.write("game.gba", image);
  const std::vector<uint8_t> tail = {0xDE, 0xC0, 0xAD, 0x0B};
  const std::string patch = folder_.write("tail.ips", ips_append(static_cast<uint32_t>(image.size()), tail));
  std::vector<uint8_t> patched = image;
  patched.insert(patched.end(), tail.begin(), tail.end());
  const std::string patched_sha1 = sha1_hex(sha1(patched.data(), patched.size()));

  std::vector<std::string> args = headless(rom, "5");
  args.insert(args.end(), {"--rom-patch", patch});
  const test_support::ProgramRun r = run(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("rom_patched tail.ips: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; sha1=" + patched_sha1 + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rom_loaded sha1=" + patched_sha1 + " size=" + std::to_string(patched.size())),
            std::string::npos);
  EXPECT_TRUE(fs::exists(folder_.file("game-" + patched_sha1.substr(0, 8) + ".sav")));
  EXPECT_FALSE(fs::exists(folder_.file("game.sav")));
}

TEST_F(RunnerProgram, IoWriteLogListsTheProgramsRegisterWrites) {
  const std::string rom = test_support::rom_path("runner_picture");
  const test_support::ProgramRun r = run(headless(rom, "2"), {"QUILLON_MMIO_DUMP=mmio.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[mmio-dump] wrote 0..7 -> mmio.csv\n"), std::string::npos) << r.err;
  const std::vector<std::string> rows = lines_of(folder_.read_text("mmio.csv"));
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "idx,cycle,pc,addr,value,size");
  // The direct boot's identity transform of BG2 and BG3 comes first, as the
  // BIOS start-up would have written it (was: no writes before the
  // program's). Then the program: DISPCNT = mode 3 with BG2, then BG2PA and
  // BG2PD = 1.0, each a halfword.
  const char* expected[] = {",0x04000020,0x100,2", ",0x04000026,0x100,2", ",0x04000030,0x100,2",
                            ",0x04000036,0x100,2", ",0x04000000,0x403,2", ",0x04000020,0x100,2",
                            ",0x04000026,0x100,2"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(rows[i + 1].rfind(std::to_string(i) + ",", 0), 0u) << rows[i + 1];
    EXPECT_NE(rows[i + 1].find(",0x080000"), std::string::npos) << rows[i + 1];
    EXPECT_EQ(rows[i + 1].substr(rows[i + 1].size() - std::string(expected[i]).size()), expected[i]);
  }
}

TEST_F(RunnerProgram, StrictStaticModeRefusesForcedInterpretation) {
  const std::string rom = test_support::rom_path("runner_picture");
  const test_support::ProgramRun r = run(headless(rom, "1"), {"QUILLON_STRICT_STATIC=1", "QUILLON_FORCE_INTERP=1"});
  EXPECT_EQ(r.exit_code, 1);
  // The game layer's settings are loaded (and logged) before the runner
  // starts, ask for the view they start with and may look for the HD bank.
  std::string runner_err;
  for (const std::string& line : lines_of(r.err))
    if (line.rfind("settings: ", 0) != 0 && line.rfind("[quillon:runtime] view size requested: ", 0) != 0 &&
        line.rfind("hd_audio: ", 0) != 0)
      runner_err += line + "\n";
  EXPECT_EQ(runner_err, "force_interp=REJECTED strict static mode requires the generated native backend\n");
  EXPECT_EQ(r.out.find("final_pc="), std::string::npos);
}

struct BadInput {
  const char* name;
  const char* expected;  // the start of the one line on standard error
};

TEST_F(RunnerProgram, BadInputIsRefusedWithOneLineAndNothingWritten) {
  const std::vector<uint8_t> good = read_bytes(test_support::rom_path("save_sram"));
  const std::string good_rom = folder_.write("good.gba", good);
  const std::string good_sha1 = file_sha1_hex(good_rom);
  const std::string tiny = folder_.write("tiny.gba", std::vector<uint8_t>(good.begin(), good.begin() + 191));
  const std::string huge = folder_.file("huge.gba");
  { std::ofstream(huge, std::ios::binary).put('\0'); }
  fs::resize_file(huge, 0x4000000 + 1);  // sparse: refused by its size, never read
  folder_.write_text("bad.toml", "[save]\ntype = \"flash\"\n");
  const std::string locked_save = folder_.file("locked.sav");
  fs::create_directory(locked_save);  // a save path that exists but cannot be read as a file
  const std::vector<uint8_t> big_save(0x8001, 0x5A);
  const std::string big_save_path = folder_.write("big.sav", big_save);

  const std::vector<std::string> base = {"--no-bios", "--no-window", "--frames", "1"};
  struct Case {
    BadInput what;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {{"missing ROM", "[quillon:runtime] ROM resolution failed: "},
       {"--rom", folder_.file("absent.gba"), "--rom-sha1", good_sha1}},
      {{"191-byte ROM", "[quillon:runtime] invalid ROM size: 191 bytes"}, {"--rom", tiny, "--rom-sha1", good_sha1}},
      {{"64 MiB + 1 ROM", "[quillon:runtime] invalid ROM size: 67108865 bytes"},
       {"--rom", huge, "--rom-sha1", good_sha1}},
      {{"wrong digest", "[quillon:runtime] ROM SHA-1 mismatch: got "},
       {"--rom", good_rom, "--rom-sha1", std::string(40, 'a')}},
      {{"no digest", "[quillon:runtime] missing expected ROM SHA-1; refusing to launch"}, {"--rom", good_rom}},
      {{"release game.toml, no digest", "[quillon:runtime] missing expected ROM SHA-1; refusing to launch"},
       {std::string(ASHGROVE_SOURCE_DIR) + "/config/usa/game.toml", "--rom", good_rom}},
      {{"bad game.toml", "[quillon:runtime] invalid [save].type value \"flash\" in "},
       {"bad.toml", "--rom", good_rom, "--rom-sha1", good_sha1}},
      {{"unreadable save", "[quillon:runtime] could not stat "},
       {"--rom", good_rom, "--rom-sha1", good_sha1, "--save", locked_save}},
      {{"unloadable state", "[quillon:runtime] --load-state \""},
       {"--rom", good_rom, "--rom-sha1", good_sha1, "--load-state", folder_.file("absent.state")}},
      {{"save larger than SRAM", "[quillon:runtime] save file too large: "},
       {"--rom", good_rom, "--rom-sha1", good_sha1, "--save", big_save_path}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), base.begin(), base.end());
    const test_support::ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 1) << c.what.name << "\n" << r.err;
    // The resolver adds no warning of its own for an image the runner then
    // refuses (was: "proceeding anyway" before the mismatch); the runner
    // says one line (the settings' start-up view request comes before it
    // starts), which the want of a digest follows with how this build gets
    // one.
    std::vector<std::string> errors;
    const std::string hint = "[quillon:runtime] this program was built without the game's cartridge; build it from "
                             "yours: ASHGROVE_ROM_USA=/path/to/cartridge.gba scripts/run.sh";
    bool hinted = false;
    for (const std::string& line : lines_of(r.err)) {
      if (line == hint) {
        hinted = true;
      } else if (line.rfind("[quillon:runtime] ", 0) == 0 &&
                 line.rfind("[quillon:runtime] view size requested: ", 0) != 0) {
        errors.push_back(line);
      }
    }
    EXPECT_EQ(hinted, std::string(c.what.expected).find("missing expected ROM SHA-1") != std::string::npos)
        << c.what.name;
    ASSERT_EQ(errors.size(), 1u) << c.what.name << "\n" << r.err;
    EXPECT_EQ(errors[0].rfind(c.what.expected, 0), 0u) << c.what.name << "\n" << errors[0];
    EXPECT_EQ(r.err.find("proceeding anyway"), std::string::npos) << c.what.name << "\n" << r.err;
    EXPECT_EQ(r.out.find("final_pc="), std::string::npos) << c.what.name;
  }
  // Nothing was saved for any of them, and the existing save is untouched.
  EXPECT_FALSE(fs::exists(folder_.file("good.sav")));
  EXPECT_EQ(read_bytes(big_save_path), big_save);
}

// Image paths a new player might give: a named pipe (which used to block the
// start in open for ever), a folder, a device, a link to nothing. Each is
// passed over at once with one line naming it and the reason; with nothing
// remembered and no file chooser the run then ends with status 1. Run under
// a timeout, so a start that blocks fails instead of hanging the suite.
TEST_F(RunnerProgram, BadImagePathsAreNamedAndPassedOverAtOnce) {
  const std::string rom = test_support::rom_path("smoke");
  const std::string fifo = folder_.file("pipe.gba");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder_path = folder_.file("a_folder");
  fs::create_directory(folder_path);
  const std::string dangling = folder_.file("dangling.gba");
  fs::create_symlink(folder_.file("nowhere.gba"), dangling);
  struct Case {
    std::string path, reason;
  };
  std::vector<Case> cases = {{fifo, "not a regular file"},
                             {folder_path, "not a regular file"},
                             {"/dev/zero", "not a regular file"},
                             {dangling, "No such file or directory"}};
  if (::geteuid() != 0) {  // permissions do not stop root
    const std::string locked = folder_.write("locked.gba", read_bytes(rom));
    ::chmod(locked.c_str(), 0);
    cases.push_back({locked, "Permission denied"});
  }
  auto timed = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", "10", program_});
    return test_support::run_program(args, {}, folder_.path());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const test_support::ProgramRun as_rom =
        timed({"--rom", c.path, "--rom-sha1", file_sha1_hex(rom), "--no-bios", "--no-window", "--frames", "1"});
    EXPECT_EQ(as_rom.exit_code, 1) << as_rom.err;
    // The cartridge's label is the game's short name from game.toml.
    EXPECT_NE(as_rom.err.find(": not using " + c.path + ": " + c.reason + "\n"), std::string::npos)
        << as_rom.err;
    EXPECT_NE(as_rom.err.find("[quillon:runtime] ROM resolution failed: "), std::string::npos) << as_rom.err;

    const test_support::ProgramRun as_bios =
        timed({"--bios", c.path, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-window", "--frames", "1"});
    EXPECT_EQ(as_bios.exit_code, 1) << as_bios.err;
    EXPECT_NE(as_bios.err.find("GBA BIOS: not using " + c.path + ": " + c.reason + "\n"), std::string::npos)
        << as_bios.err;
    EXPECT_NE(as_bios.err.find("[quillon:runtime] BIOS resolution failed: "), std::string::npos) << as_bios.err;
  }
  EXPECT_FALSE(fs::exists(folder_.file("rom.cfg")));
  EXPECT_FALSE(fs::exists(folder_.file("bios.cfg")));

  // With an image remembered from an earlier run, the refusal of the given
  // path comes first, then what the resolution says of the remembered one
  // (here: it is not the image the digest names, so the run stops there,
  // with no "proceeding anyway" warning before that refusal).
  const std::string remembered = folder_.write("earlier.gba", read_bytes(test_support::rom_path("save_sram")));
  folder_.write_text("rom.cfg", remembered + "\n");
  const test_support::ProgramRun r =
      timed({"--rom", fifo, "--rom-sha1", file_sha1_hex(rom), "--no-bios", "--no-window", "--frames", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const size_t refusal = r.err.find(": not using " + fifo + ": not a regular file\n");
  const size_t instead = r.err.find(": using " + remembered + " instead, the one remembered in ");
  ASSERT_NE(refusal, std::string::npos) << r.err;
  ASSERT_NE(instead, std::string::npos) << r.err;
  EXPECT_LT(refusal, instead);
  EXPECT_EQ(r.err.find(" hash mismatch:\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("proceeding anyway"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind(": not using "), refusal) << "one refusal line";
  EXPECT_NE(r.err.find("[quillon:runtime] ROM SHA-1 mismatch: got " + file_sha1_hex(remembered)), std::string::npos)
      << r.err;
}

// The widescreen tools armed by their variables at start-up: the probe,
// then the sidecar (with QUILLON_WS_WIP) taking over the entry observer; the
// sidecar copies the tile maps once a frame, and both reports are written
// at the end of the run. Without QUILLON_WS_WIP the sidecar stays off.
TEST_F(RunnerProgram, WidescreenToolsArmAtStartAndReportAtTheEnd) {
  const std::string rom = test_support::rom_path("ws_drawer");
  const std::vector<std::string> probe = {"QUILLON_WS_PROBE_DRAWMETATILE=0x08000101", "QUILLON_WS_PROBE_DUMP=probe.txt"};
  std::vector<std::string> env = probe;
  env.insert(env.end(), {"QUILLON_WS_WIP=1", "QUILLON_WS_SIDECAR=1", "QUILLON_WS_SC_DRAWMETATILE=0x08000101",
                         "QUILLON_WS_SC_TILEMAP_PTRS=0x03000100", "QUILLON_WS_SC_DUMP=sidecar.txt"});
  const test_support::ProgramRun r = run(headless(rom, "3"), env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const size_t armed = r.err.find(
      "[ws-probe] armed: MetatileDrawer=0x08000100 fieldcamera=0x00000000 gmain=0x00000000 cb2_overworld=0x00000000\n"
      "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n"
      "[ws-sidecar] armed: MetatileDrawer=0x08000100 tilemap_ptrs=0x03000100 cache=64x32\n");
  EXPECT_NE(armed, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[ws-probe] wrote probe.txt (draws=0 alias=0)\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("present-in-place"), std::string::npos);
  const std::string report = folder_.read_text("probe.txt");
  EXPECT_EQ(report.rfind("# widescreen tilemap-provenance report\nMetatileDrawer=0x08000100  draws_recorded=0  extra_px=0\n", 0),
            0u)
      << report;
  const std::string sidecar = folder_.read_text("sidecar.txt");
  EXPECT_EQ(sidecar.rfind("# widescreen sidecar verify report\ndraws=0 syncs=", 0), 0u) << sidecar;
  EXPECT_EQ(sidecar.find("syncs=0 "), std::string::npos) << "the loop copies the tile maps once a frame";
  EXPECT_NE(sidecar.find("\ncentral slot not owned yet (no field draw seen)\n"), std::string::npos) << sidecar;

  const test_support::ProgramRun alone = run(headless(rom, "3"), probe);
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_NE(alone.err.find("[ws-probe] armed:"), std::string::npos);
  EXPECT_EQ(alone.err.find("[ws-sidecar]"), std::string::npos) << alone.err;
}

// One headless run of a guest program through `program` in a folder of its
// own: its output, the end lines, the memory it left and its save.
struct DumpedEnd {
  test_support::ProgramRun run;
  std::string end_lines;  // "final_pc=...", "pal_nonzero=..." and the coverage line
  std::map<std::string, std::vector<uint8_t>> memory;  // iwram, ewram, vram, oam, pal, io
  std::vector<uint8_t> save;
  std::string picture;  // the final PNG
};

DumpedEnd run_dumped(const std::string& program, const std::string& rom, const std::string& frames,
                     const std::string& folder, const std::vector<std::string>& extra = {}) {
  fs::create_directories(folder);
  DumpedEnd end;
  end.picture = folder + "/final.png";
  std::vector<std::string> args = {program, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios", "--no-window",
                                   "--frames", frames, "--save", folder + "/run.sav", "--dump-png", end.picture};
  args.insert(args.end(), extra.begin(), extra.end());
  end.run = test_support::run_program(
      args,
      {"QUILLON_IWRAM_DUMP=" + folder + "/iwram.bin", "QUILLON_MEM_DUMP_DIR=" + folder,
       "XDG_CACHE_HOME=" + folder + "/cache"},
      folder);
  for (const std::string& line : lines_of(end.run.out))
    if (line.starts_with("final_pc=") || line.starts_with("pal_nonzero=") || line.starts_with("self_heal_coverage="))
      end.end_lines += line + "\n";
  for (const char* name : {"iwram", "ewram", "vram", "oam", "pal", "io"})
    end.memory[name] = read_bytes(folder + "/" + name + ".bin");
  end.save = read_bytes(folder + "/run.sav");
  return end;
}

uint32_t word_at(const std::vector<uint8_t>& memory, size_t offset) {
  if (offset + 4 > memory.size()) return 0;
  return static_cast<uint32_t>(memory[offset] | memory[offset + 1] << 8 | memory[offset + 2] << 16 |
                               static_cast<uint32_t>(memory[offset + 3]) << 24);
}

// The cartridge build's code is generated from halt_each_frame. Given
// another guest program of ours with that program's own digest, none of the
// code runs over it (was: the other program ran through functions
// translated from halt_each_frame): the run is the one of the build without
// generated code, picture, memory, save and end lines alike, and one line
// names both digests. Its own image still runs as generated code.
TEST_F(RunnerProgram, GeneratedCodeRunsOnlyOverTheImageItWasMadeFrom) {
  const std::string made_from = file_sha1_hex(CARTRIDGE_IMAGE);
  const std::vector<uint8_t> picture = expected_picture();
  struct Case {
    const char* program;
    const char* frames;
    void (*check)(const DumpedEnd& end, const TempFolder& folder, const std::vector<uint8_t>& picture);
  };
  const Case cases[] = {
      {"runner_picture", "120",
       [](const DumpedEnd& end, const TempFolder& folder, const std::vector<uint8_t>& picture) {
         expect_png_shows(folder, end.picture, picture);
         EXPECT_GE(word_at(end.memory.at("iwram"), 0), 110u) << "frames counted";
       }},
      {"save_sram", "10",
       [](const DumpedEnd& end, const TempFolder&, const std::vector<uint8_t>&) {
         EXPECT_EQ(word_at(end.memory.at("iwram"), 0), 0x600D0001u) << "written and read back";
         ASSERT_EQ(end.save.size(), 0x8000u);
         for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(end.save[i], (7 * i + 0x35) & 0xFF) << i;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string rom = test_support::rom_path(c.program);
    const DumpedEnd generated = run_dumped(CARTRIDGE_PROGRAM, rom, c.frames, folder_.file(std::string(c.program) + "_c"));
    const DumpedEnd plain = run_dumped(ASHGROVE_PROGRAM, rom, c.frames, folder_.file(std::string(c.program) + "_p"));
    ASSERT_EQ(generated.run.exit_code, 0) << generated.run.err;
    ASSERT_EQ(plain.run.exit_code, 0) << plain.run.err;
    const std::string line = "[quillon:runtime] this build's generated code was made from image " +
                             made_from.substr(0, 8) + ", not from this one (" + file_sha1_hex(rom).substr(0, 8) +
                             "): the game runs through the interpreter\n";
    EXPECT_NE(generated.run.err.find(line), std::string::npos) << generated.run.err;
    EXPECT_EQ(plain.run.err.find("generated code was made from"), std::string::npos) << plain.run.err;
    c.check(generated, folder_, picture);
    EXPECT_EQ(generated.end_lines, plain.end_lines);
    EXPECT_NE(generated.end_lines.find("\nself_heal_coverage="), std::string::npos) << generated.end_lines;
    for (const auto& [name, bytes] : plain.memory) {
      EXPECT_FALSE(bytes.empty()) << name;
      EXPECT_TRUE(generated.memory.at(name) == bytes) << name;
    }
    EXPECT_TRUE(generated.save == plain.save);
    EXPECT_TRUE(read_bytes(generated.picture) == read_bytes(plain.picture));
  }

  // A patch on such an image is judged without the build's code: the byte
  // it changes is code of runner_picture (AND r6, r4, #31 -> #15, the green
  // mask) and of halt_each_frame alike (was: refused as a change to the
  // build's compiled code). Both builds play it, interpreted, alike.
  {
    const std::string rom = test_support::rom_path("runner_picture");
    const std::string patch = folder_.write("green.ips", ips_append(0xF8, {0x0F}));
    const DumpedEnd generated = run_dumped(CARTRIDGE_PROGRAM, rom, "20", folder_.file("patched_c"), {"--rom-patch", patch});
    const DumpedEnd plain = run_dumped(ASHGROVE_PROGRAM, rom, "20", folder_.file("patched_p"), {"--rom-patch", patch});
    ASSERT_EQ(generated.run.exit_code, 0) << generated.run.err;
    ASSERT_EQ(plain.run.exit_code, 0) << plain.run.err;
    EXPECT_NE(generated.run.out.find("rom_patched green.ips: IPS patch, 1 bytes changed"), std::string::npos)
        << generated.run.out;
    expect_png_shows(folder_, generated.picture, expected_picture(15));
    EXPECT_EQ(generated.end_lines, plain.end_lines);
    EXPECT_TRUE(generated.memory == plain.memory);
  }

  // halt_each_frame itself: no such line, and generated code runs it. The
  // runner steps only at the guest's halts (about one a frame) where the
  // interpreter would step every instruction of its 12,000-pass loops, and
  // the coverage line counts only the interrupt handler, which no search
  // from the entry finds (bridged, a few hundred instructions).
  const DumpedEnd own = run_dumped(CARTRIDGE_PROGRAM, CARTRIDGE_IMAGE, "60", folder_.file("own"));
  ASSERT_EQ(own.run.exit_code, 0) << own.run.err;
  EXPECT_EQ(own.run.err.find("generated code was made from"), std::string::npos) << own.run.err;
  EXPECT_NE(own.run.out.find("force_interp=DISABLED\n"), std::string::npos) << own.run.out;
  std::smatch steps, interpreted;
  ASSERT_TRUE(std::regex_search(own.end_lines, steps, std::regex(" steps=([0-9]+) "))) << own.end_lines;
  EXPECT_LT(std::stoull(steps[1]), 1000u) << own.end_lines;
  ASSERT_TRUE(std::regex_search(own.end_lines, interpreted,
                                std::regex("\nself_heal_coverage=[A-Z_]+ dispatch_misses=[01] interpreted_insns=([0-9]+) ")))
      << own.end_lines;
  EXPECT_LT(std::stoull(interpreted[1]), 10000u) << own.end_lines;
  EXPECT_GE(word_at(own.memory.at("iwram"), 4), 55u) << "frames whose work was done";
}

}  // namespace
