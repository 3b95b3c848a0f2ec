// The Japanese mode byte, target cell and highlight word lie elsewhere.
#include "test_unit_list_frame.cpp"
