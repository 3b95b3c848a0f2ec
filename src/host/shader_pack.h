// The public pack of GLSL shader presets, fetched from inside the game: one
// ZIP download unpacked into a staging folder beside the installed pack
// ("libretro" in the shaders folder) and swapped in for it, on a detached
// thread; the outcome goes to the menu's dialog and one log line.
//
// The archive is outside data: its entries are unpacked only under the
// staging folder (unsafe names are skipped), within the reader's size
// limits, and the installed pack is replaced only once the whole archive has
// unpacked, by renames that put the old pack back when they fail.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// 0 no download, 1 started (waiting for the server), 2 the server answered
// and the pack is being unpacked. Only the start moves it from 0 to 1.
extern std::atomic<int32_t> g_shader_pack_state;

// The download server's host name (a build setting) and the whole address.
const char* shader_pack_host();
std::string shader_pack_url();

int shader_pack_download_busy();
// Starts a download on a thread of its own; false without a data folder,
// while one runs, or when no thread can be made.
bool shader_pack_download_start();
// One download and install to its end, on the calling thread (the body of
// the download thread). Ends with the state at 0.
void shader_pack_install();
// Whether the shaders folder holds the pack's folder.
bool shader_pack_installed();

// The pack's calls into the platform: the swap's renames and the start of
// the download thread. Filled with the real ones; tests put their own in
// place with ScopedCalls (runtime/scoped_calls.h).
struct ShaderPackCalls {
  bool (*move_path)(const std::string& from, const std::string& to, std::string* system_message);
  bool (*start_detached)(std::function<void()> fn, std::string* error);
};
ShaderPackCalls& shader_pack_calls();
