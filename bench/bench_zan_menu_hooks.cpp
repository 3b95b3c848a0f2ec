// The menu's two hooks that run on every call of their guest routines, with
// nothing queued: the menu-sound routine's (one exchange) and SoundMain's
// (one lock and unlock), each through the function-hook entry as generated
// code calls it, beside a hook that only declines, for the ratio.
#include <benchmark/benchmark.h>

#include <memory>

#include "console/bus.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"
#include "zan/menu/menu.h"
#include "zan/release.h"

namespace {

constexpr uint32_t kDeclinePc = 0x08100000u;

int decline(uint32_t, int, GbaCpuState*) { return 0; }

struct Console {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  Console() {
    set_current_bus(bus.get());
    zan::menu_install_hooks();
    register_function_hook("bench.decline", kDeclinePc, 1, decline);
    set_function_hook_enabled("bench.decline", 1);
  }
};

void run(benchmark::State& state, uint32_t pc) {
  static Console console;
  GbaCpuState cpu{};
  for (auto _ : state) {
    cpu.R[14] = 0x08001235u;
    benchmark::DoNotOptimize(gba_mod_function_entry(pc, 1, &cpu));
  }
}

void BM_DecliningHook(benchmark::State& state) { run(state, kDeclinePc); }
void BM_MenuSoundHookIdle(benchmark::State& state) { run(state, zan::rel::kMenuSoundRoutine); }
void BM_SoundMainHookIdle(benchmark::State& state) { run(state, zan::rel::kSoundMainRoutine); }

BENCHMARK(BM_DecliningHook);
BENCHMARK(BM_MenuSoundHookIdle);
BENCHMARK(BM_SoundMainHookIdle);

}  // namespace
