// Developer probes of the game hooks: picture and memory dumps of the battle
// screen's layers, OAM, map-write and coverage probes, a scripted key input,
// a function-entry probe on the game's terrain-record accessors and a trace
// of one guest routine's memory accesses. All are off unless their
// environment variable is given; all run on the guest thread and write to
// standard error or to files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zan {

// Once, at the first frame that has a console (later calls return at once).
void terrain_probe_install(const uint8_t* image, uint32_t size);
// Every frame, after the features' per-frame entries.
void debug_probes_frame(uint64_t frame);

// The function-entry hook of the terrain probe.
void terrain_probe_on_call(uint32_t pc);
// The memory-read hook of the scripted keys: a KEYINPUT read answers the
// scripted state while ZAN_TERRAIN_INPUT or ZAN_DRIVE_SELECT is on.
int drive_keyinput_read(uint32_t pc, uint32_t address, uint32_t width, uint32_t value, uint32_t* out);
// The last terrain id (0..88) a watched routine was entered with in the
// battle view; 0xFFFFFFFF before the first.
uint32_t terrain_last_id();
// The six signed values of terrain record id; false beyond the records or
// the image.
bool terrain_record_mods(uint32_t id, int values[6]);

// One guest function entry of the call recording.
struct CallRecord {
  uint32_t pc;
  uint32_t irq_depth;
  uint32_t sp;
  uint64_t clock;
};
// Bytes the call log may hold before appends stop.
constexpr uint64_t kCallLogByteCap = 95999977;
std::vector<CallRecord>& rw_fn_call_log();
// While on, every entry `rw_fn_trace` sees is appended to the call log.
void rw_fn_set_recording(bool on);
// The routine whose memory accesses are recorded on its first entry, and
// the file they go to when it returns.
void rw_fn_watch(uint32_t routine, const std::string& path);
// Makes `rw_fn_trace` the function-entry hook, keeping the previous one to
// chain to; nothing when it already is.
void rw_fn_install();
void rw_fn_trace(uint32_t pc);
void rw_fn_returned(void* data);
// Unhooks and forgets the watch and the log. Tests only.
void rw_fn_reset_for_test();

// The picture providers: 32-bit ARGB pixels into a caller's buffer of at
// least the size query's pixels, width and height through the pointers;
// false when the screen element is absent (or there is no console).
bool terrain_box_picture(uint32_t* pixels, int* width, int* height);
bool panel_frame_picture(uint32_t* pixels, int* width, int* height);
bool font_atlas_picture(uint32_t* pixels, int* width, int* height);
bool stat_labels_picture(uint32_t* pixels, int* width, int* height);
bool unit_name_picture(uint32_t* pixels, int* width, int* height);
int terrain_box_picture_size();
int panel_frame_picture_size();
int font_atlas_picture_size();
int stat_labels_picture_size();
int unit_name_picture_size();

// A 24-bit bottom-up BMP of ARGB pixels; false when the file cannot be
// written.
bool write_bmp24(const char* path, const uint32_t* pixels, int width, int height);

// The folder the fixed-name dumps go to (the data folder's "dumps", made
// with mode 0700); empty without a data folder or when it cannot be made.
std::string debug_dump_folder();

// Back to the start state (the switches are read again). Tests only.
void debug_probes_reset_for_test();

}  // namespace zan
