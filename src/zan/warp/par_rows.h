// Row-parallel loops over the frame's pixels for the warp stages. When the
// pixel count is a whole number of rows of `width` (a width below 1 counts
// as 1) the rows run in chunks of `row_pool_chunk` on the row pool; otherwise
// the whole run goes serially on the calling thread. Either way a body sees
// each pixel exactly once, so the result is the same.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zan {

class RowPool;

using PixelRunBody = void (*)(const void* context, size_t begin, size_t end);

// Calls body(context, begin, end) over runs that cover pixels 0..n-1.
void par_pixel_runs(int32_t width, size_t n, const void* context, PixelRunBody body);

// A body taking (begin, end) pixel runs.
template <class Body>
void par_runs(int32_t width, size_t n, const Body& body) {
  par_pixel_runs(width, n, &body, [](const void* c, size_t begin, size_t end) {
    (*static_cast<const Body*>(c))(begin, end);
  });
}

// A body taking one pixel index.
template <class Body>
void par_px(int32_t width, size_t n, const Body& body) {
  par_pixel_runs(width, n, &body, [](const void* c, size_t begin, size_t end) {
    const Body& b = *static_cast<const Body*>(c);
    for (size_t p = begin; p < end; ++p) b(p);
  });
}

namespace par_rows_detail {
// Tests run the loops on a pool of their own; null: the process's pool.
void set_pool(RowPool* pool);
}  // namespace par_rows_detail

}  // namespace zan
