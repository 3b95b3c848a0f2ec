// The warp stages' row loops on the row pool.
#include "zan/warp/par_rows.h"

#include <atomic>

#include "zan/scene/row_pool.h"

namespace zan {

namespace {

std::atomic<RowPool*> g_test_pool{nullptr};

// One loop's arguments; the pool's body captures only a pointer to it, so
// no allocation is made for the body.
struct RunJob {
  size_t width;
  const void* context;
  PixelRunBody body;
};

}  // namespace

void par_pixel_runs(int32_t width, size_t n, const void* context, PixelRunBody body) {
  if (n == 0) return;
  const size_t w = width < 1 ? 1 : static_cast<size_t>(width);
  const size_t rows = n / w;
  if (rows * w != n || rows > 0x7FFFFFFFu) {
    body(context, 0, n);
    return;
  }
  const RunJob job{w, context, body};
  const RunJob* j = &job;
  RowPool* test_pool = g_test_pool.load(std::memory_order_acquire);
  RowPool& pool = test_pool ? *test_pool : row_pool_instance();
  pool.parallel_for(static_cast<int>(rows), row_pool_chunk(), [j](int, int first, int end) {
    j->body(j->context, static_cast<size_t>(first) * j->width, static_cast<size_t>(end) * j->width);
  });
}

namespace par_rows_detail {
void set_pool(RowPool* pool) { g_test_pool.store(pool, std::memory_order_release); }
}  // namespace par_rows_detail

}  // namespace zan
