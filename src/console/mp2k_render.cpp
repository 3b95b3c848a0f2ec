// The high-quality re-render of verified driver ticks: the render ring, the
// resampling kernel, placing each tick on the output sample grid, anchoring
// that grid to what FIFO A actually played, and falling back to the
// hardware mix (degrade) when a tick fails or the FIFO drifts away.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/mp2k_shadow.h"
#include "runtime/env.h"

namespace gba {

namespace {

// Turns each tick's voice plans into samples in a ring indexed by absolute output position. place
// counts driver frames, computes the tick's slot from the anchor and calls render_hq if the tick
// verified, then queues the tick's first bytes as a segment. anchor later looks for those bytes in
// the FIFO log: the first unique match fixes the grid, and later matches correct it. A lost match
// drops the anchor and the renders still ahead, and the search starts again.
constexpr uint32_t kKernelPhases = 257;
constexpr uint32_t kKernelTaps = 8;
// render_hq leaves the ring untouched for a longer tick.
constexpr int64_t kMaxRenderLength = 4095;
constexpr uint32_t kFadeInSamples = 64;
constexpr int64_t kCutFadeSamples = 96;
constexpr double kSearchWindow = 300.0;  // output samples either side of the prediction
constexpr double kSmallDrift = 64.0;

struct ResampleKernel {
  float weights[kKernelPhases][kKernelTaps];
};

// An 8-tap windowed sinc (a Lanczos window of 4 lobes) at 257 phases; the
// taps of phase p apply to the samples at index - 3 .. index + 4 around the
// position index + p / 256, normalised so that each phase sums to 1.
const ResampleKernel& resample_kernel() {
  static const ResampleKernel kernel = [] {
    ResampleKernel k{};
    constexpr double kPi = 3.14159265358979323846;
    const auto sinc = [&](double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); };
    const auto lanczos = [&](double x) { return sinc(x) * sinc(x / 4.0); };
    for (uint32_t p = 0; p < kKernelPhases; ++p) {
      const double b = p / 256.0;
      double w[kKernelTaps];
      double sum = 0.0;
      for (uint32_t t = 0; t < kKernelTaps; ++t) {
        // Tap 3 sits on the sample at `index`. At phase 0 it has practically all the weight, and
        // at phase 256 tap 4 has, which is the next sample.
        w[t] = lanczos(b + 3.0 - t);
        sum += w[t];
      }
      for (uint32_t t = 0; t < kKernelTaps; ++t) k.weights[p][t] = static_cast<float>(w[t] / sum);
    }
    return k;
  }();
  return kernel;
}

struct Gains {
  float left, right, mono;
};

}  // namespace

// The phase must be 0 to 256 and is not checked. The eight weights stay valid for the rest of the
// program, as the kernel is built once on first use.
const float* resample_kernel_phase(uint32_t phase) { return resample_kernel().weights[phase]; }

// Claims and clears each slot of the tick before mixing, so a tick with no voices still leaves
// silence marked as rendered. An empty range returns early, which also keeps the division by len
// valid.
void Mp2kShadow::render_hq(const GuestMemoryView& view, const DriverSnapshot& snapshot, const VoicePlan* plans,
                           bool stereo, int64_t start, int64_t end) {
  const int64_t len = end - start;
  if (len < 1 || len > kMaxRenderLength) return;
  const uint8_t upmix = !stereo && (mode == ShadowMode::stereo || mode == ShadowMode::hd) ? 1 : 0;
  for (int64_t i = start; i < end; ++i) {
    RenderSlot& slot = ring[static_cast<uint64_t>(i) & (kRenderSlots - 1)];
    std::memset(slot.music, 0, sizeof slot.music);
    std::memset(slot.effects, 0, sizeof slot.effects);
    // The absolute index tells this tick's slot from one left by an earlier pass around the ring;
    // -1 marks a slot without a render.
    slot.key = i;
    slot.upmix = upmix;
    slot.driver_stereo = stereo ? 1 : 0;
  }
  const ResampleKernel& kernel = resample_kernel();
  for (uint32_t v = 0; v < kShadowVoices; ++v) {
    const VoicePlan& plan = plans[v];
    // In the HD mode a voice with a mapped instrument is rendered from the
    // bank instead; without a bank every voice is rendered here.
    if (plan.kind == kPlanNone) continue;
    const Gains target_plan{plan.left_gain, plan.right_gain, plan.mono_gain};
    Gains from = target_plan, to = target_plan;
    int64_t e = len;
    // Gains ramp from the last tick only if the voice goes on with the same data. Otherwise they
    // stay at the plan's values, so a new sample does not inherit the old one's level.
    if (plan.kind == kPlanContinue && previous_plans_valid && previous_plans[v].kind != kPlanNone &&
        previous_plans[v].data == plan.data) {
      const VoicePlan& last = previous_plans[v];
      from = Gains{last.left_gain, last.right_gain, last.mono_gain};
    } else if (plan.kind == kPlanCut) {
      to = Gains{0.0f, 0.0f, 0.0f};
      e = std::min<int64_t>(len, kCutFadeSamples);
    }
    const uint8_t* data = view.span(plan.data, plan.length);
    if (data == nullptr) continue;
    // The fraction has 23 bits: position 100 with fraction 4194304 is 100.5.
    const double p0 = plan.start_position + plan.start_fraction / 8388608.0;
    // The driver's whole advance in the tick is spread over len output samples, so rounding the
    // slot's length does not move where the tick ends in the sample. A step of 8388608, 224 driver
    // samples and a len of 800 give 0.28.
    const double rate = static_cast<double>(plan.step) * snapshot.samples_per_tick / 8388608.0 / len;
    const int64_t length = plan.length;
    const bool wraps = plan.looped && plan.loop_start < plan.length;
    const int64_t loop_start = plan.loop_start;
    const int64_t loop_length = length - loop_start;
    const auto tap = [&](int64_t k) -> float {
      if (k < 0) return 0.0f;
      if (k < length) return static_cast<float>(static_cast<int8_t>(data[k]));
      if (!wraps) return 0.0f;
      // With a length of 1000 and a loop start of 600, index 1010 reads sample 610.
      return static_cast<float>(static_cast<int8_t>(data[(k - loop_start) % loop_length + loop_start]));
    };
    float* group = nullptr;
    for (int64_t j = 0; j < e; ++j) {
      const double position = j * rate + p0;
      const double whole = std::floor(position);
      const int64_t index = static_cast<int64_t>(whole);
      // From here on even the earliest tap, index - 3, lies past the end, so the rest of the tick
      // would be silent.
      if (!plan.looped && index > length + 3) break;
      const float* w = kernel.weights[static_cast<uint32_t>((position - whole) * 256.0)];
      float d = 0.0f;
      for (uint32_t t = 0; t < kKernelTaps; ++t) d += w[t] * tap(index - 3 + static_cast<int64_t>(t));
      // The fade runs from 1/64 on the first sample to full level on the 64th.
      if (plan.kind == kPlanStart && j < kFadeInSamples) d *= (j + 1) / 64.0f;
      const float t = static_cast<float>(j) / static_cast<float>(e);
      const float left = from.left + (to.left - from.left) * t;
      const float right = from.right + (to.right - from.right) * t;
      const float mono = from.mono + (to.mono - from.mono) * t;
      RenderSlot& slot = ring[static_cast<uint64_t>(start + j) & (kRenderSlots - 1)];
      group = plan.effect ? slot.effects : slot.music;
      if (stereo) {
        group[0] += right * d;
        group[1] += left * d;
      } else {
        group[0] += mono * d;
        group[2] += left * d;
        group[3] += right * d;
      }
    }
  }
  ++rendered;
}

// A non-empty degrade_reason is the degraded state. While it is set, reports within 300 ticks of
// the last printed one are only counted; after a recovery the next failure prints at once.
void Mp2kShadow::degrade(const std::string& reason) {
  ++degraded;
  verified_since_degrade = 0;
  if (!degrade_reason.empty() && ticks < suppression_end) {
    ++suppressed;
  } else {
    std::fprintf(stderr,
                 "[audio] MP2K HQ DEGRADED: %s \xE2\x80\x94 playing the hardware mix until ticks verify (%llu more "
                 "suppressed; %s)\n",
                 reason.c_str(), static_cast<unsigned long long>(suppressed), statistics().c_str());
    suppressed = 0;
    suppression_end = ticks + 300;
  }
  degrade_reason = reason;
}

void Mp2kShadow::write_dump(const DriverSnapshot& now) {
  char path[4096];
  std::snprintf(path, sizeof path, "%s/hq_fail_%llu.bin", dump_folder.c_str(), static_cast<unsigned long long>(ticks));
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return;
  std::fwrite(previous.info, 1, kSoundInfoBytes, f);
  std::fwrite(now.info, 1, kSoundInfoBytes, f);
  std::fwrite(now.right.data(), 1, now.right.size(), f);
  std::fclose(f);
  // Counted only after the file could be opened, so a failed attempt does not use up the budget.
  --dump_budget;
}

void Mp2kShadow::queue_segment(const PendingSegment& segment) {
  // When the queue is full the oldest segment gives way.
  if (pending_count == kMaxPendingSegments) drop_pending(1);
  pending[pending_count++] = segment;
}

void Mp2kShadow::drop_pending(uint32_t n) {
  n = std::min(n, pending_count);
  // The ranges overlap, hence memmove. A reference to pending[0] refers to another segment after
  // this.
  std::memmove(pending, pending + n, (pending_count - n) * sizeof(PendingSegment));
  pending_count -= n;
}

void Mp2kShadow::place(const GuestMemoryView& view, const DriverSnapshot& now, const VoicePlan* plans,
                       bool verified_tick, const std::string& reason, uint64_t output_index) {
  if (!verified_tick) {
    degrade(reason);
    // A negative budget means the environment has not been read yet; that happens at the first
    // failed tick.
    if (dump_budget < 0) {
      const char* folder = env_text("QUILLON_AUDIO_HQ_DUMP");
      dump_budget = folder ? 8 : 0;
      if (folder) dump_folder = folder;
    }
    if (dump_budget > 0 && reason.rfind("tick model differs", 0) == 0) write_dump(now);
  } else {
    ++verified;
    if (!degrade_reason.empty() && anchored && ++verified_since_degrade == 60) {
      std::fprintf(stderr, "[audio] MP2K HQ verified again for 60 ticks (%s)\n", statistics().c_str());
      degrade_reason.clear();
    }
  }
  // The counter runs downwards and wraps at the period. With a period of 7, going from 3 to 2 or
  // from 1 to 7 adds one frame, and a skipped tick going from 3 to 1 adds two.
  driver_frames += (previous.counter + now.period - now.counter) % now.period;

  PendingSegment segment;
  segment.frame = driver_frames;
  segment.byte_count = static_cast<uint8_t>(std::min<size_t>(kSegmentKeyBytes, now.right.size()));
  std::memcpy(segment.bytes, now.right.data(), segment.byte_count);
  if (anchored && tick_length > 0.0) {
    // With an anchor at 10000 and ticks of 803.6 samples, the third frame after it is placed at
    // 12410.8 and fills samples 12411 up to 13214.
    const double s = (static_cast<double>(driver_frames) - static_cast<double>(anchor_frame)) * tick_length +
                     anchor_position;
    int64_t v = std::llround(s);
    const int64_t u = std::llround(s + tick_length);
    // Consecutive ticks join without a gap or an overlap.
    if (last_rendered_end >= 0 && driver_frames == next_expected_frame && std::llabs(v - last_rendered_end) < 17)
      v = last_rendered_end;
    last_rendered_end = u;
    next_expected_frame = driver_frames + 1;
    const int64_t now_index = static_cast<int64_t>(output_index);
    if (verified_tick) {
      // A tick whose slot has passed entirely is not rendered. If output is at 1100 in a slot from
      // 1000 to 1800, it is rendered and 100 samples count as late.
      if (now_index < u) render_hq(view, now, plans, driver_stereo, v, u);
      if (v < now_index) late += static_cast<uint64_t>(std::min(now_index, u) - v);
      if (!live_reported) {
        live_reported = true;
        std::fprintf(stderr, "[audio] MP2K HQ live: the tick model matches the driver byte for byte (%s)\n",
                     statistics().c_str());
      }
    } else {
      // The hardware mix plays wherever this tick would have gone.
      for (int64_t i = v; i < u; ++i) {
        RenderSlot& slot = ring[static_cast<uint64_t>(i) & (kRenderSlots - 1)];
        slot.key = -1;
      }
    }
    segment.predicted = s;
    segment.rendered = true;
  }
  // Failed ticks and ticks before the first anchor are queued too, since anchor needs segments to
  // search for.
  queue_segment(segment);
}

void Mp2kShadow::forget_future_renders(uint64_t output_index) {
  for (RenderSlot& slot : ring)
    if (slot.key != -1 && slot.key >= static_cast<int64_t>(output_index)) slot.key = -1;
}

void Mp2kShadow::anchor(uint64_t output_index) {
  const FifoSampleLog& log = fifo_logs[0];
  const uint64_t n = log.count;
  if (n <= kSegmentKeyBytes) return;
  // The oldest entry the log ring still holds; anything earlier has been overwritten.
  const uint64_t lo = n >= kFifoLogEntries ? n - kFifoLogEntries : 0;
  const uint64_t ref = n >= 1024 ? n - 1024 : 0;
  const uint64_t last = n - 1;
  const auto entry = [&](uint64_t i) -> const FifoLogEntry& { return log.entries[i & (kFifoLogEntries - 1)]; };
  // Average output samples per FIFO sample over up to 1024 recent entries.
  const double rate = (static_cast<double>(entry(last).index) - static_cast<double>(entry(ref).index)) /
                      static_cast<double>(n - ref - 1);
  const auto matches_at = [&](const PendingSegment& s, uint64_t i) {
    for (uint32_t b = 0; b < s.byte_count; ++b)
      if (static_cast<uint8_t>(entry(i + b).sample) != s.bytes[b]) return false;
    return true;
  };

  while (pending_count > 0) {
    const PendingSegment& s = pending[0];
    if (s.byte_count < kSegmentKeyBytes) {
      drop_pending(1);
      continue;
    }
    if (s.rendered) {
      // Wait until the FIFO has had the time to play it.
      if (n - ref < 64 || rate <= 0.0 ||
          static_cast<double>(output_index) < s.predicted + kSearchWindow + kSegmentKeyBytes * rate)
        return;
      // Starts just above the window so that a match exactly at its edge still counts.
      double best = kSearchWindow + 1.0;
      bool found = false;
      uint64_t at = 0;
      for (uint64_t i = last + 1; i-- > lo;) {
        const double d = static_cast<double>(entry(i).index) - s.predicted;
        // Entries are walked from the newest back and their output indexes fall, so nothing
        // further can match.
        if (d < -kSearchWindow) break;
        if (std::fabs(d) < best && d <= kSearchWindow && i + s.byte_count <= n && matches_at(s, i)) {
          best = std::fabs(d);
          found = true;
          at = i;
        }
      }
      if (!found) {
        degrade("the FIFO did not play the tick within a quarter frame of its slot");
        anchored = false;
        // Renders ahead and queued predictions both rest on the lost anchor, so both are
        // discarded.
        forget_future_renders(output_index);
        pending_count = 0;
        return;
      }
      const double d = static_cast<double>(entry(at).index) - s.predicted;
      if (std::fabs(d) <= kSmallDrift) {
        // A small drift moves the grid by only a fiftieth: 10 samples off shifts it by 0.2. Larger
        // ones set the anchor anew at the match.
        anchor_position += 0.02 * d;
      } else {
        anchor_position = static_cast<double>(entry(at).index);
        anchor_frame = s.frame;
        if (hq_log_interval > 0)
          std::fprintf(stderr, "[audio] MP2K HQ re-anchor: slot %llu off by %+.1f\n",
                       static_cast<unsigned long long>(s.frame), d);
      }
      drop_pending(1);
      continue;
    }

    // Not anchored yet: a segment whose bytes occur exactly once in the log.
    bool seen[256] = {};
    uint32_t distinct = 0;
    for (uint32_t b = 0; b < s.byte_count; ++b)
      if (!seen[s.bytes[b]]) seen[s.bytes[b]] = true, ++distinct;
    // Segments with few different values, such as silence, could match in many places.
    if (distinct < 6 || n - ref < 64 || rate <= 0.0) {
      drop_pending(1);
      continue;
    }
    uint32_t matches = 0;
    uint64_t at = 0;
    for (uint64_t k = lo; k + kSegmentKeyBytes <= n; ++k) {
      if (matches_at(s, k)) {
        if (matches++ == 0) at = k;
      }
    }
    if (matches == 0) {
      // The FIFO may not have played this segment yet, so it is kept until more than two are
      // waiting.
      if (pending_count <= 2) return;
      drop_pending(1);
      continue;
    }
    if (matches > 1) {
      drop_pending(1);
      continue;
    }
    anchored = true;
    anchor_position = static_cast<double>(entry(at).index);
    anchor_frame = s.frame;
    // Keeps the next tick from joining a slot placed with an earlier anchor.
    last_rendered_end = -1;
    std::fprintf(stderr, "[audio] MP2K HQ anchored: segment plays at sample %llu, frame = %.3f samples\n",
                 static_cast<unsigned long long>(entry(at).index), tick_length);
    // The segments left were queued without a prediction, so they could not be checked against the
    // new grid.
    pending_count = 0;
    return;
  }
}

}  // namespace gba
