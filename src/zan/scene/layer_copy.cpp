/*
 * Runs the queued copies and zero fills as byte ranges, on the calling thread when they are small
 * and over the row pool otherwise. The queued pointers must stay valid until run returns, after
 * which the queue is empty again.
 */
#include "zan/scene/layer_copy.h"

#include <algorithm>
#include <cstring>

#include "zan/scene/row_pool.h"

namespace zan {

void LayerCopies::run() {
  size_t total = 0;
  for (int k = 0; k < count_; ++k) total += copies_[k].bytes;
  // Slices of about 64 KiB in all, so that a small copy does not wake the
  // lanes for nothing.
  constexpr size_t kSliceBytes = size_t{64} << 10;
  // 200 KiB in all gives 3 slices.
  const int slices = static_cast<int>(std::min<size_t>(32, std::max<size_t>(1, total / kSliceBytes)));
  const Copy* copies = copies_;
  const int count = count_;
  const auto body = [copies, count, slices](int, int first, int end) {
    for (int k = 0; k < count; ++k) {
      const Copy& c = copies[k];
      // Multiplying before dividing makes neighbouring slices meet exactly, and the last one ends
      // at c.bytes.
      const size_t from = c.bytes * static_cast<size_t>(first) / static_cast<size_t>(slices);
      const size_t to = c.bytes * static_cast<size_t>(end) / static_cast<size_t>(slices);
      if (to <= from) continue;
      if (c.from)
        std::memcpy(static_cast<char*>(c.to) + from, static_cast<const char*>(c.from) + from, to - from);
      else
        std::memset(static_cast<char*>(c.to) + from, 0, to - from);
    }
  };
  if (slices == 1) {
    body(0, 0, 1);
  } else {
    row_pool_for(slices, 1, body);
  }
  count_ = 0;
}

}  // namespace zan
