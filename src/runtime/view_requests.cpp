// The view-size request words the game layer writes and the run loop takes.
// The request calls themselves are request_view_size.cpp's, so that a test
// of their caller can stand in for them.
#include <atomic>
#include <cstdio>

#include "runtime/view_size.h"

namespace {

// The height is stored first and the width, which carries the request, last:
// a loop that sees a width also sees its height.
std::atomic<uint32_t> g_requested_width{0};
std::atomic<uint32_t> g_requested_height{0};

}  // namespace

void view_size_store_request(uint32_t width, uint32_t height) {
  g_requested_height.store(height, std::memory_order_relaxed);
  g_requested_width.store(width, std::memory_order_release);
  std::fprintf(stderr, "[quillon:runtime] view size requested: %ux%u\n", width, height);
  std::fflush(stderr);
}

uint32_t view_size_take_width_request() { return g_requested_width.exchange(0, std::memory_order_acquire); }

uint32_t view_size_requested_height() { return g_requested_height.load(std::memory_order_relaxed); }

void view_size_clear_height_request() { g_requested_height.store(0, std::memory_order_relaxed); }

bool view_size_request_pending() { return g_requested_width.load(std::memory_order_acquire) != 0; }
