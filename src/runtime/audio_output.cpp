#include "runtime/audio_output.h"

#include <algorithm>

#include "console/bus.h"
#include "console/sfx_mixer.h"
#include "host/host_audio.h"
#include "runtime/runner.h"
#include "runtime/state_requests.h"

namespace quillon {
namespace {

constexpr uint64_t kMaxBlock = 2048;

void output_hook(void* user) {
  RunState& run = *static_cast<RunState*>(user);
  // An excursion's frames belong to a future that is rolled back.
  if (excursion_active()) return;
  queue_sound(run, gba::kApuOutputHookFrames);
}

}  // namespace

void queue_sound(RunState& run, uint64_t max) {
  gba::StereoFrame frames[kMaxBlock];
  gba::Apu& apu = run.bus->apu;
  const uint64_t n = apu.drain_stereo(frames, std::min(max, kMaxBlock));
  // Fast-forwarded sound would play at several times its pitch and flood
  // the output: it is dropped.
  if (n == 0 || run.loop.fast_forward) return;
  sfx_mix_stereo(frames, n);
  static_assert(sizeof(gba::StereoFrame) == 4, "frames are left and right 16-bit samples");
  host_audio_queue(run.window, reinterpret_cast<const int16_t*>(frames), static_cast<uint32_t>(n),
                   apu.output_rate());
}

void install_audio_output_hook(RunState& run) {
  run.bus->apu.output_hook = output_hook;
  run.bus->apu.output_hook_user = &run;
}

}  // namespace quillon
