// Drives the pool from several threads at once (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/scene/row_pool.h"

namespace zan {
namespace {

// Pools live for the process, as the process's own one does: their workers
// are detached and wait on the pool for ever.
RowPool& new_pool(int workers) { return *new RowPool(workers); }

TEST(RowPoolThreads, ManyLoopsFromEightThreadsRunEachChunkOnce) {
  RowPool& pool = new_pool(7);
  constexpr int kThreads = 8;
  constexpr int kLoopsPerThread = 10000 / kThreads;
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      std::mt19937 random(1234 + t);
      for (int loop = 0; loop < kLoopsPerThread; ++loop) {
        const int rows = static_cast<int>(random() % 300);
        const int chunk = 1 + static_cast<int>(random() % 24);
        const int chunks = (rows + chunk - 1) / chunk;
        auto runs = std::make_unique<std::atomic<int>[]>(chunks > 0 ? chunks : 1);
        for (int i = 0; i < chunks; ++i) runs[i] = 0;
        std::atomic<int> bad_bounds{0};
        pool.parallel_for(rows, chunk, [&](int index, int first, int end) {
          if (index < 0 || index >= chunks || first != index * chunk || end != std::min(first + chunk, rows)) {
            bad_bounds.fetch_add(1);
            return;
          }
          runs[index].fetch_add(1);
        });
        bool ok = bad_bounds.load() == 0;
        for (int i = 0; i < chunks; ++i) ok = ok && runs[i].load() == 1;
        if (!ok) failures.fetch_add(1);
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(RowPoolThreads, NestedLoopCompletes) {
  RowPool& pool = new_pool(3);
  std::atomic<int> inner_rows{0};
  pool.parallel_for(8, 1, [&](int, int, int) {
    pool.parallel_for(40, 4, [&](int, int first, int end) { inner_rows.fetch_add(end - first); });
  });
  EXPECT_EQ(inner_rows.load(), 8 * 40);
}

TEST(RowPoolThreads, WorkersSeeTheCallersCaptureFlag) {
  RowPool& pool = new_pool(3);
  for (bool flag : {true, false}) {
    g_use_capture = flag;
    std::atomic<int> mismatches{0}, chunks{0};
    pool.parallel_for(64, 1, row_body_with_capture([&](int, int, int) {
                        if (g_use_capture != flag) mismatches.fetch_add(1);
                        chunks.fetch_add(1);
                        std::this_thread::yield();
                      }));
    EXPECT_EQ(chunks.load(), 64);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(g_use_capture, flag);
  }
  g_use_capture = false;
}

// Each run of the lane body notes its thread.
std::mutex g_lane_mutex;
std::vector<std::thread::id> g_lane_threads;
void note_lane() {
  std::lock_guard<std::mutex> lock(g_lane_mutex);
  g_lane_threads.push_back(std::this_thread::get_id());
}
size_t distinct_lanes() {
  std::vector<std::thread::id> ids = g_lane_threads;
  std::sort(ids.begin(), ids.end());
  return static_cast<size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

TEST(RowPoolThreads, EachLaneRunsOnceOnEveryThread) {
  RowPool& pool = new_pool(3);
  // Busy workers first, so that some of them are awake and some asleep.
  pool.parallel_for(64, 1, [](int, int, int) { std::this_thread::yield(); });
  for (int round = 0; round < 20; ++round) {
    g_lane_threads.clear();
    const bool all = pool.each_lane(note_lane);
    // Never twice on one thread; with every thread reached, once on each
    // of the three workers and the caller.
    EXPECT_EQ(distinct_lanes(), g_lane_threads.size());
    if (all) {
      EXPECT_EQ(g_lane_threads.size(), 4u);
      EXPECT_NE(std::find(g_lane_threads.begin(), g_lane_threads.end(), std::this_thread::get_id()),
                g_lane_threads.end());
    }
  }
  // Inside a row body (and on a pool without workers): the calling thread only.
  std::atomic<int> inner{0};
  pool.parallel_for(1, 1, [&](int, int, int) {
    g_lane_threads.clear();
    pool.each_lane(note_lane);
    inner = static_cast<int>(g_lane_threads.size());
  });
  EXPECT_EQ(inner.load(), 1);
  g_lane_threads.clear();
  EXPECT_TRUE(new_pool(0).each_lane(note_lane));
  EXPECT_EQ(g_lane_threads.size(), 1u);
}

}  // namespace
}  // namespace zan
