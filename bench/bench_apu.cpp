// The sound unit's cost per video frame: 280,896 cycles of `step` in the
// chunks the runtime's catch-up makes (never past a mixing tick or a FIFO
// timer overflow), a sound-register write on every scanline (each one
// catches the mix up), FIFO samples fed by DMA-sized pushes, and the ring
// drained once a frame as the host does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "console/apu.h"
#include "support/fake_mp2k.h"

namespace {

constexpr uint32_t kFrameCycles = 280896;
constexpr uint32_t kLineCycles = 1232;
constexpr double kFrameNs = 1e9 / 59.7275;

// Silent: nothing playing. Typical: the four tone channels at ordinary
// pitches and both FIFOs. Worst: the same with both squares at frequency
// 2047, 32 duty steps in every output sample.
enum class Load { Silent, Typical, Worst };

std::unique_ptr<gba::Apu> make(Load load, uint16_t bias) {
  auto apu = std::make_unique<gba::Apu>();
  apu->write8(0x84, 0x80);
  apu->write16(0x88, bias);
  apu->write16(0x80, 0xFF77);
  apu->write16(0x82, 0x770E);  // both FIFOs full volume, both sides, timer 0 for A, 1 for B
  if (load == Load::Silent) {
    apu->write16(0x82, 0x0002);
    return apu;
  }
  const bool worst = load == Load::Worst;
  apu->write16(0x62, 0xF080);
  apu->write16(0x64, worst ? 0x87FF : 0x86D6);
  apu->write16(0x68, 0xC040);
  apu->write16(0x6C, worst ? 0x87FF : 0x8400);
  apu->write8(0x70, 0x80);
  for (uint32_t i = 0; i < 16; ++i) apu->write8(0x90 + i, static_cast<uint8_t>(i * 0x11 + 3));
  apu->write16(0x72, 0x2000);
  apu->write16(0x74, 0x8600);
  apu->write16(0x78, 0xA000);
  apu->write16(0x7C, 0x8051);
  return apu;
}

// Cycles between FIFO timer overflows: 65,536 samples a second for both.
constexpr uint32_t kFifoPeriod = 256;

void run_frame(gba::Apu& apu, bool fifos, gba::StereoFrame* drain) {
  uint32_t done = 0, next_line = kLineCycles, next_fifo = kFifoPeriod;
  uint32_t word = 0x01020304;
  while (done < kFrameCycles) {
    uint32_t chunk = std::min({apu.cycles_to_event(), next_line - done, kFrameCycles - done});
    if (fifos) chunk = std::min(chunk, next_fifo - done);
    apu.step(chunk);
    done += chunk;
    if (fifos && done == next_fifo) {
      for (uint32_t f = 0; f < 2; ++f) {
        if (apu.fifo_wants_dma(f)) {
          for (int i = 0; i < 4; ++i) apu.write32(f ? 0xA4 : 0xA0, word += 0x11111111);
        }
      }
      apu.on_timer_overflow(0);
      apu.on_timer_overflow(1);
      next_fifo += kFifoPeriod;
    }
    if (done == next_line) {
      apu.write8(0x80, 0x77);  // a register write catches the mix up
      next_line += kLineCycles;
    }
  }
  while (apu.drain_stereo(drain, 2048) == 2048) {
  }
}

void frame_bench(benchmark::State& state, Load load, uint16_t bias) {
  auto apu = make(load, bias);
  gba::StereoFrame drain[2048];
  const bool fifos = load != Load::Silent;
  const uint64_t before = apu->frames_total;
  for (auto _ : state) {
    run_frame(*apu, fifos, drain);
    benchmark::DoNotOptimize(apu->frames_total);
  }
  // The share of a 16.74 ms video frame is the time per iteration over kFrameNs.
  state.counters["frame_ns"] = kFrameNs;
  state.counters["samples_per_frame"] =
      static_cast<double>(apu->frames_total - before) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void BM_SoundFrameSilent(benchmark::State& s) { frame_bench(s, Load::Silent, 0x4200); }
void BM_SoundFrameTypical(benchmark::State& s) { frame_bench(s, Load::Typical, 0x4200); }
void BM_SoundFrameWorstSquare2047At512(benchmark::State& s) { frame_bench(s, Load::Worst, 0x0200); }
void BM_SoundFrameTypical262144Hz(benchmark::State& s) { frame_bench(s, Load::Typical, 0xC200); }

// The music driver's shadow: the fake driver of the tests playing twelve
// looped voices at different pitches (FIFO A and B at 65,536 Hz output), one
// video frame per iteration, with the shadow following and re-rendering every
// tick, beside the same run on the hardware mix. The fake driver's own mixing
// (the guest's work) is measured alone so that it can be taken off both.
enum class Shadow { Off, On, DriverOnly };

std::unique_ptr<fake_mp2k::FakeRun> twelve_voices(Shadow shadow) {
  ::setenv("QUILLON_AUDIO_SHADOW", shadow == Shadow::On ? "stereo" : "0", 1);
  auto run = std::make_unique<fake_mp2k::FakeRun>(0x4200);
  ::unsetenv("QUILLON_AUDIO_SHADOW");
  fake_mp2k::FakeDriver& d = run->driver;
  d.set_players(0, 12);
  std::vector<int8_t> wave(8192);
  for (uint32_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<int8_t>(std::lround(40 * std::sin(2 * 3.14159265358979 * i / 64.0)));
  const uint32_t address = d.add_wave(wave, true, 0);
  for (int v = 0; v < 12; ++v) {
    d.set_track_running(v, true);
    d.start(v, address, 0x600000 + 0x80000 * v, 120, 90, fake_mp2k::FakeDriver::track(v));
  }
  if (shadow != Shadow::DriverOnly) run->frames(30);  // anchored and live
  return run;
}

void shadow_bench(benchmark::State& state, Shadow shadow) {
  auto run = twelve_voices(shadow);
  gba::StereoFrame drain[2048];
  for (auto _ : state) {
    if (shadow == Shadow::DriverOnly) {
      run->driver.vsync();
      run->driver.begin_tick();
      run->driver.end_tick();
    } else {
      run->frame();
      while (run->apu->drain_stereo(drain, 2048) == 2048) {
      }
    }
    benchmark::DoNotOptimize(run->apu->frames_total);
  }
  const gba::Mp2kShadow& s = run->apu->shadow;
  state.counters["frame_ns"] = kFrameNs;
  state.counters["verified"] = static_cast<double>(s.verified);
  state.counters["degraded"] = static_cast<double>(s.degraded);
}

void BM_SoundFrameTwelveVoicesHardwareMix(benchmark::State& s) { shadow_bench(s, Shadow::Off); }
void BM_SoundFrameTwelveVoicesShadow(benchmark::State& s) { shadow_bench(s, Shadow::On); }
void BM_FakeDriverTickAlone(benchmark::State& s) { shadow_bench(s, Shadow::DriverOnly); }

BENCHMARK(BM_SoundFrameTwelveVoicesHardwareMix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundFrameTwelveVoicesShadow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FakeDriverTickAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundFrameSilent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundFrameTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundFrameWorstSquare2047At512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundFrameTypical262144Hz)->Unit(benchmark::kMicrosecond);

}  // namespace
