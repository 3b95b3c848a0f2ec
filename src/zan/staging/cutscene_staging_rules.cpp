// The staging's per-map rules: which script step is rewritten where, what
// must hold first (the game's own script bytes, byte for byte), what is
// injected, and the rules that move scenery movers' start and end points
// beyond the wide edges. Every rule runs only while gulls_staging_active.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "zan/release.h"
#include "zan/staging/cutscene_staging.h"
#include "zan/staging/cutscene_staging_state.h"
#include "zan/warp/warp.h"

namespace zan::gulls {
namespace {

// Must equal the slot size in cutscene_staging.cpp, where snippet_return turns a base address back
// into the slot number.
constexpr uint32_t kArcherSlotSize = 128;

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

struct Cell {
  uint8_t x, y;
};

// Compares only the cells given; the route's length is a separate word that callers check
// themselves.
bool cells_at(uint32_t address, std::initializer_list<Cell> cells) {
  for (const Cell& c : cells) {
    if (rd8(address) != c.x || rd8(address + 1) != c.y) return false;
    address += 2;
  }
  return true;
}

// Writes the cells and zero-fills the rest of the array's 32 bytes.
void write_cells(uint32_t address, std::initializer_list<Cell> cells) {
  // A route array holds up to 16 cells of two bytes and its length follows right behind it: cells
  // at +36, length at +68. Ten cells fill 20 bytes and 12 are cleared. The length is left to the
  // caller.
  uint32_t i = 0;
  for (const Cell& c : cells) {
    wr8(address + i, c.x);
    wr8(address + i + 1, c.y);
    i += 2;
  }
  for (; i < 32; ++i) wr8(address + i, 0);
}

// One call's view of a script thread. The step is the byte offset of the next command from the
// base, so the same number serves to compare script bytes and to jump.
struct Step {
  uint32_t context;
  uint32_t base;
  uint32_t step;
  uint32_t map;
  void jump(uint32_t to) const { wr16(context, to); }
};

// A snippet in the first free 256-byte slot; `run` writes the commands and
// returns false to give up (nothing is entered then).
template <typename Write>
bool inject(const Step& s, uint32_t return_step, Write run) {
  // The return step is where the game's script goes on afterwards, which lets a rule leave out or
  // replace the bytes before it. If no slot is free or the commands do not fit, the context is
  // untouched and the original command runs.
  const int slot = free_slot();
  if (slot < 0) return false;
  const uint32_t start = slot_address(slot);
  Snippet snippet(start, start + kSlotCommandRoom);
  if (!run(snippet) || snippet.failed()) {
    wr8(start, 0);  // the slot stays free
    return false;
  }
  gulls_enter_snippet(s.context, slot, snippet.end(), static_cast<uint16_t>(return_step));
  return true;
}

// Map 16: Pellam is made further away, unseen, and later walks in.
struct Map16 {
  bool armed = false;
  uint64_t epoch = 0;
};
// Later steps count on step 73 having been rewritten. The epoch shows that this happened in the
// running state; after a restore the steps stay the game's own.
Map16 g_map16;

bool map16_rules(const Step& s) {
  const uint32_t b = s.base;
  const bool same_epoch = g_map16.armed && g_map16.epoch == epoch();
  switch (s.step) {
    case 73:
      if (!bytes_at(b + 73, {0x6D, 0x1B, 0x00}) ||
          !bytes_at(b + 103, {0x06, 0x07, 0x0C, 0x02, 0x0A, 0x1A, 0x02, 0x00, 0x22}))
        return false;
      // Repeats the commands at 103..110 with two moves of 0x60 between them, 192 units or six
      // cells of 32, and returns to 111. The bytes at 73..102 are left out.
      if (!inject(s, 111, [](Snippet& n) {
            n.bytes({0x06, 0x07, 0x0C, 0x02, 0x0A, 0x10, 0x07, 0x60, 0x00, 0x00, 0x10, 0x07, 0x60, 0x00, 0x00, 0x1A,
                     0x02, 0x00});
            return true;
          }))
        return false;
      // Opacity 0 with no fade running: gulls_fade_update leaves the byte alone, so the actor
      // stays unseen until step 133 starts the fade.
      set_fade_byte(7, 1);
      wr8(rel::kFadeMarker, 0xA5);
      g_map16 = Map16{true, epoch()};
      log_line("gulls: map 16 step %03X: Pellam made %d cells further, unseen\n", 73u, 6);
      return true;
    case 115:
      if (!same_epoch || !bytes_at(b + 115, {0x15, 0x4C, 0x1C, 0x82})) return false;
      // Replaces the four bytes checked above, with the second one raised from 0x4C to 0x52, and
      // returns right behind them.
      return inject(s, 119, [](Snippet& n) {
        n.bytes({0x15, 0x52, 0x1C, 0x82});
        return true;
      });
    case 133:
      if (!same_epoch || !bytes_at(b + 133, {0x17, 0x07, 0x04, 0x05})) return false;
      // The script itself is not changed here; the command at 133 runs as it stands while the fade
      // begins.
      fade_in(7);
      log_line("gulls: map 16 step %03X: Pellam walks in from %d cells further\n", 133u, 6);
      return true;
    case 157:
      if (!same_epoch || !bytes_at(b + 157, {0x50, 0x20, 0x1A, 0x02, 0x03})) return false;
      // Plays the two-byte command with 0x7F in place of 0x20 and returns behind it.
      return inject(s, 159, [](Snippet& n) {
        n.bytes({0x50, 0x7F});
        return true;
      });
    default:
      return false;
  }
}

// Map 2: 0x31 fades in and walks a longer route; 0x32 walks off fading.
bool map2_rules(const Step& s) {
  const uint32_t b = s.base;
  if (s.step == 583) {
    // Plays the five bytes at 583 and returns to 593, which leaves out the five at 588. Step 613
    // plays those later.
    if (!inject(s, 593, [b](Snippet& n) {
          n.copy(b + 583, 5);
          return true;
        }))
      return false;
    fade_in(0x31);
    // The fade writes its first byte in the next frame update; this one keeps the actor unseen
    // until then.
    set_fade_byte(0x31, 1);
    log_line("gulls: map 2 step %03X: 0x31 fades in; 0x32 walks off fading, then fades in at 1,1\n", 583u);
    return true;
  }
  if (s.step == 606) {
    const uint32_t route = route_record();
    // The route is rewritten only if it has the expected seven cells. The new one reaches the same
    // end, 6,7, but begins at 0,10 and has ten cells.
    if (!route || rd32(route + 68) != 7 ||
        !cells_at(route + 36, {{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}}))
      return false;
    write_cells(route + 36, {{0, 10}, {1, 10}, {1, 9}, {1, 8}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}});
    wr32(route + 68, 10);
    log_line("gulls: map 2: 0x31's route a cell at a time from 0,10\n");
    return true;
  }
  if (s.step == 613) {
    // Sends 0x32 off first and then plays the five bytes put aside at step 583. If 0x32 is then
    // placed 49 or more units away in one frame, gulls_fade_update turns its fade-out into a
    // fade-in.
    if (!inject(s, 615, [b](Snippet& n) {
          n.bytes({0x1A, 0x32, 0x01, 0x0B, 0x32, 0x02, 0x10, 0x10, 0x32, 0x00, 0x20, 0x02, 0x50, 0x0A});
          n.copy(b + 588, 5);
          return true;
        }))
      return false;
    fade_out(0x32);
    return true;
  }
  return false;
}

// Map 89: actors walk in from out of sight; removed actors fade out first.
struct WalkIn {
  uint32_t step, end;
  int actors[2];
  int count;
  int dx, dy;
};
constexpr WalkIn kMap89WalkIns[] = {
    {319, 324, {0x51, 0}, 1, -128, -128}, {334, 339, {0x5C, 0}, 1, -128, -128},
    {384, 389, {0x55, 0}, 1, -128, -128}, {884, 889, {0x50, 0}, 1, 128, 128},
    {219, 252, {0x6E, 0x4F}, 2, 0, 0},
};

bool map89_walk_in(const Step& s, const WalkIn& row) {
  const bool moves = row.dx != 0 || row.dy != 0;
  if (!inject(s, row.end, [&](Snippet& n) {
        n.copy(s.base + row.step, row.end - row.step);
        if (moves) {
          // Every actor is moved away before the first one walks back. The way out and the way
          // back cancel, so each ends where the script wanted it: -128 goes out as -96 and -32 and
          // returns as 96 and 32.
          for (int i = 0; i < row.count; ++i) n.move(row.actors[i], row.dx, row.dy, 0);
          for (int i = 0; i < row.count; ++i) {
            n.bytes({0x0B, static_cast<uint8_t>(row.actors[i]), 0x02, 0x10});
            n.move(row.actors[i], -row.dx, -row.dy, 2);
          }
        }
        return true;
      }))
    return false;
  // Fades start only after the snippet was entered; had that failed, the actors would appear as
  // the game shows them.
  for (int i = 0; i < row.count; ++i) {
    fade_in(row.actors[i]);
    set_fade_byte(row.actors[i], 1);
  }
  log_line("gulls: map 89 step %03X: %02X%s %s\n", s.step, row.actors[0], row.count > 1 ? " and the next" : "",
           moves ? "walks in from out of sight" : "fades in");
  return true;
}

// Collects up to eight removal commands in a row, two bytes each, and plays them after the visible
// actors have faded. Three removals at step 100 would return to 106.
bool map89_removals(const Step& s) {
  int actors[8];
  int count = 0;
  while (count < 8 && rd8(s.base + s.step + 2u * static_cast<uint32_t>(count)) == 0x09) {
    actors[count] = static_cast<int>(rd8(s.base + s.step + 2u * static_cast<uint32_t>(count) + 1));
    ++count;
  }
  if (count == 0) return false;
  return inject(s, s.step + 2u * static_cast<uint32_t>(count), [&](Snippet& n) {
    bool any_visible = false, any_walked = false;
    for (int i = 0; i < count; ++i) {
      const int actor = actors[i];
      const uint32_t object = first_object_of(actor);
      int sx = 0, sy = 0;
      if (!object || !gulls_object_screen_pos(object, &sx, &sy) || gulls_visibility(sx, sy) <= 0.0f) continue;
      any_visible = true;
      fade_out(actor);
      int dx = 0, dy = 0;
      history_span(actor, &dx, &dy);
      // Only an actor with a full history that moved at least 3 units on an axis walks on; others
      // fade where they stand.
      if (history_count(actor) >= 16 && (std::abs(dx) >= 3 || std::abs(dy) >= 3)) {
        const int dir_x = dx > 2 ? 1 : dx < -2 ? -1 : 0;
        const int dir_y = dy > 2 ? 1 : dy < -2 ? -1 : 0;
        const int moved = std::abs(dx) + std::abs(dy);
        // About one or two units for each of the fade's 20 frames, judged from the 15 frame steps
        // of history: 40 units moved give 40 >> 4 = 2 and a distance of 40, and 12 give 20. At
        // most 40, it fits the signed operand.
        int distance = 20 * std::min(2, moved > 15 ? moved >> 4 : 1);
        // Walking towards lower coordinates stops at 8, and an actor already below that does not
        // walk at all.
        if (dir_x < 0) distance = std::min(distance, rds16(object + 16) - 8);
        if (dir_y < 0) distance = std::min(distance, rds16(object + 20) - 8);
        distance = std::max(distance, 0);
        n.bytes({0x0B, static_cast<uint8_t>(actor), 0x02, 0x10});
        n.bytes({0x10, static_cast<uint8_t>(actor), static_cast<uint8_t>(distance * dir_x),
                 static_cast<uint8_t>(distance * dir_y), static_cast<uint8_t>(any_walked ? 1 : 0)});
        any_walked = true;
        log_line("gulls: map 89 step %03X: %02X fades out walking %d px on (%+d,%+d)\n", s.step, actor, distance, dir_x,
                 dir_y);
      } else {
        log_line("gulls: map 89 step %03X: %02X fades out (standing)\n", s.step, actor);
      }
    }
    // With nothing to see, the snippet is given up and the game's own removals run at once.
    if (!any_visible) return false;
    n.bytes({0x50, static_cast<uint8_t>(any_walked ? 0x06 : 0x1A)});
    // All collected actors are removed here, the ones out of view too, because the return step
    // lies behind every original removal.
    for (int i = 0; i < count; ++i) n.bytes({0x09, static_cast<uint8_t>(actors[i])});
    return true;
  });
}

bool map89_rules(const Step& s) {
  for (const WalkIn& row : kMap89WalkIns) {
    // A row that could not be injected falls through to the removal check below.
    if (row.step == s.step && map89_walk_in(s, row)) return true;
  }
  if (rd8(s.base + s.step) != 0x09) return false;
  return map89_removals(s);
}

// Map 58: the ship soldier is made where the other actor came on.
bool map58_rules(const Step& s) {
  const uint32_t b = s.base;
  if (s.step == 445) {
    if (!bytes_at(b + 445, {0x6D, 0x13, 0x00}) ||
        !bytes_at(b + 467, {0x06, 0x49, 0x08, 0x03, 0x06, 0x15, 0x68, 0x10, 0x23}))
      return false;
    // The first five bytes are the creation command found at 467 with the cell changed from 8,3 to
    // 2,0; the rest is the return sequence. snippet_return leads back to 472, right behind the
    // original command, so 445..466 are left out.
    const uint8_t snippet[] = {0x06, 0x49, 0x02, 0x00, 0x06, 0x50, 0x01, 0x02};
    for (uint32_t i = 0; i < sizeof snippet; ++i) wr8(rel::kSoldierSlot + i, snippet[i]);
    wr32(s.context + 16, rel::kSoldierSlot);
    s.jump(0);
    log_line("gulls: the soldier (actor 49) made at 2,0, where Bexley came on (map %u)\n", 58u);
    return true;
  }
  if (s.step == 523) {
    const uint32_t route = route_record();
    if (!route || rd8(route) != 8 || rd8(route + 1) != 3 || !bytes_at(b + 523, {0x17, 0x49, 0x01, 0x02}))
      return false;
    // The soldier now starts at 2,0, so its path is replaced: six cells to 4,3 in the first array
    // and two to 4,4 in the second. Each length must match its cells.
    write_cells(route, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 3}, {4, 3}});
    wr32(route + 32, 6);
    write_cells(route + 36, {{4, 3}, {4, 4}});
    wr32(route + 68, 2);
    return true;
  }
  return false;
}

// Archers of maps 98 and 100 walk in from further back.
struct Archer {
  uint32_t map, step, return_step;
  int actor;
  bool check_11;
  int cells;  // 0: worked out from the view
  int mode;
  bool renderer_wait;
};
constexpr Archer kArchers[6] = {
    {98, 714, 718, 0x75, false, 0, 2, false},  {98, 730, 734, 0x76, false, 0, 2, false},
    {98, 746, 750, 0x77, false, 0, 2, false},  {98, 756, 769, 0x78, true, 0, 2, false},
    {100, 1336, 1340, 0x75, false, 1, 1, true}, {100, 1361, 1365, 0x76, false, 1, 1, true},
};

// One screen pixel across is two map units, hence the factor 2. With origin 160 and margin 60, e
// is -72 and (47 + 72) >> 5 gives 3 cells. Without a camera the default origin of 256 stands.
int auto_cells() {
  const int forced = switches().archer_walk_cells;
  int cells;
  if (forced >= 0) {
    cells = forced;
  } else {
    int origin = 256;
    camera_origin(&origin);
    const int e = 2 * (184 - origin - right_margin());
    cells = e >= 16 ? 1 : (47 - e) >> 5;
  }
  // Keeps the snippet inside its 128 bytes: 24 cells are 768 units, eight moves of five bytes each
  // way, and with the other commands that makes at most 104 bytes.
  return std::min(cells, 24);
}

bool archer_walk_in(const Step& s) {
  for (int a = 0; a < 6; ++a) {
    const Archer& r = kArchers[a];
    if (r.map != s.map || r.step != s.step) continue;
    const uint8_t actor = static_cast<uint8_t>(r.actor);
    // The step is touched only if it holds this actor's command; otherwise the other rules get
    // their turn.
    if (!bytes_at(s.base + s.step, {0x2C, actor, 0x00, 0x01})) return false;
    if (r.check_11 && !bytes_at(s.base + s.step + 4, {0x11, actor, 0x00, 0xF6, 0x00})) return false;
    const bool fixed = r.cells > 0;
    const int cells = fixed ? r.cells : auto_cells();
    const int j = 32 * cells;
    const uint32_t start = rel::kArcherSlots + kArcherSlotSize * static_cast<uint32_t>(a);
    Snippet n(start, start + kArcherSlotSize);
    n.move(actor, -j, 0, 0);
    bool shown = false;
    // If the frame hook is off, rows with renderer_wait issue this command after the walk, where
    // the fixed branch adds it.
    if (!r.renderer_wait || warp_frame_hook_on()) {
      n.bytes({0x2C, actor, 0x00, 0x01});
      shown = true;
    }
    if (r.check_11) n.bytes({0x11, actor, 0x00, 0xF6, 0x00});
    n.bytes({0x0B, actor, 0x02, 0x10});
    if (fixed) {
      n.move(actor, j, 0, r.mode);
      if (!shown) n.bytes({0x2C, actor, 0x00, 0x01});
    } else {
      // The way back is split in three but still adds up: j - 18, then 2, then 16. Only the middle
      // piece uses mode 0.
      n.move(actor, j - 18, 0, r.mode);
      n.bytes({0x10, actor, 0x02, 0x00, 0x00});
      n.bytes({0x10, actor, 0x10, 0x00, static_cast<uint8_t>(r.mode)});
    }
    // The end byte that snippet_return waits for. These slots store no return address; the row's
    // return_step serves instead.
    n.byte(0x02);
    if (n.failed()) {
      wr8(start, 0);
      return false;
    }
    wr32(s.context + 16, start);
    s.jump(0);
    log_line("gulls: actor %02X walks in from %d px back (map %u)\n", actor, j, s.map);
    return true;
  }
  return false;
}

// Jumps over the removal commands, so no snippet is needed: step 849 has two of them and goes on
// at 853. All must match before the jump, or none is skipped.
bool archers_stay(const Step& s) {
  if (s.map != 98 || switches().archers_deleted || !switches().archer_walk_in) return false;
  struct Stay {
    uint32_t step;
    int actors[2];
    int count;
  };
  static constexpr Stay kStays[] = {{819, {0x75, 0}, 1}, {828, {0x76, 0}, 1}, {839, {0x77, 0}, 1}, {849, {0x61, 0x78}, 2}};
  for (const Stay& stay : kStays) {
    if (stay.step != s.step) continue;
    for (int i = 0; i < stay.count; ++i) {
      if (!bytes_at(s.base + s.step + 2u * static_cast<uint32_t>(i), {0x09, static_cast<uint8_t>(stay.actors[i])}))
        return false;
    }
    s.jump(s.step + 2u * static_cast<uint32_t>(stay.count));
    for (int i = 0; i < stay.count; ++i) log_line("gulls: actor %02X stays after the shot (map %u)\n", stay.actors[i], 98u);
    return true;
  }
  return false;
}

bool street_soldier(const Step& s) {
  if (s.map != 97 || s.step != 152 || switches().no_long_walk) return false;
  const uint32_t route = route_record();
  if (!route || rd32(route + 356) != 6 || !cells_at(route + 324, {{5, 8}, {5, 7}, {5, 6}, {5, 5}, {5, 4}, {5, 3}}))
    return false;
  // Appends 5,2, 5,1 and 5,0 behind the six cells, which take 12 bytes, and then raises the length
  // to 9. The script step itself runs unchanged.
  for (uint32_t i = 0; i < 3; ++i) {
    wr8(route + 324 + 12 + 2 * i, 5);
    wr8(route + 324 + 13 + 2 * i, 2 - i);
  }
  wr32(route + 356, 9);
  arm_street_soldier();
  log_line("gulls: the street soldier walks on to 5,0\n");
  return true;
}

// Map 97's two state machines: the protagonist's early entrance and the quay.
struct Machines {
  // 0 waits for step 76, 1 has the actor hidden up the street, 2 holds thread T until the camera
  // arrives, 3 lets T walk, 4 means T has finished and 5 ends the machine until the next reset.
  int entrance = 0;
  uint32_t entrance_thread = 0;  // T
  uint32_t other_thread = 0;     // Q
  uint64_t entrance_epoch = 0;
  int quay = 0;
  uint32_t quay_thread = 0;
};
Machines g_machines;

bool early_entrance(const Step& s) {
  if (s.map != 97 || switches().no_early_tamsin) return false;
  Machines& m = g_machines;
  const bool is_t = m.entrance_thread != 0 && s.context == m.entrance_thread;
  switch (m.entrance) {
    case 0:
      if (s.step != 76) return false;
      m.entrance_epoch = epoch();
      // If the actor is not where the move expects it, the machine goes straight to 5 and the
      // scene plays as the game has it.
      if (gulls_move_actor2(true)) {
        m.entrance = 1;
        gulls_show_actor2(false);
        log_line("gulls: Tamsin waits up the street at 5,11, not drawn\n");
      } else {
        m.entrance = 5;
      }
      return true;
    case 1:
      if (s.step == 151) {
        // The first thread to reach 151 becomes T. From here it goes round between 406 and 408
        // until state 2 releases it.
        m.entrance_thread = s.context;
        m.entrance = 2;
        s.jump(406);
        return true;
      }
      break;
    case 2:
      if (is_t && s.step == 408) {
        const uint32_t camera = rd16(rel::kCameraY);
        if (camera < 805) {
          s.jump(406);
          return true;
        }
        const uint32_t route = route_record();
        if (route && rd32(route + 212) == 7 &&
            cells_at(route + 180, {{9, 11}, {10, 11}, {11, 11}, {12, 11}, {13, 11}, {14, 11}, {15, 11}})) {
          // The route gains four cells in front, 5,11 to 8,11, to match the place the actor was
          // moved to. It must be written before the jump to 453.
          write_cells(route + 180, {{5, 11}, {6, 11}, {7, 11}, {8, 11}, {9, 11}, {10, 11}, {11, 11}, {12, 11},
                                    {13, 11}, {14, 11}, {15, 11}});
          wr32(route + 212, 11);
          gulls_show_actor2(true);
          m.entrance = 3;
          s.jump(453);
          log_line("gulls: Tamsin comes down the stairs (camera at %u)\n", camera);
        } else {
          // Undo for an unexpected route: the actor goes back to its old cell and is shown, and T
          // goes on at 460 without the walk.
          gulls_move_actor2(false);
          gulls_show_actor2(true);
          m.entrance = 5;
          s.jump(460);
          log_line("gulls: Tamsin's route is not the game's; put back at 9,11\n");
        }
        return true;
      }
      break;
    case 3:
      if (is_t && s.step == 460) {
        m.entrance = 4;
        return true;
      }
      break;
    case 4:
      break;
    default:
      return false;
  }
  // Another thread that comes to 453 would start the walk a second time. It is held at 406 until T
  // is done and then let past the walk at 460, which closes the machine.
  if (m.entrance >= 1 && m.entrance <= 4 &&
      ((!is_t && s.step == 453) || (m.other_thread != 0 && s.context == m.other_thread && s.step == 408))) {
    m.other_thread = s.context;
    if (m.entrance == 4) {
      m.entrance = 5;
      s.jump(460);
    } else {
      s.jump(406);
    }
    return true;
  }
  return false;
}

// Plays two stretches of the script in reverse order: the thread goes from 126 to 185, at 319 back
// to 126, and at 144 on to 317. In state 3 the step at 319 no longer matches, so the script goes
// on from there.
bool quay(const Step& s) {
  Machines& m = g_machines;
  if (m.quay > 2) return false;
  if (switches().gull_debug)
    log_line("quay: step ctx %08X at %02X (state %d, map %u)\n", s.context, s.step, m.quay, s.map);
  if (s.map != 97) return false;
  const bool is_t = m.quay_thread != 0 && s.context == m.quay_thread;
  if (m.quay == 0 && s.step == 126) {
    m.quay_thread = s.context;
    m.quay = 1;
    s.jump(185);
    log_line("gulls: the quay's two people made before the gulls fly (thread %08X)\n", s.context);
    return true;
  }
  if (m.quay == 1 && is_t && s.step == 197) {
    // Sets just this bit and lets the step at 197 run.
    wr8(rel::kQuayFlagByte, rd8(rel::kQuayFlagByte) | 0x04);
    return true;
  }
  if (m.quay == 1 && is_t && s.step == 319) {
    m.quay = 2;
    s.jump(126);
    return true;
  }
  if (m.quay == 2 && is_t && s.step == 144) {
    m.quay = 3;
    s.jump(317);
    return true;
  }
  return false;
}

// Mover rules: tracked movers of map 117 and the start / end lists of maps
// 3 and 97, emptied when the epoch or the map changes.
struct Tracked {
  uint32_t mover;
  uint32_t kind;
  int first_z;
  int extra;
};
struct MoverLists {
  uint64_t epoch = 0;
  // A value no 16-bit map number can equal, so the first call resets the lists.
  uint32_t map = 0xFFFFFFFF;
  Tracked tracked[8] = {};
  int tracked_count = 0;
  uint32_t started[16] = {};
  int started_count = 0;
  uint32_t ended[16] = {};
  int ended_count = 0;
};
MoverLists g_movers;

bool listed(const uint32_t* list, int count, uint32_t mover) { return std::find(list, list + count, mover) != list + count; }
void add(uint32_t* list, int* count, uint32_t mover) {
  if (*count < 16) list[(*count)++] = mover;
}

bool guest_data(uint32_t address) { return in_ewram(address) || (address >= 0x03000000 && address <= 0x03007FFF); }

// Mover fields are signed halfwords. Screen x follows from two of them as origin + (field 10 -
// field 14) / 2, so lowering field 14 by 2 shifts the mover one pixel right.
int h(uint32_t mover, uint32_t offset) { return rds16(mover + offset); }
void set_h(uint32_t mover, uint32_t offset, int value) { wr16(mover + offset, static_cast<uint32_t>(value) & 0xFFFF); }

// Share of the movement done, from the count left at 288 and the total at 274: 10 left of 40 gives
// 0.75. A total below 1 counts as finished, which also avoids dividing by zero.
float completed(uint32_t m) {
  const int total = h(m, 274);
  if (total < 1) return 1.0f;
  return std::min(1.0f, std::max(0.0f, 1.0f - static_cast<float>(h(m, 288)) / static_cast<float>(total)));
}

// Only ever lowers the speed byte, and not below 8: 20 / 1.4 is rounded to 14 and stored, while 10
// / 1.4 gives 7 and is left alone.
void scale_speed(uint32_t m, double divisor) {
  const int s = static_cast<int>(rd8(m + 9));
  const int scaled = static_cast<int>(0.5 + s / divisor);
  if (scaled > 7 && scaled < s) wr8(m + 9, static_cast<uint32_t>(scaled));
}

int sign(int v) { return (v > 0) - (v < 0); }

void map117_mover(uint32_t m, int origin, int r) {
  const uint32_t kind = rd8(m + 8);
  if (kind != 26 && kind != 28) return;
  MoverLists& l = g_movers;
  Tracked* t = nullptr;
  for (int i = 0; i < l.tracked_count; ++i) {
    if (l.tracked[i].mover == m) t = &l.tracked[i];
  }
  const float v = completed(m);
  if (kind == 26) {
    if (!t && h(m, 264) == 1 && h(m, 268) == 0 && (rd16(m + 272) & 0x8000) && l.tracked_count < 8) {
      const int z = h(m, 14);
      const int start = origin + (h(m, 10) - z) / 2;
      // Z to add so that the start lies at -r - 44. With r 60 and start -80, extra is 48, which is
      // 24 pixels to the left and gives -104.
      const int extra = start > -r - 44 ? 2 * (start + r + 44) : 0;
      t = &l.tracked[l.tracked_count++];
      *t = Tracked{m, kind, z, extra};
      log_line("gulls: map 117 mover %08X starts at screen x %d: slides in from Z %d\n", m, start, z + extra);
    }
    // The shift shrinks to 0 as the movement completes, so the mover meets the game's own path
    // without a jump.
    if (t && t->extra != 0)
      set_h(m, 14, h(m, 264) == 1 ? t->first_z + static_cast<int>(std::lround((1.0f - v) * t->extra)) : t->first_z);
    return;
  }
  if (h(m, 264) != 2) return;
  if (!t && h(m, 272) < h(m, 268) && l.tracked_count < 8) {
    const int z = h(m, 14);
    const int end = origin + (h(m, 10) - h(m, 272) - z) / 2;
    // The same for the far edge: with r 60 and end 300, extra is 88, or 44 pixels, and the mover
    // ends at 344. Here the shift grows with the movement.
    const int extra = end < r + 284 ? 2 * (r - end + 284) : 0;
    t = &l.tracked[l.tracked_count++];
    *t = Tracked{m, kind, z, extra};
    log_line("gulls: map 117 mover %08X would end at screen x %d: slides on to %d\n", m, end, r + 284);
  }
  if (t && t->extra != 0) set_h(m, 14, t->first_z - static_cast<int>(std::lround(v * t->extra)));
}

void map3_mover(uint32_t m, uint32_t state, int origin, int r) {
  const uint32_t kind = rd8(m + 8);
  if (kind != 20 && kind != 21) return;
  MoverLists& l = g_movers;
  if (state == 256) scale_speed(m, std::max(1.0, (2.0 * r + 284.0) / 304.88));
  // Holds the counter at 142 one below its limit while either curve still has more than one frame
  // left, so it does not run out before them.
  if (h(m, 140) > 1 && h(m, 142) + 1 >= h(m, 140) && (h(m, 40) > 1 || h(m, 288) > 1)) set_h(m, 142, h(m, 140) - 1);
  // The records at 16 and 264 have one layout, for X and Z. This start is moved once per mover,
  // when both are in state 1 and begin from 0.
  if (h(m, 16) == 1 && h(m, 264) == 1 && h(m, 20) == 0 && h(m, 268) == 0 && !listed(l.started, l.started_count, m)) {
    const int w = h(m, 26), n = h(m, 274);
    if (w == n && w > 0) {
      const double speed = (h(m, 24) - h(m, 272)) * 0.5 / w;
      const int start = (h(m, 10) - h(m, 14)) / 2 + origin;
      if (speed > 0.25 && start > -r) {
        // Frames needed to come from beyond the left edge at the present speed. With X going 120
        // and Z -120 in 60 frames the speed is 2; from -20 with r 60 that is 21 frames, so X goes
        // back 42 and Z forward 42, and the start becomes -62.
        const int frames = static_cast<int>((start + r) / speed) + 1;
        const int old10 = h(m, 10), old14 = h(m, 14);
        const int new10 = old10 - h(m, 24) * frames / w, new14 = old14 - h(m, 272) * frames / n;
        set_h(m, 10, new10);
        set_h(m, 14, new14);
        add(l.started, &l.started_count, m);
        log_line("gulls: map 3 mover %08X starts at screen x %d: %d frames back, (%d,%d) -> (%d,%d)\n", m, start,
                 frames, old10, old14, new10, new14);
      }
    }
  }
  if (h(m, 16) == 2 && h(m, 264) == 2 && !listed(l.ended, l.ended_count, m)) {
    const int j = h(m, 26), total = h(m, 274);
    if (j == total && j > 0) {
      const int end = origin + (h(m, 24) + h(m, 10) - h(m, 272) - h(m, 14)) / 2;
      const int edge = r + 284;
      // The distances at 32 and 280 carry no sign here, so it is taken from the target and the
      // start of each curve.
      const int ac = sign(h(m, 24) - h(m, 20)), ad = sign(h(m, 272) - h(m, 268));
      const double speed = (h(m, 32) * ac - h(m, 280) * ad) * 0.5 / j;
      if (end < edge && speed > 0.25) {
        // Prolongs the movement at the same speed: at 2 pixels a frame, from 300 to 344, it takes
        // 23 more frames, and X and Z each gain 46 when they cover 120 in 60.
        const int frames = static_cast<int>((edge - end) / speed) + 1;
        const int g = h(m, 280) * frames / total;
        const int hh = h(m, 32) * frames / j;
        set_h(m, 24, h(m, 24) + ac * hh);
        set_h(m, 32, h(m, 32) + hh);
        set_h(m, 272, h(m, 272) + ad * g);
        set_h(m, 280, h(m, 280) + g);
        // The frame fields of both curves must grow by the same number, or X and Z would finish at
        // different times.
        for (uint32_t sub : {16u, 264u}) {
          for (uint32_t field : {10u, 18u, 24u}) set_h(m, sub + field, h(m, sub + field) + frames);
        }
        add(l.ended, &l.ended_count, m);
        log_line("gulls: map 3 mover %08X would end at screen x %d: %d frames more, to %d\n", m, end, frames, edge);
      }
    }
  }
}

void map97_mover(uint32_t m, uint32_t state, int origin, int r) {
  const uint32_t kind = rd8(m + 8);
  const uint32_t object = rd32(m + 4);
  const bool tall = in_ewram(object) && h(object, 18) > 256;
  if (kind != 18 && kind != 19 && !tall) return;
  MoverLists& l = g_movers;
  if (!listed(l.started, l.started_count, m)) {
    // Listed before the position is looked at, so the start is judged once even if it needs no
    // change. The end is handled in a later call.
    add(l.started, &l.started_count, m);
    if (state == 256) scale_speed(m, 1.4);
    const int start = origin + (h(m, 10) - h(m, 14)) / 2;
    const int edge = r + 284;
    if (start < edge) {
      // With r 60 and start 250 the edge is 344, so Z drops by 188 and the mover starts 94 pixels
      // further right.
      const int old14 = h(m, 14), new14 = old14 - 2 * (edge - start);
      set_h(m, 14, new14);
      log_line("gulls: mover %08X starts at screen x %d, moved back to %d (Z %d -> %d)\n", m, start, edge, old14, new14);
    }
    return;
  }
  if (h(m, 264) != 2 || listed(l.ended, l.ended_count, m)) return;
  const int total = h(m, 274), z = h(m, 280);
  if (total < 1 || z < 1) return;
  const int end = origin + (h(m, 10) - h(m, 272) - h(m, 14)) / 2;
  const int edge = -r - 44;
  if (end <= edge) return;
  // Z still to cover to get 8 pixels past the edge: with r 60 and end -60 the edge is -104 and the
  // length 2 * 44 + 16 = 104. At 160 units in 40 frames that takes 26 more.
  const int length = 2 * (end - edge) + 16;
  const int frames = static_cast<int>(std::ceil(static_cast<double>(total) * length / z));
  set_h(m, 272, h(m, 272) + length);
  set_h(m, 274, total + frames);
  set_h(m, 280, h(m, 280) + length);
  set_h(m, 282, total + frames);
  set_h(m, 288, h(m, 288) + frames);
  add(l.ended, &l.ended_count, m);
  log_line("gulls: mover %08X would end at screen x %d: %d frames more, to %d\n", m, end, frames, edge);
}

}  // namespace

uint32_t archer_return_step(int slot) { return slot >= 0 && slot < 6 ? kArchers[slot].return_step : 0; }

void reset_map97_machines() { g_machines = Machines{}; }

// Repeats the hiding each frame, so a drawn flag set in between is cleared again. The epoch is
// checked because the machines are reset only at the next script step after a restore.
void early_entrance_frame() {
  const Machines& m = g_machines;
  if ((m.entrance == 1 || m.entrance == 2) && m.entrance_epoch == epoch() && map_number() == 97) gulls_show_actor2(false);
}

// Chooses by script base and map together. While a snippet runs the base is its slot, so injected
// commands are not rewritten again.
void step_rules(uint32_t context, uint32_t base, uint32_t step) {
  const Switches& sw = switches();
  const Step s{context, base, step, map_number()};
  if (base == rel::kScriptMap16 && s.map == 16) {
    if (sw.map16_fix) map16_rules(s);
    return;
  }
  if (base == rel::kScriptMap2 && s.map == 2) {
    if (sw.scene89_fixes) map2_rules(s);
    return;
  }
  if (base == rel::kScriptMap89 && s.map == 89) {
    if (sw.scene89_fixes) map89_rules(s);
    return;
  }
  if (base == rel::kScriptMap58 && gulls_ship_soldier_map()) {
    map58_rules(s);
    return;
  }
  // Maps 97, 98 and 100 share this script, so the rules check the map themselves. The first that
  // acts ends the search, and the quay comes last.
  if (base == rel::kScriptArchers) {
    if (sw.archer_walk_in && archer_walk_in(s)) return;
    if (archers_stay(s) || street_soldier(s) || early_entrance(s)) return;
    quay(s);
  }
}

void mover_rules(uint32_t state_address, uint32_t mover) {
  const Switches& sw = switches();
  const uint32_t map = map_number();
  // Logged before any check, so each address is tested here before it is read.
  if (sw.gull_debug) {
    const uint32_t state = guest_data(state_address) ? rd16(state_address) : 0xFFFF;
    const uint32_t object = guest_data(mover) ? rd32(mover + 4) : 0;
    const int y = in_ewram(object) ? rds16(object + 18) : -1;
    const uint32_t kind = guest_data(mover) ? rd8(mover + 8) : 0;
    const int b10 = guest_data(mover) ? h(mover, 10) : 0, b12 = guest_data(mover) ? h(mover, 12) : 0,
              b14 = guest_data(mover) ? h(mover, 14) : 0;
    log_line("gulls: mover call r1=%08X r2=%08X state=%04X map=%u obj=%08X y=%d curves=%02X base=(%d,%d,%d)\n",
             state_address, mover, state, map, object, y, kind, b10, b12, b14);
  }
  MoverLists& l = g_movers;
  // Done even when no rule will run, because a mover address may be used for another mover after a
  // map change or a restore.
  if (l.epoch != epoch() || l.map != map) {
    l = MoverLists{};
    l.epoch = epoch();
    l.map = map;
  }
  if (!guest_data(state_address) || !guest_data(mover)) return;
  const uint32_t state = rd16(state_address);
  if (state <= 255 || !gulls_staging_active()) return;
  int origin = 0;
  // The edge rules work in screen positions, so without a projection the mover is left as it is.
  if (!camera_origin(&origin)) return;
  const int r = right_margin();
  if (map == 117 && !sw.no_end_gulls) map117_mover(mover, origin, r);
  else if (map == 3) map3_mover(mover, state, origin, r);
  else if (map == 97) map97_mover(mover, state, origin, r);
}

void reset_rules_for_tests() {
  g_map16 = Map16{};
  g_machines = Machines{};
  g_movers = MoverLists{};
}

}  // namespace zan::gulls
