// Whole-layer copies spread over the row pool. Each copy is sized on the
// calling thread (storage reused when large enough, as an assignment
// does), then every copy is cut into the same slices and the slices run on
// the lanes; the bytes are those of plain assignments, whatever the lane
// count. Used where a kept result goes back into the scene or is kept.
#pragma once
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace zan {

class LayerCopies {
 public:
  template <class T>
  void add(std::vector<T>& to, const std::vector<T>& from) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (&to == &from || count_ == kMaxCopies) {
      if (&to != &from) to = from;
      return;
    }
    to.resize(from.size());
    add_bytes(to.data(), from.data(), from.size() * sizeof(T));
  }
  // A copy of `bytes` from `from` to `to` (storage the caller has sized).
  void add_bytes(void* to, const void* from, size_t bytes) {
    if (bytes == 0) return;
    if (count_ == kMaxCopies) {
      std::memcpy(to, from, bytes);
      return;
    }
    copies_[count_++] = Copy{to, from, bytes};
  }
  // Zeros in `bytes` of `to` (storage the caller has sized), run with the
  // copies.
  void add_zeros(void* to, size_t bytes) {
    if (bytes == 0) return;
    if (count_ == kMaxCopies) {
      std::memset(to, 0, bytes);
      return;
    }
    copies_[count_++] = Copy{to, nullptr, bytes};
  }
  // Runs every added copy; returns when all have finished.
  void run();

 private:
  struct Copy {
    void* to;
    const void* from;  // null: zeros
    size_t bytes;
  };
  static constexpr int kMaxCopies = 24;
  Copy copies_[kMaxCopies] = {};
  int count_ = 0;
};

}  // namespace zan
