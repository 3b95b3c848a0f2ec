// The menu's pages: every page reached from the Top page and every row by
// the cursor, what each row acts on, the texts the design quotes, cursor
// movement over headings and the full-screen Window Size row, and Back with
// the row it lands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "menu_doubles.h"
#include "zan/settings/enhancements.h"

using namespace menu_test;
using namespace zan;

namespace {

// The pages' rows as the menu holds them, looked at through page_rows.
std::vector<Row> rows_of(int page) {
  g_menu_page = page;
  int count = 0;
  const Row* rows = page_rows(count);
  return std::vector<Row>(rows, rows + count);
}

int lines_of(const char* text) {
  return text ? 1 + static_cast<int>(std::count(text, text + std::strlen(text), '\n')) : 0;
}

class MenuPages : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_menu();
    lock_ = menu_lock();
  }
  void TearDown() override { lock_.unlock(); }
  void on(int page, int row = 0, float scroll = 0.0f) {
    g_menu_page = page;
    g_menu_row = row;
    g_menu_scroll = scroll;
  }
  std::unique_lock<std::mutex> lock_;
};

// From the Top page every page is reached through its rows, Back on each
// page leads to the row that opened it, and the cursor rests on every row
// of a page but its headings.
TEST_F(MenuPages, EveryPageIsReachedAndEveryRowByTheCursor) {
  g_shader_rows = {{RowKind::Back, 0, "Back", nullptr}};
  g_achievement_rows = {{RowKind::Back, 0, "Back", nullptr}};
  std::map<int, std::pair<int, int>> opened_by = {{Top, {-1, -1}}};  // page -> (page, row) that opens it
  std::vector<int> queue = {Top};
  for (size_t i = 0; i < queue.size(); ++i) {
    const std::vector<Row> rows = rows_of(queue[i]);
    for (size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].kind != RowKind::OpenPage || opened_by.count(rows[r].arg)) continue;
      opened_by[rows[r].arg] = {queue[i], static_cast<int>(r)};
      queue.push_back(rows[r].arg);
    }
  }
  for (int page : {Top, Audio, Graphics, Gameplay, Cheats, SaveStates, Achievements, Display, GameOptions, Enhancements,
                   Technical, ShaderBrowser})
    EXPECT_EQ(opened_by.count(page), 1u) << "page " << page << " is not reached from the Top page";

  for (const auto& [page, from] : opened_by) {
    if (page == ShaderBrowser || page == Achievements) continue;  // built pages: their own tests
    const std::vector<Row> rows = rows_of(page);
    ASSERT_FALSE(rows.empty()) << "page " << page;
    if (page != Top) {
      EXPECT_EQ(rows[0].kind, RowKind::Back) << "page " << page;
      on(page, 0);
      go_back();
      EXPECT_EQ(g_menu_page, from.first) << "Back from page " << page;
      EXPECT_EQ(g_menu_row, from.second) << "Back from page " << page;
    }
    // The cursor's walk down the page visits every row it may rest on once
    // and comes back to the first.
    std::set<int> visited;
    on(page, 0);
    const size_t selectable = static_cast<size_t>(std::count_if(rows.begin(), rows.end(), row_selectable));
    for (size_t step = 0; step < selectable; ++step) {
      visited.insert(g_menu_row);
      move_cursor(+1);
    }
    EXPECT_EQ(g_menu_row, 0) << "page " << page;
    for (size_t r = 0; r < rows.size(); ++r)
      EXPECT_EQ(visited.count(static_cast<int>(r)), row_selectable(rows[r]) ? 1u : 0u)
          << "page " << page << " row " << r;
  }
}

// What each row acts on is there: a flag row names one of the settings'
// flags, no two rows the same; the Game Options page holds the game's
// twelve options once each, named and explained by the game; every other
// row has a name and at most the two lines of help the help window shows.
TEST_F(MenuPages, EveryRowIsBoundAndFitsTheHelpWindow) {
  std::set<int> flags;
  for (int page : {Top, Audio, Graphics, Gameplay, Cheats, SaveStates, Display, Enhancements, Technical}) {
    for (const Row& row : rows_of(page)) {
      SCOPED_TRACE(std::string("page ") + std::to_string(page) + " " + (row.name ? row.name : "?"));
      ASSERT_NE(row.name, nullptr);
      EXPECT_GT(std::strlen(row.name), 0u);
      EXPECT_NE(row.kind, RowKind::GameOption);
      EXPECT_LE(lines_of(row.help), 2);
      if (row.kind == RowKind::Scaling)
        EXPECT_EQ(row.help, nullptr) << "its help follows the mode";
      else
        EXPECT_GE(lines_of(row.help), 1);
      if (row.kind != RowKind::Flag) continue;
      EXPECT_GE(row.arg, 0);
      EXPECT_LT(row.arg, static_cast<int>(kFeatureFlagCount));
      EXPECT_TRUE(flags.insert(row.arg).second) << "flag " << row.arg << " on two rows";
    }
  }
  const std::vector<Row> options = rows_of(GameOptions);
  ASSERT_EQ(options.size(), 13u);
  EXPECT_EQ(options[0].kind, RowKind::Back);
  for (int n = 1; n < 13; ++n) {
    EXPECT_EQ(options[n].kind, RowKind::GameOption);
    EXPECT_EQ(options[n].arg, n - 1);
    EXPECT_EQ(options[n].name, nullptr);
    EXPECT_EQ(options[n].help, nullptr);
  }
  // A number that names no page shows the Top page.
  g_menu_page = 3;
  int count = 0;
  EXPECT_EQ(page_rows(count), kTopRows);
  EXPECT_EQ(count, 5);
}

// The texts the design quotes for the pages a player meets first.
TEST_F(MenuPages, TheQuotedTextsOfTheTopPageAndBack) {
  const char* const top[] = {"Game Options", "Enhancements", "Save States", "Achievements", "Quit Game"};
  const std::vector<Row> rows = rows_of(Top);
  ASSERT_EQ(rows.size(), std::size(top));
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_STREQ(rows[r].name, top[r]);
  EXPECT_STREQ(rows[0].help, "The game's own options, as\nits OPTION command shows them.");
  EXPECT_STREQ(rows[4].help, "Close the game. Save first:\nunsaved progress is lost.");
  for (int page : {Audio, Graphics, Gameplay, Cheats, SaveStates, Display, GameOptions, Enhancements, Technical}) {
    const std::vector<Row> page_rows = rows_of(page);
    EXPECT_STREQ(page_rows[0].name, "Back") << page;
    EXPECT_STREQ(page_rows[0].help, "Return to the options.") << page;
  }
}

TEST_F(MenuPages, TheCursorWrapsAndStepsOverRowsItCannotRestOn) {
  const struct {
    bool fullscreen;
    int from;
    int step;
    int to;
  } kCases[] = {
      {false, 1, -1, 0}, {false, 0, -1, 6},  // up from Back wraps to "Shader"
      {false, 6, +1, 0}, {false, 2, +1, 3},  // Window Size is a row like any other in a window
      {true, 2, +1, 4},  {true, 4, -1, 2},   // in full screen it is stepped over
  };
  for (const auto& c : kCases) {
    world().fullscreen = c.fullscreen;
    on(Display, c.from);
    g_menu_show_value_help = true;
    move_cursor(c.step);
    EXPECT_EQ(g_menu_row, c.to) << c.from << " by " << c.step << (c.fullscreen ? " full screen" : "");
    EXPECT_EQ(g_menu_scroll, 0.0f);  // fewer than 8 rows never scroll
    EXPECT_FALSE(g_menu_show_value_help);
  }
  // Headings of a built page are stepped over too.
  g_achievement_rows = {{RowKind::Back, 0, "Back", nullptr},
                        {RowKind::Heading, 0, "- Achievements -", nullptr},
                        {RowKind::Achievement, 100, "First", nullptr}};
  on(Achievements, 0);
  move_cursor(+1);
  EXPECT_EQ(g_menu_row, 2);
  move_cursor(-1);
  EXPECT_EQ(g_menu_row, 0);
}

TEST_F(MenuPages, TheCursorKeepsItsRowInView) {
  on(Graphics, 0);
  for (int i = 0; i < 7; ++i) move_cursor(+1);
  EXPECT_EQ(g_menu_row, 7);
  EXPECT_EQ(g_menu_scroll, 16.0f);  // row 7's bottom at 128 shows with the list's top at 16
  move_cursor(-1);
  EXPECT_EQ(g_menu_scroll, 16.0f);
  on(Graphics, 2, 160.0f);
  move_cursor(-1);
  EXPECT_EQ(g_menu_scroll, 16.0f);  // row 1 at the top
  on(Graphics, 21);
  move_cursor(+1);  // wraps to Back
  EXPECT_EQ(g_menu_row, 0);
  EXPECT_EQ(g_menu_scroll, 0.0f);
  on(Graphics, 0);
  move_cursor(-1);  // wraps to the last row: the largest scroll, (22 - 7) x 16
  EXPECT_EQ(g_menu_row, 21);
  EXPECT_EQ(g_menu_scroll, 240.0f);
}

TEST_F(MenuPages, BackLandsOnTheRowThatLedToThePageLeft) {
  const struct {
    int from;
    int page;
    int row;
    float scroll;
  } kCases[] = {
      {Audio, Enhancements, 4, 0.0f},      {Technical, Enhancements, 8, 32.0f}, {Graphics, Enhancements, 3, 0.0f},
      {Display, Enhancements, 2, 0.0f},    {Enhancements, Top, 1, 0.0f},        {GameOptions, Top, 0, 0.0f},
      {SaveStates, Top, 2, 0.0f},          {Achievements, Top, 3, 0.0f},        {ShaderBrowser, Display, 6, 0.0f},
      {Cheats, Enhancements, 6, 0.0f},     {Gameplay, Enhancements, 5, 0.0f},
  };
  g_achievement_rows = {{RowKind::Back, 0, "Back", nullptr}};
  for (const auto& c : kCases) {
    on(c.from, 3, 48.0f);
    go_back();
    EXPECT_EQ(g_menu_page, c.page) << "from " << c.from;
    EXPECT_EQ(g_menu_row, c.row) << "from " << c.from;
    EXPECT_EQ(g_menu_scroll, c.scroll) << "from " << c.from;
  }
  // From the parameters page to the browser's "Parameters" row.
  g_shader_rows = {{RowKind::Back, 0, "Back", nullptr},
                   {RowKind::Heading, 0, "- CRT -", nullptr},
                   {RowKind::OpenPage, 14, "Parameters", nullptr},
                   {RowKind::ShaderEntry, 0, "Reset", nullptr}};
  g_shader_param_rows = {{RowKind::Back, 0, "Back", nullptr}};
  on(ShaderParams, 0);
  go_back();
  EXPECT_EQ(g_menu_page, ShaderBrowser);
  EXPECT_EQ(g_menu_row, 2);
  EXPECT_STREQ(g_shader_rows[g_menu_row].name, "Parameters");
}

TEST_F(MenuPages, BackInsideTheShaderBrowserClimbsOneFolder) {
  g_shader_rows = {{RowKind::Back, 0, "Back", nullptr}, {RowKind::ShaderEntry, 0, "x", nullptr}};
  g_shader_browse_dir = "crt/lottes";
  on(ShaderBrowser, 1, 16.0f);
  go_back();
  EXPECT_EQ(g_shader_browse_dir, "crt");
  EXPECT_TRUE(g_shader_rows_stale);
  EXPECT_EQ(g_menu_page, ShaderBrowser);
  EXPECT_EQ(g_menu_row, 1);
  EXPECT_EQ(g_menu_scroll, 0.0f);
  go_back();
  EXPECT_EQ(g_shader_browse_dir, "");
  EXPECT_EQ(g_menu_page, ShaderBrowser);
  go_back();
  EXPECT_EQ(g_menu_page, Display);
  EXPECT_EQ(g_menu_row, 6);
}

TEST_F(MenuPages, BackFromTheGamesOwnOptionScreenClosesTheMenu) {
  g_menu_open.store(true);
  g_menu_from_game_option = true;
  on(GameOptions, 5);
  go_back();
  EXPECT_FALSE(g_menu_open.load());
  EXPECT_EQ(g_menu_page, GameOptions);
  EXPECT_EQ(g_menu_row, 5);
}

}  // namespace
