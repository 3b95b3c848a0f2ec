// Every guest program through the offline generator: the finder, started
// from the cartridge entry alone, finds every function the program's source
// declares (its ELF function symbols), the finder fixture's jump tables come
// out as its source lays them out, and each program's generated runner ends
// in the same state as the interpreter running the same program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/finder.h"
#include "console/sha1.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The programs the build turns into cartridges.
std::vector<std::string> cartridge_programs() {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(std::string(ASHGROVE_SOURCE_DIR) + "/tests/roms")) {
    const std::string ext = entry.path().extension().string();
    const std::string name = entry.path().stem().string();
    if ((ext != ".s" && ext != ".S" && ext != ".c") || name.rfind("part_", 0) == 0) continue;
    if (read_text(entry.path().string()).find("\n@ no-header") != std::string::npos ||
        read_text(entry.path().string()).rfind("@ no-header", 0) == 0)
      continue;
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct ElfFunction {
  std::string name;
  uint32_t pc;
  bool thumb;
};

// Function symbols (STT_FUNC) of a little-endian ELF32 file.
std::vector<ElfFunction> elf_functions(const std::string& path) {
  const std::vector<uint8_t> elf = read_bytes(path);
  std::vector<ElfFunction> out;
  auto u16 = [&](size_t o) { return static_cast<uint32_t>(elf.at(o) | (elf.at(o + 1) << 8)); };
  auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
  if (elf.size() < 52 || std::memcmp(elf.data(), "\x7F" "ELF", 4) != 0) return out;
  const uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48);
  for (uint32_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + i * shentsize;
    if (u32(sh + 4) != 2) continue;  // SHT_SYMTAB
    const uint32_t offset = u32(sh + 16), size = u32(sh + 20), link = u32(sh + 24), entsize = u32(sh + 36);
    const uint32_t strings = u32(shoff + link * shentsize + 16);
    for (uint32_t s = offset; s + entsize <= offset + size; s += entsize) {
      const uint8_t info = elf.at(s + 12);
      const uint16_t shndx = static_cast<uint16_t>(u16(s + 14));
      if ((info & 0xF) != 2 || shndx == 0) continue;  // STT_FUNC, defined
      const uint32_t value = u32(s + 4);
      out.push_back({reinterpret_cast<const char*>(&elf.at(strings + u32(s))), value & ~1u, (value & 1) != 0});
    }
  }
  return out;
}

struct Listed {
  uint32_t end;
  std::string name;
};

// The generator's function list: "game <mode> <pc> <end> <name>" lines.
std::map<std::pair<uint32_t, bool>, Listed> listed_functions(const std::string& program) {
  const std::string path = std::string(ASHGROVE_BINARY_DIR) + "/generated/found_" + program + "/found_" + program +
                           "_functions.txt";
  std::map<std::pair<uint32_t, bool>, Listed> out;
  std::istringstream lines(read_text(path));
  std::string image, mode, name;
  uint32_t pc = 0, end = 0;
  for (std::string line; std::getline(lines, line);) {
    char m[8] = {}, n[96] = {}, img[8] = {};
    if (std::sscanf(line.c_str(), "%7s %7s 0x%x 0x%x %95s", img, m, &pc, &end, n) == 5 && std::string(img) == "game")
      out[{pc, std::string(m) == "thumb"}] = {end, n};
  }
  return out;
}

// A program's symbol list (`nm -n` lines: value, type, name).
std::map<std::string, uint32_t> program_symbols(const std::string& program) {
  std::map<std::string, uint32_t> sym;
  std::istringstream lines(read_text(std::string(ASHGROVE_ROM_DIR) + "/" + program + ".sym"));
  for (std::string line; std::getline(lines, line);) {
    char name[96] = {}, type = 0;
    unsigned value = 0;
    if (std::sscanf(line.c_str(), "%x %c %95s", &value, &type, name) == 3) sym[name] = value;
  }
  return sym;
}

TEST(FoundPrograms, EveryDeclaredFunctionIsFound) {
  const std::vector<std::string> programs = cartridge_programs();
  ASSERT_FALSE(programs.empty());
  size_t declared = 0;
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const auto listed = listed_functions(program);
    ASSERT_FALSE(listed.empty()) << "no function list for " << program;
    // The cartridge entry is always the first function.
    EXPECT_TRUE(listed.count({0x08000000u, false}));
    for (const ElfFunction& f : elf_functions(std::string(ASHGROVE_ROM_DIR) + "/" + program + ".elf")) {
      ++declared;
      EXPECT_TRUE(listed.count({f.pc, f.thumb})) << f.name << " at 0x" << std::hex << f.pc
                                                 << (f.thumb ? " (thumb)" : " (arm)") << " was not found";
    }
  }
  EXPECT_GE(declared, 30u);  // the finder fixture alone declares 30
}

TEST(FoundPrograms, FinderFixtureTablesAndGuesses) {
  const std::vector<uint8_t> rom = read_bytes(std::string(ASHGROVE_ROM_DIR) + "/finder_cases.gba");
  const std::map<std::string, uint32_t> sym = program_symbols("finder_cases");
  armv4t::FunctionFinder f;
  armv4t::function_finder_init(f, rom.data(), rom.size(), 0x08000000);
  armv4t::add_seed(f, {0x08000000, 0, "", 0, 0, 0});
  armv4t::find_functions(f, 256);

  // Four tables: the ARM LDRLS pc switch (bound 4, its table right after the
  // branch to its default), the Thumb MOV pc switch (bound 5), the
  // unbounded BX table ending at its zero word, the veneer's bounded table.
  ASSERT_EQ(f.jump_tables.size(), 4u);
  struct Want {
    const char* table;
    uint32_t offset;  // from the symbol
    uint32_t count;
    uint8_t via_bx, bounded, thumb;
  };
  const Want want[] = {{"arm_default", 4, 4, 0, 1, 0},
                       {"ts_table", 0, 5, 0, 1, 1},
                       {"bx_table", 0, 3, 1, 0, 1},
                       {"vs_table", 0, 3, 1, 1, 1}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].table);
    EXPECT_EQ(f.jump_tables[i].base, sym.at(want[i].table) + want[i].offset);
    EXPECT_EQ(f.jump_tables[i].count, want[i].count);
    EXPECT_EQ(f.jump_tables[i].via_bx, want[i].via_bx);
    EXPECT_EQ(f.jump_tables[i].bounded, want[i].bounded);
    EXPECT_EQ(f.jump_tables[i].thumb, want[i].thumb);
  }
  // The veneer table's site is the BL that calls the veneer (4 bytes before POP).
  EXPECT_EQ(f.jump_tables[3].site, sym.at("vs_default") - 8);

  std::map<uint32_t, const armv4t::FoundFunction*> by_pc;
  for (const armv4t::FoundFunction& fn : f.functions) by_pc[fn.pc] = &fn;
  char name[64];
  std::snprintf(name, sizeof name, "autojt_%08X_%02u", sym.at("ts_table"), 4u);
  ASSERT_TRUE(by_pc.count(sym.at("ts_case4")));
  EXPECT_EQ(by_pc[sym.at("ts_case4")]->name, name);
  // LDRLS pc ends the ARM switch; the next address and every case are found.
  ASSERT_TRUE(by_pc.count(sym.at("arm_switch")));
  EXPECT_EQ(by_pc[sym.at("arm_switch")]->end, sym.at("arm_default"));
  EXPECT_TRUE(by_pc.count(sym.at("arm_default")));
  for (const char* c : {"arm_case0", "arm_case1", "arm_case2", "arm_case3"}) EXPECT_TRUE(by_pc.count(sym.at(c))) << c;
  // A decoy named only by a literal that branches into a table is dropped
  // in probe mode, with no issue recorded.
  EXPECT_FALSE(by_pc.count(sym.at("probe_decoy")));
  EXPECT_TRUE(f.issues.empty());
  // The literal-only code pointer, the POP return and the ARM return after BX.
  EXPECT_TRUE(by_pc.count(sym.at("lit_target")));
  EXPECT_TRUE(by_pc.count(sym.at("ppr_resume")));
  EXPECT_TRUE(by_pc.count(sym.at("back_in_arm")));
  // Functions are cut at the next entry of the same mode.
  for (size_t i = 0; i + 1 < f.functions.size(); ++i) {
    if (f.functions[i].thumb == f.functions[i + 1].thumb) {
      EXPECT_LE(f.functions[i].end, f.functions[i + 1].pc);
    }
  }
}

// One program per switch form the common ARM compilers write, bounded by a
// compare or by a mask: searched from the cartridge entry, each finds its
// table (where it has one) with as many entries as the bound allows, and
// every case, which nothing but the table leads to.
TEST(FoundPrograms, JumpTableFormsFindEveryCase) {
  struct Form {
    const char* program;
    uint32_t cases;
    bool table;  // a table of addresses (else a row of branches)
    uint8_t thumb;
  };
  const Form forms[] = {{"jump_table_thumb_cmp", 5, true, 1},  {"jump_table_thumb_mask", 4, true, 1},
                        {"jump_table_arm_cmp", 4, true, 0},    {"jump_table_arm_mask", 4, true, 0},
                        {"jump_table_arm_register", 5, true, 0}, {"jump_table_arm_branches", 4, false, 0}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.program);
    const std::vector<uint8_t> rom = read_bytes(std::string(ASHGROVE_ROM_DIR) + "/" + form.program + ".gba");
    ASSERT_FALSE(rom.empty());
    const std::map<std::string, uint32_t> sym = program_symbols(form.program);
    armv4t::FunctionFinder f;
    armv4t::function_finder_init(f, rom.data(), rom.size(), 0x08000000);
    armv4t::add_seed(f, {0x08000000, 0, "", 0, 0, 0});
    armv4t::find_functions(f, 256);
    if (form.table) {
      ASSERT_EQ(f.jump_tables.size(), 1u);
      EXPECT_EQ(f.jump_tables[0].base, sym.at("jt_table"));
      EXPECT_EQ(f.jump_tables[0].count, form.cases);
      EXPECT_EQ(f.jump_tables[0].bounded, 1);
      EXPECT_EQ(f.jump_tables[0].thumb, form.thumb);
    } else {
      EXPECT_TRUE(f.jump_tables.empty());
    }
    std::map<uint32_t, const armv4t::FoundFunction*> by_pc;
    for (const armv4t::FoundFunction& fn : f.functions) by_pc[fn.pc] = &fn;
    for (uint32_t i = 0; i < form.cases; ++i) {
      const uint32_t pc = sym.at("jt_case" + std::to_string(i)) & ~1u;
      ASSERT_TRUE(by_pc.count(pc)) << "case " << i;
      EXPECT_EQ(by_pc[pc]->thumb, form.thumb) << "case " << i;
    }
    EXPECT_TRUE(f.issues.empty());
  }
}

// One stretch of the frame-state log: the guest's state at a frame's host
// work (or the run's end) and the trace-ring events appended before it.
struct LoggedFrame {
  std::string state;
  std::vector<std::string> events;  // "event" lines of the kinds both paths record, without the sequence number
  bool events_lost = false;        // the ring wrapped since the stretch before
};

// The final IWRAM, the final picture, the lines of the end-of-run
// statistics that do not count time, and the frame-state log.
struct EndState {
  int exit_code = -1;
  std::vector<uint8_t> iwram;
  std::string final_pc;
  std::string memory_counts;
  std::vector<uint8_t> picture;  // the final picture as a PNG file
  std::vector<LoggedFrame> frames;
  std::string err;
};

// Trace kinds the interpreted run records as well: SWIs, interrupts and high
// reads (dispatches, calls, traced stores and back-edges are generated
// code's own).
bool both_paths_record(uint32_t kind) { return kind == 3 || kind == 6 || kind == 8; }

std::vector<LoggedFrame> read_frame_state_log(const std::string& path) {
  std::vector<LoggedFrame> frames;
  std::istringstream lines(read_text(path));
  uint64_t last_seq = 0;
  LoggedFrame current;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("state ", 0) == 0) {
      current.state = line;
      frames.push_back(current);
      current = LoggedFrame{};
    } else if (line.rfind("event ", 0) == 0) {
      std::istringstream fields(line.substr(6));
      uint64_t seq = 0, cycles = 0;
      uint32_t kind = 0;
      fields >> seq >> cycles >> kind;
      if (seq != last_seq + 1) current.events_lost = true;
      last_seq = seq;
      if (both_paths_record(kind)) current.events.push_back(line.substr(line.find(' ', 6) + 1));
    }
  }
  return frames;
}

// At every VBlank callback both runs make, they hold the same guest state,
// and every event both record agrees field by field. Where the generated
// run's ring wrapped since the stretch before, its events are the newest of
// the interpreted run's. A run whose frame limit falls due while the guest
// waits at its end (halted, or parked in a loop that returns to the runner)
// stops at the frame's start or only at its VBlank callback, so one run may
// have one stretch more. Returns the stretches compared.
size_t expect_same_frames(const std::vector<LoggedFrame>& native, const std::vector<LoggedFrame>& interpreted) {
  const size_t n = std::min(native.size(), interpreted.size());
  EXPECT_LE(std::max(native.size(), interpreted.size()) - n, 1u);
  for (size_t f = 0; f < n; ++f) {
    SCOPED_TRACE("stretch " + std::to_string(f));
    EXPECT_EQ(native[f].state, interpreted[f].state);
    EXPECT_FALSE(interpreted[f].events_lost);
    const std::vector<std::string>& n = native[f].events;
    const std::vector<std::string>& i = interpreted[f].events;
    if (native[f].events_lost) {
      EXPECT_LE(n.size(), i.size());
      if (n.size() <= i.size()) {
        EXPECT_TRUE(std::equal(n.begin(), n.end(), i.end() - static_cast<std::ptrdiff_t>(n.size())));
      }
    } else {
      EXPECT_EQ(n, i);
    }
  }
  return n;
}

// A save file of the run's own: left to default, every run of a program
// would share the ".sav" beside its image, and runs of parallel tests or the
// run before would load each other's saves.
std::string fresh_save(TempFolder& folder, const std::string& tag) {
  const std::string path = folder.file(tag + ".sav");
  std::filesystem::remove(path);
  return path;
}

// What a program needs besides its cartridge to run as it was written:
// the BIOS image it calls into, as command-line arguments.
using ExtraArgs = std::vector<std::string>;

// Environment a program's two runs share. The game layer hooks the song
// tie's stand-in, and found code carries no function-hook checks (only a
// function list marks them): its runs are compared with the hook kept off.
std::vector<std::string> env_for(const std::string& program) {
  if (program == "zan_song_tie") return {"ZAN_KEEP_SONG_TIE=1"};
  return {};
}

EndState run_to_end(const std::string& runner, const std::string& rom, bool interpret, TempFolder& folder,
                    int frames, const ExtraArgs& extra, const std::vector<std::string>& extra_env) {
  const std::vector<uint8_t> bytes = read_bytes(rom);
  const std::string digest = sha1_hex(sha1(bytes.data(), bytes.size()));
  const std::string iwram = folder.file(interpret ? "interp.iwram" : "native.iwram");
  const std::string picture = folder.file(interpret ? "interp.png" : "native.png");
  const std::string log = folder.file(interpret ? "interp.states" : "native.states");
  std::filesystem::remove(iwram);
  std::filesystem::remove(picture);
  std::filesystem::remove(log);
  std::vector<std::string> env = {"QUILLON_IWRAM_DUMP=" + iwram, "QUILLON_FRAME_STATE_LOG=" + log};
  if (interpret) env.push_back("QUILLON_FORCE_INTERP=1");
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<std::string> args = {"/usr/bin/timeout", "60", runner, "--rom", rom, "--rom-sha1", digest,
                                   "--no-window", "--frames", std::to_string(frames), "--quiet", "--dump-png",
                                   picture, "--save", fresh_save(folder, interpret ? "interp" : "native")};
  if (extra.empty()) args.push_back("--no-bios");
  args.insert(args.end(), extra.begin(), extra.end());
  const test_support::ProgramRun r = test_support::run_program(args, env, folder.path());
  EndState s;
  s.exit_code = r.exit_code;
  s.err = r.err;
  s.picture = read_bytes(picture);
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("final_pc=", 0) == 0) s.final_pc = line.substr(0, line.find(' '));
    if (line.rfind("pal_nonzero=", 0) == 0) s.memory_counts = line;
  }
  s.iwram = read_bytes(iwram);
  s.frames = read_frame_state_log(log);
  return s;
}

// Programs that never end by design, with the frames they are compared
// after: polling and frame-counting loops, a game loop that parks only after
// 8192 frames, one half of a link-cable pair that waits for the other, a
// sound program that plays for 82 frames and then waits on frames, two that
// play a tone for ever, the three benchmark loads (one halts for ever) and
// the two main loops that run from RAM, the unit sheet's battles and the
// roster and shop screens that count frames for ever, the versus match's
// game part that reads the pad and the link each frame, the frame that works
// and halts, and the wait for frame after frame.
const std::map<std::string, int> kNeverEnding = {
    {"halt_each_frame", 10},
    {"bench_cpu", 10},        {"bench_halt", 10},      {"bench_mem", 10},        {"codegen_branches", 10},
    {"debug_keys", 10},       {"fifo_tone", 10},        {"fifo_tone_32k", 10},   {"heal_game", 10},        {"key_squares", 10},
    {"keypad_frames", 10},    {"link_multi", 10},      {"ram_loop_iwram", 10},   {"ram_loop_vram", 10},
    {"runner_busy", 10},      {"runner_picture", 10},  {"state_resume", 10},     {"test_card", 10},
    {"sound_channels", 10},   {"zan_battle_layout", 10}, {"zan_battle_map", 10}, {"zan_battle_ui", 10},
    {"zan_capture_pattern", 10}, {"zan_sheet_battle", 10}, {"zan_vs_connecting", 10},
    {"zan_sheet_page", 10},   {"zan_sheet_page_jp", 10}, {"zan_sheet_compare", 10},
    {"zan_roster_rows", 10},  {"zan_roster_rows_jp", 10}, {"zan_shop_rows_jp", 10},
    {"swi_frame_wait", 10},
};
constexpr int kFramesToEnd = 10;
// Programs that end only after more frames than that.
const std::map<std::string, int> kSlowToEnd = {{"cheevos_frames", 110}};

// A BIOS image whose SWI vector (0x08) is `ldr pc, [pc, #0x18]`, reaching the
// program's swi_handler through the word at 0x28: what the self-checking
// programs were written against.
ExtraArgs swi_vector_bios(const std::string& program, TempFolder& folder) {
  std::vector<uint8_t> image(16384, 0);
  const uint32_t handler =
      test_support::read_symbols(std::string(ASHGROVE_ROM_DIR) + "/" + program + ".sym").at("swi_handler");
  const uint32_t words[2] = {0xE59FF018u, handler};
  std::memcpy(image.data() + 0x08, &words[0], 4);
  std::memcpy(image.data() + 0x28, &words[1], 4);
  const std::string path = folder.write(program + "_bios.bin", image);
  return {"--bios", path, "--bios-sha1", sha1_hex(sha1(image.data(), image.size())), "--skip-bios-intro"};
}

ExtraArgs standin_bios() {
  const std::string path = std::string(ASHGROVE_ROM_DIR) + "/standin_bios.gba";
  const std::vector<uint8_t> image = read_bytes(path);
  return {"--bios", path, "--bios-sha1", sha1_hex(sha1(image.data(), image.size())), "--skip-bios-intro"};
}

ExtraArgs extra_for(const std::string& program, TempFolder& folder) {
  if (program == "selfcheck" || program == "interp_exception") return swi_vector_bios(program, folder);
  if (program == "bios_standin_calls") return standin_bios();
  return {};
}

// The final PC holds a branch to itself, ARM or Thumb: the program parked
// at its end.
bool parked(const std::vector<uint8_t>& rom, const std::string& final_pc) {
  if (final_pc.size() <= 9) return false;
  const uint32_t pc = static_cast<uint32_t>(std::stoul(final_pc.substr(9), nullptr, 16));
  const uint64_t offset = static_cast<uint64_t>(pc) - 0x08000000u;
  if (pc < 0x08000000u || offset + 4 > rom.size()) return false;
  const uint32_t word = rom[offset] | (rom[offset + 1] << 8) | (rom[offset + 2] << 16) |
                        (static_cast<uint32_t>(rom[offset + 3]) << 24);
  return word == 0xEAFFFFFEu || (word & 0xFFFF) == 0xE7FEu;
}

// Every program starts and ends as it was written, generated and interpreted
// (was: a program whose two runs both failed to start was skipped), and the
// two runs agree at every frame end: whatever shortcuts generated code and
// the runtime take, the guest state at every point where the host can look
// and the trace events both record are the same.
TEST(FoundPrograms, GeneratedRunnersEndLikeTheInterpreter) {
  TempFolder folder;
  size_t compared = 0, stretches = 0;
  for (const std::string& program : cartridge_programs()) {
    SCOPED_TRACE(program);
    const std::string runner = std::string(ASHGROVE_BINARY_DIR) + "/found_runners/found_runner_" + program;
    ASSERT_TRUE(fs::exists(runner)) << runner;
    const std::string rom = std::string(ASHGROVE_ROM_DIR) + "/" + program + ".gba";
    const auto never = kNeverEnding.find(program);
    const auto slow = kSlowToEnd.find(program);
    const int frames = never != kNeverEnding.end() ? never->second
                       : slow != kSlowToEnd.end()  ? slow->second
                                                   : kFramesToEnd;
    const ExtraArgs extra = extra_for(program, folder);
    const EndState interpreted = run_to_end(runner, rom, true, folder, frames, extra, env_for(program));
    const EndState native = run_to_end(runner, rom, false, folder, frames, extra, env_for(program));
    EXPECT_EQ(interpreted.exit_code, 0) << interpreted.err;
    EXPECT_EQ(native.exit_code, 0) << native.err;
    if (interpreted.exit_code != 0 || native.exit_code != 0) continue;
    if (never == kNeverEnding.end()) {
      EXPECT_TRUE(parked(read_bytes(rom), interpreted.final_pc)) << "not at its end: " << interpreted.final_pc;
    } else {
      EXPECT_FALSE(parked(read_bytes(rom), interpreted.final_pc)) << "listed as never ending, yet parked";
    }
    EXPECT_EQ(native.final_pc, interpreted.final_pc);
    EXPECT_EQ(native.memory_counts, interpreted.memory_counts);
    EXPECT_FALSE(native.picture.empty());
    EXPECT_TRUE(native.picture == interpreted.picture);
    // Both runs stop at the same instruction boundary, so all of IWRAM
    // agrees byte for byte.
    EXPECT_EQ(native.iwram.size(), 32768u);
    EXPECT_TRUE(native.iwram == interpreted.iwram);
    stretches += expect_same_frames(native.frames, interpreted.frames);
    ++compared;
  }
  EXPECT_EQ(compared, cartridge_programs().size());
  // Only a guest that halts at once makes no VBlank callback at all.
  EXPECT_GE(stretches, 9 * compared);
}

}  // namespace

namespace {

struct DumpedRun {
  int exit_code = -1;
  std::string final_pc;
  std::map<std::string, std::vector<uint8_t>> frames;  // file name -> PNG bytes
  std::string out, err;
};

// A headless run of `frames` frames with every frame dumped, in a home
// folder of its own so that no compiled code of an earlier run is reused.
DumpedRun run_with_dumps(const std::string& program, bool interpret, int frames, TempFolder& folder) {
  const std::string runner = std::string(ASHGROVE_BINARY_DIR) + "/found_runners/found_runner_" + program;
  const std::string rom = std::string(ASHGROVE_ROM_DIR) + "/" + program + ".gba";
  const std::vector<uint8_t> bytes = read_bytes(rom);
  const std::string name = program + (interpret ? "_interp" : "_native");
  const std::string dumps = folder.file(name);
  const std::string home = folder.file(name + "_home");
  fs::create_directories(dumps);
  fs::create_directories(home);
  std::vector<std::string> env = {"HOME=" + home, "XDG_CACHE_HOME=" + home + "/cache",
                                  "QUILLON_FRAMEDUMP_DIR=" + dumps, "QUILLON_FRAMEDUMP_COUNT=1000"};
  if (interpret) env.push_back("QUILLON_FORCE_INTERP=1");
  const test_support::ProgramRun r = test_support::run_program(
      {"/usr/bin/timeout", "60", runner, "--rom", rom, "--rom-sha1", sha1_hex(sha1(bytes.data(), bytes.size())),
       "--no-bios", "--no-window", "--frames", std::to_string(frames), "--quiet",
       "--save", fresh_save(folder, name)},
      env, folder.path());
  DumpedRun d;
  d.exit_code = r.exit_code;
  d.out = r.out;
  d.err = r.err;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);)
    if (line.rfind("final_pc=", 0) == 0) d.final_pc = line.substr(0, line.find(' '));
  for (const auto& entry : fs::directory_iterator(dumps))
    d.frames[entry.path().filename().string()] = read_bytes(entry.path().string());
  return d;
}

}  // namespace

// Programs that never wait for anything: generated code runs them unbroken
// to the last frame and the interpreter one instruction at a time, yet both
// must dump the same frames and stop at the same instruction. debug_keys
// paints a new row every frame, so a dump taken one frame early or late
// shows.
TEST(FoundPrograms, FrameDumpsOfBusyProgramsMatchTheInterpreter) {
  TempFolder folder;
  for (const std::string program : {"runner_picture", "debug_keys", "runner_busy"}) {
    SCOPED_TRACE(program);
    const DumpedRun native = run_with_dumps(program, false, 12, folder);
    const DumpedRun interpreted = run_with_dumps(program, true, 12, folder);
    ASSERT_EQ(native.exit_code, 0) << native.err;
    ASSERT_EQ(interpreted.exit_code, 0) << interpreted.err;
    EXPECT_FALSE(native.final_pc.empty());
    EXPECT_EQ(native.final_pc, interpreted.final_pc);
    // The first pass dumps the frame the run starts in, then one per frame.
    EXPECT_GE(native.frames.size(), 12u);
    ASSERT_EQ(native.frames.size(), interpreted.frames.size());
    for (const auto& [name, png] : native.frames) {
      ASSERT_TRUE(interpreted.frames.count(name)) << name;
      EXPECT_FALSE(png.empty()) << name;
      EXPECT_TRUE(png == interpreted.frames.at(name)) << name;
    }
  }
}

// Under the forced interpreter the no-BIOS interrupt entry leaves the
// handler to the interpreting loop: nothing is dispatched, healed or
// compiled, and the program's signature comes out as it was written.
TEST(FoundPrograms, ForcedInterpreterRunsTheInterruptHandlerItself) {
  TempFolder folder;
  const std::string iwram = folder.file("iwram.bin");
  const std::string rom = std::string(ASHGROVE_ROM_DIR) + "/io_timer_irq.gba";
  const std::vector<uint8_t> bytes = read_bytes(rom);
  const std::string home = folder.file("home");
  fs::create_directories(home);
  const test_support::ProgramRun r = test_support::run_program(
      {"/usr/bin/timeout", "60", std::string(ASHGROVE_BINARY_DIR) + "/found_runners/found_runner_io_timer_irq", "--rom",
       rom, "--rom-sha1", sha1_hex(sha1(bytes.data(), bytes.size())), "--no-bios", "--no-window", "--frames", "2",
       "--quiet", "--save", fresh_save(folder, "irq")},
      {"HOME=" + home, "XDG_CACHE_HOME=" + home + "/cache", "QUILLON_FORCE_INTERP=1", "QUILLON_IWRAM_DUMP=" + iwram},
      folder.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("dispatch_misses=0 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("healed_native=0"), std::string::npos) << r.out;
  const std::vector<uint8_t> ram = read_bytes(iwram);
  ASSERT_GE(ram.size(), 16u);
  auto word = [&](size_t o) {
    return static_cast<uint32_t>(ram[o] | (ram[o + 1] << 8) | (ram[o + 2] << 16) | (ram[o + 3] << 24));
  };
  EXPECT_EQ(word(0), 0x600D7100u);  // done
  EXPECT_EQ(word(4), 3u);           // interrupts taken
  EXPECT_EQ(word(8), 0x0008u);      // IE AND IF at the first one
  EXPECT_EQ(word(12), 0u);          // IF after the acknowledge
}

namespace {

// The cycle probe's charges over the first `cycles` cycles of a headless
// run: "+added clk=before->after" per line, without the PC and CPSR (an
// exception return charges its cycles before it moves R15, so the PC a line
// shows differs between the paths while the charge does not).
std::vector<std::string> cycle_charges(const std::string& program, bool interpret, uint64_t cycles,
                                       TempFolder& folder) {
  const std::string rom = std::string(ASHGROVE_ROM_DIR) + "/" + program + ".gba";
  const std::vector<uint8_t> bytes = read_bytes(rom);
  // Idle elision is generated code's own shortcut; without it both paths
  // must charge every instruction alike.
  std::vector<std::string> env = {"QUILLON_IDLE_ELISION=0", "QUILLON_CYC_LO=0",
                                  "QUILLON_CYC_HI=" + std::to_string(cycles)};
  if (interpret) env.push_back("QUILLON_FORCE_INTERP=1");
  const test_support::ProgramRun r = test_support::run_program(
      {"/usr/bin/timeout", "60", std::string(ASHGROVE_BINARY_DIR) + "/found_runners/found_runner_" + program, "--rom",
       rom, "--rom-sha1", sha1_hex(sha1(bytes.data(), bytes.size())), "--no-bios", "--no-window", "--frames", "1",
       "--quiet", "--save", fresh_save(folder, program + (interpret ? "_interp" : "_native"))},
      env, folder.path());
  std::vector<std::string> out;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) {
    if (line.rfind("[cycprobe]", 0) != 0) continue;
    const size_t plus = line.find(" +");
    const size_t pc = line.find("  pc=");
    if (plus != std::string::npos && pc != std::string::npos) out.push_back(line.substr(plus, pc - plus));
  }
  return out;
}

}  // namespace

// Generated code charges its cycles with runtime_tick, runtime_mem_cycles
// and runtime_mul_cycles; the interpreter with its own step results and the
// bus's access cycles. Tick for tick they must agree, on programs that
// cover every instruction form, multiplies, DMA, timers and interrupts.
TEST(FoundPrograms, GeneratedCodeChargesTheInterpretersCycles) {
  TempFolder folder;
  for (const std::string program : {"all_forms", "interp_multiply", "interp_modes", "io_dma_timed", "io_if_ack",
                                    "io_halt_wake", "save_flash", "runner_busy"}) {
    SCOPED_TRACE(program);
    const std::vector<std::string> native = cycle_charges(program, false, 150000, folder);
    const std::vector<std::string> interpreted = cycle_charges(program, true, 150000, folder);
    ASSERT_GT(native.size(), 100u);
    ASSERT_EQ(native.size(), interpreted.size());
    for (size_t i = 0; i < native.size(); ++i) ASSERT_EQ(native[i], interpreted[i]) << "charge " << i;
  }
}
