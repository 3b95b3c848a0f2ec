// The process's one worker pool for row loops. A caller hands it a row
// count, a chunk size and a row body; detached workers and the caller take
// chunks until all have run. Loops run one after another (`call_mutex`); a
// loop started from inside a row body runs inline on that thread, in chunk
// order, since waiting for `call_mutex` there would never end.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zan {

using RowBody = std::function<void(int chunk_index, int first_row, int end_row)>;

class RowPool {
 public:
  // Starts `worker_count` detached workers (clamped to 0..7). The process's
  // pool comes from `row_pool_instance`; tests make their own.
  explicit RowPool(int worker_count);
  // Never destroyed: the detached workers keep using it.
  RowPool(const RowPool&) = delete;
  RowPool& operator=(const RowPool&) = delete;

  // Runs body over every chunk of `rows`; returns when all have finished.
  // `chunk` must be at least 1.
  void parallel_for(int rows, int chunk, const RowBody& body);

  int32_t workers = 0;

 private:
  void worker_loop();
  void take_chunks(int64_t generation, const RowBody* body, int rows, int chunk, int chunks);

  std::mutex call_mutex;
  std::mutex state_mutex;
  std::condition_variable work_cv;
  std::condition_variable done_cv;
  const RowBody* body = nullptr;
  int32_t rows = 0;
  int32_t chunk = 1;
  int32_t chunks = 0;
  int32_t done = 0;
  int64_t generation = 0;
  std::atomic<uint64_t> ticket{0};
};

// The process's pool, made on first use from ZAN_PERSP_THREADS; never destroyed.
RowPool& row_pool_instance();
// `RowPool::parallel_for` on the process's pool.
void row_pool_for(int rows, int chunk, const RowBody& body);
// Rows per chunk (ZAN_PERSP_CHUNK, default 16) and the small chunk for
// heavier rows.
int row_pool_chunk();
int row_pool_chunk_small();
// Threads working on a loop: the workers plus the caller.
int row_pool_lanes();

// Wraps a row body so that each chunk runs under the calling thread's
// capture flag (the scene getters read the capture on that flag); the
// worker's own flag comes back when the chunk ends.
RowBody row_body_with_capture(RowBody body);

namespace row_pool_detail {
// The settings' rules from a variable's text (null = unset).
int workers_from(const char* text);
int lanes_from(const char* text);
int chunk_from(const char* text);
int chunk_small_from(int chunk);
}  // namespace row_pool_detail

}  // namespace zan
