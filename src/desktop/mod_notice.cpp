/*
 * Checks on each call whether the mod card is still due, and stops for good once it is shown or
 * given up.
 */
#include "desktop/mod_notice.h"

#include <cstdio>

#include "desktop/notice.h"
#include "zan/settings/list_settings.h"

namespace {

constexpr uint64_t kModNoticeDelay = 60;
constexpr uint64_t kModNoticeGiveUp = 600;

// Touched only by the emulation thread's per-frame calls.
bool g_mod_notice_done = false;
bool g_mod_seen = false;
uint64_t g_mod_first_frame = 0;

}  // namespace

std::string mod_display_name(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

void show_mod_notice(uint64_t frame) {
  if (g_mod_notice_done) return;
  const char* mod = zan::active_mod_name();
  // A call that finds no active mod ends the notice for the whole process, so the mod must be
  // active before the first call.
  if (!mod) {
    g_mod_notice_done = true;
    return;
  }
  if (!g_mod_seen) {
    g_mod_seen = true;
    g_mod_first_frame = frame;
  }
  // With the mod first seen at frame 100, tries run from frame 160; the one at 701 is the last,
  // and its failure prints the line.
  const uint64_t since = frame - g_mod_first_frame;
  if (since < kModNoticeDelay) return;
  const std::string name = mod_display_name(mod);
  if (show_notice("Mod Loaded", name.c_str())) {
    g_mod_notice_done = true;
    return;
  }
  if (since > kModNoticeGiveUp) {
    g_mod_notice_done = true;
    std::fprintf(stderr, "mod: playing %s\n", name.c_str());
    std::fflush(stderr);
  }
}
