#include "zan/scene/row_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime/env.h"
#include "zan/capture/capture.h"

namespace zan {

namespace row_pool_detail {

namespace {
// atof, narrowed to float, truncated to int, as the switches are documented.
bool number_from(const char* text, int* value) {
  if (text == nullptr || text[0] == '\0') return false;
  float number = static_cast<float>(std::atof(text));
  // Out-of-range floats would make the cast undefined; clamp first.
  number = std::clamp(number, -1.0e9f, 1.0e9f);
  *value = static_cast<int>(number);
  return true;
}
}  // namespace

int workers_from(const char* text) {
  int n = 0;
  if (!number_from(text, &n)) return 2;
  if (n > 6) return 7;
  if (n < 1) return 0;
  return n;
}

int lanes_from(const char* text) {
  int n = 0;
  if (!number_from(text, &n)) return 3;
  if (n >= 7) return 8;
  if (n < 1) return 1;
  return n + 1;
}

int chunk_from(const char* text) {
  int n = 0;
  if (!number_from(text, &n)) return 16;
  return std::max(n, 1);
}

int chunk_small_from(int chunk) { return chunk < 8 ? 1 : chunk >> 2; }

}  // namespace row_pool_detail

namespace {
// Set while this thread runs a row body or a loop of its own: a loop started
// then runs inline rather than wait for `call_mutex`.
thread_local bool t_inside_loop = false;

struct InsideLoop {
  bool saved;
  InsideLoop() : saved(t_inside_loop) { t_inside_loop = true; }
  ~InsideLoop() { t_inside_loop = saved; }
};

RowPool* g_row_pool = nullptr;

void run_inline(int rows, int chunk, int chunks, const RowBodyRef& body) {
  for (int i = 0; i < chunks; ++i) body(i, i * chunk, std::min((i + 1) * chunk, rows));
}

// How long a thread watches for the next loop or the loop's end before it
// sleeps: long enough to span the serial steps between a scene build's
// loops, short enough that an idle pool is asleep almost at once.
constexpr auto kWatch = std::chrono::microseconds(60);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Watches `ready` for up to kWatch; true when it held.
template <class Ready>
bool watch_for(const Ready& ready) {
  if (ready()) return true;
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      cpu_relax();
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
}
}  // namespace

RowPool::RowPool(int worker_count) : workers(std::clamp(worker_count, 0, 7)) {
  for (int i = 0; i < workers; ++i) std::thread([this] { worker_loop(); }).detach();
}

void RowPool::parallel_for(int rows_in, int chunk_in, RowBodyRef body_in) {
  if (rows_in <= 0) return;
  const int chunk_size = std::max(chunk_in, 1);
  const int chunk_count = static_cast<int>((static_cast<int64_t>(rows_in) + chunk_size - 1) / chunk_size);
  if (t_inside_loop) {
    run_inline(rows_in, chunk_size, chunk_count, body_in);
    return;
  }
  InsideLoop inside;
  std::lock_guard<std::mutex> call(call_mutex);
  if (workers == 0 || chunk_count <= 1) {
    run_inline(rows_in, chunk_size, chunk_count, body_in);
    return;
  }
  int64_t g = 0;
  bool wake = false;
  {
    std::lock_guard<std::mutex> state(state_mutex);
    g = generation.load(std::memory_order_relaxed) + 1;
    body = &body_in;
    rows = rows_in;
    chunk = chunk_size;
    chunks = chunk_count;
    done.store(0, std::memory_order_relaxed);
    ticket.exchange(static_cast<uint64_t>(g) << 32);
    generation.store(g, std::memory_order_release);
    wake = sleepers > 0;
  }
  if (wake) work_cv.notify_all();
  take_chunks(g, &body_in, rows_in, chunk_size, chunk_count);
  const auto all_done = [&] { return done.load(std::memory_order_acquire) == chunk_count; };
  if (watch_for(all_done)) return;
  std::unique_lock<std::mutex> state(state_mutex);
  done_cv.wait(state, all_done);
}

bool RowPool::each_lane(void (*lane_body)()) {
  if (t_inside_loop || workers == 0) {
    lane_body();
    return workers == 0;
  }
  // One chunk a thread: each waits after its chunk until every chunk has
  // been taken, so no thread takes two while another has none.
  const int lanes = workers + 1;
  std::atomic<int> arrived{0};
  std::atomic<bool> late{false};
  const auto body = [&](int, int, int) {
    // A thread that gave up waiting may take a later chunk: it has run the
    // body already, so once one thread is late the rest of the chunks skip it.
    if (late.load(std::memory_order_relaxed)) return;
    lane_body();
    arrived.fetch_add(1, std::memory_order_acq_rel);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (arrived.load(std::memory_order_acquire) < lanes) {
      if (std::chrono::steady_clock::now() >= until) {
        late.store(true, std::memory_order_relaxed);
        return;
      }
      std::this_thread::yield();
    }
  };
  parallel_for(lanes, 1, body);
  return !late.load(std::memory_order_relaxed);
}

void RowPool::take_chunks(int64_t g, const RowBodyRef* loop_body, int loop_rows, int loop_chunk, int loop_chunks) {
  const uint32_t high = static_cast<uint32_t>(g);
  for (;;) {
    uint64_t seen = ticket.load();
    for (;;) {
      if (static_cast<uint32_t>(seen >> 32) != high || static_cast<uint32_t>(seen) >= static_cast<uint32_t>(loop_chunks)) return;
      if (ticket.compare_exchange_weak(seen, seen + 1)) break;
    }
    const int k = static_cast<int>(static_cast<uint32_t>(seen));
    (*loop_body)(k, k * loop_chunk, std::min((k + 1) * loop_chunk, loop_rows));
    if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == loop_chunks) {
      // Taking the lock orders this wake after a caller that found the loop
      // unfinished has started waiting.
      { std::lock_guard<std::mutex> state(state_mutex); }
      done_cv.notify_one();
    }
  }
}

void RowPool::worker_loop() {
  t_inside_loop = true;
  int64_t served = 0;
  for (;;) {
    const RowBodyRef* loop_body = nullptr;
    int loop_rows = 0, loop_chunk = 1, loop_chunks = 0;
    int64_t g = 0;
    watch_for([&] { return generation.load(std::memory_order_acquire) != served; });
    {
      std::unique_lock<std::mutex> state(state_mutex);
      if (generation.load(std::memory_order_relaxed) == served) {
        ++sleepers;
        work_cv.wait(state, [&] { return generation.load(std::memory_order_relaxed) != served; });
        --sleepers;
      }
      g = generation.load(std::memory_order_relaxed);
      loop_body = body;
      loop_rows = rows;
      loop_chunk = chunk;
      loop_chunks = chunks;
    }
    take_chunks(g, loop_body, loop_rows, loop_chunk, loop_chunks);
    served = g;
  }
}

RowPool& row_pool_instance() {
  static RowPool* pool = [] {
    g_row_pool = new RowPool(row_pool_detail::workers_from(env_text("ZAN_PERSP_THREADS")));
    return g_row_pool;
  }();
  return *pool;
}

void row_pool_for(int rows, int chunk, RowBodyRef body) { row_pool_instance().parallel_for(rows, chunk, body); }
bool row_pool_each_lane(void (*body)()) { return row_pool_instance().each_lane(body); }

namespace {
int read_chunk() {
  static const int value = row_pool_detail::chunk_from(env_text("ZAN_PERSP_CHUNK"));
  return value;
}
}  // namespace

int row_pool_chunk() { return read_chunk(); }
int row_pool_chunk_small() { return row_pool_detail::chunk_small_from(read_chunk()); }
int row_pool_lanes() {
  static const int value = row_pool_detail::lanes_from(env_text("ZAN_PERSP_THREADS"));
  return value;
}

}  // namespace zan
