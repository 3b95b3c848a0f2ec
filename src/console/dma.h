// The four DMA channels of the I/O block: register offsets and control bits.
// The logic is the `Io::dma_...` members (dma.cpp); every unit is copied
// through the I/O block's memory port, so it sees the same routing and
// register side effects as a CPU access.
#pragma once
#include <cstdint>

namespace gba {

constexpr uint32_t dma_sad_offset(uint32_t n) { return 0x0B0 + 12 * n; }
constexpr uint32_t dma_dad_offset(uint32_t n) { return 0x0B4 + 12 * n; }
constexpr uint32_t dma_cnt_l_offset(uint32_t n) { return 0x0B8 + 12 * n; }
constexpr uint32_t dma_cnt_h_offset(uint32_t n) { return 0x0BA + 12 * n; }

constexpr uint16_t kDmaRepeat = 0x0200;
constexpr uint16_t kDmaWord = 0x0400;
constexpr uint16_t kDmaIrq = 0x4000;
constexpr uint16_t kDmaEnable = 0x8000;

constexpr uint32_t dma_dst_control(uint16_t cnt_h) { return (cnt_h >> 5) & 3; }
constexpr uint32_t dma_src_control(uint16_t cnt_h) { return (cnt_h >> 7) & 3; }
constexpr uint32_t dma_timing(uint16_t cnt_h) { return (cnt_h >> 12) & 3; }

// Units of a transfer: CNT_L, with 0 meaning the channel's maximum.
constexpr uint32_t dma_unit_count(uint32_t n, uint16_t cnt_l) {
  return cnt_l != 0 ? cnt_l : (n == 3 ? 0x10000u : 0x4000u);
}

}  // namespace gba
