// The launcher in real processes: a restart through relaunch_self from a
// long path, the release program started bare on a virtual display, and the
// player's files in a data folder of their own: the game's save, the states,
// one run per folder, private logs and token, and files that are no files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "console/sha1.h"
#include "runtime/env.h"
#include "support/debug_client.h"
#include "support/guest_run.h"
#include "support/hd_bank_writer.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "tools/snapshot.h"

namespace {

namespace fs = std::filesystem;

// The virtual display of this test program, for the programs it starts.
std::vector<std::string> display_env() {
  std::vector<std::string> env;
  for (const char* name : {"DISPLAY", "XAUTHORITY"})
    if (const char* v = env_text(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LauncherPrograms, RestartsItselfFromA300CharacterPathWithItsArguments) {
  TempFolder folder;
  std::string deep = folder.path();
  while (deep.size() < 300) deep += "/" + std::string(40, 'd');
  fs::create_directories(deep);
  const std::string program = deep + "/relaunch_probe";
  ASSERT_GT(program.size(), 300u);
  fs::copy_file(RELAUNCH_PROBE, program);
  const test_support::ProgramRun r = test_support::run_program({program, "a b", "--setup", ""}, {}, folder.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "path=" + program + "\narg=a b\narg=--setup\narg=\narg=--again\n");
  EXPECT_NE(r.err.find("desktop: starting again (" + program + ")\n"), std::string::npos) << r.err;
}

// Bare on an empty data folder: the setup window opens; SIGTERM closes it
// without Play.
TEST(LauncherPrograms, AnEmptyDataFolderOpensTheSetupWindow) {
  TempFolder folder;
  const std::string data = folder.file("data");
  ASSERT_TRUE(env_text("DISPLAY")) << "runs on a virtual display";
  std::vector<std::string> env = display_env();
  env.push_back("SDL_RENDER_DRIVER=software");
  const int pid = test_support::start_program({ASHGROVE_PROGRAM, "--data-dir", data}, env, folder.path());
  ASSERT_GT(pid, 0);
  TempFolder search_folder;
  std::string window_id;
  for (int tries = 0; tries < 50 && window_id.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const test_support::ProgramRun search = test_support::run_program(
        {"/usr/bin/xdotool", "search", "--name", "^Ashgrove Recomp$"}, display_env(), search_folder.path());
    if (search.exit_code == 0) window_id = search.out;
  }
  EXPECT_FALSE(window_id.empty()) << "the setup window";
  kill(pid, SIGTERM);
  const test_support::ProgramRun r = test_support::finish_program(pid, folder.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("desktop: player mode, files in " + data + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("desktop: the setup screen was closed without Play\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(data + "/logs/last_run.log")) << "no run, no run log";
}

// With the player's cartridge: windowed, in the logs folder, and a second
// run keeps the first one's log as previous_run.log.
TEST(LauncherPrograms, PlaysWindowedInTheLogsFolderAndRotatesTheLog) {
  TempFolder folder;
  const std::string data = folder.file("data");
  const std::string rom = test_support::rom_path("smoke");
  const std::vector<uint8_t> bytes = [&] {
    std::ifstream in(rom, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  const std::string digest = sha1_hex(sha1(bytes.data(), bytes.size()));
  const std::vector<std::string> argv{ASHGROVE_PROGRAM, "--data-dir", data, "--rom", rom, "--rom-sha1", digest,
                                      "--frames", "60"};
  for (int run = 0; run < 2; ++run) {
    // A relative dump path lands in the working folder: the logs folder.
    std::vector<std::string> env = display_env();
    env.push_back("SDL_RENDER_DRIVER=software");
    env.push_back("QUILLON_IWRAM_DUMP=iwram.bin");
    const test_support::ProgramRun r = test_support::run_program(argv, env, folder.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string log = read_file(data + "/logs/last_run.log");
    EXPECT_TRUE(log.starts_with("Ashgrove Recomp 1.3.1 (Linux), started ")) << log;
    EXPECT_NE(log.find("host_window: open"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(data + "/logs/iwram.bin"));
  }
  EXPECT_TRUE(fs::exists(data + "/logs/previous_run.log"));
  EXPECT_TRUE(read_file(data + "/logs/previous_run.log").starts_with("Ashgrove Recomp 1.3.1 (Linux), started "));
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A copy of one of our cartridges at `path`; the path.
std::string copy_rom(const std::string& name, const std::string& path) {
  write_bytes(path, read_bytes(test_support::rom_path(name)));
  return path;
}

// A windowed run of the release program on `data` with the cartridge `rom`,
// for that many frames (no limit when negative).
std::vector<std::string> player_run(const std::string& data, const std::string& rom, int frames) {
  std::vector<std::string> argv{ASHGROVE_PROGRAM, "--data-dir", data, "--rom", rom, "--rom-sha1",
                                test_support::file_sha1_hex(rom)};
  if (frames >= 0) argv.insert(argv.end(), {"--frames", std::to_string(frames)});
  return argv;
}

// The child has ended (and waits to be reaped).
bool has_ended(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const size_t close = text.rfind(')');
  return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

// Whether the program ended by itself within `tries` looks 50 ms apart;
// one that did not is killed.
bool ends_within(int pid, int tries) {
  bool ended = false;
  for (int i = 0; i < tries && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = has_ended(pid);
  }
  if (!ended) kill(pid, SIGKILL);
  return ended;
}

// `line` with every "$P" replaced by `path`.
std::string with_path(std::string line, const std::string& path) {
  for (size_t at = line.find("$P"); at != std::string::npos; at = line.find("$P", at + path.size()))
    line.replace(at, 2, path);
  return line;
}

std::vector<std::string> window_env() {
  std::vector<std::string> env = display_env();
  env.push_back("SDL_RENDER_DRIVER=software");
  return env;
}

uint32_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & 0777) : 0xFFFFFFFFu;
}

// The game's vardun.gba and its save, and two other cartridges started with
// --rom, twice each: the game's save stays as it was, each keeps its own.
TEST(LauncherPrograms, OtherCartridgesNeverTouchTheGamesSave) {
  TempFolder folder;
  const std::string data = folder.file("data");
  write_bytes(data + "/vardun.gba", read_bytes(test_support::rom_path("save_sram")));
  const std::vector<uint8_t> game_save(0x8000, 0x5A);
  write_bytes(data + "/vardun.sav", game_save);
  const struct {
    const char* rom;
    size_t save_size;
  } carts[] = {{"save_flash", 0x20000}, {"save_eeprom", 0x2000}};
  for (const auto& cart : carts) {
    SCOPED_TRACE(cart.rom);
    const std::string rom = folder.file(std::string("carts/") + cart.rom + ".gba");
    write_bytes(rom, read_bytes(test_support::rom_path(cart.rom)));
    const std::string own_save = fs::path(rom).replace_extension(".sav").string();
    for (int run = 0; run < 2; ++run) {
      // The cartridge's result word: 0x600D0001 it wrote its pattern,
      // 0x600D0002 the pattern was there (its own save, loaded back).
      std::vector<std::string> env = window_env();
      env.push_back("QUILLON_IWRAM_DUMP=iwram.bin");
      const test_support::ProgramRun r = test_support::run_program(player_run(data, rom, 30), env, folder.path());
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(read_bytes(data + "/vardun.sav"), game_save) << "run " << run;
      ASSERT_TRUE(fs::exists(own_save)) << r.err;
      EXPECT_EQ(fs::file_size(own_save), cart.save_size);
      const std::vector<uint8_t> iwram = read_bytes(data + "/logs/iwram.bin");
      ASSERT_GE(iwram.size(), 4u);
      const uint32_t result = iwram[0] | iwram[1] << 8 | iwram[2] << 16 | static_cast<uint32_t>(iwram[3]) << 24;
      EXPECT_EQ(result, run == 0 ? 0x600D0001u : 0x600D0002u) << "run " << run;
    }
  }
}

// Two cartridges save into one states folder in turns; "load the newest"
// in each loads its own newest, never the other's.
TEST(LauncherPrograms, EachCartridgeLoadsItsOwnNewestState) {
  TempFolder folder;
  const std::string data = folder.file("data");
  const std::string a = copy_rom("smoke", folder.file("carts/a.gba"));
  const std::string b = copy_rom("state_resume", folder.file("carts/b.gba"));
  const struct {
    const std::string* rom;
    const char* script;
    const char* loaded;  // the state "load the newest" must load, or null
  } runs[] = {
      {&a, "s5", nullptr}, {&b, "s5", nullptr}, {&a, "s5", nullptr},  // a: 1, 3; b: 2
      {&b, "l5,s8", "0002.state"},                                   // the newest is a's 3; then b: 4
      {&a, "l5", "0003.state"},                                      // the newest is b's 4
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(*run.rom) + " " + run.script);
    std::vector<std::string> env = window_env();
    env.push_back(std::string("ZAN_STATES_TEST=") + run.script);
    const test_support::ProgramRun r = test_support::run_program(player_run(data, *run.rom, 12), env, folder.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (run.loaded) {
      EXPECT_NE(r.out.find("savestate_loaded slot=1 path=\"" + data + "/states/" + run.loaded + "\""),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.err.find("savestate load (slot 1) failed"), std::string::npos) << r.err;
    }
  }
  for (const char* state : {"0001.state", "0002.state", "0003.state", "0004.state"})
    EXPECT_TRUE(fs::exists(data + "/states/" + state)) << state;
}

// A second start on a data folder a run holds ends at once with the line
// that names the running one, and the running game's log stays its own.
TEST(LauncherPrograms, ASecondStartOnTheSameDataFolderStops) {
  TempFolder folder, second_folder;
  const std::string data = folder.file("data");
  const std::string rom = copy_rom("smoke", folder.file("carts/smoke.gba"));
  const int first = test_support::start_program(player_run(data, rom, 100000), window_env(), folder.path());
  ASSERT_GT(first, 0);
  const std::string log = data + "/logs/last_run.log";
  bool open = false;
  for (int tries = 0; tries < 200 && !open; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    open = read_file(log).find("host_window: open") != std::string::npos;
  }
  ASSERT_TRUE(open) << read_file(log);
  const std::string first_log = read_file(log);

  // Without a display: the box goes to standard error too.
  const auto started = std::chrono::steady_clock::now();
  const test_support::ProgramRun second = test_support::run_program(player_run(data, rom, 10), {}, second_folder.path());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(second.exit_code, 1);
  const std::string running = "the game is already running (process " + std::to_string(first) + ")";
  EXPECT_NE(second.err.find("desktop: " + running + "\n"), std::string::npos) << second.err;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_TRUE(read_file(log).starts_with(first_log)) << "the first run's log is its own";
  EXPECT_FALSE(fs::exists(data + "/logs/previous_run.log"));

  kill(first, SIGTERM);
  test_support::finish_program(first, folder.path());
  // Once it has ended, the folder is free again.
  const test_support::ProgramRun third = test_support::run_program(player_run(data, rom, 5), window_env(),
                                                                  second_folder.path());
  EXPECT_EQ(third.exit_code, 0) << third.err;
}

// Under umask 000, a run that makes every folder it can (the data folder,
// logs, logs/debug, states) and writes a save, a numbered state, a debug
// server's state, its token and the exit reports leaves every folder of the
// data folder 0700 and every file 0600.
TEST(LauncherPrograms, UnderUmask000EverythingMadeIsTheUsersOnly) {
  TempFolder folder;
  const std::string data = folder.file("data");
  const std::string rom = copy_rom("save_sram", folder.file("carts/save_sram.gba"));
  const std::vector<std::string> save{"--save-path", data + "/vardun.sav"};
  const mode_t saved_mask = ::umask(0);
  // The first run saves the game and, at its fifth frame, a numbered state.
  std::vector<std::string> argv = player_run(data, rom, 40);
  argv.insert(argv.end(), save.begin(), save.end());
  std::vector<std::string> env = window_env();
  env.push_back("ZAN_STATES_TEST=s5");
  const test_support::ProgramRun first = test_support::run_program(argv, env, folder.path());
  // The second saves a state through the debug server.
  const int port = test_support::free_port();
  argv = player_run(data, rom, -1);  // the client ends the run
  argv.insert(argv.end(), save.begin(), save.end());
  argv.insert(argv.end(), {"--tcp", std::to_string(port)});
  const int pid = test_support::start_program(argv, window_env(), folder.path());
  ::umask(saved_mask);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  ASSERT_GT(pid, 0);
  const std::string log = data + "/logs/last_run.log";
  std::string token;
  for (int tries = 0; tries < 400 && token.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (read_file(log).find(" token_file=") != std::string::npos)
      std::getline(std::ifstream(data + "/debug_server.token"), token);
  }
  ASSERT_EQ(token.size(), 32u) << read_file(log);
  {
    test_support::DebugClient client(port);
    ASSERT_EQ(client.ask("{\"token\":\"" + token + "\"}"), R"({"ok":true,"session":true})");
    EXPECT_EQ(client.ask(R"({"cmd":"savestate_save","path":"deep/one.state"})"),
              R"({"ok":true,"saved":"deep/one.state"})");
    EXPECT_EQ(client.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
  }
  const test_support::ProgramRun second = test_support::finish_program(pid, folder.path());
  EXPECT_EQ(second.exit_code, 0) << second.err;
  for (const char* made : {"vardun.sav", "logs/last_run.log", "logs/previous_run.log", "logs/debug/deep/one.state",
                           "states/0001.state", "states/0001.txt", "states/0001.png", "states/next"})
    EXPECT_TRUE(fs::is_regular_file(data + "/" + made)) << made;

  EXPECT_EQ(mode_of(data), 0700u);
  for (fs::recursive_directory_iterator it(data), end; it != end; ++it) {
    const std::string name = fs::relative(it->path(), data).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_directory(status))
      EXPECT_EQ(mode_of(it->path().string()), 0700u) << "folder " << name;
    else if (fs::is_regular_file(status))
      EXPECT_EQ(mode_of(it->path().string()), 0600u) << "file " << name;
    else
      ADD_FAILURE() << name << " is neither a folder nor a file";
  }
}

// A named pipe, a link to a device, a link to a missing file outside and a
// folder at the run log's name: the start neither waits on it nor writes
// through it, and the new log says in one line what it did with it.
TEST(LauncherPrograms, ARunLogNameThatIsNoFileNeverHoldsTheStartUp) {
  const std::string link_line = "run log: $P was a symbolic link; the link is removed, nothing is written through it";
  const struct {
    const char* name;
    int (*plant)(const std::string& at, const std::string& outside);
    std::string line;  // $P is the run log's path
  } cases[] = {
      {"named pipe", [](const std::string& at, const std::string&) { return mkfifo(at.c_str(), 0600); },
       "run log: $P was a named pipe, not a regular file; moved to $P.aside"},
      {"link to /dev/zero", [](const std::string& at, const std::string&) { return symlink("/dev/zero", at.c_str()); },
       link_line},
      {"link to a missing file outside",
       [](const std::string& at, const std::string& outside) { return symlink(outside.c_str(), at.c_str()); },
       link_line},
      {"folder", [](const std::string& at, const std::string&) { return ::mkdir(at.c_str(), 0700); },
       "run log: $P was a folder, not a regular file; moved to $P.aside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string data = folder.file("data");
    const std::string log = data + "/logs/last_run.log";
    const std::string outside = folder.file("outside.log");
    fs::create_directories(data + "/logs");
    ASSERT_EQ(c.plant(log, outside), 0);
    const std::string rom = copy_rom("smoke", folder.file("carts/smoke.gba"));
    const std::string line = with_path(c.line, log);
    const int pid = test_support::start_program(player_run(data, rom, 5), window_env(), folder.path());
    ASSERT_GT(pid, 0);
    // Within five seconds the run has ended or its new log says what it did.
    bool going = false;
    for (int tries = 0; tries < 100 && !going; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      going = has_ended(pid) || read_file(log).find(line + "\n") != std::string::npos;
    }
    if (!going) kill(pid, SIGKILL);
    const test_support::ProgramRun r = test_support::finish_program(pid, folder.path());
    ASSERT_TRUE(going) << "the start was held up";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
    const std::string text = read_file(log);
    EXPECT_EQ(text.find(line + "\n"), text.rfind(line + "\n")) << "one line";
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << "a file was made outside the data folder";
  }
}

// The logs are the user's only, and the debug server's token is in a file
// of the user's only, never in the log.
TEST(LauncherPrograms, LogsAndTheDebugTokenArePrivate) {
  TempFolder folder;
  const std::string data = folder.file("data");
  const std::string rom = copy_rom("smoke", folder.file("carts/smoke.gba"));
  const int port = test_support::free_port();
  std::vector<std::string> argv = player_run(data, rom, -1);  // the client ends the run
  argv.insert(argv.end(), {"--tcp", std::to_string(port)});
  const int pid = test_support::start_program(argv, window_env(), folder.path());
  ASSERT_GT(pid, 0);
  const std::string log = data + "/logs/last_run.log";
  const std::string mark = "native: tcp_debug_server listening on 127.0.0.1:" + std::to_string(port) + " token_file=";
  std::string token_file;
  for (int tries = 0; tries < 400 && token_file.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string text = read_file(log);
    const size_t at = text.find(mark);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      token_file = text.substr(at + mark.size(), text.find('\n', at) - at - mark.size());
  }
  ASSERT_EQ(token_file, data + "/debug_server.token") << read_file(log);
  std::string token;
  std::getline(std::ifstream(token_file), token);
  ASSERT_EQ(token.size(), 32u);
  {
    test_support::DebugClient client(port);
    ASSERT_EQ(client.ask("{\"token\":\"" + token + "\"}"), R"({"ok":true,"session":true})");
    EXPECT_EQ(client.ask("ping"), R"({"ok":true,"who":"quillon_native"})");
    EXPECT_EQ(client.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
  }
  const test_support::ProgramRun r = test_support::finish_program(pid, folder.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(log).find(token), std::string::npos) << "the token is in the run log";
  EXPECT_EQ(mode_of(data + "/logs"), 0700u);
  EXPECT_EQ(mode_of(log), 0600u);
  EXPECT_EQ(mode_of(token_file), 0600u);
}

// A named pipe where the start reads a settings file: the start never waits
// on it and says which file it refused.
TEST(LauncherPrograms, NamedPipesForFilesAreRefusedByName) {
  const struct {
    const char* file;  // in the data folder
    const char* line;  // "$P" is the pipe's path
    int exit_code;
  } cases[] = {
      {"enhancements.cfg", "settings: could not open $P: not a regular file; the defaults are used", 0},
      {"display.cfg", "desktop: $P is not a regular file; the display settings are not read", 0},
      {"keybinds.ini", "host_window: $P is not a regular file; its settings are not read", 0},
      {"config.ini", "host_window: $P is not a regular file; its settings are not read", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempFolder folder;
    const std::string data = folder.file("data");
    fs::create_directories(data);
    const std::string rom = copy_rom("smoke", folder.file("carts/smoke.gba"));
    const std::string pipe = data + "/" + c.file;
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::string> argv = player_run(data, rom, 5);
    const int pid = test_support::start_program(argv, window_env(), folder.path());
    ASSERT_GT(pid, 0);
    // A start that waits on the pipe never ends by itself.
    const bool ended = ends_within(pid, 200);
    const test_support::ProgramRun r = test_support::finish_program(pid, folder.path());
    ASSERT_TRUE(ended) << "the start waited on the pipe";
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const std::string line = with_path(c.line, pipe);
    EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
  }
}

// Links to outside files planted at the temporary names of everything a
// run writes (and at a numbered state's caption and picture), before the
// start and again while the game runs: every write lands in a regular file
// of the user's only in the data folder, and no outside file is created or
// changed. The start-up cleanup takes the first links, the writer the
// second; the debug server's state and the save flush after it go the same
// way.
class PlantedLinks {
 public:
  explicit PlantedLinks(const TempFolder& folder) : outside_(folder.file("outside")) {
    fs::create_directories(outside_);
  }
  // A link at `path` to an outside file; every other one points to a file
  // that does not exist.
  void plant(const std::string& path) {
    const std::string target = outside_ + "/" + std::to_string(++count_);
    if (count_ % 2 == 1) std::ofstream(target) << "outside " << count_ << "\n";
    fs::create_directories(fs::path(path).parent_path());
    std::error_code ec;
    fs::remove(path, ec);
    fs::create_symlink(target, path);
  }
  // Only the outside files made here are there, each as it was made.
  void expect_untouched() const {
    size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(outside_)) {
      ++files;
      const int n = std::stoi(e.path().filename().string());
      EXPECT_EQ(n % 2, 1) << e.path() << " was created";
      const std::string text = read_file(e.path().string());
      EXPECT_TRUE(text == "outside " + std::to_string(n) + "\n") << e.path() << " holds " << text.size() << " bytes";
    }
    EXPECT_EQ(files, static_cast<size_t>((count_ + 1) / 2));
  }

 private:
  std::string outside_;
  int count_ = 0;
};

void expect_private_file(const std::string& path) {
  std::error_code ec;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path, ec))) << path;
  EXPECT_EQ(mode_of(path), 0600u) << path;
}

bool is_stopped(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

TEST(LauncherPrograms, NothingIsWrittenThroughALinkAtOurFilesOrTheirTemporaries) {
  TempFolder folder;
  const std::string data = folder.file("data");
  // Not the game's cartridge: its save and its slots live beside it, here
  // in the data folder. It writes its pattern into a fresh save at once.
  const std::string rom = copy_rom("save_sram", data + "/vardun.gba");
  // A file of an older version: the start writes it anew.
  std::ofstream(data + "/enhancements.cfg") << "music_quality=2\n";
  PlantedLinks links(folder);
  // What the run writes: the save (flushed at frame 60 and at the end), a
  // slot of the cartridge's own, a numbered state with its caption,
  // picture and numbering file, the settings.
  const std::vector<std::string> temporaries = {
      "vardun.sav.tmp",      "vardun.state2.tmp",   "states/0001.state.tmp", "states/next.tmp",
      "states/0001.png.tmp", "states/0001.txt.tmp", "enhancements.cfg.tmp",  "logs/debug/s1.state.tmp"};
  for (const std::string& name : temporaries) links.plant(data + "/" + name);
  for (const char* name : {"states/0001.png", "states/0001.txt"}) links.plant(data + "/" + name);

  std::vector<std::string> env = window_env();
  env.push_back("ZAN_STATES_TEST=s150");
  env.push_back("QUILLON_ASSIST_SCRIPT=150:save2");
  const int pid = test_support::start_program(player_run(data, rom, 240), env, folder.path());
  ASSERT_GT(pid, 0);
  // Once the cleanup has run, the links again, while the run is held.
  const std::string log = data + "/logs/last_run.log";
  const std::string cleaned = "desktop: removed " + data + "/vardun.sav.tmp, left by a write that did not finish\n";
  bool seen = false;
  for (int tries = 0; tries < 1000 && !seen; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    seen = read_file(log).find(cleaned) != std::string::npos;
  }
  kill(pid, SIGSTOP);
  for (int tries = 0; tries < 200 && !is_stopped(pid); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool early = !fs::exists(data + "/vardun.sav") && !fs::exists(data + "/states/0001.state") &&
                     !fs::exists(data + "/vardun.state2");
  for (const char* name : {"vardun.sav.tmp", "vardun.state2.tmp", "states/0001.state.tmp", "states/next.tmp",
                           "states/0001.png.tmp", "states/0001.txt.tmp"})
    links.plant(data + "/" + name);
  kill(pid, SIGCONT);
  const test_support::ProgramRun r = test_support::finish_program(pid, folder.path());
  ASSERT_TRUE(seen) << read_file(log);
  ASSERT_TRUE(early) << "the run wrote before the second links were planted";
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("savestate_saved slot=2 path=\"" + data + "/vardun.state2\""), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("states: saved " + data + "/states/0001.state (+ .png, .txt)"), std::string::npos) << r.err;
  links.expect_untouched();
  for (const char* name : {"vardun.sav", "vardun.state2", "states/0001.state", "states/0001.png", "states/0001.txt",
                           "states/next", "enhancements.cfg"})
    expect_private_file(data + "/" + name);
  EXPECT_EQ(read_bytes(data + "/vardun.sav").size(), 0x8000u);
  EXPECT_EQ(read_file(data + "/states/next"), "2\n");
  EXPECT_TRUE(read_file(data + "/states/0001.txt").starts_with("level=")) << read_file(data + "/states/0001.txt");

  // The debug server's state and the save flush at its end, with the links
  // planted while the server waits for its client.
  fs::remove(data + "/vardun.sav");
  const int port = test_support::free_port();
  std::vector<std::string> argv = player_run(data, rom, -1);
  argv.insert(argv.end(), {"--tcp", std::to_string(port)});
  const int served = test_support::start_program(argv, window_env(), folder.path());
  ASSERT_GT(served, 0);
  const std::string token_file = data + "/debug_server.token";
  const std::string listening = "tcp_debug_server listening on 127.0.0.1:" + std::to_string(port);
  bool listens = false;
  for (int tries = 0; tries < 400 && !listens; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listens = read_file(log).find(listening) != std::string::npos;
  }
  ASSERT_TRUE(listens) << read_file(log);
  for (const char* name : {"logs/debug/s1.state.tmp", "vardun.sav.tmp"}) links.plant(data + "/" + name);
  std::string token;
  std::getline(std::ifstream(token_file), token);
  {
    test_support::DebugClient client(port);
    ASSERT_EQ(client.ask("{\"token\":\"" + token + "\"}"), R"({"ok":true,"session":true})");
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(client.ask(R"({"cmd":"step"})").rfind(R"({"ok":true)", 0), 0u);
    EXPECT_EQ(client.ask(R"({"cmd":"savestate_save","path":"s1.state"})"), R"({"ok":true,"saved":"s1.state"})");
    EXPECT_EQ(client.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
  }
  const test_support::ProgramRun debug_run = test_support::finish_program(served, folder.path());
  EXPECT_EQ(debug_run.exit_code, 0) << debug_run.err;
  links.expect_untouched();
  expect_private_file(data + "/logs/debug/s1.state");
  expect_private_file(data + "/vardun.sav");
  EXPECT_EQ(read_bytes(data + "/vardun.sav").size(), 0x8000u);
}

// The release last played (game.cfg) and the state given to --load-state,
// as a named pipe or a link to a device that never ends, and a state file
// of a gigabyte with nothing in it: the run ends within five seconds with
// one line naming the file. Without --rom and without a display the start
// reads game.cfg and then stops at the setup screen it cannot show; the
// state is refused before the first frame and ends the run. The large file
// is refused by its size, before any of it is read (read, it would take a
// gigabyte and seconds, and then be refused for its contents).
TEST(LauncherPrograms, StartFilesThatAreNoFilesEndTheRunWithinFiveSeconds) {
  const std::string refused_state =
      "[quillon:runtime] --load-state \"$P\" failed: snapshot: cannot open for read: $P (not a regular file)";
  const std::string large_state = "[quillon:runtime] --load-state \"$P\" failed: snapshot: larger than any state: $P "
                                  "(1073741824 bytes, at most " +
                                  std::to_string(kSnapshotLargestImage) + ")";
  const std::string refused_cfg = "setup: $P is not a regular file; the release played last is not read";
  enum class Kind { pipe, device_link, large };
  const struct {
    bool state;  // --load-state, else game.cfg
    Kind kind;
    std::string line;  // "$P" is the file's path
  } cases[] = {
      {false, Kind::pipe, refused_cfg},         {false, Kind::device_link, refused_cfg},
      {true, Kind::pipe, refused_state},        {true, Kind::device_link, refused_state},
      {true, Kind::large, large_state},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state ? "--load-state" : "game.cfg") + " " + std::to_string(static_cast<int>(c.kind)));
    TempFolder folder;
    const std::string data = folder.file("data");
    fs::create_directories(data);
    const std::string path = c.state ? folder.file("given.state") : data + "/game.cfg";
    switch (c.kind) {
      case Kind::pipe: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
      case Kind::device_link: fs::create_symlink("/dev/zero", path); break;
      case Kind::large:
        write_bytes(path, {'G', 'B', 'A', 'S'});
        fs::resize_file(path, 1ull << 30);
        break;
    }
    std::vector<std::string> argv;
    std::vector<std::string> env;
    if (c.state) {
      argv = player_run(data, copy_rom("smoke", folder.file("carts/smoke.gba")), 5);
      argv.insert(argv.end(), {"--load-state", path});
      env = window_env();
    } else {
      argv = {ASHGROVE_PROGRAM, "--data-dir", data, "--frames", "5"};
    }
    const int pid = test_support::start_program(argv, env, folder.path());
    ASSERT_GT(pid, 0);
    const bool ended = ends_within(pid, 100);
    const test_support::ProgramRun r = test_support::finish_program(pid, folder.path());
    ASSERT_TRUE(ended) << "the start waited on the file\n" << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string line = with_path(c.line, path);
    EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
    size_t count = 0;
    for (size_t at = r.err.find(path); at != std::string::npos; at = r.err.find(path, at + 1)) count += 1;
    EXPECT_EQ(count, c.state ? 2u : 1u) << "one line names it\n" << r.err;
  }
}

// The program under a fixed bound on its address space (ulimit -v, in KiB):
// a windowed run on Xvfb reaches about 2.9 GB of it, a file read until
// memory runs out does not fit.
constexpr long kAddressSpaceKiB = 4l << 20;
std::vector<std::string> bounded(const std::vector<std::string>& argv) {
  std::vector<std::string> shell{"/bin/sh", "-c", "ulimit -v " + std::to_string(kAddressSpaceKiB) + " && exec \"$@\"",
                                 "sh"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return shell;
}

// How many times `line` (with its line end) stands in `text`.
size_t count_lines(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) count += 1;
  return count;
}

// Every file the program looks for on its own, and those the variables of
// the HD sound and the input replay name, as a named pipe, a folder and a
// link to /dev/zero: under the memory bound the start never waits on it nor
// reads it, the run ends by itself within five seconds, one line names the
// file and says why, and the run goes on as when the file is missing (with
// the lines of that case: the bank's candidates tried, the map not
// readable, no memo or mod line, the replay's end). HD sound is chosen in
// the settings, so the bank is looked for at start. The bank beside the
// program is tried with a copy of the program in a folder of the test's.
// Not here: the installed mod, which is tried only for the game's own
// cartridge (the setup and patch tests show an entry of the mod folder that
// is no file named and a patch read only as a regular file within its
// bound), and the mod-state sidecars, which no run of the program reads
// (only their interface does; their own tests cover them).
TEST(LauncherPrograms, FilesLookedForOnTheirOwnThatAreNoFilesArePassedOverWithinFiveSeconds) {
  enum class Place { data, logs, program, outside };
  const struct {
    const char* what;
    Place place;
    const char* name;            // under the place
    std::vector<std::string> env;  // "$P" the planted path, "$B" a usable bank
    std::string line;            // the one line naming it; "$P" its path
    std::string as_missing;      // a line of the run without the file; "$D" the program's folder, "" none
    std::string never;           // said only when the file is read
    int exit_code;
  } cases[] = {
      {"memo", Place::data, "fast_load_memo.bin", {},
       "fast_load: $P is not a regular file; the memo starts empty", "", "fast_load: memo ", 0},
      {"ZAN_HD_BANK", Place::outside, "given.bank", {"ZAN_HD_BANK=$P"},
       "hd_audio: $P is not a regular file; not read as the instrument bank",
       "hd_audio: no instrument bank ($P, $D/hd_instruments.bank, build/hd_instruments.bank): HD plays as HQ stereo",
       "", 0},
      {"bank beside the program", Place::program, "hd_instruments.bank", {},
       "hd_audio: $P is not a regular file; not read as the instrument bank",
       "hd_audio: no instrument bank ($P, build/hd_instruments.bank): HD plays as HQ stereo", "", 0},
      {"bank under the working folder", Place::logs, "build/hd_instruments.bank", {},
       "hd_audio: build/hd_instruments.bank is not a regular file; not read as the instrument bank",
       "hd_audio: no instrument bank ($D/hd_instruments.bank, build/hd_instruments.bank): HD plays as HQ stereo", "",
       0},
      {"sample map", Place::outside, "samples.txt", {"ZAN_HD_BANK=$B", "ZAN_HD_SAMPLE_MAP=$P"},
       "hd_audio: $P is not a regular file; not read as ZAN_HD_SAMPLE_MAP",
       "hd_audio: ZAN_HD_SAMPLE_MAP $P not readable", "sample rows from", 0},
      {"PSG map", Place::outside, "psg.txt", {"ZAN_HD_BANK=$B", "ZAN_HD_PSG_MAP=$P"},
       "hd_audio: $P is not a regular file; not read as ZAN_HD_PSG_MAP", "hd_audio: ZAN_HD_PSG_MAP $P not readable",
       "PSG rows from", 0},
      {"input trace", Place::outside, "keys.trace", {"QUILLON_INPUT_REPLAY=$P"},
       "[quillon:runtime] could not open input trace $P: not a regular file", "", "input_replay=ENABLED", 1},
      {"game.toml", Place::logs, "game.toml", {},
       "[quillon:runtime] game.toml is not a regular file; it is not read", "", "", 0},
      {"map_settings.cfg", Place::data, "map_settings.cfg", {},
       "map settings: $P is not a regular file; the built-in ones are used", "", "map settings: read", 0},
  };
  const struct {
    const char* name;
    int (*plant)(const std::string& at);
  } kinds[] = {
      {"named pipe", [](const std::string& at) { return mkfifo(at.c_str(), 0600); }},
      {"folder", [](const std::string& at) { return ::mkdir(at.c_str(), 0700); }},
      {"link to /dev/zero", [](const std::string& at) { return symlink("/dev/zero", at.c_str()); }},
  };
  TempFolder shared;
  const std::string rom = copy_rom("smoke", shared.file("carts/smoke.gba"));
  // The copy of the program, for the bank beside it.
  const std::string program_copy = shared.file("bin/AshgroveRecomp");
  fs::create_directories(shared.file("bin"));
  fs::copy_file(ASHGROVE_PROGRAM, program_copy);
  hd_bank_writer::Instrument instrument;
  hd_bank_writer::Zone zone;
  zone.frames = hd_bank_writer::constant_frames(8, 1000);
  instrument.zones = {zone};
  const std::vector<uint8_t> bank_bytes = hd_bank_writer::write_bank({instrument});
  const std::string bank = shared.file("usable.bank");
  write_bytes(bank, bank_bytes);
  for (const auto& c : cases) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(c.what) + " as a " + kind.name);
      TempFolder folder;
      const std::string data = folder.file("data");
      fs::create_directories(data + "/logs");
      // HD sound is chosen: the bank is looked for at start.
      std::ofstream(data + "/enhancements.cfg") << "music_quality=2\n";
      const std::string program = c.place == Place::program ? program_copy : std::string(ASHGROVE_PROGRAM);
      const std::string program_folder = fs::path(program).parent_path().string();
      const std::string base = c.place == Place::data      ? data
                               : c.place == Place::logs    ? data + "/logs"
                               : c.place == Place::program ? program_folder
                                                           : folder.path();
      const std::string path = base + "/" + c.name;
      fs::create_directories(fs::path(path).parent_path());
      ASSERT_EQ(kind.plant(path), 0);
      std::vector<std::string> env = window_env();
      for (const std::string& e : c.env) {
        std::string value = with_path(e, path);
        const size_t at = value.find("$B");
        if (at != std::string::npos) value.replace(at, 2, bank);
        env.push_back(value);
      }
      std::vector<std::string> argv = player_run(data, rom, 5);
      argv[0] = program;
      const int pid = test_support::start_program(bounded(argv), env, folder.path());
      ASSERT_GT(pid, 0);
      const bool ended = ends_within(pid, 100);
      const test_support::ProgramRun r = test_support::finish_program(pid, folder.path());
      std::error_code ec;
      fs::remove_all(path, ec);  // the copy's folder is the next case's too
      ASSERT_TRUE(ended) << "the start waited on the file\n" << r.err;
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      EXPECT_EQ(count_lines(r.err, with_path(c.line, path)), 1u) << "one line names it\n" << r.err;
      if (!c.as_missing.empty()) {
        std::string missing = with_path(c.as_missing, path);
        const size_t at = missing.find("$D");
        if (at != std::string::npos) missing.replace(at, 2, program_folder);
        EXPECT_EQ(count_lines(r.err, missing), 1u) << r.err;
      }
      if (!c.never.empty()) {
        EXPECT_EQ(r.err.find(c.never), std::string::npos) << r.err;
      }
    }
  }
}

}  // namespace
