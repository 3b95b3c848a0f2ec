// A small game for the patch and code-mod tests: a static dispatch table with
// a Thumb function (entry 0x08000100, labels 0x102 and 0x104) and an ARM
// function (entry 0x08000200, label 0x204), one ROM range the game copies to
// RAM (0x08000400..0x0800043F), and a 0x800-byte base image.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/code_mod.h"
#include "runtime/dispatch.h"
#include "support/temp_folder.h"

namespace code_mod_fixture {

inline void native_stub() {}

inline const DispatchEntry kGameTable[] = {
    {0x08000100, 1, 0, 0, native_stub}, {0x08000102, 1, 1, 0, native_stub}, {0x08000104, 1, 1, 0, native_stub},
    {0x08000200, 0, 0, 0, native_stub}, {0x08000204, 0, 1, 0, native_stub},
};
inline const StaticCodeRange kRamCode[] = {{0x08000400, 0x40}};

inline std::vector<uint8_t> base_image() {
  std::vector<uint8_t> image(0x800);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

// The base image with some bytes replaced: {offset, new value}.
inline std::vector<uint8_t> with_changes(std::initializer_list<std::pair<uint32_t, uint8_t>> changes) {
  std::vector<uint8_t> image = base_image();
  for (const auto& [offset, value] : changes) {
    if (image.size() <= offset) image.resize(offset + 1, 0);
    image[offset] = value;
  }
  return image;
}

class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_dispatch_set_tables(kGameTable, sizeof kGameTable / sizeof kGameTable[0], nullptr, 0);
    static_code_ranges_set(kRamCode, 1);
    runtime_set_force_interp_hook(nullptr);
  }
  void TearDown() override {
    code_mod_switch_in(nullptr, nullptr, 0);
    runtime_set_force_interp_hook(nullptr);
    static_code_ranges_set(nullptr, 0);
    runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
  }

  // Writes bytes to a file in this case's own folder and returns its path.
  // The folder is made on first use, so that a death test's child, which
  // ends without destructors, leaves none behind.
  std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (!folder_) folder_.emplace();
    return folder_->write(name, bytes);
  }

 private:
  std::optional<TempFolder> folder_;
};

// A game's own force-interp hook (not the code-mod one).
inline int game_force_interp(uint32_t, int) { return 0; }

}  // namespace code_mod_fixture
