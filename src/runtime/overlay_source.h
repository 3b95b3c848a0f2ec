// The complete source of one self-heal overlay: the guest function that the
// function finder finds at a missed PC, as the code generator writes it,
// wrapped in the three exports an overlay library has (overlay_abi,
// overlay_init and "func_%08X" of the PC).
#pragma once
#include <cstdint>
#include <string>

// Empty when no function starts at pc in that mode (end_out then untouched);
// otherwise the translation unit, with the function's exclusive end in
// *end_out (when given). Pure text work on the caller's thread.
std::string write_heal_overlay_source(uint32_t pc, int thumb, const uint8_t* image, uint64_t image_size,
                                      uint32_t image_base, uint32_t* end_out);
