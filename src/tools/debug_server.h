// The local debug server: one JSON object per request line on a loopback
// TCP port, one JSON object per reply line. A test harness or a developer
// drives the running console through it (run, pause, step, memory, registers,
// pictures, hashes). The runner fills `DebugServerHooks` and owns it.
//
// Access: the port is loopback-only, but any local program could connect, so
// a session token is required on the first line of every connection, lines
// that look like HTTP close the connection (a web page cannot reach us), and
// file paths given by a client are confined to a debug folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/gba_cpu_state.h"

namespace armv4t {
struct CpuState;
}
namespace gba {
class GbaBus;
class Ppu;
}  // namespace gba
struct RuntimeTraceEvent;

struct DebugServerHooks {
  armv4t::CpuState* interp_cpu = nullptr;  // read only when cpu is null
  GbaCpuState* cpu = nullptr;
  gba::GbaBus* bus = nullptr;
  gba::Ppu* ppu = nullptr;
  std::function<bool()> step;
  std::function<bool()> step_inst;
  std::function<bool(const std::string&, std::string&)> savestate_save;
  std::function<bool(const std::string&, std::string&)> savestate_load;
  std::function<unsigned(const std::string&)> fp_save;
  std::function<unsigned(RuntimeTraceEvent*, unsigned)> runtime_trace;
  uint64_t* irq_entries = nullptr;
  uint64_t* swi_entries = nullptr;
  uint64_t* halt_steps = nullptr;
  uint64_t* vblank_irqs_raised = nullptr;
  uint64_t* steps = nullptr;
  uint64_t* cycles_elapsed = nullptr;
  int32_t* last_step_cycles = nullptr;
  uint64_t* sync_frames = nullptr;
  std::function<std::string()> misses_query;
  std::function<void()> resume;
  std::function<void()> pause;
  std::function<std::string()> run_status;
  // Parks the core before a command that touches guest state from the
  // server's thread; false when it could not be parked. Empty: no core
  // thread, nothing to park.
  std::function<bool()> park;
};

// The text every command that finds the core unparkable replies with.
extern const char* const kCoreNotParked;

void debug_server_begin(void* context);
void debug_server_end(void* context);
// Destroys the record's function objects (they may hold references into the
// runner's stack).
void free_debug_server_callbacks(DebugServerHooks& hooks);

// Serves until a client sends "quit" (true) or the server cannot start
// (false). `token` is the session token a connection must present first,
// within 5 s of connecting; `token_file` is where it was written, which the
// listening line names (the token never appears in any output).
bool tcp_debug_server(void* context, uint16_t port, DebugServerHooks* hooks, const std::string& token,
                      const std::string& token_file);
// The token: QUILLON_DEBUG_TOKEN when set and non-empty, else 32 random hex digits.
std::string debug_session_token();
// Writes the token and a line feed to "debug_server.token" in `folder` (the
// working folder when empty), readable by the user only; its absolute path,
// or empty when it could not be written.
std::string debug_write_token_file(const std::string& folder, const std::string& token);

// Argument readers and reply builders shared by the command bodies.
bool json_get_number(std::string_view line, std::string_view key, uint64_t& out);
bool json_get_string(std::string_view line, std::string_view key, std::string& out);
// The message is escaped, so a path or any text passed on stays valid JSON.
void json_error(std::string& reply, std::string_view message);
void json_hex_string(std::string& reply, const uint8_t* bytes, size_t count);
// Appends text as the inside of a JSON string (quotes, backslashes and
// control characters escaped).
void json_escape_append(std::string& reply, std::string_view text);

// The command a line selects (its table name, e.g. "step"), or nullptr.
const char* debug_select_command(std::string_view line);
// Builds the reply for one request line (without the line feed).
void debug_handle_line(DebugServerHooks& hooks, std::string_view line, std::string& reply);

// Connection gate: true when the line looks like an HTTP request line or header.
bool debug_line_looks_like_http(std::string_view line);
// True when the line is a token line carrying exactly `token`.
bool debug_token_line_ok(std::string_view line, const std::string& token);
// Maps a client path to the file the server may use: relative, no "..",
// inside the "debug" folder of the working data folder, unless
// QUILLON_DEBUG_FREE_PATHS is set. False with *error set when refused.
bool debug_confine_path(const std::string& path, std::string& resolved, std::string& error);

// Framing of one connection, independent of the socket: feeds received
// bytes and calls `send` for each reply line. False when the connection
// must close (after "line too long", a refused token, an HTTP-looking line,
// a failed send or "quit"); *quit is set after "quit".
struct DebugConnection {
  std::string pending;
  bool authenticated = false;
};
bool debug_connection_feed(DebugConnection& connection, DebugServerHooks& hooks, const std::string& token,
                           std::string_view bytes, const std::function<bool(const std::string&)>& send,
                           bool* quit);
