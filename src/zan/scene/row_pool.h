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
#include <type_traits>
#include <utility>

#include "zan/capture/capture.h"

namespace zan {

using RowBody = std::function<void(int chunk_index, int first_row, int end_row)>;

// What a loop runs: a reference to the caller's row body, which lives in
// the caller's frame until the loop returns. Taking any callable by
// reference keeps a loop from allocating (a std::function made of a
// capturing lambda would), so that a steady frame allocates nothing.
class RowBodyRef {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, RowBodyRef>>>
  RowBodyRef(const F& body)  // NOLINT: implicit, as the std::function it stands for
      : object_(&body), call_([](const void* o, int chunk_index, int first_row, int end_row) {
          (*static_cast<const F*>(o))(chunk_index, first_row, end_row);
        }) {}
  void operator()(int chunk_index, int first_row, int end_row) const { call_(object_, chunk_index, first_row, end_row); }

 private:
  const void* object_;
  void (*call_)(const void*, int, int, int);
};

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
  void parallel_for(int rows, int chunk, RowBodyRef body);
  // Runs `body` once on each thread of the pool (every worker and the
  // caller), for the threads' own scratch to take its room ahead of the
  // frames that use it. A thread that does not come within a moment (a
  // loaded machine) is left out; false then. Inside a row body it runs
  // only on the calling thread.
  bool each_lane(void (*body)());

  int32_t workers = 0;

 private:
  void worker_loop();
  void take_chunks(int64_t generation, const RowBodyRef* body, int rows, int chunk, int chunks);

  std::mutex call_mutex;
  std::mutex state_mutex;
  std::condition_variable work_cv;
  std::condition_variable done_cv;
  const RowBodyRef* body = nullptr;
  int32_t rows = 0;
  int32_t chunk = 1;
  int32_t chunks = 0;
  // Workers waiting on `work_cv` (under `state_mutex`): a loop wakes them
  // only when there are any.
  int32_t sleepers = 0;
  // The loop's number, written under `state_mutex`; workers watch it for a
  // moment between loops before they sleep, since a scene build starts its
  // loops a few microseconds apart and a wake-up costs far more than that.
  std::atomic<int64_t> generation{0};
  // Chunks finished in the current loop; the caller watches it for a moment
  // before it sleeps on `done_cv`.
  std::atomic<int32_t> done{0};
  std::atomic<uint64_t> ticket{0};
};

// The process's pool, made on first use from ZAN_PERSP_THREADS; never destroyed.
RowPool& row_pool_instance();
// `RowPool::parallel_for` on the process's pool.
void row_pool_for(int rows, int chunk, RowBodyRef body);
// `RowPool::each_lane` on the process's pool.
bool row_pool_each_lane(void (*body)());
// Rows per chunk (ZAN_PERSP_CHUNK, default 16) and the small chunk for
// heavier rows.
int row_pool_chunk();
int row_pool_chunk_small();
// Threads working on a loop: the workers plus the caller.
int row_pool_lanes();

// Wraps a row body so that each chunk runs under the calling thread's
// capture flag (the scene getters read the capture on that flag); the
// worker's own flag comes back when the chunk ends. The wrapper holds a
// body given as a temporary and refers to one given by name; hand it to
// the loop in the same expression.
template <class Body>
struct RowBodyWithCapture {
  Body body;
  bool caller_flag;
  void operator()(int chunk_index, int first_row, int end_row) const {
    const bool own = g_use_capture;
    g_use_capture = caller_flag;
    struct Restore {
      bool value;
      ~Restore() { g_use_capture = value; }
    } restore{own};
    body(chunk_index, first_row, end_row);
  }
};
template <class Body>
RowBodyWithCapture<Body> row_body_with_capture(Body&& body) {
  return {std::forward<Body>(body), g_use_capture};
}

namespace row_pool_detail {
// The settings' rules from a variable's text (null = unset).
int workers_from(const char* text);
int lanes_from(const char* text);
int chunk_from(const char* text);
int chunk_small_from(int chunk);
}  // namespace row_pool_detail

}  // namespace zan
