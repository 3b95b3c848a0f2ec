// One battle frame end to end, as the frame driver and the present
// pipeline's worker run it, on the scene fixture's synthetic battle map
// (tests/zan/capture/battle_map.h): the capture and the job's fill on the
// presenting thread, then on the worker the scene fill, the scene build
// with every pass, the warp frame with its lighting and the copies the
// present shows.
//
// Cases: a still camera, a one-pixel pan, a camera move of a whole cell, a
// sun move and a map load (every frame another map); each at 1, 2, 3, 4
// and 8 row lanes and at 480 x 160 and 480 x 280 (the largest view). Each
// (size, lanes, case) runs in a fresh process, since the row pool's lanes
// are read once per process and a case's frames must not depend on what
// ran before it. Per frame: the worker's wall time and CPU time (median and
// 95th percentile), the CPU time of every thread over the job, the share of
// the 16.74 ms frame, the presenting thread's capture and fill, and the
// allocations per frame; the digest of the case's frames is the one the
// frame digest test checks.
//
//   bench_zan_frame                       every case, every lane count, both sizes
//   bench_zan_frame --lanes=3 --size=480x160 --case=pan --frames=200
//   (--lanes, --size and --case each take a comma list)
#include <execinfo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "zan/capture/battle_frames.h"
#include "zan/lift/lamps.h"
#include "zan/lift/window_light.h"
#include "zan/scene.h"
#include "zan/scene/stage_timer.h"

// Allocations counted while `g_counting` is set (every thread); with
// BATTLE_FRAME_ALLOC_TRACE set the child prints where the first ones of
// each frame came from.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
constexpr int kTraced = 64, kTraceDepth = 10;
void* g_traces[kTraced][kTraceDepth];
int g_trace_depths[kTraced];
bool g_tracing = false;
}  // namespace
// Called for each counted allocation: a place for a debugger's breakpoint.
extern "C" __attribute__((noinline)) void bench_counted_allocation() { asm volatile(""); }
void* operator new(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) {
    bench_counted_allocation();
    const long k = g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_tracing && k < kTraced) g_trace_depths[k] = backtrace(g_traces[k], kTraceDepth);
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using battle_map::Case;

constexpr double kFrameMs = 16.74;

struct Size {
  int w, h;
};

struct Options {
  std::vector<int> lanes = {1, 2, 3, 4, 8};
  std::vector<Size> sizes = {{480, 160}, {480, 280}};
  std::vector<Case> cases = {Case::still, Case::pan, Case::cell_move, Case::sun_move, Case::map_load};
  int frames = 0;  // 0: the case's own count
  bool child = false;
  bool stages = false;  // the scene stages' mean times after each row
};

std::vector<std::string> split(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = text; *p; ++p) {
    if (*p == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  out.push_back(cur);
  return out;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--lanes=", 8) == 0) {
      o.lanes.clear();
      for (const std::string& s : split(a + 8)) o.lanes.push_back(std::atoi(s.c_str()));
    } else if (std::strncmp(a, "--size=", 7) == 0) {
      o.sizes.clear();
      for (const std::string& s : split(a + 7)) {
        Size z{};
        if (std::sscanf(s.c_str(), "%dx%d", &z.w, &z.h) != 2 || z.w < 241 || z.h < 160 || z.w > 480 || z.h > 280)
          return false;
        o.sizes.push_back(z);
      }
    } else if (std::strncmp(a, "--case=", 7) == 0) {
      o.cases.clear();
      for (const std::string& s : split(a + 7)) {
        bool found = false;
        for (Case c : battle_map::kCases)
          if (s == battle_map::case_name(c)) {
            o.cases.push_back(c);
            found = true;
          }
        if (!found) return false;
      }
    } else if (std::strncmp(a, "--frames=", 9) == 0) {
      o.frames = std::max(1, std::atoi(a + 9));
    } else if (std::strcmp(a, "--stages") == 0) {
      o.stages = true;
    } else if (std::strcmp(a, "--child") == 0) {
      o.child = true;
    } else {
      return false;
    }
  }
  return !o.lanes.empty() && !o.sizes.empty() && !o.cases.empty();
}

// The measured run of each case; the digest test uses the first frames of
// the same sequences.
battle_map::CaseRun run_of(Case c, int frames) {
  const int n = frames > 0 ? frames : c == Case::map_load ? 40 : 160;
  return {c == Case::map_load ? 2 : 24, n};
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[k];
}

// The child: one case at one size on the lanes its environment gives.
int run_child(const Options& o) {
  const Size z = o.sizes.front();
  const Case c = o.cases.front();
  const battle_map::CaseRun run = run_of(c, o.frames);
  if (o.stages) setenv("ZAN_WORKER_TIME", "1", 1);
  g_tracing = std::getenv("BATTLE_FRAME_ALLOC_TRACE") != nullptr;
  // BATTLE_FRAME_DIGESTS: each measured frame's own digest, to find the
  // first frame that differs.
  const bool frame_digests = std::getenv("BATTLE_FRAME_DIGESTS") != nullptr;
  // BATTLE_FRAME_TIMES: each measured frame's worker wall and CPU time as it
  // runs, then each frame's worker time with the pages the process took new
  // (minor faults) and, with --stages, for the slowest tenth the stages that
  // took longer than their own median by more than a fifth of a millisecond.
  const bool frame_times = std::getenv("BATTLE_FRAME_TIMES") != nullptr;
  std::vector<std::vector<zan::StageEntry>> frame_stages;
  std::vector<long> faults;  // minor page faults (new pages) of each frame, every thread
  if (g_tracing) {
    void* warm[4];
    backtrace(warm, 4);  // the unwinder's own first-use set-up, outside the counted frames
  }
  battle_map::FrameRig rig(z.w, z.h);
  std::vector<double> wall, cpu, all_cpu, fill;
  long allocations = 0;
  battle_map::Digest d;
  // Warm-up first, uncounted; then every measured frame counts its
  // allocations.
  for (int i = 0; i < run.warm_up; ++i) rig.present();
  // The stage tables are the job thread's; it is idle between presents.
  zan::g_stage_totals.report_stages.count = 0;
  for (int i = 0; i < run.frames; ++i) {
    battle_map::step_case(rig, c, i);
    const zan::StageTable before = zan::g_stage_totals.report_stages;
    rusage usage_before{};
    if (frame_times) getrusage(RUSAGE_SELF, &usage_before);
    g_allocations.store(0);
    g_counting.store(true);
    const battle_map::FrameCost cost = rig.present();
    g_counting.store(false);
    if (frame_times) {
      rusage usage_after{};
      getrusage(RUSAGE_SELF, &usage_after);
      faults.push_back(usage_after.ru_minflt - usage_before.ru_minflt);
      // This frame's share of each stage's running total.
      const zan::StageTable& after = zan::g_stage_totals.report_stages;
      std::vector<zan::StageEntry> mine;
      for (int k = 0; k < after.count; ++k) {
        double was = 0;
        for (int j = 0; j < before.count; ++j)
          if (std::strcmp(before.rows[j].name, after.rows[k].name) == 0) was = before.rows[j].ms;
        mine.push_back({after.rows[k].name, after.rows[k].ms - was});
      }
      frame_stages.push_back(std::move(mine));
    }
    allocations += g_allocations.load();
    if (g_tracing) std::fprintf(stderr, "frame %d: %ld allocations\n", i, g_allocations.load());
    if (g_tracing && g_allocations.load() > 0) {
      const long traced = std::min<long>(g_allocations.load(), kTraced);
      for (long k = 0; k < traced; ++k) {
        std::fprintf(stderr, "allocation %ld (%d):\n", k, g_trace_depths[k]);
        backtrace_symbols_fd(g_traces[k] + 1, g_trace_depths[k] - 1, 2);
      }
    }
    battle_map::digest_job(d, rig.job());
    if (frame_digests) {
      battle_map::Digest one;
      battle_map::digest_job(one, rig.job());
      std::fprintf(stderr, "frame %d digest %016llx\n", i, static_cast<unsigned long long>(one.h));
    }
    if (frame_times) std::fprintf(stderr, "frame %d wall %.3f cpu %.3f\n", i, cost.job_ms, cost.job_cpu_ms);
    wall.push_back(cost.job_ms);
    cpu.push_back(cost.job_cpu_ms);
    all_cpu.push_back(cost.process_cpu_ms);
    fill.push_back(cost.fill_ms);
  }
  if (frame_times) {
    const double slow = percentile(wall, 0.9);
    for (size_t i = 0; i < wall.size(); ++i) {
      std::fprintf(stderr, "frame %3zu worker %7.3f ms, %5ld new pages%s\n", i, wall[i], faults[i],
                   wall[i] >= slow ? "  (slow)" : "");
      if (wall[i] < slow) continue;
      for (const zan::StageEntry& e : frame_stages[i]) {
        std::vector<double> all;
        for (const auto& f : frame_stages)
          for (const zan::StageEntry& g : f)
            if (std::strcmp(g.name, e.name) == 0) all.push_back(g.ms);
        while (all.size() < frame_stages.size()) all.push_back(0);
        const double median = percentile(all, 0.5);
        if (e.ms > median + 0.2) std::fprintf(stderr, "    %-28s %7.3f ms (median %6.3f)\n", e.name, e.ms, median);
      }
    }
  }
  std::printf("RESULT %d %.3f %.3f %.3f %.3f %.3f %.3f %.2f %016llx %d\n", run.frames, percentile(wall, 0.5),
              percentile(wall, 0.95), percentile(cpu, 0.5), percentile(cpu, 0.95), percentile(all_cpu, 0.5),
              percentile(fill, 0.5), static_cast<double>(allocations) / run.frames,
              static_cast<unsigned long long>(d.h), rig.job().has_mesh ? 1 : 0);
  // BATTLE_FRAME_DUMP=prefix: the last frame's picture and its lit scene picture, as PPM files.
  if (const char* dump = std::getenv("BATTLE_FRAME_DUMP")) {
    const auto& job = rig.job();
    const uint8_t* pictures[2] = {rig.map().picture(), job.scene_pixels.data()};
    for (int k = 0; k < 2; ++k) {
      const std::string path = std::string(dump) + (k ? "_lit.ppm" : "_frame.ppm");
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6 %d %d 255\n", z.w, z.h);
        std::fwrite(pictures[k], 1, static_cast<size_t>(z.w) * z.h * 3, f);
        std::fclose(f);
      }
    }
  }
  if (o.stages) {
    auto count = [](const std::vector<uint8_t>& v, auto keep) {
      long n = 0;
      for (uint8_t b : v) n += keep(b) ? 1 : 0;
      return n;
    };
    std::printf("STAGE what: lamps %zu, window light %d, model px %ld, prop px %ld, glow px %ld, "
                "blocks %zu, units %d, weather vertices %d\n",
                zan::g_lamp_points.size(), zan::g_window_light_present,
                count(zan::g_layer_model, [](uint8_t b) { return b != 0; }),
                count(zan::g_layer_prop, [](uint8_t b) { return b != 255; }),
                count(zan::g_layer_glow, [](uint8_t b) { return b != 0; }), zan::g_scene_blocks.size(),
                zan::g_scene_view.unit_count, rig.job().out.weather_vertex_count);
    zan::StageTable t = zan::g_stage_totals.report_stages;
    std::sort(t.rows, t.rows + t.count, [](const zan::StageEntry& a, const zan::StageEntry& b) { return a.ms > b.ms; });
    for (int i = 0; i < t.count; ++i) std::printf("STAGE %s %.3f\n", t.rows[i].name, t.rows[i].ms / run.frames);
  }
  return 0;
}

std::string load_text() {
  char buffer[128] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(buffer, sizeof buffer, f)) buffer[0] = 0;
    std::fclose(f);
  }
  std::string s(buffer);
  // The three averages only.
  size_t cut = 0;
  for (int k = 0; k < 3 && cut != std::string::npos; ++k) cut = s.find(' ', cut + 1);
  return cut == std::string::npos ? s : s.substr(0, cut);
}

// Runs one child and returns its RESULT line (empty on failure).
std::string spawn(const char* self, const Size& z, int lanes, Case c, int frames, bool stages) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    // The scene code's diagnostics stay out of the table.
    if (FILE* quiet = std::freopen("/dev/null", "w", stderr)) (void)quiet;
    const std::string threads = std::to_string(lanes - 1);
    setenv("ZAN_PERSP_THREADS", threads.c_str(), 1);
    const std::string size = "--size=" + std::to_string(z.w) + "x" + std::to_string(z.h);
    const std::string which = std::string("--case=") + battle_map::case_name(c);
    const std::string count = "--frames=" + std::to_string(frames);
    execl(self, self, "--child", size.c_str(), which.c_str(), frames > 0 ? count.c_str() : "--child",
          stages ? "--stages" : "--child", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const size_t at = out.find("RESULT ");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) return {};
  return out.substr(at + 7);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: bench_zan_frame [--lanes=1,2,3,4,8] [--size=480x160,480x280] "
                 "[--case=still,pan,cell_move,sun_move,map_load] [--frames=N]\n");
    return 2;
  }
  if (o.child) return run_child(o);

  std::printf("bench_zan_frame: battle map %d, 32 x 32 cells: 8 lamps, 2 lit windows, 10 roofs and a box, an awning,\n"
              "  40 props in 4 groups, water, rain, %d units, the built-in model; %u hardware threads\n",
              battle_map::kMap, battle_map::kUnits, std::thread::hardware_concurrency());
  std::printf("  times in ms per frame; worker = the present worker's wall and CPU time for the job; all-cpu = CPU of\n"
              "  every thread over the job; share = worker wall median / %.2f ms; fill = capture and job fill on the\n"
              "  presenting thread; allocs = allocations per frame (warm-up excluded); load = /proc/loadavg at the row\n\n",
              kFrameMs);
  std::printf("%-8s %5s %-9s %6s %8s %8s %8s %8s %8s %6s %6s %7s  %-16s %-14s\n", "size", "lanes", "case", "frames",
              "wall-med", "wall-p95", "cpu-med", "cpu-p95", "all-cpu", "share", "fill", "allocs", "digest", "load");
  int failures = 0;
  for (const Size& z : o.sizes)
    for (int lanes : o.lanes)
      for (Case c : o.cases) {
        const std::string load = load_text();
        const std::string r = spawn(argv[0], z, lanes, c, o.frames, o.stages);
        int frames = 0, mesh = 0;
        double wm = 0, wp = 0, cm = 0, cp = 0, am = 0, fm = 0, al = 0;
        unsigned long long digest = 0;
        if (r.empty() || std::sscanf(r.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %llx %d", &frames, &wm, &wp, &cm, &cp,
                                     &am, &fm, &al, &digest, &mesh) != 10) {
          std::printf("%4dx%-3d %5d %-9s  failed\n", z.w, z.h, lanes, battle_map::case_name(c));
          ++failures;
          continue;
        }
        std::printf("%4dx%-3d %5d %-9s %6d %8.2f %8.2f %8.2f %8.2f %8.2f %5.0f%% %6.2f %7.1f  %016llx %s%s\n", z.w,
                    z.h, lanes, battle_map::case_name(c), frames, wm, wp, cm, cp, am, 100.0 * wm / kFrameMs, fm, al,
                    digest, load.c_str(), mesh ? "" : "  (no mesh)");
        // The stage lines follow the result's own line.
        for (size_t at = r.find("STAGE "); at != std::string::npos; at = r.find("STAGE ", at + 1)) {
          const size_t end = r.find('\n', at);
          std::printf("    %s\n", r.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6).c_str());
        }
        std::fflush(stdout);
      }
  return failures == 0 ? 0 : 1;
}
