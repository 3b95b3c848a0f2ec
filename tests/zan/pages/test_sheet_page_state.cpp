// The sheet page's page, selection and tap rule: taps given in page pixels,
// each result worked out from the slot boxes (cells grown by 4 pixels left
// and right and 2 above and below, bounds inclusive below, exclusive above).
#include <gtest/gtest.h>

#include "zan/pages/sheet_page.h"

namespace {

struct SheetPageState : testing::Test {
  void SetUp() override { set(0, -1); }
  void TearDown() override { set(0, -1); }
  static void set(int32_t page, int32_t selection) {
    zan::g_sheet_page.exchange(page);
    zan::g_sheet_selection.exchange(selection);
  }
};

TEST_F(SheetPageState, TapsSelectTheSlotUnderThemAndASecondTapClearsIt) {
  struct Case {
    int32_t page, before;
    float x, y;
    int32_t after;
    bool changed;
  };
  const Case cases[] = {
      {0, -1, 50, 125, 1, true},      // left column, second row
      {0, 1, 50, 125, -1, true},      // the same slot again
      {0, 1, 110, 125, -1, true},     // the gap between the columns
      {0, -1, 110, 125, -1, false},   // a miss with nothing selected
      {0, -1, 3.9f, 125, -1, false},  // left of the left column
      {0, -1, 4, 98, 0, true},
      {0, -1, 200, 98, 4, true},      // the top edge belongs to the slot
      {0, -1, 200, 117.5f, 4, true},
      {0, -1, 200, 118, 5, true},     // the bottom edge to the next
      {0, -1, 243.9f, 170, 7, true},
      {0, -1, 244, 170, -1, false},
      {0, -1, 200, 178, -1, false},   // below the last row
      {0, 2, 50, 165, 3, true},
      {5, -1, 50, 125, 1, true},      // any page but 1 taps like page 0
      {1, -1, 130, 150, 20, true},    // column 4 covers x 128..151, row 2 y 138..157
      {1, -1, 126, 150, -1, false},   // the gap in the middle of the grid
      {1, -1, 24, 98, 0, true},
      {1, -1, 47.9f, 117.9f, 0, true},
      {1, -1, 48, 98, 1, true},
      {1, -1, 223.9f, 177.9f, 31, true},  // column 7 covers x 200..223
      {1, -1, 224, 170, -1, false},
      {1, 20, 130, 150, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " (" << c.x << ", " << c.y << ") from " << c.before);
    set(c.page, c.before);
    EXPECT_EQ(zan::sheet_hit_test(c.x, c.y), c.changed);
    EXPECT_EQ(zan::sheet_selection(), c.after);
    EXPECT_EQ(zan::sheet_page(), c.page);
  }
}

TEST_F(SheetPageState, FlippingThePageClearsTheSelection) {
  set(0, 3);
  EXPECT_EQ(zan::sheet_flip_page(), 3);
  EXPECT_EQ(zan::sheet_page(), 1);
  EXPECT_EQ(zan::sheet_selection(), -1);
  EXPECT_EQ(zan::sheet_flip_page(), -1);
  EXPECT_EQ(zan::sheet_page(), 0);

  set(0, 6);
  EXPECT_EQ(zan::sheet_take_selection(), 6);
  EXPECT_EQ(zan::sheet_selection(), -1);
  EXPECT_EQ(zan::sheet_take_selection(), -1);
}

}  // namespace
