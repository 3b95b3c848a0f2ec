// The dialog's buttons measured with the USA program's width table.
#include "text_path_fixture.h"
#include "zan/menu/menu_wrap.h"

namespace {

using text_path::TextPath;

static_assert(!zan::rel::kJapanese, "linked with the USA game layer");

TEST_F(TextPath, ButtonsByTheUsaWidths) {
  // "Setup": 6 3 3 4 4 = 20; "Cancel": 5 4 7 6 3 5 = 30; a label that
  // starts with a newline measures nothing.
  ASSERT_EQ(text_path::letters_width("Setup"), 20);
  dialog("", {"Setup", "Cancel", "\nSetup"}, 0);
  std::lock_guard<std::mutex> lock(zan::g_menu_mutex);
  const zan::DialogLayout layout = zan::layout_dialog(art());
  EXPECT_EQ(layout.button_width, (std::vector<int32_t>{48, 56, 24}));
  const int left = (248 - 16 - 48 - 56 - 24) / 2;
  EXPECT_EQ(layout.button_x, (std::vector<int32_t>{left, left + 56, left + 56 + 64}));
}

}  // namespace
