// What the staging machinery (cutscene_staging.cpp) and its per-map rules
// (cutscene_staging_rules.cpp) share: the switches, guest-memory helpers,
// the snippet writer, the fade records and the hooks' per-call entry points.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace zan::gulls {

struct Switches {
  // Read at program start (each on unless its variable says otherwise).
  bool archer_walk_in = true;
  bool scene89_fixes = true;
  bool map16_fix = true;
  // Read once on first use.
  bool no_long_walk = false;
  bool no_quay_early = false;
  bool no_gull_shift = false;
  bool archers_deleted = false;
  bool no_early_tamsin = false;
  bool ship_soldier_water = false;
  bool gull_debug = false;
  bool no_end_gulls = false;
  int archer_walk_cells = -1;
};
const Switches& switches();
void reread_switches();

// Guest memory through the console's memory map; halfwords and words may
// sit at any byte address (scripts are byte streams).
uint32_t rd8(uint32_t address);
uint32_t rd16(uint32_t address);
int32_t rds16(uint32_t address);
uint32_t rd32(uint32_t address);
void wr8(uint32_t address, uint32_t value);
void wr16(uint32_t address, uint32_t value);
void wr32(uint32_t address, uint32_t value);
// EWRAM below the fade marker: where addresses read from guest memory must
// point before they are used.
bool in_ewram(uint32_t address);
bool bytes_at(uint32_t address, std::initializer_list<uint8_t> expected);

uint32_t map_number();
uint64_t epoch();
int right_margin();

// Object records of the game's list; 0 when the list pointer is not in
// EWRAM. The actor number of an object, -1 without valid actor data.
uint32_t object_at(uint32_t index);
int object_actor(uint32_t object);
// The first object whose actor number is `actor`, 0 when none.
uint32_t first_object_of(int actor);
// The route record the game walks an actor along; 0 when a pointer on the
// way is not in EWRAM.
uint32_t route_record();
// Camera origin from the first active task with a position; false when no
// task supplies one.
bool camera_origin(int* origin);

// Injected script commands written byte by byte from `start`; stops
// (failed) instead of writing past `limit`.
class Snippet {
 public:
  Snippet(uint32_t start, uint32_t limit) : start_(start), at_(start), limit_(limit) {}
  void bytes(std::initializer_list<uint8_t> values);
  void byte(uint8_t value);
  // Copies `count` script bytes from `source`.
  void copy(uint32_t source, uint32_t count);
  // A move of (dx, dy) map units, chained in moves of at most 96 each way.
  void move(int actor, int dx, int dy, int mode);
  uint32_t end() const { return at_; }
  bool failed() const { return failed_; }

 private:
  uint32_t start_;
  uint32_t at_;
  uint32_t limit_;
  bool failed_ = false;
};

// 256-byte slots: the first free one (first byte 0) in order, -1 when all
// four are in use, and a slot's address.
int free_slot();
uint32_t slot_address(int slot);
// Room for commands in a 256-byte slot: the return data sits at +248 and
// the return sequence takes three bytes.
constexpr uint32_t kSlotCommandRoom = 245;

// Fade records (the staging rules' "fade in" and "fade out") and the fade
// table's bytes.
void fade_in(int actor);
void fade_out(int actor);
void set_fade_byte(int actor, uint8_t value);
// Position history of an actor: `count` samples so far, of which the last
// min(count, 16) are kept; oldest/newest read them.
uint32_t history_count(int actor);
void history_span(int actor, int* dx, int* dy);  // newest minus oldest

// The street soldier's blending, armed by a rule on map 97.
void arm_street_soldier();

// Per-map rules, from gulls_step after the snippet returns; the step rules
// and the mover rules.
void step_rules(uint32_t context, uint32_t base, uint32_t step);
void mover_rules(uint32_t state_address, uint32_t mover);
// The return step of archer slot a (0..5).
uint32_t archer_return_step(int slot);
// Map 97's state machines: cleared on an epoch change; the early entrance
// keeps actor 2 hidden once a frame.
void reset_map97_machines();
void early_entrance_frame();
void reset_rules_for_tests();

}  // namespace zan::gulls
