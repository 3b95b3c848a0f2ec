// The menu's way into the running game: four function hooks replace the
// game's OPTION screen by the Game Options page, play the menu's clicks
// through the game's own sound routine and hand changed option bytes to the
// game at the sound driver's next frame. Two diagnostics ride on the sound
// hook: a one-shot song test and a per-call dump of the sound driver.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "host/host_input.h"
#include "runtime/env.h"
#include "runtime/excursion.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"
#include "zan/menu/art.h"
#include "zan/menu/game_bridge.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_input.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_state.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/speed/fast_actions.h"

namespace zan {
namespace {

constexpr int kSoundSelect = 173;
constexpr uint32_t kEwramBase = 0x02000000u;
constexpr uint32_t kEwramLast = 0x0203FFFFu;
constexpr uint32_t kCopyEnd = 0x119C;  // the record's bytes up to the copy's end
// The parts of one record add up to this: 4 bytes of pointer, 4016 of driver state, 256 of
// channels and 48 of registers. A change to a part in mp2k_dump_frame must change this sum too.
constexpr size_t kDumpSize = 4324;

std::atomic<bool> g_installed{false};

// Ends the hooked routine before its body runs by resuming at the return address. Bit 0 of r14 is
// the Thumb flag, not part of the address, so it is cleared. The hook must return 1 afterwards.
void skip_to_caller(GbaCpuState* cpu) { cpu->R[15] = cpu->R[14] & ~1u; }

void flip_sound_byte() {
  const uint32_t value = bus_read_u8(rel::kMenuSoundFlipByte);
  bus_write_u8(rel::kMenuSoundFlipByte, (value ^ 1u) & 0xFFu);
}

uint8_t* work_ram(gba::GbaBus* bus) { return bus ? bus->ewram : nullptr; }

// Reads straight from the work RAM array in little-endian order. There is no range check: the
// address and the three bytes after it must lie in EWRAM.
uint32_t read_ewram_word(const uint8_t* ram, uint32_t address) {
  const uint32_t o = address - kEwramBase;
  return static_cast<uint32_t>(ram[o]) | static_cast<uint32_t>(ram[o + 1]) << 8 |
         static_cast<uint32_t>(ram[o + 2]) << 16 | static_cast<uint32_t>(ram[o + 3]) << 24;
}

struct SongTest {
  int song = 0;
  int calls = 0;
  // An unset variable or text that is not a number gives 0, which leaves the test off.
  SongTest() {
    const char* v = env_text("ZAN_PLAY_SONG");
    song = v ? std::atoi(v) : 0;
  }
};

SongTest& song_test() {
  static SongTest test;
  return test;
}

struct DumpFile {
  std::FILE* file = nullptr;
  DumpFile() {
    const char* path = env_text("ZAN_MP2K_DUMP");
    // Opening with "wb" empties an earlier dump. An unset or empty path, or a failed open, leaves
    // the file null and turns the dump off.
    if (path && *path) file = std::fopen(path, "wb");
  }
  ~DumpFile() {
    if (file) std::fclose(file);
  }
};

void put_word(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

// Goes through the bus, so the same loop serves work RAM and the sound registers.
void read_bytes(uint8_t* out, uint32_t address, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(bus_read_u8(address + i));
}

bool install_one(const char* name, uint32_t pc, FunctionHookFn fn) {
  return register_function_hook(name, pc, 1, fn) && set_function_hook_enabled(name, 1);
}

}  // namespace

GameBridgeCalls& game_bridge_calls() {
  static GameBridgeCalls calls{.excursion_active = excursion_active,
                               .settings_vs_net_match = settings_vs_net_match,
                               .load_art = load_art,
                               .game_option_block_byte = game_option_block_byte};
  return calls;
}

void mp2k_dump_frame() {
  // Opened at the first call and kept open until the process ends.
  static DumpFile dump;
  if (!dump.file) return;
  thread_local std::vector<uint8_t> record;
  // Zeroing first keeps records equal in length: a part skipped below stays zero instead of
  // showing the last frame's bytes.
  record.assign(kDumpSize, 0);
  const uint32_t info = bus_read_u32(rel::kSoundInfoPtr);
  put_word(record.data(), info);
  // The pointer is followed only if it points into EWRAM (top byte 0x02); the channel pointer may
  // also be in IWRAM (0x03). Before the driver has set them up, the values may be anything.
  if ((info >> 24) == 0x02) {
    read_bytes(record.data() + 4, info, 4016);
    const uint32_t channels = bus_read_u32(info + 0x1C);
    if ((channels >> 24) == 0x02 || (channels >> 24) == 0x03) read_bytes(record.data() + 4020, channels, 256);
  }
  read_bytes(record.data() + 4276, gba::kIoBase + gba::kSound1cntL, 48);
  std::fwrite(record.data(), 1, record.size(), dump.file);
  // Flushed per record, so a crash loses none of the records already written.
  std::fflush(dump.file);
}

int game_option_init_hook(uint32_t, int, GbaCpuState* cpu) {
  // Without the cartridge's art the menu cannot show the page: the game's
  // own OPTION screen runs.
  if (!game_bridge_calls().load_art().ok.load(std::memory_order_acquire)) return 0;
  // A look-ahead run must not open the menu for the player, so the routine is skipped and no menu
  // state changes.
  if (game_bridge_calls().excursion_active()) {
    skip_to_caller(cpu);
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    g_menu_open.exchange(true);
    g_menu_show_value_help = false;
    g_menu_page = GameOptions;
    g_menu_row = 1;
    g_menu_scroll = 0.0f;
    g_menu_drag_moved = false;
    g_menu_drag_down = false;
    // Replaces a sound still waiting; the request holds one number, and menu_sound_hook takes it
    // at a later call.
    g_menu_sound_request.exchange(kSoundSelect);
    // Back on the page reads this with the lock held.
    g_menu_from_game_option = true;
  }
  // Raised after the lock is released, when the whole page state is already in place.
  g_menu_redraw.store(true);
  skip_to_caller(cpu);
  return 1;
}

int game_option_poll_hook(uint32_t, int, GbaCpuState* cpu) {
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  // The OPTION screen was not replaced by the menu, so the game's own poll runs.
  if (!g_menu_from_game_option) return 0;
  if (g_menu_open.load()) {
    cpu->R[0] = 0;
  } else {
    cpu->R[0] = 1;
    // An excursion gets the same answer but must leave the flag set. Cleared here, the real run's
    // next poll would fall through to the game's routine instead of reading 1.
    if (!game_bridge_calls().excursion_active()) g_menu_from_game_option = false;
  }
  skip_to_caller(cpu);
  return 1;
}

int menu_sound_hook(uint32_t, int, GbaCpuState* cpu) {
  if (game_bridge_calls().excursion_active()) return 0;
  if (game_bridge_calls().settings_vs_net_match()) {
    // Dropped rather than kept, so that a click made during a match does not sound after it.
    g_menu_sound_request.exchange(-1);
    return 0;
  }
  mp2k_dump_frame();
  SongTest& test = song_test();
  // The first two calls counted here pass and the third starts the song. Clearing the song number
  // below makes the test fire once.
  if (test.song > 0 && ++test.calls > 2) {
    const int song = test.song;
    test.song = 0;
    std::fprintf(stderr, "song test: m4aSongNumStart(%d)\n", song);
    flip_sound_byte();
    // Only r15 and r0 change. With r14 untouched, the song routine returns directly to the caller
    // of the menu-sound routine.
    cpu->R[15] = rel::kSongNumStartRoutine;
    cpu->R[0] = static_cast<uint32_t>(song);
    return 1;
  }
  // Takes the request and empties it in one step, so a click plays once; -1 means nothing is
  // queued.
  const int sound = g_menu_sound_request.exchange(-1);
  if (sound < 0) return 0;
  flip_sound_byte();
  cpu->R[15] = rel::kSoundEffectRoutine;
  cpu->R[0] = static_cast<uint32_t>(sound);
  return 1;
}

int game_options_write_hook(uint32_t, int, GbaCpuState* cpu) {
  // Bytes queued during an excursion or a match stay queued, because the mask is cleared only
  // after a write.
  if (game_bridge_calls().excursion_active()) return 0;
  if (!game_bridge_calls().settings_vs_net_match()) {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    uint8_t* ram = work_ram(current_bus());
    if (g_game_option_pending_mask != 0 && ram) {
      const uint32_t record = read_ewram_word(ram, rel::kOptionCopyRecordPtr);
      // In 64 bits: a pointer near the top of the address space must not
      // wrap into work RAM.
      const bool copy = record >= kEwramBase && uint64_t{record} + kCopyEnd <= kEwramLast;
      const uint8_t mask = g_game_option_pending_mask;
      for (int k = 0; k < 8; ++k) {
        // A mask of 0x09 writes bytes 0 and 3 and leaves the game's other bytes alone.
        if (!(mask & (1u << k))) continue;
        ram[rel::kGameOptionBlock - kEwramBase + static_cast<uint32_t>(k)] = g_game_option_pending[k];
        if (copy) {
          const uint64_t at = uint64_t{record} + rel::kOptionCopyOffset + static_cast<uint64_t>(k);
          if (at >= kEwramBase && at <= kEwramLast) ram[at - kEwramBase] = g_game_option_pending[k];
        }
      }
      std::fprintf(stderr, "menu: game options written (mask %02X)\n", mask);
      g_game_option_pending_mask = 0;
    }
  }
  // Reached during a match too, and after the menu lock is released. Its result decides whether
  // SoundMain runs.
  return fast_attack_skip_call(cpu);
}

// A queued byte wins over the game's, so the menu shows a change before the game has taken it.
// Options 8..10 map to bytes 4..6, for example option 9 to byte 5. The caller holds
// `g_menu_mutex`, which guards the queue.
int game_option_value(int option) {
  if ((option >= 0 && option <= 2) || (option >= 8 && option <= 10)) {
    const int k = option <= 2 ? option : option - 4;
    if (g_game_option_pending_mask & (1u << k)) return g_game_option_pending[k];
    return game_bridge_calls().game_option_block_byte(k);
  }
  if (option >= 3 && option <= 7) {
    const uint8_t byte = (g_game_option_pending_mask & (1u << 3)) ? g_game_option_pending[3]
                                                                  : game_bridge_calls().game_option_block_byte(3);
    // The bits are inverted: with byte 3 at 0xFB, bit 2 is clear, so option 5 reads 1 and options
    // 3, 4, 6 and 7 read 0.
    return (byte & (1u << (option - 3))) ? 0 : 1;
  }
  return 1;
}

void menu_install_hooks() {
  // Set before the switches are read, so a later call does nothing even if this one stops at
  // ZAN_NO_MENU_OPTIONS.
  if (g_installed.exchange(true)) return;
  if (env_text("ZAN_NO_MENU_OPTIONS")) return;
  // This switch leaves the game's own OPTION screen in place; the key filter and the two sound
  // hooks are still installed.
  if (!env_text("ZAN_GAME_OPTION")) {
    if (!install_one("zan.game-option-init", rel::kOptionInitRoutine, game_option_init_hook) ||
        !install_one("zan.game-option-poll", rel::kOptionPollRoutine, game_option_poll_hook))
      std::fputs("menu: the game's OPTION hooks NOT installed\n", stderr);
  }
  g_keyinput_filter = menu_key_filter;
  if (!install_one("zan.menu-sound", rel::kMenuSoundRoutine, menu_sound_hook))
    std::fputs("menu: sound hook NOT installed\n", stderr);
  if (!install_one("zan.options", rel::kSoundMainRoutine, game_options_write_hook))
    std::fputs("menu: SoundMain hook NOT installed\n", stderr);
}

void menu_bridge_reset_for_tests() {
  g_installed.store(false);
  SongTest& test = song_test();
  // A new object reads ZAN_PLAY_SONG again and restarts the call count.
  test = SongTest();
}

}  // namespace zan
