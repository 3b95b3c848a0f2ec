// The game layer's view-size requests; the words are view_requests.cpp's.
#include "runtime/view_size.h"

void request_view_size(uint32_t width, uint32_t height) { view_size_store_request(width, height); }

void request_view_width(uint32_t width) { view_size_store_request(width, 0); }
