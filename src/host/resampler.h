// The adaptive polyphase resampler between the sound unit and the audio
// device. The guest's frames are pushed into a ring as they are drained; the
// device's callback pulls frames at its own rate. The conversion ratio is
// steered so that the buffered audio stays near a target latency; excess
// latency is trimmed by splicing out whole periods, and short underruns are
// bridged by looping recent audio, so host frame rate and device clock can
// differ without pitch jumps or clicks: splices cross-fade, and the bridge's
// loop joins the stream at a matching phase.
//
// Not thread-safe: the host window calls push and pull under its audio mutex.
#pragma once
#include <cstdint>
#include <memory>

struct ResamplerConfig {
  int32_t channels = 2;           // 1 or 2
  double in_rate = 65536;         // input frames per second (the window re-sets it per push)
  double out_rate = 0;            // output frames per second: the device's rate
  int32_t taps = 32;              // filter length, even, at least 4
  int32_t phases = 512;           // filter phases, at least 16
  double target_ms = 60;          // wanted buffered audio
  double max_ms = 150;            // sizes the ring
  double gain = 0.02;             // ratio correction per unit of relative fill error
  double max_correction = 0.005;  // limit of the ratio correction
  double smoothing = 75;          // error filter weight 12 / (smoothing + 12) per pull
  double slew_percent = 0.75;     // the correction moves at most slew_percent / 100 x 0.012 per pull
  double deadband_ms = 1;         // fill within target +- deadband counts as no error
  double start_ms = 250;          // output starts once this much is buffered (at least target_ms)
  int32_t conceal = 1;            // bridge underruns by looping
  double loop_min_ms = 5;         // range of loop periods, also the correlation window
  double loop_max_ms = 25;
  double crossfade_ms = 4;        // loop and splice crossfades
  double conceal_max_ms = 80;     // longest bridged stretch of output
  double trim_margin_ms = 30;     // fill kept above target before trimming
  double trim_hold_ms = 40;       // output between two splices
  double trim_window_ms = 250;    // output time over which the minimum fill is measured
};

struct ResamplerStats {
  uint64_t frames_pushed = 0;
  uint64_t frames_pulled = 0;
  uint64_t underruns = 0;  // output frames of silence because input was missing
  uint64_t overflow_drops = 0;
  uint64_t bridged_frames = 0;
  uint64_t bridge_events = 0;
  uint64_t splices = 0;
  uint64_t trimmed_frames = 0;  // input frames spliced out
};

struct Resampler {
  ResamplerConfig config;
  int32_t half = 0;
  std::unique_ptr<float[]> bank;  // phases x taps
  std::unique_ptr<float[]> ring;  // ring_mask + 1 frames x channels, samples / 32768
  std::unique_ptr<float[]> search;  // the bridge and splice searches' copy of the frames they compare
  int64_t search_frames = 0;
  uint64_t capacity = 0;          // frames kept
  uint64_t ring_mask = 0;         // the ring's storage is the next power of two: frame & mask is its slot
  uint64_t write_position = 0;    // frames ever written
  double read_position = 0;       // fractional input frame
  double step = 0;                // input frames per output frame
  double filtered_error = 0;
  double correction = 0;
  double output_gain = 0;  // 0..1
  double gain_goal = 0;
  uint8_t started = 0;
  double start_threshold_ms = 0;
  float last_sample[2] = {};

  // Underrun bridge: a loop over the newest input, [loop_start, loop_start +
  // loop_period), entered and left where the phase matches: it starts at
  // the read position one period back and, once input is there again, ends
  // at the end of a lap, from where the stream reads on.
  uint8_t bridge_active = 0;
  uint8_t loop_lap_decided = 0;  // this lap either fades into its start or leaves
  uint8_t loop_leaving = 0;      // this lap ends the bridge
  double loop_start = 0;
  double loop_period = 0;  // fractional: the tone's own period
  double loop_position = 0;
  uint64_t bridge_run = 0;  // output frames bridged in a row

  // Latency trim: a splice skips `splice_distance` input frames.
  uint8_t splice_active = 0;
  int64_t splice_distance = 0;
  double splice_fade = 0;          // crossfade position, input frames
  uint64_t since_splice = 0;       // output frames since the last splice
  double pending_trim = 0;         // input frames still to trim
  double minimum_fill_ms = 1e30;   // over the current trim window
  uint64_t window_frames = 0;      // output frames counted in that window

  ResamplerStats stats;
  double last_fill_ms = 0;
  double last_correction = 0;
};

// 0 success; 1 null argument; 2 channels not 1 or 2; 3 taps below 4 or odd;
// 4 phases below 16; 5 a rate not above 0; 6 no memory for the bank; 7 no
// memory for the ring. Replaces whatever the state held.
int resampler_init(Resampler* state, const ResamplerConfig& config);
void resampler_free(Resampler* state);
// Interleaved signed 16-bit frames into the ring; when it is full the oldest
// frames give way.
void resampler_push(Resampler* state, const int16_t* frames, uint64_t count);
// Exactly `count` interleaved frames out (silence until started).
void resampler_pull(Resampler* state, int16_t* out, uint64_t count);
// One frame interpolated at input position x, per channel.
void resampler_interpolate(const Resampler* state, double x, float* out);
