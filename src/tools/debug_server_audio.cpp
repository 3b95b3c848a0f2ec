#include "tools/debug_server_audio.h"

#include <cstdio>
#include <initializer_list>
#include <vector>

#include "console/apu.h"
#include "console/bus.h"
#include "tools/debug_server.h"

namespace {

// The first key of the list that holds a readable number, else the default;
// cut to the maximum.
uint64_t count_of(std::string_view line, std::initializer_list<const char*> keys, uint64_t fallback, uint64_t maximum) {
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

// Signed 16-bit values as hex, two bytes each, low byte first.
void hex_values(std::string& reply, const std::vector<int16_t>& values) {
  std::vector<uint8_t> bytes(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(values[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(values[i]) >> 8);
  }
  json_hex_string(reply, bytes.data(), bytes.size());
}

}  // namespace

void debug_audio_samples(gba::GbaBus& bus, std::string_view line, std::string& reply) {
  const uint64_t n = count_of(line, {"\"max\"", "\"count\"", "\"samples\""}, 4096, 16384);
  std::vector<int16_t> samples(static_cast<size_t>(n));
  samples.resize(static_cast<size_t>(bus.apu.drain_mono(samples.data(), n)));
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"samples_generated\":%llu,\"data\":",
                bus.apu.output_rate(), static_cast<unsigned long long>(samples.size()),
                static_cast<unsigned long long>(bus.apu.frames_total));
  reply = buffer;
  hex_values(reply, samples);
  reply += "}";
}

void debug_audio_cap(gba::GbaBus& bus, std::string_view line, std::string& reply) {
  const uint64_t count = count_of(line, {"\"count\"", "\"max\""}, 8192, gba::kApuMixLogRecords);
  const uint64_t head = bus.apu.frames_total;
  uint64_t start = 0;
  if (!json_get_number(line, "\"start\"", start)) start = count < head ? head - count : 0;
  const uint64_t oldest = head >= gba::kApuMixLogRecords ? head - gba::kApuMixLogRecords : 0;
  std::vector<gba::ApuMixRecord> records(static_cast<size_t>(count));
  uint64_t first = start;
  const uint64_t n = bus.apu.read_mix_log(start, count, records.data(), &first);
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"first\":%llu,\"head\":%llu,\"oldest\":%llu",
                bus.apu.output_rate(), static_cast<unsigned long long>(n), static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(head), static_cast<unsigned long long>(oldest));
  reply = buffer;
  static const char* const kColumns[9] = {"mixed", "left", "right", "ch1", "ch2", "ch3", "ch4", "direct_a", "direct_b"};
  std::vector<int16_t> column(static_cast<size_t>(n));
  for (int c = 0; c < 9; ++c) {
    for (size_t i = 0; i < column.size(); ++i) {
      const gba::ApuMixRecord& r = records[i];
      const int16_t values[9] = {r.mono, r.left, r.right, r.ch1, r.ch2, r.ch3, r.ch4, r.fifo_a, r.fifo_b};
      column[i] = values[c];
    }
    reply += ",\"";
    reply += kColumns[c];
    reply += "\":";
    hex_values(reply, column);
  }
  reply += "}";
}

void json_fifo_object(std::string& reply, const char* name, const gba::FifoSnapshot& fifo) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer,
                ",\"%s\":{\"write\":%u,\"read\":%u,\"count\":%u,\"shift_word\":%u,\"bytes_remaining\":%u,\"samples\":[",
                name, fifo.write_index, fifo.read_index, fifo.count, fifo.current, fifo.bytes_left);
  reply += buffer;
  for (int i = 0; i < 16; ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%d", i ? "," : "", fifo.tick_samples[i]);
    reply += buffer;
  }
  reply += "]}";
}

void debug_audio_state(gba::GbaBus& bus, std::string& reply) {
  const gba::Apu& apu = bus.apu;
  const uint32_t rate = gba::kConsoleClockHz / apu.cycles_per_sample;
  char buffer[240];
  std::snprintf(buffer, sizeof buffer,
                "{\"ok\":true,\"rate\":%u,\"samples_generated\":%llu,\"soundbias\":%u,\"cycles_per_sample\":%u,"
                "\"samples_per_event\":%u,\"cycle_accumulator\":%u,\"cycles_until_event\":%u",
                rate, static_cast<unsigned long long>(apu.frames_total), apu.soundbias, gba::kConsoleClockHz / rate,
                apu.samples_per_tick(), apu.tick_cycles, apu.cycles_to_tick());
  reply = buffer;
  json_fifo_object(reply, "fifo_a", apu.fifo_snapshot(0));
  json_fifo_object(reply, "fifo_b", apu.fifo_snapshot(1));
  for (uint32_t ch = 1; ch <= 2; ++ch) {
    std::snprintf(buffer, 192, ",\"dma%u\":{\"next_source\":%u,\"next_dest\":%u,\"runs\":%llu,\"words\":%llu}", ch,
                  bus.io.dma_src[ch], bus.io.dma_dst[ch], static_cast<unsigned long long>(bus.io.dma_runs[ch]),
                  static_cast<unsigned long long>(bus.io.dma_units[ch]));
    reply += buffer;
  }
  reply += "}";
}

void debug_audio_trace(gba::GbaBus& bus, std::string_view line, std::string& reply) {
  const uint32_t n = static_cast<uint32_t>(count_of(line, {"\"max\"", "\"count\""}, 128, gba::kApuFifoHistory));
  const uint32_t held = bus.apu.history_count;
  const uint32_t k = n < held ? n : held;
  reply = "{\"ok\":true,\"entries\":[";
  char buffer[240];
  for (uint32_t i = 0; i < k; ++i) {
    const gba::FifoHistoryEntry e = bus.apu.fifo_history_entry(held - k + i);
    std::snprintf(buffer, sizeof buffer,
                  "%s{\"base\":%llu,\"fifo\":%u,\"until\":%u,\"start\":%u,\"slots\":%u,\"count\":%u,\"remaining\":%u,"
                  "\"sample\":%d}",
                  i ? "," : "", static_cast<unsigned long long>(e.frame), e.fifo, static_cast<uint32_t>(e.cycles_to_tick),
                  static_cast<uint32_t>(e.position), static_cast<uint32_t>(e.samples_per_tick), e.count, e.bytes_left,
                  e.sample);
    reply += buffer;
  }
  reply += "]}";
}
