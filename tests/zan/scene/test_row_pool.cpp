/*
 * Checks how the thread and chunk settings turn into counts, and how parallel_for cuts rows into
 * (index, first, end) chunks. run_recorded collects those triples under a mutex, since workers may
 * call the body at the same time. Where the caller does the work, order and thread are checked
 * too; with workers the triples are sorted first. The process-wide pool reads its settings once,
 * so its test runs itself again in a child process.
 */
#include "zan/scene/row_pool.h"

#include <gtest/gtest.h>

#include "../capture/scene_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace zan {
namespace {

// Pools live for the process, as the process's own one does: their workers
// are detached and wait on the pool for ever.
RowPool& new_pool(int workers) { return *new RowPool(workers); }

using Chunks = std::vector<std::tuple<int, int, int>>;

TEST(RowPoolSettings, ThreadsGiveWorkersAndLanes) {
  struct Case {
    const char* text;
    int workers, lanes;
  };
  // Workers are held to 0..7 and fractions are cut, so "3.9" gives 3; unset or empty text gives 2.
  // Lanes are workers + 1, as the caller works too.
  const Case cases[] = {{"0", 0, 1}, {"-4", 0, 1}, {nullptr, 2, 3}, {"", 2, 3}, {"3.9", 3, 4},
                        {"100", 7, 8}, {"6", 6, 7}, {"7", 7, 8},  {"1", 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(row_pool_detail::workers_from(c.text), c.workers);
    EXPECT_EQ(row_pool_detail::lanes_from(c.text), c.lanes);
  }
}

TEST(RowPoolSettings, ChunkAndSmallChunk) {
  struct Case {
    const char* text;
    int chunk, small;
  };
  // The small chunk is a quarter of the chunk, rounded down but at least 1: 40 gives 10, 7 gives
  // 1.
  const Case cases[] = {{"0", 1, 1}, {"40", 40, 10}, {"7", 7, 1}, {"8", 8, 2}, {nullptr, 16, 4}, {"-3", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    const int chunk = row_pool_detail::chunk_from(c.text);
    EXPECT_EQ(chunk, c.chunk);
    EXPECT_EQ(row_pool_detail::chunk_small_from(chunk), c.small);
  }
}

// The switches are read once per process: checked in a fresh child.
TEST(RowPoolSettings, ProcessPoolReadsTheSwitches) {
  // The parent only starts the child and checks its status; the child skips this block and reaches
  // the checks below.
  if (!scene_test::in_child()) {
    const auto run = scene_test::run_child("RowPoolSettings.ProcessPoolReadsTheSwitches",
                                           {{"ZAN_PERSP_THREADS", "3.9"}, {"ZAN_PERSP_CHUNK", "40"}});
    EXPECT_EQ(run.status, 0) << run.output;
    return;
  }
  EXPECT_EQ(row_pool_instance().workers, 3);
  EXPECT_EQ(row_pool_lanes(), 4);
  EXPECT_EQ(row_pool_chunk(), 40);
  EXPECT_EQ(row_pool_chunk_small(), 10);
  EXPECT_EQ(&row_pool_instance(), &row_pool_instance());
}

Chunks run_recorded(RowPool& pool, int rows, int chunk, std::vector<std::thread::id>* threads = nullptr) {
  Chunks seen;
  std::mutex lock;
  // The body refers to locals of this function, which relies on parallel_for returning only after
  // the last chunk has finished.
  pool.parallel_for(rows, chunk, [&](int index, int first, int end) {
    std::lock_guard<std::mutex> hold(lock);
    seen.emplace_back(index, first, end);
    if (threads) threads->push_back(std::this_thread::get_id());
  });
  return seen;
}

TEST(RowPool, NoWorkersRunsChunksInOrderOnTheCaller) {
  RowPool& pool = new_pool(0);
  std::vector<std::thread::id> threads;
  EXPECT_EQ(run_recorded(pool, 33, 16, &threads), (Chunks{{0, 0, 16}, {1, 16, 32}, {2, 32, 33}}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(RowPool, SmallLoopsRunOnTheCaller) {
  RowPool& pool = new_pool(4);
  EXPECT_TRUE(run_recorded(pool, 0, 16).empty());
  EXPECT_TRUE(run_recorded(pool, -5, 16).empty());
  std::vector<std::thread::id> threads;
  // One chunk covers the 16 rows, so the caller runs it although four workers exist.
  EXPECT_EQ(run_recorded(pool, 16, 16, &threads), (Chunks{{0, 0, 16}}));
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0], std::this_thread::get_id());
}

TEST(RowPool, WorkersCoverEveryChunkOnce) {
  RowPool& pool = new_pool(3);
  Chunks seen = run_recorded(pool, 33, 16);
  // Workers finish in any order; after sorting, a missing or repeated chunk still breaks the
  // equality.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (Chunks{{0, 0, 16}, {1, 16, 32}, {2, 32, 33}}));
  seen = run_recorded(pool, 281, 1);
  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), 281u);
  for (int i = 0; i < 281; ++i) EXPECT_EQ(seen[i], std::make_tuple(i, i, i + 1));
}

}  // namespace
}  // namespace zan
