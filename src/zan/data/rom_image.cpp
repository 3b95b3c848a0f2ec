// The cartridge image the game layer's readers use. The frame hook hands it
// over every frame; readers may run on the rendering thread, so the pointer
// and its size are published as one immutable record behind an atomic
// pointer. An unchanged image stores nothing.
#include <atomic>
#include <cstdlib>
#include <deque>

#include "runtime/env.h"
#include "zan/data/help_text.h"
#include "zan/data/unit_records.h"

namespace zan {

namespace {
struct RomImage {
  const uint8_t* bytes;
  uint32_t size;
};
const RomImage kNoImage{nullptr, 0};
std::atomic<const RomImage*> g_rom_image{&kNoImage};
// Records are never freed: a reader may still hold the previous one. The
// image changes once per run, so this stays tiny.
std::deque<RomImage>& records() {
  static std::deque<RomImage> kept;
  return kept;
}
}  // namespace

void set_rom_image(const uint8_t* image, uint32_t size) {
  const RomImage* now = g_rom_image.load(std::memory_order_acquire);
  if (now->bytes != image || now->size != size) {
    records().push_back(RomImage{image, size});
    g_rom_image.store(&records().back(), std::memory_order_release);
  }
  // The talent listing repeats on every call (once a frame) while asked for.
  static const bool list_talents = env_switch("ZAN_TALENT_LIST", EnvSwitch::OnWhenSet);
  if (list_talents) print_talent_list();
}

const uint8_t* rom_image(uint32_t* size) {
  const RomImage* now = g_rom_image.load(std::memory_order_acquire);
  if (size) *size = now->size;
  return now->bytes;
}

}  // namespace zan
