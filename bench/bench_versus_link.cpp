// Two players' games of the release program linked on loopback, each with
// its mirror copy of the other (four emulators on one machine), on the
// versus guest program: 600 frames of play, then each side's frames per
// second and where its game thread and its copy waited, from the lines the
// games print every 600 frames. Needs an X display (run it under
// tests/support/with_display.sh).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "console/sha1.h"
#include "platform/random.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ended(int pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::vector<std::string> display_env() {
  std::vector<std::string> env;
  for (const char* name : {"DISPLAY", "XAUTHORITY", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

// The rates of the "vs-net: frame F, ... X fps" lines, in order; the first
// covers the start of play, the second the 600 frames after it.
std::vector<double> rates(const std::string& err) {
  static const std::regex line("vs-net: frame [0-9]+, read [0-9]+, [0-9]+ hashes matched[^,]*, ([0-9.]+) fps");
  std::vector<double> out;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

// The n-th (from 0) "vs-net: <who> waits: ..." line, empty before it came.
std::string waits_line(const std::string& err, const std::string& who, size_t n) {
  const std::string head = "vs-net: " + who + " waits:";
  size_t at = 0;
  for (size_t seen = 0;; ++seen) {
    at = err.find(head, at);
    if (at == std::string::npos) return {};
    const size_t end = err.find('\n', at);
    if (seen == n) return err.substr(at, end - at);
    at = end;
  }
}

// The session folder the "a snapshot (F)" line names; its other_player.log
// is the copy's output.
std::string copy_log(const std::string& err) {
  static const std::regex line("vs-cpu: VS's Connecting \\(network\\): a snapshot \\(([^)]+)\\)\n");
  std::smatch m;
  return std::regex_search(err, m, line) ? slurp(std::string(m[1]) + "/other_player.log") : std::string();
}

// The serial link's per-second wait lines of the last seconds.
std::string link_lines(const std::string& err, size_t last) {
  static const std::regex line("\\[sio-link\\] [a-z]+ waited per second: [^\n]*");
  std::vector<std::string> all;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
    all.push_back(it->str());
  std::string out;
  for (size_t i = all.size() > last ? all.size() - last : 0; i < all.size(); ++i) out += "  " + all[i] + "\n";
  return out;
}

struct Player {
  TempFolder work;
  int pid = -1;
  std::string err() const { return slurp(work.file(".stderr")); }
  void start(const std::string& rom, const std::string& digest, const std::string& name) {
    const std::string tmp = work.file("tmp");
    fs::create_directory(tmp);
    std::string save(32768, '\0');
    for (size_t i = 0; i < name.size(); ++i) save[i] = name[i];
    const std::string save_path = work.write_text("player.sav", save);
    const std::string keys =
        work.write_text("keys.txt", "# quillon-keyinput-v1\n0,0x3FF\n300,0x3FE\n330,0x3FF\n700,0x3EF\n760,0x3FF\n");
    std::vector<std::string> env = display_env();
    env.insert(env.end(), {"SDL_AUDIODRIVER=dummy", "ZAN_VS_MODE=1", "TMPDIR=" + tmp,
                           "ZAN_VS_NET_BROADCAST=127.255.255.255", "QUILLON_INPUT_REPLAY=" + keys,
                           "QUILLON_SELFHEAL_RECOMPILE=0", "QUILLON_LINK_STATS=1"});
    pid = test_support::start_program({ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", digest, "--no-bios", "--window",
                                       "--save-path", save_path, "--frames", "100000"},
                                      env, work.path());
  }
  void finish() {
    if (pid <= 0) return;
    if (!ended(pid)) ::kill(pid, SIGTERM);
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (!ended(pid) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended(pid)) ::kill(pid, SIGKILL);
    (void)test_support::finish_program(pid, work.path());
    pid = -1;
  }
  ~Player() { finish(); }
};

void BM_VersusLink600Frames(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X display");
    return;
  }
  for (auto _ : state) {
    TempFolder shared;
    std::string bytes = slurp(test_support::rom_path("zan_vs_connecting"));
    if (bytes.size() < 0xB04) {
      state.SkipWithError("no versus guest program");
      return;
    }
    // Save writes off, and 16 random bytes so that no other run's beacons fit.
    for (int i = 0; i < 4; ++i) bytes[0xB00 + i] = 0;
    uint8_t tail[16];
    (void)platform::random_bytes(tail, sizeof tail);
    bytes.append(reinterpret_cast<const char*>(tail), sizeof tail);
    const std::string rom = shared.write_text("game.gba", bytes);
    const std::string digest = sha1_hex(sha1(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));

    Player a, b;
    a.start(rom, digest, "player a");
    b.start(rom, digest, "player b");
    auto done = [](const std::string& err) {
      return rates(err).size() >= 2 && !waits_line(err, "this game's", 1).empty() &&
             !waits_line(copy_log(err), "the copy's", 1).empty();
    };
    const auto until = Clock::now() + std::chrono::seconds(180);
    while (Clock::now() < until && !ended(a.pid) && !ended(b.pid) && !(done(a.err()) && done(b.err())))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string a_err = a.err(), b_err = b.err();
    const std::string a_copy = copy_log(a_err), b_copy = copy_log(b_err);
    if (!done(a_err) || !done(b_err)) {
      std::fprintf(stderr, "A:\n%s\nB:\n%s\n", a_err.c_str(), b_err.c_str());
      state.SkipWithError("the linked games did not play 600 frames");
      return;
    }
    state.counters["a_fps"] = rates(a_err)[1];
    state.counters["b_fps"] = rates(b_err)[1];
    struct Side {
      const char* name;
      const std::string& err;
      const std::string& copy;
    };
    for (const Side& s : {Side{"A", a_err, a_copy}, Side{"B", b_err, b_copy}}) {
      std::printf("%s: %.1f fps\n  %s\n  %s\n%s%s", s.name, rates(s.err)[1], waits_line(s.err, "this game's", 1).c_str(),
                  waits_line(s.copy, "the copy's", 1).c_str(), link_lines(s.err, 4).c_str(),
                  link_lines(s.copy, 4).c_str());
    }
    std::fflush(stdout);
  }
}
BENCHMARK(BM_VersusLink600Frames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
