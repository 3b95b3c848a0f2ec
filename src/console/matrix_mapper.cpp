#include "console/matrix_mapper.h"

#include <algorithm>

#include "tools/state_bytes.h"
#include "tools/state_visit.h"

namespace {

constexpr uint32_t kSourceMask = 0x3FFFFFF;  // the bits the source register keeps
constexpr uint32_t kWindowMask = 0x7FFFFF;   // and the window register

}  // namespace

void MatrixMapper::configure(const uint8_t* rom, uint64_t image_size) {
  rom_size = image_size;
  has_image_ = rom != nullptr;
  enabled = (rom != nullptr && image_size > kWindowSize && rom[0xAC] == 'M') ? 1 : 0;
  set_plain_limit();
  reset();
}

void MatrixMapper::set_plain_limit() {
  for (const uint64_t width : {1u, 2u, 4u})
    plain_limit[width / 2] = (has_image_ && enabled == 0 && rom_size > 0xCB + width) ? rom_size - 0xCB - width : 0;
}

void MatrixMapper::reset() {
  reset_registers();
  if (enabled) load_start_table();
}

void MatrixMapper::reset_registers() {
  command = 0;
  source = 0;
  window = 0;
  size = 0x1000;
  map_count = 0;
  high_water = 0;
  std::fill(std::begin(pages), std::end(pages), 0u);
}

// The state the cartridge's own start-up leaves: identity pages, then 4 KiB
// of image offset 0x200 mapped at window 0x1000 (not counted as a mapping).
void MatrixMapper::load_start_table() {
  for (uint32_t i = 0; i < kPageCount; ++i) pages[i] = i * kPageBytes;
  source = 0x200;
  window = 0x1000;
  size = 0x1000;
  apply();
}

uint32_t MatrixMapper::register_value(uint32_t register_offset) const {
  switch (register_offset) {
    case 0x0: return command;
    case 0x4: return source;
    case 0x8: return window;
    case 0xC: return size;
    default: return 0;
  }
}

void MatrixMapper::write_register(uint32_t register_offset, uint32_t value) {
  switch (register_offset) {
    case 0x0:
      command = value;
      if ((value == 0x1 || value == 0x11) && apply()) ++map_count;
      break;
    case 0x4: source = value & kSourceMask; break;
    case 0x8: window = value & kWindowMask; break;
    case 0xC:
      if (value != 0) size = value << 9;  // written in 512-byte units
      break;
    default: break;
  }
}

void MatrixMapper::write32(uint32_t address, uint32_t value) {
  if (!enabled || !is_register(address)) return;
  write_register(address & 0x3C, value);
}

// A halfword keeps the upper half of the register's current value; for `size`
// that is the byte count as stored, already shifted.
void MatrixMapper::write16(uint32_t address, uint16_t value) {
  if (!enabled || !is_register(address)) return;
  const uint32_t reg = address & 0x3C;
  write_register(reg, value | (register_value(reg) & 0xFFFF0000u));
}

bool MatrixMapper::apply() {
  if ((window & ~0x1E00u) != 0 || (size & ~0x1E00u) != 0 || size == 0) return false;
  if (window + size - 1 >= 0x2000) return false;
  const uint32_t first = window >> 9;
  for (uint32_t k = 0; k < size / kPageBytes; ++k) pages[(first + k) & 15] = source + kPageBytes * k;
  const uint64_t end = static_cast<uint64_t>(source) + size;
  high_water = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(high_water, end), 0xFFFFFFFFu));
  return true;
}

namespace {

// Which image a record was saved for: a load takes the mapper's registers
// only when it was on for an image of this one's size.
struct SavedFor {
  uint8_t enabled = 0;
  uint64_t rom_size = 0;
};

// The source and window keep the bits their registers keep; a page is a
// source plus at most the window's span.
template <class Self, class Visitor>
void visit_record(Self& m, SavedFor& saved_for, Visitor& v) {
  constexpr uint64_t kPageLimit = uint64_t{kSourceMask} + 1 + MatrixMapper::kPageCount * MatrixMapper::kPageBytes;
  v.field(saved_for.enabled);
  v.field(saved_for.rom_size);
  v.field(m.command);
  v.field(m.source, uint64_t{kSourceMask} + 1, "mapper source");
  v.field(m.window, uint64_t{kWindowMask} + 1, "mapper window");
  v.field(m.size);
  v.field(m.map_count);
  v.field(m.high_water);
  for (auto& page : m.pages) v.field(page, kPageLimit, "mapper page");
}

}  // namespace

void MatrixMapper::save_state(std::vector<uint8_t>& out) const {
  SavedFor saved_for{enabled, rom_size};
  StateSaver v{out};
  visit_record(*this, saved_for, v);
}

// A state saved for another image, or without an active mapper, loads as a
// disabled mapper; the current image size always stays.
void MatrixMapper::check_state(StateChecker& v) const {
  SavedFor saved_for;
  visit_record(*this, saved_for, v);
}

void MatrixMapper::load_state(ByteReader& in) {
  SavedFor saved_for;
  StateLoader v{in};
  visit_record(*this, saved_for, v);
  if (saved_for.enabled != 0 && saved_for.rom_size == rom_size && rom_size > kWindowSize) {
    enabled = 1;
  } else {
    enabled = 0;
    reset_registers();
  }
  set_plain_limit();
}
