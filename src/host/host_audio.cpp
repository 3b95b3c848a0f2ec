/*
 * Plays the guest's stereo 16-bit sound through SDL in one of two modes, chosen when the device is
 * opened. In direct mode blocks go into SDL's own queue, and playback is held back until enough is
 * queued. In callback mode blocks are pushed into a resampler, which SDL's audio thread drains
 * through host_audio_callback; audio_mutex guards the resampler between the two threads.
 * host_audio_queue is the entry for both: it follows rate changes, applies the volume and feeds
 * the optional probe lines on stderr. host_audio_open must come first, since without a device
 * queued sound is dropped.
 */
#include "host/host_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/frame_pacer.h"
#include "host/host_window.h"
#include "runtime/env.h"
#include "runtime/self_heal.h"

namespace {

constexpr int kRequestedRate = 65536;
// At 65536 Hz this is 1024 / 65536 = 15.6 ms per device buffer.
constexpr uint16_t kBufferFrames = 1024;
// A stereo frame is 4 bytes, so the gate opens at 32768 bytes or more: 8192 frames, or 125 ms at
// 65536 Hz.
constexpr uint32_t kGateBytes = 32767;  // the direct queue plays once more than this is queued
constexpr uint64_t kProbeEvery = 120;
constexpr size_t kVolumeScratchFrames = 2048;

bool unseen() {
  const char* v = env_text("QUILLON_UNSEEN");
  return v && std::strcmp(v, "1") == 0;
}

// An empty setting counts as unset; null makes SDL open its default device.
const char* device_name() {
  const char* name = env_text("QUILLON_AUDIO_DEVICE");
  return name && *name ? name : nullptr;
}

// The resampler's input rate: the sound unit's rate in guest time, scaled to
// the rate the pacer runs the guest at.
double paced_rate(uint32_t rate) { return rate * frame_pacer_rate() / kConsoleFrameRate; }

double seconds_since(uint64_t ticks) {
  const uint64_t frequency = SDL_GetPerformanceFrequency();
  return frequency ? static_cast<double>(SDL_GetPerformanceCounter() - ticks) / static_cast<double>(frequency) : 0;
}

void open_direct(HostWindow& w, int rate) {
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = kBufferFrames;
  const char* name = device_name();
  // No format changes are allowed, so SDL converts to the requested format itself if the hardware
  // differs. That is needed here because no resampler sits in this path.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
  if (device == 0) return;
  w.audio_device = device;
  w.audio_direct = 1;
  w.direct_playing = 0;
  w.device_rate = have.freq;
  const char* driver = SDL_GetCurrentAudioDriver();
  std::fprintf(stderr, "host_window: audio=direct-queue driver=%s device=%s format=%dHz stereo S16 quantum=%u\n",
               driver ? driver : "(unknown)", name ? name : "(default)", w.device_rate,
               static_cast<unsigned>(have.samples));
  if (w.audio_probe.on) {
    const int devices = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < devices; ++i) {
      const char* listed = SDL_GetAudioDeviceName(i, 0);
      std::fprintf(stderr, "host_window: audio_device[%d]=%s\n", i, listed ? listed : "");
    }
  }
  std::fflush(stderr);
  // UINT32_MAX means nothing measured yet, so the first std::min takes any real value;
  // probe_direct prints it as 0.
  w.direct_stats.min_queued = UINT32_MAX;
  w.direct_stats.max_queued = 0;
  // Paused until the gate opens.
}

void open_callback(HostWindow& w) {
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = kRequestedRate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = kBufferFrames;
  want.callback = host_audio_callback;
  want.userdata = &w;
  // The device may choose its own rate because the resampler converts to whatever have.freq
  // reports.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(device_name(), 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) return;
  w.audio_device = device;
  w.device_rate = have.freq;
  w.audio_mutex = SDL_CreateMutex();
  ResamplerConfig config;
  config.in_rate = paced_rate(w.audio_source_rate);
  config.out_rate = have.freq;
  // The mode flag is set only once both the mutex and the resampler exist. Otherwise it stays 0
  // and the callback plays silence.
  if (w.audio_mutex && resampler_init(&w.resampler, config) == 0) w.audio_callback_mode = 1;
  // SDL opens devices paused, so the callback first runs after everything it reads has been set
  // up.
  SDL_PauseAudioDevice(device, 0);
}

// A new rate from the sound unit (a SOUNDBIAS resolution write): the direct
// device opens again at that rate; the resampler starts again for it, its
// buffered audio dropped.
void set_source_rate(HostWindow& w, uint32_t rate) {
  // Stored before any reopening, so a rate that fails to open is not tried again on each block.
  w.audio_source_rate = rate;
  if (w.audio_direct) {
    SDL_CloseAudioDevice(w.audio_device);
    w.audio_device = 0;
    w.audio_direct = 0;
    open_direct(w, static_cast<int>(rate));
    return;
  }
  if (!w.audio_callback_mode) return;
  ResamplerConfig config = w.resampler.config;
  config.in_rate = paced_rate(rate);
  Resampler fresh;
  // On failure the old resampler keeps running, and queue_callback gives it the new input rate at
  // the next push.
  if (resampler_init(&fresh, config) != 0) return;
  // The new resampler is built outside the lock, so the audio thread can wait only for the swap.
  SDL_LockMutex(w.audio_mutex);
  std::swap(w.resampler, fresh);
  SDL_UnlockMutex(w.audio_mutex);
}

void probe_samples(DirectQueueStats& s, const int16_t* samples, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = samples[i];
    // Widened to 32 bits, so -32768 can be negated to 32768.
    const int32_t magnitude = v < 0 ? -v : v;
    s.nonzero_samples += v != 0;
    s.sum_squares += static_cast<double>(v) * v;
    s.peak = std::max(s.peak, magnitude);
  }
  s.probe_samples += n;
}

// One block into SDL's queue: the underrun pause, the queue, the gate.
bool queue_direct(HostWindow& w, const int16_t* samples, uint32_t frames) {
  DirectQueueStats& s = w.direct_stats;
  uint32_t queued = SDL_GetQueuedAudioSize(w.audio_device);
  // An empty queue during playback is an underrun. Pausing lets the queue fill up to the gate
  // again, giving one longer gap in place of a break at every late block.
  if (w.direct_playing && queued == 0) {
    ++s.underruns;
    w.direct_playing = 0;
    SDL_PauseAudioDevice(w.audio_device, 1);
  }
  // The minimum is taken before the push and the maximum after it, so they catch the low and high
  // points of the queue.
  s.min_queued = std::min(s.min_queued, queued);
  // Two channels of two bytes make 4 bytes per frame.
  if (SDL_QueueAudio(w.audio_device, samples, frames * 4) != 0) {
    // Static, so a lasting failure is reported once per process and not for every block.
    static bool reported = false;
    if (!reported) {
      reported = true;
      std::fprintf(stderr, "host_window: SDL_QueueAudio failed: %s\n", SDL_GetError());
      std::fflush(stderr);
    }
    return false;
  }
  queued = SDL_GetQueuedAudioSize(w.audio_device);
  s.max_queued = std::max(s.max_queued, queued);
  s.frames += frames;
  if (w.audio_probe.on) probe_samples(s, samples, static_cast<size_t>(frames) * 2);
  if (!w.direct_playing && queued > kGateBytes) {
    w.direct_playing = 1;
    SDL_PauseAudioDevice(w.audio_device, 0);
  }
  return true;
}

void queue_callback(HostWindow& w, const int16_t* samples, uint32_t frames) {
  SDL_LockMutex(w.audio_mutex);
  const double in_rate = paced_rate(w.audio_source_rate);
  // The pacer's rate can change between pushes, so the input rate is refreshed here without
  // restarting the resampler. A rate of zero is ignored and the last one kept.
  if (in_rate > 0 && in_rate != w.resampler.config.in_rate) w.resampler.config.in_rate = in_rate;
  resampler_push(&w.resampler, samples, frames);
  SDL_UnlockMutex(w.audio_mutex);
}

void probe_direct(HostWindow& w) {
  DirectQueueStats& s = w.direct_stats;
  if (s.pushes % kProbeEvery != 0) return;
  const uint32_t queued = SDL_GetQueuedAudioSize(w.audio_device);
  // At 65536 Hz this is 262.144 bytes per ms, so 32768 queued bytes print as 125.0 ms.
  const double bytes_per_ms = w.device_rate * 4.0 / 1000.0;
  const double rms = s.probe_samples ? std::sqrt(s.sum_squares / static_cast<double>(s.probe_samples)) : 0.0;
  std::fprintf(stderr,
               "[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms max=%.1fms underrun=%llu "
               "block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
               static_cast<unsigned long long>(s.pushes), w.audio_probe.audio_seconds, queued / bytes_per_ms,
               (s.min_queued == UINT32_MAX ? 0 : s.min_queued) / bytes_per_ms, s.max_queued / bytes_per_ms,
               static_cast<unsigned long long>(s.underruns), static_cast<size_t>(s.nonzero_samples),
               static_cast<size_t>(s.probe_samples), rms, s.peak);
  std::fflush(stderr);
  s.probe_samples = 0;
  s.nonzero_samples = 0;
  s.sum_squares = 0;
  s.peak = 0;
  // The next interval starts from the present queue level, while pushes and underruns keep
  // counting over the whole run.
  s.min_queued = s.max_queued = queued;
}

void probe_callback(HostWindow& w) {
  AudioProbe& p = w.audio_probe;
  if (p.pushes % kProbeEvery != 0) return;
  // The figures are copied under the lock and printed after it is released, so slow stderr output
  // cannot hold up the audio thread.
  SDL_LockMutex(w.audio_mutex);
  const ResamplerStats stats = w.resampler.stats;
  const double fill_ms = w.resampler.last_fill_ms;
  const double correction = w.resampler.last_correction;
  const double out_rate = w.resampler.config.out_rate;
  SDL_UnlockMutex(w.audio_mutex);

  const double wall = seconds_since(p.line_ticks);
  // Audio gained over wall time is the printed speed: 3 s of sound queued in 2 s gives 1.5.
  const double gained = p.audio_seconds - p.line_audio_seconds;
  const uint64_t stalls = self_heal_stall_counter();
  const double source_rate = w.audio_source_rate;
  std::fprintf(stderr,
               "[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) stretch=%.0fms(ev=%llu) "
               "overflow_drops=%llu fill_ms=%.1f corr=%+.3f%% gt_compile=%.1fms(+%.1fms) speed=%.4f "
               "paced_extra_frames=%llu unpaced=%llu resyncs=%llu max_late=%.1fms trims=%llu trimmed=%.0fms\n",
               static_cast<unsigned long long>(p.pushes), p.audio_seconds,
               static_cast<unsigned long long>(stats.underruns),
               p.audio_seconds > 0 ? static_cast<double>(stats.underruns) / p.audio_seconds : 0.0,
               out_rate > 0 ? stats.bridged_frames * 1000.0 / out_rate : 0.0,
               static_cast<unsigned long long>(stats.bridge_events),
               static_cast<unsigned long long>(stats.overflow_drops), fill_ms, correction * 100,
               static_cast<double>(stalls), static_cast<double>(stalls - p.line_stalls),
               wall > 0 ? gained / wall : 0.0, static_cast<unsigned long long>(pacer_extra_frames()),
               static_cast<unsigned long long>(pacer_unpaced_frames()),
               static_cast<unsigned long long>(pacer_resyncs()), pacer_take_max_late_ms(),
               static_cast<unsigned long long>(stats.splices), stats.trimmed_frames * 1000.0 / source_rate);
  std::fflush(stderr);
  p.line_ticks = SDL_GetPerformanceCounter();
  p.line_audio_seconds = p.audio_seconds;
  p.line_stalls = stalls;
}

}  // namespace

void host_audio_open(HostWindow& w) {
  // Two samples per frame. This and the resets below come before the early return, so the fields
  // are valid even when no device is opened.
  w.volume_scratch.assign(kVolumeScratchFrames * 2, 0);
  w.audio_source_rate = kRequestedRate;
  w.direct_stats = DirectQueueStats{};
  w.audio_probe = AudioProbe{};
  if (unseen() || !SDL_WasInit(SDL_INIT_AUDIO)) return;
  w.audio_probe.on = env_switch("QUILLON_AUDIO_PROBE", EnvSwitch::OnUnlessLeadingZero);
  if (env_switch("QUILLON_AUDIO_DIRECT", EnvSwitch::OnUnlessLeadingZero))
    open_direct(w, kRequestedRate);
  else
    open_callback(w);
}

void host_audio_close(HostWindow& w) {
  // The device first: its callback may still be reading the resampler.
  if (w.audio_device) SDL_CloseAudioDevice(w.audio_device);
  // A zero device makes later host_audio_queue calls return at once. The resampler and then the
  // mutex go last, when no callback can be using them.
  w.audio_device = 0;
  w.audio_callback_mode = 0;
  w.audio_direct = 0;
  w.direct_playing = 0;
  resampler_free(&w.resampler);
  if (w.audio_mutex) SDL_DestroyMutex(w.audio_mutex);
  w.audio_mutex = nullptr;
}

void host_audio_queue(HostWindowHandle& handle, const int16_t* frames, uint32_t count, uint32_t rate) {
  if (!handle.open || !handle.window || !frames || count == 0) return;
  HostWindow& w = *handle.window;
  if (!w.audio_device) return;
  // A rate of 0 means unchanged.
  if (rate != 0 && rate != w.audio_source_rate) set_source_rate(w, rate);
  // Checked again because set_source_rate may have closed the direct device and failed to open it
  // anew.
  if (!w.audio_device || (!w.audio_direct && !w.audio_callback_mode)) return;

  // Blocks longer than the volume scratch go through it in pieces.
  const uint32_t piece = w.volume != 100 ? static_cast<uint32_t>(w.volume_scratch.size() / 2) : count;
  // At volume 50 a block of 5000 frames goes out as 2048, 2048 and 904; at volume 100 it goes
  // whole, straight from the caller's buffer.
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(piece, count - done);
    const int16_t* samples = frames + static_cast<size_t>(done) * 2;
    if (w.volume != 100) {
      int16_t* scaled = w.volume_scratch.data();
      // The product is formed in a wider type before the division, which drops the fraction: 1001
      // at volume 50 becomes 500.
      for (size_t i = 0; i < static_cast<size_t>(n) * 2; ++i)
        scaled[i] = static_cast<int16_t>(samples[i] * w.volume / 100);
      samples = scaled;
    }
    if (w.audio_direct) {
      // A failed push drops the rest of the block and skips the probe counts.
      if (!queue_direct(w, samples, n)) return;
    } else {
      queue_callback(w, samples, n);
    }
    done += n;
  }

  AudioProbe& p = w.audio_probe;
  if (w.audio_direct) ++w.direct_stats.pushes;
  if (!p.on) return;
  ++p.pushes;
  // Length in guest time: 1024 frames at 65536 Hz add 0.015625 s.
  p.audio_seconds += static_cast<double>(count) / (rate ? rate : w.audio_source_rate);
  // The first push only sets the baseline, so the time before any sound arrived does not lower the
  // first speed figure.
  if (p.pushes == 1) {
    p.line_ticks = SDL_GetPerformanceCounter();
    p.line_audio_seconds = p.audio_seconds;
    p.line_stalls = self_heal_stall_counter();
  }
  if (w.audio_direct)
    probe_direct(w);
  else
    probe_callback(w);
}

// Runs on SDL's audio thread and must fill all of the stream, since SDL does not clear it
// beforehand.
void host_audio_callback(void* userdata, uint8_t* stream, int length) {
  HostWindow* w = static_cast<HostWindow*>(userdata);
  if (length <= 0) return;
  if (!w || !w->audio_mutex) {
    std::memset(stream, 0, static_cast<size_t>(length));
    return;
  }
  SDL_LockMutex(w->audio_mutex);
  // Zero frames when the resampler was not set up, so the memset below then silences the whole
  // buffer; otherwise it clears only a tail shorter than one 4-byte frame.
  const int frames = w->audio_callback_mode ? length / 4 : 0;
  if (frames > 0) resampler_pull(&w->resampler, reinterpret_cast<int16_t*>(stream), static_cast<uint64_t>(frames));
  SDL_UnlockMutex(w->audio_mutex);
  std::memset(stream + frames * 4, 0, static_cast<size_t>(length - frames * 4));
}
