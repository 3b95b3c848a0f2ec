// Transport, framing, command selection and the execution-control commands
// of the debug server. The memory, video and trace views are in
// debug_server_views.cpp.
#include "tools/debug_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "armv4t/cpu.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "platform/socket.h"
#include "runtime/call_stack.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/yield.h"
#include "tools/debug_server_audio.h"
#include "tools/debug_server_views.h"
#include "tools/m4a_probe.h"

// Answers line-based JSON commands from a loopback TCP client about a running guest.
// `tcp_debug_server` polls the sockets and hands received bytes to `debug_connection_feed`, which
// cuts them into lines and demands the session token before it passes a line to
// `debug_handle_line`. That function picks a table entry by name and either runs a hook from
// `DebugServerHooks` or calls a view on the bus. Replies are built in one string and sent back as
// one line each. Commands that disturb the core go through the `park` hook first, and this text is
// the refusal when parking fails.
const char* const kCoreNotParked = "core not parked (running/wedged) \xE2\x80\x94 pause first";

void debug_server_begin(void*) {}
void debug_server_end(void*) {}

// Dropping a hook makes its command answer "not wired" or a fixed reply instead of calling into an
// owner that may be gone. The pointers to guest state, such as `bus` and `cpu`, are left as they
// are. A null `park` counts as parked in `parked_or_refused`.
void free_debug_server_callbacks(DebugServerHooks& hooks) {
  hooks.step = nullptr;
  hooks.step_inst = nullptr;
  hooks.savestate_save = nullptr;
  hooks.savestate_load = nullptr;
  hooks.fp_save = nullptr;
  hooks.runtime_trace = nullptr;
  hooks.misses_query = nullptr;
  hooks.resume = nullptr;
  hooks.pause = nullptr;
  hooks.run_status = nullptr;
  hooks.park = nullptr;
}

// ---- argument readers and reply builders ----

bool json_get_number(std::string_view line, std::string_view key, uint64_t& out) {
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  size_t i = line.find(':', at);
  if (i == std::string_view::npos) return false;
  ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '"')) ++i;
  if (i >= line.size()) return false;
  unsigned base = 10;
  if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint64_t value = 0;
  bool any = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else break;
    value = value * base + digit;
    any = true;
  }
  // Covers a value without digits, such as `true` or a lone `0x`, so the caller can tell it from a
  // real zero.
  if (!any) return false;
  out = value;
  return true;
}

// Returns true only when the closing quote is found. `out` is cleared once the opening quote is
// seen, so after an unterminated string it holds the partial text and the caller must go by the
// return value.
bool json_get_string(std::string_view line, std::string_view key, std::string& out) {
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  size_t i = line.find(':', at);
  if (i == std::string_view::npos) return false;
  ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '"') return false;
  ++i;
  out.clear();
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') return true;
    // The character after a backslash is taken as it stands, which lets `\"` put a quote into the
    // value without ending it.
    if (c == '\\') {
      if (++i >= line.size()) return false;
      out.push_back(line[i]);
    } else {
      out.push_back(c);
    }
  }
  return false;
}

void json_escape_append(std::string& reply, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  for (const char ch : text) {
    // The cast to unsigned matters: with a signed char, UTF-8 bytes would be negative, pass the `<
    // 0x20` test and index `kHex` out of range.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      reply.push_back('\\');
      reply.push_back(ch);
    } else if (c < 0x20) {
      reply += "\\u00";
      reply.push_back(kHex[c >> 4]);
      reply.push_back(kHex[c & 15]);
    } else {
      reply.push_back(ch);
    }
  }
}

// Replaces the whole reply, so a half-built answer is discarded and callers may fail at any point.
// It adds no line feed; `debug_connection_feed` does that.
void json_error(std::string& reply, std::string_view message) {
  reply = "{\"ok\":false,\"error\":\"";
  json_escape_append(reply, message);
  reply += "\"}";
}

// Appends the bytes as a quoted lower-case hex string, two digits each in memory order: 0A FF
// becomes `"0aff"`. The reply is grown once to its final size and filled through a pointer, which
// avoids a push per digit on large memory dumps. A count of 0 yields an empty pair of quotes.
void json_hex_string(std::string& reply, const uint8_t* bytes, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  const size_t start = reply.size();
  reply.resize(start + 2 + count * 2);
  char* p = reply.data() + start;
  *p++ = '"';
  for (size_t i = 0; i < count; ++i) {
    *p++ = kHex[bytes[i] >> 4];
    *p++ = kHex[bytes[i] & 15];
  }
  *p = '"';
}

// ---- command table ----

namespace {

// Selects the case in `debug_handle_line`. `kNone` has no table entry and stands for a line that
// matched nothing.
enum class Cmd {
  kPing, kRunFrames, kCallStackDepth, kCallStackDump, kFrame, kStepInst, kStep, kContinue, kPause, kRunStatus,
  kReadOam, kReadPal, kReadVram, kWriteEwram, kWriteIwram, kReadIwram, kReadEwram, kReadIo, kMatrixState,
  kM4aDump, kM4aDetect, kSetKeyinput, kSetBreakPc, kSymbol, kPpuState, kScreenshot, kAudioSamples, kAudioCap,
  kAudioState, kAudioTrace, kRuntimeTrace, kCycAnchor, kIrqCap, kMmioCap, kStateHash, kRegisters, kCounters,
  kMisses, kSavestateSave, kFpSave, kSavestateLoad, kQuit, kNone,
};

struct CommandEntry {
  const char* name;
  const char* alias;  // a second name selecting the same entry, or null
  Cmd cmd;
};

// Matching order matters: the first entry whose quoted name occurs wins.
constexpr CommandEntry kCommands[] = {
    {"ping", nullptr, Cmd::kPing},
    {"run_frames", nullptr, Cmd::kRunFrames},
    {"call_stack_depth", nullptr, Cmd::kCallStackDepth},
    {"call_stack_dump", nullptr, Cmd::kCallStackDump},
    {"frame", nullptr, Cmd::kFrame},
    {"step_inst", nullptr, Cmd::kStepInst},
    {"step", "step_to_vblank", Cmd::kStep},
    {"continue", "resume", Cmd::kContinue},
    {"pause", nullptr, Cmd::kPause},
    {"run_status", nullptr, Cmd::kRunStatus},
    {"read_oam", nullptr, Cmd::kReadOam},
    {"read_pal", nullptr, Cmd::kReadPal},
    {"read_vram", nullptr, Cmd::kReadVram},
    {"write_ewram", nullptr, Cmd::kWriteEwram},
    {"write_iwram", nullptr, Cmd::kWriteIwram},
    {"read_iwram", nullptr, Cmd::kReadIwram},
    {"read_ewram", nullptr, Cmd::kReadEwram},
    {"read_io", nullptr, Cmd::kReadIo},
    {"matrix_state", nullptr, Cmd::kMatrixState},
    {"m4a_dump", nullptr, Cmd::kM4aDump},
    {"m4a_detect", nullptr, Cmd::kM4aDetect},
    {"set_keyinput", nullptr, Cmd::kSetKeyinput},
    {"set_break_pc", nullptr, Cmd::kSetBreakPc},
    {"symbol", nullptr, Cmd::kSymbol},
    {"ppu_state", nullptr, Cmd::kPpuState},
    {"screenshot", nullptr, Cmd::kScreenshot},
    {"audio_samples", nullptr, Cmd::kAudioSamples},
    {"audio_cap", nullptr, Cmd::kAudioCap},
    {"audio_state", nullptr, Cmd::kAudioState},
    {"audio_trace", nullptr, Cmd::kAudioTrace},
    {"runtime_trace", nullptr, Cmd::kRuntimeTrace},
    {"cyc_anchor", nullptr, Cmd::kCycAnchor},
    {"irq_cap", nullptr, Cmd::kIrqCap},
    {"mmio_cap", nullptr, Cmd::kMmioCap},
    {"state_hash", nullptr, Cmd::kStateHash},
    {"registers", nullptr, Cmd::kRegisters},
    {"counters", nullptr, Cmd::kCounters},
    {"misses", nullptr, Cmd::kMisses},
    {"savestate_save", nullptr, Cmd::kSavestateSave},
    {"fp_save", nullptr, Cmd::kFpSave},
    {"savestate_load", nullptr, Cmd::kSavestateLoad},
    {"quit", nullptr, Cmd::kQuit},
};

// Finds `name` only with a quote directly on both sides, so `"run_frames"` does not match `frame`
// and `"step_inst"` does not match `step`. The search moves on by one character after a miss,
// because a later occurrence may still be quoted.
bool holds_quoted(std::string_view line, const char* name) {
  const size_t n = std::strlen(name);
  for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
    if (at > 0 && at + n < line.size() && line[at - 1] == '"' && line[at + n] == '"') return true;
  }
  return false;
}

// Tries three forms in turn: the bare word ping, an explicit "cmd" string, then any quoted command
// name in the line. In the last form table order decides, not position in the line:
// `{"registers":1,"frame":2}` selects `frame`. Returns null when nothing matches.
const CommandEntry* select_entry(std::string_view line) {
  // Relies on ping being the first table entry; moving it would make the bare word run another
  // command.
  if (line == "ping") return &kCommands[0];
  // An explicit "cmd" key names the command; nothing else in the line can.
  std::string named;
  if (json_get_string(line, "\"cmd\"", named)) {
    for (const CommandEntry& e : kCommands)
      if (named == e.name || (e.alias && named == e.alias)) return &e;
    // An unknown "cmd" value ends the search here. Falling through to the scan could run a command
    // whose name is merely an argument key.
    return nullptr;
  }
  for (const CommandEntry& e : kCommands) {
    // With a key starting `emu_` in the line, a quoted `frame` is not taken as the command, and
    // the scan goes on to the later entries.
    if (e.cmd == Cmd::kFrame && line.find("\"emu_") != std::string_view::npos) continue;
    if (holds_quoted(line, e.name) || (e.alias && holds_quoted(line, e.alias))) return &e;
  }
  return nullptr;
}

// A counter the host did not supply reads as 0, so replies keep the same fields in every
// configuration.
uint64_t counter(const uint64_t* p) { return p ? *p : 0; }

// `format` must hold exactly one `%llu`, and the formatted text must fit in 63 characters, since
// longer text is cut.
void append_u64(std::string& reply, const char* format, unsigned long long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  reply += buffer;
}

// Rebuilds the architectural status register from the interpreter's packed flags: bits 0 to 3 go
// to N, Z, C and V (31 to 28), bits 4, 5 and 6 to I, F and T (7, 6 and 5). For example, mode 0x1F
// with flags 0x41 gives 0x8000003F: N, T and the mode bits.
uint32_t composed_cpsr(const armv4t::CpuState& s) {
  uint32_t cpsr = s.mode & 0x1Fu;
  if (s.flags & 1) cpsr |= 1u << 31;
  if (s.flags & 2) cpsr |= 1u << 30;
  if (s.flags & 4) cpsr |= 1u << 29;
  if (s.flags & 8) cpsr |= 1u << 28;
  if (s.flags & 16) cpsr |= 1u << 7;
  if (s.flags & 32) cpsr |= 1u << 6;
  if (s.flags & 64) cpsr |= 1u << 5;
  return cpsr;
}

// Registers 0..last then the CPSR, as `,"rN":V` items.
bool append_registers(const DebugServerHooks& h, std::string& reply, int last) {
  const uint32_t* r;
  uint32_t cpsr;
  if (h.cpu) {
    r = h.cpu->R;
    cpsr = h.cpu->cpsr;
  } else if (h.interp_cpu) {
    r = h.interp_cpu->r;
    cpsr = composed_cpsr(*h.interp_cpu);
  } else {
    return false;
  }
  char buffer[48];
  for (int i = 0; i <= last; ++i) {
    std::snprintf(buffer, sizeof buffer, ",\"r%d\":%u", i, r[i]);
    reply += buffer;
  }
  std::snprintf(buffer, sizeof buffer, ",\"cpsr\":%u", cpsr);
  reply += buffer;
  return true;
}

// Commands that touch guest state the core thread owns park it first.
bool parked_or_refused(DebugServerHooks& h, std::string& reply) {
  if (!h.park || h.park()) return true;
  json_error(reply, kCoreNotParked);
  return false;
}

// Shared body of the two savestate commands. The checks run in the order hook, path, confinement,
// so the hook only sees a path that `debug_confine_path` accepted. A successful save echoes the
// path as the client gave it, not the resolved one; a load reports the program counter and frame
// read after the state was restored.
void file_command(DebugServerHooks& h, std::string_view line, std::string& reply, bool save) {
  const auto& fn = save ? h.savestate_save : h.savestate_load;
  if (!fn) {
    json_error(reply, save ? "savestate_save callback not wired" : "savestate_load callback not wired");
    return;
  }
  std::string path;
  if (!json_get_string(line, "\"path\"", path) || path.empty()) {
    json_error(reply, "missing path");
    return;
  }
  std::string resolved, error;
  if (!debug_confine_path(path, resolved, error)) {
    json_error(reply, error);
    return;
  }
  // Emptied so that any text found after the call comes from the hook; a hook that fails without a
  // message gets the generic one.
  error.clear();
  if (!fn(resolved, error)) {
    json_error(reply, !error.empty() ? error : (save ? "savestate_save failed" : "savestate_load failed"));
    return;
  }
  if (save) {
    reply = "{\"ok\":true,\"saved\":\"";
    json_escape_append(reply, path);
    reply += "\"}";
  } else {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "{\"ok\":true,\"pc\":%u,\"frame\":%llu}", debug_guest_pc(h),
                  static_cast<unsigned long long>(debug_reply_frame(h)));
    reply = buffer;
  }
}

}  // namespace

// The synchronised frame count wins over the PPU's own when both are available, so all replies
// quote the same clock. With neither the answer is 0, which cannot be told from a real frame 0.
uint64_t debug_reply_frame(const DebugServerHooks& h) {
  if (h.sync_frames) return *h.sync_frames;
  if (h.ppu) return h.ppu->frame;
  return 0;
}

// Prefers the native CPU over the interpreter, the same choice `append_registers` makes, so "pc"
// and "r15" come from one state. Returns 0 when no CPU is attached.
uint32_t debug_guest_pc(const DebugServerHooks& h) {
  if (h.cpu) return h.cpu->R[15];
  if (h.interp_cpu) return h.interp_cpu->r[15];
  return 0;
}

// Gives the primary name even when the line used an alias: `{"cmd":"resume"}` yields `continue`.
// Null means no command was recognised.
const char* debug_select_command(std::string_view line) {
  const CommandEntry* e = select_entry(line);
  return e ? e->name : nullptr;
}

// Runs one command and leaves exactly one JSON object in `reply`, without a line feed. The first
// switch holds the commands that need no bus or check for it themselves; the rest reach the view
// section, where the PPU and bus are checked once for all of them. A new command needs an entry in
// `kCommands` as well as a case here.
void debug_handle_line(DebugServerHooks& h, std::string_view line, std::string& reply) {
  reply.clear();
  const CommandEntry* entry = select_entry(line);
  const Cmd cmd = entry ? entry->cmd : Cmd::kNone;
  char buffer[256];
  switch (cmd) {
    case Cmd::kNone:
      json_error(reply, "unknown command");
      return;
    case Cmd::kPing:
      reply = "{\"ok\":true,\"who\":\"quillon_native\"}";
      return;
    case Cmd::kQuit:
      // Only the reply is made here. `debug_connection_feed` recognises the name again after
      // sending it and ends the server, so the client still receives its answer.
      reply = "{\"ok\":true,\"bye\":true}";
      return;
    case Cmd::kRunFrames: {
      if (!h.step) return json_error(reply, "step callback not wired");
      uint64_t n = 0;
      if (!json_get_number(line, "\"n\"", n)) return json_error(reply, "missing n");
      // Bounds how long one request can hold the server, which handles no other socket while the
      // loop runs. Exactly 1000000 is still accepted.
      if (n > 1000000) return json_error(reply, "n too large");
      uint64_t keys = 0;
      if (json_get_number(line, "\"keyinput\"", keys)) {
        if (!h.bus) return json_error(reply, "bus unavailable");
        // The keys are set before the first step so that they apply to the whole run, and the core
        // is parked first because it may be reading them.
        if (!parked_or_refused(h, reply)) return;
        h.bus->io.set_keys(static_cast<uint16_t>(keys & 0x3FF));
      }
      // Counts completed steps only. If n is 10 and the fourth step fails, the reply has "ok"
      // false and "frames" 3; n of 0 succeeds at once with 0 frames.
      uint64_t frames = 0;
      while (frames < n && h.step()) ++frames;
      std::snprintf(buffer, sizeof buffer, "{\"ok\":%s,\"frames\":%llu,\"frame\":%llu}",
                    frames == n ? "true" : "false", static_cast<unsigned long long>(frames),
                    static_cast<unsigned long long>(debug_reply_frame(h)));
      reply = buffer;
      return;
    }
    case Cmd::kCallStackDepth:
      std::snprintf(buffer, sizeof buffer, "{\"ok\":true,\"depth\":%u,\"high_water\":%u}", runtime_call_depth(),
                    runtime_call_high_water());
      reply = buffer;
      return;
    case Cmd::kCallStackDump: {
      const uint32_t depth = runtime_call_depth();
      const uint32_t* entries = runtime_call_stack_data();
      reply = "{\"ok\":true,\"depth\":" + std::to_string(depth) + ",\"entries\":[";
      for (uint32_t i = 0; i < depth; ++i) {
        if (i) reply.push_back(',');
        reply += std::to_string(entries[i]);
      }
      reply += "]}";
      return;
    }
    case Cmd::kFrame:
      append_u64(reply, "{\"ok\":true,\"frame\":%llu}", debug_reply_frame(h));
      return;
    case Cmd::kStepInst: {
      if (!h.step_inst) return json_error(reply, "step_inst callback not wired");
      if (!parked_or_refused(h, reply)) return;
      const bool ok = h.step_inst();
      // The object is left open here so that the registers can be appended; the brace is added
      // after them.
      std::snprintf(buffer, sizeof buffer, "{\"ok\":%s,\"pc\":%u,\"frame\":%llu,\"cycles\":%u,\"cycles_elapsed\":%llu",
                    ok ? "true" : "false", debug_guest_pc(h), static_cast<unsigned long long>(debug_reply_frame(h)),
                    h.last_step_cycles ? static_cast<uint32_t>(*h.last_step_cycles) : 0u,
                    static_cast<unsigned long long>(counter(h.cycles_elapsed)));
      reply = buffer;
      // Stops at r14 because the program counter is already in the reply as "pc".
      append_registers(h, reply, 14);
      reply += "}";
      return;
    }
    case Cmd::kStep: {
      if (!h.step) return json_error(reply, "step callback not wired");
      const bool ok = h.step();
      std::snprintf(buffer, sizeof buffer, "{\"ok\":%s,\"frame\":%llu}", ok ? "true" : "false",
                    static_cast<unsigned long long>(debug_reply_frame(h)));
      reply = buffer;
      return;
    }
    case Cmd::kContinue:
      if (h.resume) h.resume();
      reply = "{\"ok\":true,\"run\":\"running\"}";
      return;
    case Cmd::kPause:
      if (h.pause) h.pause();
      // The status hook, when wired, reports the state actually reached; the fixed text is used
      // only without it.
      reply = h.run_status ? h.run_status() : "{\"ok\":true,\"run\":\"paused\"}";
      return;
    case Cmd::kRunStatus:
      reply = h.run_status ? h.run_status() : "{\"ok\":false,\"error\":\"no run_status\"}";
      return;
    case Cmd::kSetKeyinput: {
      if (!h.bus) return json_error(reply, "bus unavailable");
      uint64_t value = 0;
      if (!json_get_number(line, "\"value\"", value)) return json_error(reply, "missing value");
      h.bus->io.set_keys(static_cast<uint16_t>(value & 0x3FF));
      reply = "{\"ok\":true}";
      return;
    }
    case Cmd::kSetBreakPc: {
      uint64_t value = 0;
      if (!json_get_number(line, "\"value\"", value)) return json_error(reply, "missing value");
      runtime_set_stop_pc(static_cast<uint32_t>(value));  // keeps the yield fast path informed
      reply = "{\"ok\":true}";
      return;
    }
    case Cmd::kRegisters:
      if (!h.cpu && !h.interp_cpu) return json_error(reply, "cpu unavailable");
      reply = "{\"ok\":true";
      // The result can be ignored, since the check above has established that one of the two CPU
      // states exists.
      append_registers(h, reply, 15);
      reply += "}";
      return;
    case Cmd::kCounters:
      std::snprintf(buffer, sizeof buffer,
                    "{\"ok\":true,\"steps\":%llu,\"irq_entries\":%llu,\"swi_entries\":%llu,\"halt_steps\":%llu,"
                    "\"vblank_irqs_raised\":%llu,\"cycles_elapsed\":%llu,\"last_step_cycles\":%u,\"sync_frames\":%llu}",
                    static_cast<unsigned long long>(counter(h.steps)),
                    static_cast<unsigned long long>(counter(h.irq_entries)),
                    static_cast<unsigned long long>(counter(h.swi_entries)),
                    static_cast<unsigned long long>(counter(h.halt_steps)),
                    static_cast<unsigned long long>(counter(h.vblank_irqs_raised)),
                    static_cast<unsigned long long>(counter(h.cycles_elapsed)),
                    h.last_step_cycles ? static_cast<uint32_t>(*h.last_step_cycles) : 0u,
                    static_cast<unsigned long long>(counter(h.sync_frames)));
      reply = buffer;
      return;
    case Cmd::kMisses:
      if (!h.misses_query) return json_error(reply, "misses_query callback not wired");
      if (!parked_or_refused(h, reply)) return;
      reply = h.misses_query();
      return;
    case Cmd::kSavestateSave:
      return file_command(h, line, reply, true);
    case Cmd::kSavestateLoad:
      return file_command(h, line, reply, false);
    case Cmd::kFpSave: {
      if (!h.fp_save) return json_error(reply, "fp_save callback not wired (insn fingerprinting unavailable)");
      std::string path;
      if (!json_get_string(line, "\"path\"", path) || path.empty()) return json_error(reply, "missing path");
      std::string resolved, error;
      if (!debug_confine_path(path, resolved, error)) return json_error(reply, error);
      // Parking comes after the path checks, so a request with a bad path is refused without
      // stopping the core.
      if (!parked_or_refused(h, reply)) return;
      std::snprintf(buffer, sizeof buffer, "{\"ok\":true,\"count\":%u}", h.fp_save(resolved));
      reply = buffer;
      return;
    }
    case Cmd::kRuntimeTrace:
      // Parks only when the trace hook is wired; without it the request goes straight to
      // `debug_runtime_trace`.
      if (h.runtime_trace && !parked_or_refused(h, reply)) return;
      return debug_runtime_trace(h, line, reply);
    case Cmd::kCycAnchor:
      if (!parked_or_refused(h, reply)) return;
      return debug_cyc_anchor(line, reply);
    case Cmd::kIrqCap:
      if (!parked_or_refused(h, reply)) return;
      return debug_irq_cap(line, reply);
    case Cmd::kMmioCap:
      if (!parked_or_refused(h, reply)) return;
      return debug_mmio_cap(line, reply);
    case Cmd::kSymbol:
      return debug_symbol(line, reply);
    default:
      break;
  }
  // The rest are views of the console.
  if (cmd == Cmd::kPpuState || cmd == Cmd::kScreenshot) {
    if (!h.bus || !h.ppu) return json_error(reply, "ppu unavailable");
    if (cmd == Cmd::kPpuState) return debug_ppu_state(*h.bus, *h.ppu, reply);
    return debug_screenshot(*h.bus, *h.ppu, reply);
  }
  if (!h.bus) return json_error(reply, "bus unavailable");
  gba::GbaBus& bus = *h.bus;
  switch (cmd) {
    // Each memory case passes the region's host array, its size and its guest base address, so one
    // reader and one writer serve every region. Size and base must belong to the same array.
    case Cmd::kReadOam: return debug_read_memory(bus.oam, sizeof bus.oam, 0x07000000, line, reply);
    case Cmd::kReadPal: return debug_read_memory(bus.palette, sizeof bus.palette, 0x05000000, line, reply);
    case Cmd::kReadVram: return debug_read_memory(bus.vram, sizeof bus.vram, 0x06000000, line, reply);
    case Cmd::kReadIwram: return debug_read_memory(bus.iwram, sizeof bus.iwram, 0x03000000, line, reply);
    case Cmd::kReadEwram: return debug_read_memory(bus.ewram, sizeof bus.ewram, 0x02000000, line, reply);
    case Cmd::kWriteIwram: return debug_write_memory(bus.iwram, sizeof bus.iwram, 0x03000000, line, reply);
    case Cmd::kWriteEwram: return debug_write_memory(bus.ewram, sizeof bus.ewram, 0x02000000, line, reply);
    case Cmd::kReadIo: return debug_read_io(bus, line, reply);
    case Cmd::kMatrixState: return debug_matrix_state(bus, reply);
    case Cmd::kStateHash: return debug_state_hash(bus, reply);
    case Cmd::kAudioSamples: return debug_audio_samples(bus, line, reply);
    case Cmd::kAudioCap: return debug_audio_cap(bus, line, reply);
    case Cmd::kAudioState: return debug_audio_state(bus, reply);
    case Cmd::kAudioTrace: return debug_audio_trace(bus, line, reply);
    case Cmd::kM4aDump:
      reply.clear();
      return m4a_dump_json(bus, reply);
    case Cmd::kM4aDetect: {
      reply = "{\"ok\":true,\"sigs\":[";
      const std::vector<Mp2kCandidate> found = m4a_probe(bus.rom, static_cast<size_t>(bus.rom_size));
      for (size_t i = 0; i < found.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%s{\"sound_main_off\":%llu,\"sound_main_ram\":%u}", i ? "," : "",
                      static_cast<unsigned long long>(found[i].offset), found[i].ram_routine_address);
        reply += buffer;
      }
      reply += "]}";
      return;
    }
    default:
      // Reached by a command that is in the table but has no case above. `entry` cannot be null
      // here, because `kNone` has already returned.
      json_error(reply, std::string(entry->name) + " is not available in this build");
      return;
  }
}

// ---- access gate ----

bool debug_line_looks_like_http(std::string_view line) {
  for (const char* method : {"GET ", "POST ", "OPTIONS ", "HEAD "})
    if (line.substr(0, std::strlen(method)) == method) return true;
  if (line.size() >= 5) {
    const std::string_view head = line.substr(0, 5);
    if ((head[0] == 'H' || head[0] == 'h') && (head[1] == 'o' || head[1] == 'O') && (head[2] == 's' || head[2] == 'S') &&
        (head[3] == 't' || head[3] == 'T') && head[4] == ':')
      return true;
  }
  return false;
}

// An empty session token refuses everyone instead of matching an empty value. The lengths are
// compared first, which also keeps the loop below within `given`.
bool debug_token_line_ok(std::string_view line, const std::string& token) {
  std::string given;
  if (token.empty() || !json_get_string(line, "\"token\"", given)) return false;
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;  // no early exit: the time taken says nothing about the token
  for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

// A non-empty environment value is used as it stands. Otherwise four 32-bit random words give 32
// hex digits, lowest digit of each word first: 0x12345678 becomes `87654321`.
std::string debug_session_token() {
  if (const char* t = env_text("QUILLON_DEBUG_TOKEN"); t && *t) return t;
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    uint32_t word = device();
    for (int j = 0; j < 8; ++j, word >>= 4) token.push_back(kHex[word & 15]);
  }
  return token;
}

// Turns a client's path into one under the `debug` folder of the working directory: `saves/a.bin`
// becomes `debug/saves/a.bin`, and the folders on the way are created. Returns false with the
// reason in `error` on refusal, leaving `resolved` untouched.
bool debug_confine_path(const std::string& path, std::string& resolved, std::string& error) {
  // Read once, at the first call; changing the environment later has no effect on a running
  // process.
  static const bool free_paths = env_text("QUILLON_DEBUG_FREE_PATHS") != nullptr;
  if (free_paths) {
    resolved = path;
    return true;
  }
  namespace fs = std::filesystem;
  const fs::path p(path);
  // Judged on the text alone, before the file system is touched. Backslash and colon are refused
  // on every platform, since on Windows they act as separator and drive mark. Any `..` part is
  // refused, even in `a/../b`, which would stay inside.
  bool bad = p.is_absolute() || p.has_root_name() || p.has_root_directory() || path.find('\\') != std::string::npos ||
             path.find(':') != std::string::npos;
  for (const fs::path& part : p)
    if (part == "..") bad = true;
  if (bad) {
    error = "path refused: give a relative path inside the debug folder (no \"..\")";
    return false;
  }
  const fs::path full = fs::path("debug") / p;
  platform::make_private_folders("debug");
  // A symbolic link inside the folder may point anywhere: the path is taken
  // only when, with every link resolved, it still lies inside the folder.
  // Checked before the missing folders are made (none is made outside) and
  // again after.
  const auto inside = [&full] {
    std::error_code e;
    const fs::path root = fs::canonical("debug", e);
    if (e) return false;
    // A link that points nowhere yet would be followed by the write.
    if (fs::is_symlink(fs::symlink_status(full, e)) && !fs::exists(full, e)) return false;
    // Resolves links in the part of the path that exists and keeps the rest as text, so a file
    // that is yet to be created can be checked too.
    const fs::path target = fs::weakly_canonical(full, e);
    if (e) return false;
    // Compares whole path components, not characters. With root `/w/debug`, `/w/debug/a.sav`
    // passes, `/w/debug2/a.sav` stops matching at the second name, and `/w/debug` itself is
    // refused because nothing is left after the root.
    const auto [root_end, at] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return root_end == root.end() && at != target.end();
  };
  bool ok = inside();
  if (ok && full.has_parent_path()) {
    platform::make_private_folders(full.parent_path().string());
    ok = inside();
  }
  if (!ok) {
    error = "path refused: it leads outside the debug folder";
    return false;
  }
  resolved = full.string();
  return true;
}

// ---- framing ----

bool debug_connection_feed(DebugConnection& c, DebugServerHooks& hooks, const std::string& token,
                           std::string_view bytes, const std::function<bool(const std::string&)>& send,
                           bool* quit) {
  c.pending.append(bytes.data(), bytes.size());
  std::string reply;
  for (;;) {
    const size_t lf = c.pending.find('\n');
    if (lf == std::string::npos) break;
    size_t end = lf;
    // Accepts CR LF line ends; with the carriage return left on, the bare word ping would not
    // match.
    if (end > 0 && c.pending[end - 1] == '\r') --end;
    const std::string_view line(c.pending.data(), end);
    // Checked before the token and again on every later line, so an HTTP request ends the
    // connection wherever it appears.
    if (debug_line_looks_like_http(line)) {
      json_error(reply, "HTTP requests are refused");
      send(reply + "\n");
      return false;
    }
    if (!c.authenticated) {
      if (!debug_token_line_ok(line, token)) {
        json_error(reply, "session token required: send {\"token\":\"...\"} first");
        send(reply + "\n");
        return false;
      }
      // Lasts as long as the connection; later lines need no token.
      c.authenticated = true;
      reply = "{\"ok\":true,\"session\":true}";
    } else {
      debug_handle_line(hooks, line, reply);
    }
    const bool is_quit = debug_select_command(line) != nullptr && std::strcmp(debug_select_command(line), "quit") == 0;
    reply.push_back('\n');
    if (!send(reply)) return false;
    if (c.authenticated && is_quit) {
      if (quit) *quit = true;
      return false;
    }
    // Must stay the last step for a line: `line` is a view into `pending`, and erasing moves the
    // bytes under it.
    c.pending.erase(0, lf + 1);
  }
  // Applies to the unfinished tail only, after all complete lines were served. It keeps a client
  // that never sends a line feed from growing the buffer without end.
  if (c.pending.size() > 8192) {
    send("{\"ok\":false,\"error\":\"line too long\"}\n");
    return false;
  }
  return true;
}

namespace {

// A connection that has not shown the token by then is closed, so a client
// that connects and stays silent cannot keep the one that holds it out.
constexpr auto kTokenWait = std::chrono::seconds(5);
// The listener and the connections share one poll of at most eight sockets.
constexpr size_t kMaxConnections = 7;

// Closing the socket is the server loop's job; destroying or erasing a `Client` leaves `fd` open.
struct Client {
  int fd = -1;
  DebugConnection connection;
  std::chrono::steady_clock::time_point token_deadline;
};

// Repeats until all the text is handed over, because a socket may take only part of it per call.
// False means the connection failed, possibly after part of the reply went out.
bool send_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const long n = platform::socket_send(fd, text.data() + done, text.size() - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Blocks the calling thread until a client quits; false means the port could not be bound. `hooks`
// must stay valid for that whole time. Each pass polls, serves the readable clients, expires the
// silent ones, closes, and only then accepts, so the positions in `clients` still match the poll
// result while it is being used.
bool tcp_debug_server(void*, uint16_t port, DebugServerHooks* hooks, const std::string& token,
                      const std::string& token_file) {
  const int listener = platform::tcp_listen_loopback(port, 1);
  if (listener < 0) {
    std::fprintf(stderr, "tcp_debug_server: bind 127.0.0.1:%d failed\n", static_cast<int>(port));
    return false;
  }
  // The token itself never goes to standard output, which is the run log.
  std::printf("native: tcp_debug_server listening on 127.0.0.1:%d token_file=%s\n", static_cast<int>(port),
              token_file.c_str());
  // Standard output is buffered in blocks when it goes to a pipe or file, so without the flush a
  // program waiting for this line might not see it.
  std::fflush(stdout);
  bool quit = false;
  std::string buffer(4096, '\0');
  std::vector<Client> clients;
  using SteadyClock = std::chrono::steady_clock;
  while (!quit) {
    // New connections are taken while no client holds the session, so a
    // served client is still the only one; those waiting for their token
    // line are read all the time.
    const bool served =
        std::any_of(clients.begin(), clients.end(), [](const Client& c) { return c.connection.authenticated; });
    const bool accepting = !served && clients.size() < kMaxConnections;
    int fds[kMaxConnections + 1];
    int count = 0;
    // The listener takes slot 0 only while accepting. Left out, new connections simply wait in its
    // queue, and the array never exceeds the eight slots.
    if (accepting) fds[count++] = listener;
    for (const Client& c : clients) fds[count++] = c.fd;
    int timeout_ms = 1000;
    const auto now = SteadyClock::now();
    for (const Client& c : clients)
      if (!c.connection.authenticated) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.token_deadline - now).count();
        // Shortens the wait to the nearest token deadline. The added millisecond makes up for
        // rounding down: with 0.4 ms left the count is 0, and polling with 0 would spin until the
        // deadline passed.
        timeout_ms = std::min<int>(timeout_ms, static_cast<int>(std::max<long long>(left, 0) + 1));
      }
    const unsigned ready = platform::socket_poll_readable_set(fds, count, timeout_ms);
    // Turns a client index into its bit in `ready`: client 2 is bit 3 when the listener holds slot
    // 0, and bit 2 otherwise.
    const size_t first_client = accepting ? 1 : 0;
    std::vector<bool> closing(clients.size(), false);
    for (size_t i = 0; i < clients.size() && !quit; ++i) {
      if (!(ready & (1u << (first_client + i)))) continue;
      Client& c = clients[i];
      const long got = platform::socket_recv(c.fd, buffer.data(), buffer.size());
      const auto send = [fd = c.fd](const std::string& text) { return send_all(fd, text); };
      // A receive result of 0 is the peer closing and a negative one an error. Testing it first
      // also keeps a negative length from being cast to a huge size.
      if (got <= 0 ||
          !debug_connection_feed(c.connection, *hooks, token, std::string_view(buffer.data(), static_cast<size_t>(got)),
                                 send, &quit))
        closing[i] = true;
    }
    // The clock is read again because serving a command may have taken long. The deadline is fixed
    // at accept, so a client that sends pieces of a line gains no extra time.
    const auto after = SteadyClock::now();
    for (size_t i = 0; i < clients.size(); ++i)
      if (!closing[i] && !clients[i].connection.authenticated && after >= clients[i].token_deadline) {
        send_all(clients[i].fd, "{\"ok\":false,\"error\":\"no session token within 5 s\"}\n");
        closing[i] = true;
      }
    // Runs from the end so that erasing one client does not shift those still to be visited, whose
    // flags in `closing` are found by the same index.
    for (size_t i = clients.size(); i-- > 0;)
      if (closing[i] || quit) {
        platform::socket_close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<long>(i));
      }
    if (quit) break;
    if (accepting && (ready & 1u)) {
      const int fd = platform::tcp_accept(listener);
      if (fd >= 0) {
        clients.push_back(Client{fd, {}, SteadyClock::now() + kTokenWait});
      } else {
        // Back off: a listener in a failing state would otherwise spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  for (const Client& c : clients) platform::socket_close(c.fd);
  platform::socket_close(listener);
  return true;
}

// Returns the path written, or an empty string when writing failed. An empty folder means the
// working directory.
std::string debug_write_token_file(const std::string& folder, const std::string& token) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path file = fs::path(folder.empty() ? "." : folder) / "debug_server.token";
  const fs::path absolute = fs::absolute(file, ec);
  // The absolute form lets a client started in another directory use the printed path. If it
  // cannot be determined, the relative path is kept.
  if (!ec) file = absolute.lexically_normal();
  // A reader of the file must strip this line feed, because `debug_token_line_ok` compares the
  // exact length.
  const std::string text = token + "\n";
  if (!replace_file_atomically(file.string(), text.data(), text.size(), nullptr)) return {};
  return file.string();
}
