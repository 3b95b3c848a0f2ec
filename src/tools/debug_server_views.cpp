// Memory, video and trace views of the debug server.
#include "tools/debug_server_views.h"

#include <cstdio>
#include <vector>

#include "console/bus.h"
#include "console/io.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "runtime/clock.h"
#include "runtime/insn_trace.h"
#include "runtime/symbols.h"
#include "runtime/trace.h"
#include "tools/debug_server.h"

namespace {

// The address rule: at or above the base it is an address, below it an offset.
uint64_t offset_of(uint64_t addr, uint32_t base) { return addr >= base ? addr - base : addr; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first key of the list that holds a readable number, else the default;
// cut to the maximum.
uint64_t count_argument(std::string_view line, std::initializer_list<const char*> keys, uint64_t fallback,
                        uint64_t maximum) {
  uint64_t n = fallback;
  for (const char* key : keys) {
    uint64_t v;
    if (json_get_number(line, key, v)) {
      n = v;
      break;
    }
  }
  return n > maximum ? maximum : n;
}

void append(std::string& reply, const char* text) { reply += text; }

}  // namespace

uint64_t debug_fnv1a(uint64_t hash, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

void debug_read_memory(const uint8_t* array, size_t size, uint32_t base, std::string_view line, std::string& reply) {
  uint64_t addr, len;
  if (!json_get_number(line, "\"addr\"", addr) || !json_get_number(line, "\"len\"", len))
    return json_error(reply, "missing addr/len");
  const uint64_t offset = offset_of(addr, base);
  if (offset > size || len > size || offset + len > size) return json_error(reply, "out of range");
  reply = "{\"ok\":true,\"base\":" + std::to_string(static_cast<uint32_t>(base + offset)) +
          ",\"len\":" + std::to_string(len) + ",\"data\":";
  json_hex_string(reply, array + offset, static_cast<size_t>(len));
  reply += "}";
}

void debug_read_io(gba::GbaBus& bus, std::string_view line, std::string& reply) {
  uint64_t addr, len;
  if (!json_get_number(line, "\"addr\"", addr) || !json_get_number(line, "\"len\"", len))
    return json_error(reply, "missing addr/len");
  const uint64_t offset = offset_of(addr, 0x04000000);
  if (offset > 0x400 || len > 0x400 || offset + len > 0x400) return json_error(reply, "out of range");
  std::vector<uint8_t> bytes(static_cast<size_t>(len));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = bus.io.read8(static_cast<uint32_t>(offset + i));
  reply = "{\"ok\":true,\"base\":" + std::to_string(static_cast<uint32_t>(gba::kIoBase + offset)) +
          ",\"len\":" + std::to_string(len) + ",\"data\":";
  json_hex_string(reply, bytes.data(), bytes.size());
  reply += "}";
}

void debug_write_memory(uint8_t* array, size_t size, uint32_t base, std::string_view line, std::string& reply) {
  static const char* const kMissing = "missing addr/data (hex, even length)";
  uint64_t addr;
  std::string data;
  if (!json_get_number(line, "\"addr\"", addr)) return json_error(reply, kMissing);
  if (!json_get_string(line, "\"data\"", data) || data.size() % 2 != 0) return json_error(reply, kMissing);
  const uint64_t offset = offset_of(addr, base);
  const uint64_t count = data.size() / 2;
  if ((offset > count ? offset : count) > size || offset + count > size) return json_error(reply, "out of range");
  for (uint64_t i = 0; i < count; ++i) {
    const int hi = hex_digit(data[2 * i]);
    const int lo = hex_digit(data[2 * i + 1]);
    if (hi < 0 || lo < 0) return json_error(reply, "bad hex");
    array[offset + i] = static_cast<uint8_t>((hi << 4) | lo);
  }
  reply = "{\"ok\":true,\"len\":" + std::to_string(count) + "}";
}

void debug_matrix_state(const gba::GbaBus& bus, std::string& reply) {
  const MatrixMapper& m = bus.mapper;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "{\"ok\":true,\"active\":%s,\"command\":%u,\"physical\":%u,\"virtual\":%u,\"size\":%u,"
                "\"commands\":%u,\"mappings\":[",
                m.enabled ? "true" : "false", m.command, m.source, m.window, m.size, m.map_count);
  reply = buffer;
  for (uint32_t i = 0; i < MatrixMapper::kPageCount; ++i) {
    if (i) reply.push_back(',');
    reply += std::to_string(m.pages[i]);
  }
  reply += "]}";
}

void debug_state_hash(const gba::GbaBus& bus, std::string& reply) {
  const uint64_t parts[6] = {
      debug_fnv1a(kStateHashBasis, bus.iwram, sizeof bus.iwram),
      debug_fnv1a(kStateHashBasis, bus.ewram, sizeof bus.ewram),
      debug_fnv1a(kStateHashBasis, bus.vram, sizeof bus.vram),
      debug_fnv1a(kStateHashBasis, bus.palette, sizeof bus.palette),
      debug_fnv1a(kStateHashBasis, bus.oam, sizeof bus.oam),
      g_runtime_clock,
  };
  uint8_t bytes[48];
  for (int i = 0; i < 6; ++i)
    for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<uint8_t>(parts[i] >> (8 * b));
  const uint64_t combined = debug_fnv1a(kStateHashBasis, bytes, sizeof bytes);
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "{\"ok\":true,\"cycles\":%llu,\"iwram\":\"%016llx\",\"ewram\":\"%016llx\",\"vram\":\"%016llx\","
                "\"pal\":\"%016llx\",\"oam\":\"%016llx\",\"hash\":\"%016llx\"}",
                static_cast<unsigned long long>(parts[5]), static_cast<unsigned long long>(parts[0]),
                static_cast<unsigned long long>(parts[1]), static_cast<unsigned long long>(parts[2]),
                static_cast<unsigned long long>(parts[3]), static_cast<unsigned long long>(parts[4]),
                static_cast<unsigned long long>(combined));
  reply = buffer;
}

void debug_ppu_state(gba::GbaBus& bus, gba::Ppu& ppu, std::string& reply) {
  char buffer[64];
  reply = "{\"ok\":true";
  const auto item = [&](const char* name, unsigned long long value) {
    std::snprintf(buffer, sizeof buffer, ",\"%s\":%llu", name, value);
    reply += buffer;
  };
  const auto reg = [&](const char* name, uint32_t offset) { item(name, bus.io.read16(offset)); };
  const auto reg32 = [&](const char* name, uint32_t offset) {
    item(name, static_cast<uint32_t>(bus.io.read16(offset)) | (static_cast<uint32_t>(bus.io.read16(offset + 2)) << 16));
  };
  item("frame", ppu.frame);
  reg("dispcnt", gba::kDispcnt);
  reg("dispstat", gba::kDispstat);
  reg("vcount", gba::kVcount);
  for (int layer = 0; layer < 4; ++layer) {
    char name[16];
    std::snprintf(name, sizeof name, "bg%dcnt", layer);
    reg(name, gba::kBg0cnt + 2 * layer);
    std::snprintf(name, sizeof name, "bg%dhofs", layer);
    reg(name, gba::kBg0hofs + 4 * layer);
    std::snprintf(name, sizeof name, "bg%dvofs", layer);
    reg(name, gba::kBg0vofs + 4 * layer);
  }
  reg("bg2pa", gba::kBg2pa);
  reg("bg2pb", gba::kBg2pb);
  reg("bg2pc", gba::kBg2pc);
  reg("bg2pd", gba::kBg2pd);
  reg32("bg2x", gba::kBg2x);
  reg32("bg2y", gba::kBg2y);
  reg("bg3pa", gba::kBg3pa);
  reg("bg3pb", gba::kBg3pb);
  reg("bg3pc", gba::kBg3pc);
  reg("bg3pd", gba::kBg3pd);
  reg32("bg3x", gba::kBg3x);
  reg32("bg3y", gba::kBg3y);
  reg("win0h", gba::kWin0h);
  reg("win1h", gba::kWin1h);
  reg("win0v", gba::kWin0v);
  reg("win1v", gba::kWin1v);
  reg("winin", gba::kWinin);
  reg("winout", gba::kWinout);
  reg("mosaic", gba::kMosaic);
  reg("bldcnt", gba::kBldcnt);
  reg("bldalpha", gba::kBldalpha);
  reg("bldy", gba::kBldy);
  reply += "}";
}

void debug_screenshot(gba::GbaBus& bus, gba::Ppu& ppu, std::string& reply) {
  const uint32_t w = ppu.view_width();
  const uint32_t h = ppu.view_height();
  const size_t bytes = static_cast<size_t>(w) * h * 3;
  std::vector<uint8_t> rendered;
  const uint8_t* picture = ppu.out_rgb;
  if (!ppu.out_valid) {
    rendered.assign(bytes, 0);
    ppu.render_frame(rendered.data(), bus.io.read16(gba::kDispcnt), bus.io.regs, bus.vram, bus.oam, bus.palette);
    picture = rendered.data();
  }
  reply = "{\"ok\":true,\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) + ",\"data\":";
  json_hex_string(reply, picture, bytes);
  reply += "}";
}

void debug_symbol(std::string_view line, std::string& reply) {
  uint64_t addr;
  if (!json_get_number(line, "\"addr\"", addr)) return json_error(reply, "missing addr");
  const uint32_t a = static_cast<uint32_t>(addr);
  uint32_t code_offset = 0, data_offset = 0;
  const char* code = symbol_lookup_code(a, &code_offset);
  const char* data = symbol_lookup_data(a, &data_offset);
  reply = "{\"ok\":true,\"addr\":" + std::to_string(addr) + ",\"name\":";
  // Names are escaped so that any symbol text keeps the reply valid JSON.
  if (code) {
    reply += "\"";
    json_escape_append(reply, code);
    reply += "\",\"offset\":" + std::to_string(code_offset);
  } else {
    reply += "null,\"offset\":0";
  }
  reply += ",\"data_name\":";
  if (data) {
    reply += "\"";
    json_escape_append(reply, data);
    reply += "\",\"data_offset\":" + std::to_string(data_offset);
  } else {
    reply += "null,\"data_offset\":0";
  }
  reply += "}";
}

void debug_runtime_trace(const DebugServerHooks& hooks, std::string_view line, std::string& reply) {
  if (!hooks.runtime_trace) return json_error(reply, "runtime trace unavailable");
  const unsigned n = static_cast<unsigned>(count_argument(line, {"\"max\"", "\"count\""}, 128, 4096));
  std::vector<RuntimeTraceEvent> events(n);
  const unsigned copied = n ? hooks.runtime_trace(events.data(), n) : 0;
  char buffer[560];
  std::snprintf(buffer, sizeof buffer, "{\"ok\":true,\"count\":%u,\"entries\":[", copied);
  reply = buffer;
  for (unsigned i = 0; i < copied; ++i) {
    const RuntimeTraceEvent& e = events[i];
    std::snprintf(buffer, sizeof buffer,
                  "%s{\"seq\":%u,\"cycles\":%llu,\"kind\":%u,\"pc\":%u,\"cpsr\":%u,\"addr\":%u,\"value\":%u,"
                  "\"aux\":%u,\"r0\":%u,\"r1\":%u,\"r2\":%u,\"r3\":%u,\"r4\":%u,\"r5\":%u,\"r12\":%u,\"r13\":%u,"
                  "\"r14\":%u}",
                  i ? "," : "", e.seq, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.cpsr, e.addr,
                  e.value, e.aux, e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    reply += buffer;
  }
  append(reply, "]}");
}

void debug_cyc_anchor(std::string_view line, std::string& reply) {
  uint64_t pc;
  if (!json_get_number(line, "\"pc\"", pc)) return json_error(reply, "missing pc");
  const uint32_t n = static_cast<uint32_t>(count_argument(line, {"\"hits\"", "\"count\"", "\"max\""}, 256, 65536));
  std::vector<uint64_t> stamps(n);
  const uint32_t copied = n ? insn_trace_cycles_at(static_cast<uint32_t>(pc), n, stamps.data()) : 0;
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "{\"ok\":true,\"pc\":%llu,\"armed\":%u,\"fp_count\":%u,\"count\":%u,\"cyc\":[",
                static_cast<unsigned long long>(pc), g_runtime_insn_trace ? 1u : 0u, insn_trace_count(), copied);
  reply = buffer;
  for (uint32_t i = 0; i < copied; ++i) {
    if (i) reply.push_back(',');
    reply += std::to_string(stamps[i]);
  }
  append(reply, "]}");
}

void debug_irq_cap(std::string_view line, std::string& reply) {
  const uint32_t n = static_cast<uint32_t>(count_argument(line, {"\"count\"", "\"max\""}, 256, 65536));
  std::vector<IrqLogEntry> entries(n);
  const uint32_t copied = n ? irq_log_copy(entries.data(), n) : 0;
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, "{\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", irq_log_count(), copied);
  reply = buffer;
  for (uint32_t i = 0; i < copied; ++i) {
    const IrqLogEntry& e = entries[i];
    std::snprintf(buffer, sizeof buffer, "%s{\"cycle\":%llu,\"src\":%u,\"ret\":%u,\"cpsr\":%u,\"from_halt\":%u}",
                  i ? "," : "", static_cast<unsigned long long>(e.cycles), e.src, e.ret, e.cpsr, e.from_halt);
    reply += buffer;
  }
  append(reply, "]}");
}

void debug_mmio_cap(std::string_view line, std::string& reply) {
  const uint64_t n = count_argument(line, {"\"count\"", "\"max\""}, 4096, 65536);
  const uint64_t total = io_write_ring_total();
  const uint64_t oldest = io_write_ring_oldest();
  uint64_t start;
  if (!json_get_number(line, "\"start\"", start)) start = n < total ? total - n : oldest;
  std::vector<IoWriteRecord> records(static_cast<size_t>(n));
  uint64_t first = start;
  const uint64_t copied = n ? io_write_ring_read(start, n, records.data(), &first) : 0;
  char buffer[224];
  std::snprintf(buffer, sizeof buffer,
                "{\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"first\":%llu,\"count\":%llu,\"entries\":[",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest),
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(copied));
  reply = buffer;
  for (uint64_t i = 0; i < copied; ++i) {
    const IoWriteRecord& r = records[static_cast<size_t>(i)];
    std::snprintf(buffer, sizeof buffer, "%s{\"cycle\":%llu,\"addr\":%llu,\"value\":%llu,\"size\":%u,\"pc\":%llu}",
                  i ? "," : "", static_cast<unsigned long long>(r.clock), static_cast<unsigned long long>(r.address),
                  static_cast<unsigned long long>(r.value), r.width, static_cast<unsigned long long>(r.pc));
    reply += buffer;
  }
  append(reply, "]}");
}
