// The song-tie hook over the sound driver's track and channel records.
#include "zan/data/song_tie.h"

#include <cstdio>

#include "runtime/env.h"
#include "runtime/generated_abi.h"
#include "tools/function_hooks.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

namespace {

constexpr uint32_t kTrackFirstChannel = 0x20, kTrackCommand = 0x40, kTrackSpan = 0x44;
constexpr uint32_t kChannelKey = 0x11, kChannelNext = 0x34, kChannelSpan = 0x38;
constexpr uint8_t kTiedKey = 0x3A;
constexpr int kChannelLimit = 32;

// Only records lying wholly in work RAM are touched, so a stale pointer
// never reaches the I/O registers or the cartridge.
bool in_work_ram(uint32_t address, uint32_t span) {
  const uint64_t end = static_cast<uint64_t>(address) + span;
  return (address >= 0x02000000 && end <= 0x02040000) || (address >= 0x03000000 && end <= 0x03008000);
}

}  // namespace

int song_tie_hook(uint32_t, int, GbaCpuState* cpu) {
  const uint32_t track = cpu->R[1];
  if (!in_work_ram(track, kTrackSpan)) return 0;
  if (bus_read_u32(track + kTrackCommand) != rel::kSongTieJump) return 0;
  uint32_t channel = bus_read_u32(track + kTrackFirstChannel);
  for (int n = 0; channel != 0 && n < kChannelLimit; ++n) {
    if (!in_work_ram(channel, kChannelSpan)) break;
    const uint32_t status = bus_read_u8(channel) & 0xFF;
    if ((status & 0x83) != 0 && (status & 0x40) == 0 && (bus_read_u8(channel + kChannelKey) & 0xFF) == kTiedKey)
      bus_write_u8(channel, status | 0x40);
    channel = bus_read_u32(channel + kChannelNext);
  }
  return 0;
}

void song_tie_install() {
  static bool done = false;
  if (done) return;
  done = true;
  if (env_switch("ZAN_KEEP_SONG_TIE", EnvSwitch::OnUnlessLeadingZero)) return;
  if (!register_function_hook("zan.song-tie", rel::kTrackJumpRoutine, 1, song_tie_hook) ||
      !set_function_hook_enabled("zan.song-tie", 1))
    std::fprintf(stderr, "song tie: hook NOT installed\n");
}

}  // namespace zan
