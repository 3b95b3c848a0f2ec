// The pages built at run time: the Achievements page by login state with
// its values, and the shader browser and parameters page with theirs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive_setup.h"
#include "host/shader_pack.h"

using namespace menu_test;
using namespace zan;

namespace {

// Builds the run-time menu pages from faked state and compares the rows that come out. A test
// fills the state behind drive() and world(), calls one of the fixture's builders and gets a copy
// of the global row list that the build filled; lines() or names() then turn the rows into
// strings. The value at a row's right is not stored in the row: value() works it out at the call
// from the row and the present state, so one set of rows can be asked again after the state
// changes. The achievements page is built again only when the change count has moved, so its tests
// raise the count between builds.
struct Line {
  RowKind kind;
  int arg;
  std::string name;
  std::string help;
  bool operator==(const Line&) const = default;
};

// gtest finds this through the namespace of Line and uses it to print a mismatch; without it a
// failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "{" << static_cast<int>(l.kind) << ", " << l.arg << ", \"" << l.name << "\", \"" << l.help << "\"}";
}

// Copies the text out of the rows, so that == compares characters and not pointers. A null name or
// help becomes "", since a std::string must not be made from null; an expected "" therefore
// matches either.
std::vector<Line> lines(const std::vector<Row>& rows) {
  std::vector<Line> out;
  for (const Row& r : rows) out.push_back({r.kind, r.arg, r.name ? r.name : "", r.help ? r.help : ""});
  return out;
}

std::vector<std::string> names(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.name ? r.name : "");
  return out;
}

std::string value(const Row& row) { return ascii_of(value_text(world().art, row)); }

class RunTimePages : public ::testing::Test {
 protected:
  // The rows, the browse folder and the hooks are globals, so each test has to start from a reset.
  void SetUp() override { reset_drive_menu(); }
  // The returned copy is made before the lock is released, as locals are destroyed only after the
  // return value exists. A later build therefore does not change a list the test already holds.
  std::vector<Row> achievements() {
    auto lock = menu_lock();
    build_achievements_page();
    return g_achievement_rows;
  }
  std::vector<Row> browser() {
    auto lock = menu_lock();
    build_shader_page();
    return g_shader_rows;
  }
  std::vector<Row> parameters() {
    auto lock = menu_lock();
    build_shader_params_page();
    return g_shader_param_rows;
  }
};

TEST_F(RunTimePages, TheAchievementsPageFollowsTheLogin) {
  // A known starting count: the build below belongs to 1, so setting 2 later is certain to be a
  // change.
  drive().change_count = 1;
  std::vector<Row> rows = achievements();
  EXPECT_EQ(lines(rows), (std::vector<Line>{
                             {RowKind::Back, 0, "Back", "Return to the options."},
                             {RowKind::Achievement, 0, "Account", "Press A to log in with your\nRetroAchievements account."},
                         }));
  EXPECT_EQ(value(rows[1]), "Log In");

  // The same change count: the page stays as built.
  drive().status.state = kLoggedIn;
  // The state already says logged in, which would give four rows; two rows show that the count
  // alone decides whether to build.
  EXPECT_EQ(achievements().size(), 2u);

  // Logged in, no game yet: four rows, Unlocked "-".
  drive().change_count = 2;
  // Fifteen letters, of which the Account value keeps the first twelve, with no mark for the cut.
  drive().status.user = "abcdefghijklmno";
  rows = achievements();
  EXPECT_EQ(lines(rows),
            (std::vector<Line>{
                {RowKind::Back, 0, "Back", "Return to the options."},
                {RowKind::Achievement, 0, "Account", "Logged in. Softcore only:\nhardcore is not offered here."},
                {RowKind::Achievement, 1, "Log Out", "Forget this account on this\ndevice (the token is deleted)."},
                {RowKind::Achievement, 2, "Unlocked", "No achievements: Loading the game's\nachievements..."},
            }));
  EXPECT_EQ(value(rows[1]), "abcdefghijkl");
  EXPECT_EQ(value(rows[2]), "");
  EXPECT_EQ(value(rows[3]), "-");

  // A failed login, and logging in.
  for (const auto& [state, help, shown] :
       {std::tuple{kLoginFailed, std::string("No network. Press A to try again."), std::string("Log In")},
        std::tuple{kLoggingIn, std::string("Logging in..."), std::string("...")}}) {
    drive().status.state = state;
    drive().status.message = "No network.";
    // Needed in each pass, or the rows of the state before would come back. The message is set for
    // both states, but only the failed login puts it in the help.
    ++drive().change_count;
    rows = achievements();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::string(rows[1].help), help);
    EXPECT_EQ(value(rows[1]), shown);
  }
}

TEST_F(RunTimePages, AchievementRowsAndTheirValues) {
  drive().status.state = kLoggedIn;
  drive().status.game_loaded = true;
  drive().status.unlocked = 1;
  drive().status.total = 3;
  drive().status.points_unlocked = 10;
  drive().status.points_total = 35;
  drive().status.score = 1234;
  // One entry for each kind of value: unlocked gives "Done", progress text gives "3/10" even
  // though the entry has 5 points, and neither gives the points, "20 pts". The totals above agree
  // with the list: 1 of 3 unlocked, 10 of 10 + 5 + 20 points.
  drive().achievements = {{"First Blood", "Win a battle.", "", "b1", 10, true},
                          {"Collector", "Find items.", "3/10", "b2", 5, false},
                          {"Hero", "Win the war.", "", "b3", 20, false}};
  const std::vector<Row> rows = achievements();
  EXPECT_EQ(names(rows), (std::vector<std::string>{"Back", "Account", "Log Out", "Unlocked", "- Achievements -",
                                                   "First Blood", "Collector", "Hero"}));
  EXPECT_EQ(std::string(rows[3].help), "10 of 35 points.\nYour softcore score: 1234.");
  EXPECT_EQ(rows[4].kind, RowKind::Heading);
  // Achievement rows count from 100, clear of the fixed rows' 0 to 2: the second entry is 101.
  EXPECT_EQ(rows[6].arg, 101);
  EXPECT_EQ(std::string(rows[6].help), "Find items.");
  EXPECT_EQ(value(rows[3]), "1/3");
  EXPECT_EQ(value(rows[5]), "Done");
  EXPECT_EQ(value(rows[6]), "3/10");
  EXPECT_EQ(value(rows[7]), "20 pts");
  // 103 would be the fourth of three entries. A row can outlast the list it was built from, so its
  // value must be empty and not read past the end.
  EXPECT_EQ(value(Row{RowKind::Achievement, 103, "stale", nullptr}), "");
  // Logged in, the game has no achievements: the status text.
  drive().status.game_loaded = false;
  drive().status.message = "This game has no achievements.";
  ++drive().change_count;
  EXPECT_EQ(std::string(achievements()[3].help), "No achievements: This game has no achievements.");
}

TEST_F(RunTimePages, GameOptionRowsShowTheGamesOwnValueNames) {
  // Three value names per option in this art; out of range is limited.
  for (const auto& [current, shown] : {std::pair{1, "V1"}, std::pair{7, "V2"}, std::pair{-3, "V0"}}) {
    drive().option_values[2] = current;
    // The name is null because the value depends on kind and arg alone. With indices 0 to 2, 7
    // ends at 2 and -3 at 0.
    EXPECT_EQ(value(Row{RowKind::GameOption, 2, nullptr, nullptr}), shown) << current;
  }
}

TEST_F(RunTimePages, TheBrowserAtTheShadersFolder) {
  drive().shaders_folder = "/d/shaders";
  // The last number marks the Reset entry, and the one before it a folder. A row's arg is the
  // index in this list, so crt stays 1 and the preset 2 although Reset gets no row.
  drive().entries = {{"Reset", "", "", "No shader: the picture\nas it is.", 0, 1},
                     {"crt", "", "crt", "A folder of presets.", 1, 0},
                     {"an-extremely-long-preset-name", "user:an-extremely-long-preset-name.glslp", "", "Your shaders folder.", 0, 0}};
  // No preset chosen: no heading of its own, no Reset.
  std::vector<Row> rows = browser();
  const std::string pack_help = std::string("libretro's GLSL shaders (27 MB)\nfrom ") + shader_pack_host() + ".";
  // The 29-character preset name is cut to 25 characters and a full stop, 26 in all.
  EXPECT_EQ(lines(rows), (std::vector<Line>{
                             {RowKind::Back, 0, "Back", "Return to the display options."},
                             {RowKind::Heading, 0, "- Shaders -", ""},
                             {RowKind::ShaderEntry, 1, "crt", "A folder of presets."},
                             {RowKind::ShaderEntry, 2, "an-extremely-long-preset-.", "Your shaders folder."},
                             {RowKind::OpenShaderFolder, 0, "Open Folder", "Your shaders folder: put\nRetroArch .glslp presets in it."},
                             {RowKind::ShaderPack, 0, "Download Shader Pack", pack_help},
                         }));
  // A folder shows that it opens; a preset that is not the chosen one shows nothing.
  EXPECT_EQ(value(rows[2]), ">");
  EXPECT_EQ(value(rows[3]), "");

  // A preset with parameters: Back, its heading, Parameters, Reset, then
  // the shaders; a 23-character label keeps 21 and a full stop.
  world().shader_preset = "user:an-extremely-long-preset-name.glslp";
  drive().preset_label = "abcdefghijklmnopqrstuvw";
  drive().params = {{"scan", "Scanline strength", 0.25f, 0.5f, 0.0f, 1.0f, 0.05f}};
  drive().pack_installed = true;
  rows = browser();
  // The shortened label with its dashes is again 26 characters: 2 + 22 + 2. The installed pack
  // turns Download into Update.
  EXPECT_EQ(names(rows), (std::vector<std::string>{"Back", "- abcdefghijklmnopqrstu. -", "Parameters", "Reset",
                                                   "- Shaders -", "crt", "an-extremely-long-preset-.", "Open Folder",
                                                   "Update Shader Pack"}));
  EXPECT_EQ(rows[2].kind, RowKind::OpenPage);
  EXPECT_EQ(rows[2].arg, ShaderParams);
  // The chosen preset's value by its chain's status.
  for (const auto& [status, shown] : {std::pair{-1, "Failed"}, std::pair{2, "..."}, std::pair{1, "On"}}) {
    // The rows are not built again here: row 6 is the entry whose path equals the chosen preset,
    // and its value follows the status at each call.
    world().shader_status = status;
    EXPECT_EQ(value(rows[6]), shown) << status;
  }
  for (const auto& [busy, shown] : {std::pair{1, "..."}, std::pair{2, "Unpacking"}, std::pair{0, ">"}}) {
    drive().pack_busy = busy;
    EXPECT_EQ(value(rows[8]), shown) << busy;
  }
  // No data folder: no folder or pack rows; the import row with its hook.
  drive().shaders_folder.clear();
  g_menu_host_hooks.import_shaders = [] {};
  EXPECT_EQ(names(browser()).back(), "Import Folder...");
}

TEST_F(RunTimePages, InsideAFolderEveryEntryFollowsBack) {
  // Must be set before the build, which passes it on to the listing; the recorded "browse crt"
  // call proves that.
  g_shader_browse_dir = "crt";
  drive().shaders_folder = "/d/shaders";
  drive().entries = {{"..", "", "", "Up a folder.", 1, 0}, {"zfast", "user:crt/zfast.glslp", "", "crt/", 0, 0}};
  const std::vector<Row> rows = browser();
  EXPECT_TRUE(called("browse crt"));
  // No headings and no folder or pack rows here, although the shaders folder is set. Reset is not
  // in this list, so the args start at 0 with "..".
  EXPECT_EQ(lines(rows), (std::vector<Line>{
                             {RowKind::Back, 0, "Back", "Up a folder."},
                             {RowKind::ShaderEntry, 0, "..", "Up a folder."},
                             {RowKind::ShaderEntry, 1, "zfast", "crt/"},
                         }));
  EXPECT_EQ(value(rows[1]), ">");
}

TEST_F(RunTimePages, TheParametersPage) {
  // The numbers after the two texts begin with value, default, lowest and highest. The second
  // parameter has no description, so its own name stands in.
  drive().params = {{"scan", "Scanline strength", 0.25f, 0.5f, 0.0f, 1.0f, 0.05f},
                    {"a-name-much-longer-than-the-row", "", 1.0f, 1.0f, -2.0f, 3.0f, 1.0f}};
  std::vector<Row> rows = parameters();
  // The row name is cut to 21 characters and a full stop, while the help keeps it whole. Numbers
  // lose their trailing zeros: 1.0 reads "1".
  EXPECT_EQ(lines(rows),
            (std::vector<Line>{
                {RowKind::Back, 0, "Back", "Return to the shaders."},
                {RowKind::ShaderParam, 0, "Scanline strength", "Scanline strength\n0 to 1, default 0.5."},
                {RowKind::ShaderParam, 1, "a-name-much-longer-th.", "a-name-much-longer-than-the-row\n-2 to 3, default 1."},
                {RowKind::ResetShaderParams, 0, "Reset All", "Every value back to the\npreset's own."},
            }));
  // Row args index this list of full names, and the value is then looked up by name, so a
  // shortened row name does no harm.
  EXPECT_EQ(g_shader_param_names, (std::vector<std::string>{"scan", "a-name-much-longer-than-the-row"}));
  EXPECT_EQ(value(rows[1]), "0.25");
  EXPECT_EQ(value(rows[2]), "1");
  // The chain changed under the page: a missing name shows nothing.
  drive().params.erase(drive().params.begin());
  // After the erase, index 0 holds the other parameter, whose value is "1". The empty text shows
  // that the lookup goes by name and not by position.
  EXPECT_EQ(value(rows[1]), "");
  drive().params.clear();
  // With nothing to reset, the Reset All row goes too.
  EXPECT_EQ(lines(parameters()), (std::vector<Line>{{RowKind::Back, 0, "Back", "Return to the shaders."},
                                                     {RowKind::Heading, 0, "- No parameters -", ""}}));
}

}  // namespace
