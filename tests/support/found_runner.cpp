/*
 * Builds a command line and environment for a separate runner process, waits for its result and
 * gathers the files and output it leaves. Each run works in a folder of its own, named after the
 * program, the mode and a serial number, so runs that share a TempFolder don't overwrite each
 * other. The memory dumps come back as byte vectors for dumped_word, and the picture as a path for
 * png_mismatch.
 */
#include "support/found_runner.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "console/sha1.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace test_support {

namespace {

// A file that cannot be opened gives an empty vector, so a dump the run never wrote shows up as
// empty memory.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

RunnerEnd run_found_runner(const std::string& program, bool interpret, int frames, const TempFolder& folder,
                           const std::vector<std::string>& extra_args, const std::vector<std::string>& extra_env) {
  // Atomic and shared by all calls in this process, so two runs of the same program and mode still
  // get different folders.
  static std::atomic<int> serial{0};
  const std::string name = program + (interpret ? "_interp_" : "_native_") + std::to_string(serial++);
  const std::string own = folder.file(name);
  // Creates the run's own folder as well, which must exist before the save, picture and dumps are
  // written there.
  fs::create_directories(own + "/home");
  const std::string rom = std::string(ASHGROVE_ROM_DIR) + "/" + program + ".gba";
  const std::vector<uint8_t> bytes = read_bytes(rom);
  RunnerEnd end;
  end.picture = own + "/final.png";
  // timeout ends a runner that hangs after 60 seconds and then exits with 124, which arrives in
  // exit_code.
  std::vector<std::string> args = {"/usr/bin/timeout",
                                   "60",
                                   std::string(ASHGROVE_BINARY_DIR) + "/found_runners/found_runner_" + program,
                                   "--rom",
                                   rom,
                                   "--rom-sha1",
                                   sha1_hex(sha1(bytes.data(), bytes.size())),
                                   "--no-window",
                                   "--frames",
                                   std::to_string(frames),
                                   "--quiet",
                                   "--save",
                                   own + "/run.sav",
                                   "--dump-png",
                                   end.picture};
  // --no-bios is added only when the caller passes no --bios, so the two options never appear
  // together through this default.
  bool bios_given = false;
  for (const std::string& a : extra_args) bios_given = bios_given || a == "--bios";
  if (!bios_given) args.push_back("--no-bios");
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // No HOME or data folder: the runner plays in plain mode (player mode
  // turns self-heal's compiler off); the heal cache still has a folder.
  std::vector<std::string> env = {"XDG_CACHE_HOME=" + own + "/home/cache",
                                  "QUILLON_IWRAM_DUMP=" + own + "/iwram.bin", "QUILLON_MEM_DUMP_DIR=" + own};
  if (interpret) env.push_back("QUILLON_FORCE_INTERP=1");
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  const ProgramRun r = run_program(args, env, own);
  end.exit_code = r.exit_code;
  end.out = r.out;
  end.err = r.err;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    // rfind with position 0 tests for a prefix. Other output lines are skipped, and if several
    // match, the last one sets final_pc.
    if (line.rfind("final_pc=", 0) != 0) continue;
    // Keeps the text up to the first space, or the whole line when there is none.
    end.final_pc = line.substr(0, line.find(' '));
    const size_t at = line.find(" cycles=");
    // 8 is the length of " cycles=", so the number starts right after it; stoull stops at the
    // first character that isn't a digit.
    if (at != std::string::npos) end.halted_cycles = std::stoull(line.substr(at + 8));
  }
  end.iwram = read_bytes(own + "/iwram.bin");
  end.ewram = read_bytes(own + "/ewram.bin");
  return end;
}

uint32_t dumped_word(const std::vector<uint8_t>& memory, uint32_t offset) {
  // In a 32 KiB dump the last word that can be read is at 0x7FFC. An empty dump gives 0 for small
  // offsets, so a caller who expects 0 should check the size too.
  if (offset + 4 > memory.size()) return 0;
  return static_cast<uint32_t>(memory[offset] | (memory[offset + 1] << 8) | (memory[offset + 2] << 16) |
                               (static_cast<uint32_t>(memory[offset + 3]) << 24));
}

std::string png_mismatch(const TempFolder& folder, const std::string& png, const std::vector<uint8_t>& rgb,
                         int width, int height) {
  // Numbers the raw files separately from the runs, so several comparisons in one folder keep
  // their own expected picture.
  static std::atomic<int> serial{0};
  const std::string raw = folder.write("expected_" + std::to_string(serial++) + ".rgb", rgb);
  const ProgramRun check = run_program({"/usr/bin/python3", std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/png_check.py",
                                        png, raw, std::to_string(width), std::to_string(height)},
                                       {}, folder.path());
  // Only exit status 0 counts as a match; anything else returns the PNG's path with the checker's
  // output, stderr first.
  return check.exit_code == 0 ? std::string() : png + ": " + check.err + check.out;
}

}  // namespace test_support
