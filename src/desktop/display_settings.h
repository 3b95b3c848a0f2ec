// The display choices kept across runs in the data folder's display.cfg
// (window or fullscreen, the window size), the list of window sizes for the
// chosen aspect ratio, and the operations the in-game menu's display rows
// use. The host window applies the changes through its request globals.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DisplayConfig {
  int32_t mode = -1;           // -1 none saved, 0 window, 1 fullscreen
  int32_t window_width = 0;    // 0: no saved size
  int32_t window_height = 0;
  std::string path;            // data folder + "/display.cfg"; empty: never written
  int32_t last_host_mode = -1; // the host's fullscreen state at the previous overlay call
};

DisplayConfig& display_config();

// Sets the file path and reads it (a missing or unreadable file leaves the
// defaults).
void display_config_load(const std::string& path);
void display_config_save();

bool display_fullscreen();
void display_set_fullscreen(bool on);
// The sizes offered for the chosen ratio on the host's display, sorted by
// height then width, without repeats; never empty.
std::vector<std::pair<int32_t, int32_t>> window_size_list();
int window_size_count();
// An index beyond the end gives the last entry.
void window_size_at(int index, int32_t* width, int32_t* height);
// The saved size's index in the list, -1 when not listed.
int window_size_index();
// k when the size is k times the view (240 x 160 before the settings give
// one), else 0.
int window_scale_of(int32_t width, int32_t height);
void window_current_size(int32_t* width, int32_t* height);
void window_size_step(int direction);
void window_match_ratio();
// Saves a fullscreen change made with the host's own key; the overlay runs
// it every frame.
void display_mode_follow_up();

// Tests only: the start values.
void reset_display_config_for_testing();
