// Self-heal: the time from a dispatch miss to its overlay being installed
// (background compile with g++ and with tcc, then the frame-start drain), and
// the cost of a call into healed code against a call through the static
// dispatch table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "runtime/self_heal_state.h"
#include "support/runtime_console.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  std::vector<uint8_t> rom;
  std::map<std::string, uint32_t> symbols;
};

const Program& program() {
  static const Program p = [] {
    Program out;
    std::ifstream in(std::string(ASHGROVE_ROM_DIR) + "/self_heal_funcs.gba", std::ios::binary);
    out.rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream sym(std::string(ASHGROVE_ROM_DIR) + "/self_heal_funcs.sym");
    std::string line;
    while (std::getline(sym, line)) {
      std::istringstream fields(line);
      std::string address, kind, name;
      if (fields >> address >> kind >> name) out.symbols[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
    }
    return out;
  }();
  return p;
}

// A console with the program's ROM and self-heal started on a fresh cache.
struct HealSession {
  test_support::RuntimeConsole console;
  fs::path cache;
  explicit HealSession(const char* backend) {
    test_support::reset_runtime_state();
    set_current_bus(console.bus.get());
    console.bus->rom = program().rom.data();
    console.bus->rom_size = program().rom.size();
    console.bus->mapper.configure(program().rom.data(), program().rom.size());
    cache = fs::temp_directory_path() / ("ashgrove-bench-heal-" + std::to_string(std::rand()));
    fs::create_directories(cache);
    ::setenv("QUILLON_HEAL_CACHE", cache.c_str(), 1);
    ::setenv("QUILLON_HEAL_BACKEND", backend, 1);
    self_heal_forget_all();
    self_heal_init("recomp_cache", "bench", nullptr);
  }
  ~HealSession() {
    self_heal_shutdown();
    self_heal_forget_all();
    std::error_code ec;
    fs::remove_all(cache, ec);
  }
};

void MissToInstalled(benchmark::State& state, const char* backend) {
  HealSession session(backend);
  const uint32_t pc = program().symbols.at("heal_arm_mix");
  SelfHealState& s = heal_state();
  for (auto _ : state) {
    // Forget the last round's overlay, so every miss compiles.
    s.table.clear();
    fs::remove_all(s.cache_dir);
    fs::create_directories(s.cache_dir);
    const auto start = std::chrono::steady_clock::now();
    self_heal_request(pc, 0);
    while (s.pending.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    self_heal_drain_results();
    const auto stop = std::chrono::steady_clock::now();
    if (!self_heal_lookup(pc, 0, nullptr)) state.SkipWithError("the compile failed");
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
}
BENCHMARK_CAPTURE(MissToInstalled, gpp, "gcc")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(MissToInstalled, tcc, "tcc")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

OverlayFunction g_healed_fn = nullptr;
void static_entry() { g_healed_fn(); }

// One guest call of heal_arm_mix compiled by g++ as an overlay, reached
// through the healed table, through the static table, and directly.
void HealedCall(benchmark::State& state) {
  HealSession session("gcc");
  const uint32_t pc = program().symbols.at("heal_arm_mix");
  ::setenv("QUILLON_SYNC_OVERLAY_HEAL", "1", 1);
  const bool ok = self_heal_request(pc, 0);
  ::unsetenv("QUILLON_SYNC_OVERLAY_HEAL");
  if (!ok) {
    state.SkipWithError("no overlay");
    return;
  }
  g_healed_fn = heal_state().table.at(heal_key(pc, 0)).fn;
  static DispatchEntry table[1];
  table[0] = DispatchEntry{pc, 0, 0, 0, static_entry};
  const int mode = static_cast<int>(state.range(0));
  runtime_dispatch_set_tables(mode == 1 ? table : nullptr, mode == 1 ? 1 : 0, nullptr, 0);
  for (auto _ : state) {
    g_cpu.R[0] = 2;
    g_cpu.R[1] = 5;
    g_cpu.R[14] = 0x08000000u;
    g_cpu.cpsr = 0x1F;
    runtime_call_push_return(0x08000000u);
    if (mode == 2) g_healed_fn();
    else runtime_dispatch(pc);
    runtime_call_truncate(0);
    benchmark::DoNotOptimize(g_cpu.R[0]);
  }
  runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
  state.SetLabel(mode == 0 ? "healed table" : mode == 1 ? "static table, same body" : "body alone");
}
BENCHMARK(HealedCall)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
