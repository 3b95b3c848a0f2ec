// The preset browser over small trees in a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/shader_browser.h"
#include "support/temp_folder.h"
#include "zan/settings/data_folder.h"

namespace fs = std::filesystem;

// The settings store's data folder, as the test sets it (the host's tests do
// not link the game layer).
static std::string g_test_data_folder;
// shader_browse takes only a path relative to the shaders folder, so this function is how a test
// chooses the tree it reads. An empty string stands for having no data folder.
std::string zan::settings_data_folder() { return g_test_data_folder; }

namespace {

constexpr const char* kResetHelp = "No shader: the picture\nas it is.";

// A plain copy of the compared entry fields. The expected lists fill it by position, so the order
// of the fields must match them.
struct Row {
  std::string label, preset, folder, help;
  int is_folder, is_reset;
};

std::vector<Row> rows(const std::vector<ShaderMenuEntry>& entries) {
  std::vector<Row> out;
  for (const ShaderMenuEntry& e : entries) out.push_back({e.label, e.preset, e.folder, e.help, e.is_folder, e.is_reset});
  return out;
}

// Writes one row per line, with the two flags as digits at the end. The up row of crt/royale reads
// "{.. |  | crt | Up a folder. | 10}".
std::string describe(const std::vector<Row>& list) {
  std::string text;
  for (const Row& r : list)
    text += "{" + r.label + " | " + r.preset + " | " + r.folder + " | " + r.help + " | " + std::to_string(r.is_folder) +
            std::to_string(r.is_reset) + "}\n";
  return text;
}

// Comparing one text checks number, order and content of the rows together, and a failure shows
// both lists in readable form.
void expect_rows(const std::vector<ShaderMenuEntry>& entries, const std::vector<Row>& expected) {
  const std::vector<Row> got = rows(entries);
  EXPECT_EQ(describe(got), describe(expected));
}

// GoogleTest builds a new fixture for each test, so each one starts with its own empty shaders
// folder and cannot see files from another.
class ShaderBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    shaders = fs::path(data.path()) / "shaders";
    fs::create_directories(shaders);
    g_test_data_folder = data.path();
  }
  // The path lives in a static that outlasts the fixture, so it is cleared to keep it from leaking
  // into a later test.
  void TearDown() override { g_test_data_folder.clear(); }

  // Creates the file (and its folders) under the shaders folder.
  void touch(const std::string& relative) {
    const fs::path path = shaders / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before any browsing starts.
    std::ofstream(path) << "shaders = 0\n";
  }
  void folder(const std::string& relative) { fs::create_directories(shaders / relative); }

  TempFolder data;
  fs::path shaders;
};

// Runs without the fixture so that no data folder is set. The up row still names "crt", which
// shows that the parent is worked out from the path text and not from the disk.
TEST(ShaderBrowserNoData, OnlyTheResetOrUpRow) {
  g_test_data_folder.clear();
  expect_rows(shader_browse(""), {{"Reset", "", "", kResetHelp, 0, 1}});
  expect_rows(shader_browse("crt/royale"), {{"..", "", "crt", "Up a folder.", 1, 0}});
}

TEST_F(ShaderBrowser, TopLevelListsFoldersThenPresetsInOrder) {
  // Mixes names that must be listed with near misses: hidden files and folders, a bare extension,
  // a different last extension, and a folder holding only a text file.
  for (const char* name : {"b.glslp", "A.GLSLP", "notes.txt", ".hidden.glslp", ".glslp", "a.b.glslp", "a.glslp.bak",
                           "item10.glslp", "item9.glslp", "crt/crt-easy.glslp", ".secret/x.glslp", "Zeta/z.glslp",
                           "aa/notes.txt"})
    touch(name);
  folder("empty");
  folder("dir.glslp");  // a folder named like a preset, with none inside
  // Folders come first, and each group is sorted without regard to ASCII case, so crt precedes
  // Zeta. Digits compare as characters, which puts item10 before item9. The label drops only the
  // last extension, while the id keeps the file name as spelled, as in "user:A.GLSLP".
  expect_rows(shader_browse(""), {
                                     {"Reset", "", "", kResetHelp, 0, 1},
                                     {"crt", "", "crt", "A folder of presets.", 1, 0},
                                     {"Zeta", "", "Zeta", "A folder of presets.", 1, 0},
                                     {"A", "user:A.GLSLP", "", "Your shaders folder.", 0, 0},
                                     {"a.b", "user:a.b.glslp", "", "Your shaders folder.", 0, 0},
                                     {"b", "user:b.glslp", "", "Your shaders folder.", 0, 0},
                                     {"item10", "user:item10.glslp", "", "Your shaders folder.", 0, 0},
                                     {"item9", "user:item9.glslp", "", "Your shaders folder.", 0, 0},
                                 });
}

// Ids and folder values hold the full path below the shaders folder, not just the last name, so
// they can be used without knowing which folder was open. An up row with an empty folder value
// leads to the top.
TEST_F(ShaderBrowser, SubFoldersHaveAnUpRowAndTheirPathInIds) {
  touch("crt/royale/x.glslp");
  touch("crt/y.glslp");
  expect_rows(shader_browse("crt/royale"), {
                                               {"..", "", "crt", "Up a folder.", 1, 0},
                                               {"x", "user:crt/royale/x.glslp", "", "crt/royale/", 0, 0},
                                           });
  expect_rows(shader_browse("crt"), {
                                        {"..", "", "", "Up a folder.", 1, 0},
                                        {"royale", "", "crt/royale", "A folder of presets.", 1, 0},
                                        {"y", "user:crt/y.glslp", "", "crt/", 0, 0},
                                    });
}

TEST_F(ShaderBrowser, PresetsAreFoundSixLevelsDownButNotSeven) {
  touch("six/1/2/3/4/5/6/x.glslp");
  touch("seven/1/2/3/4/5/6/7/x.glslp");
  const std::vector<Row> got = rows(shader_browse(""));
  // The two rows are Reset and "six". The folder "seven" is missing because its preset lies one
  // level beyond the search depth.
  ASSERT_EQ(got.size(), 2u) << describe(got);
  EXPECT_EQ(got[1].label, "six");
  // The deeper folder opens normally once the player is below it.
  EXPECT_EQ(rows(shader_browse("seven/1")).size(), 2u);
}

TEST_F(ShaderBrowser, MissingOrUnlistableFoldersGiveOnlyTheUpRow) {
  touch("gone/x.glslp");
  touch("file.glslp");
  // Reset, gone and file are all present at first, which shows that the later short lists come
  // from the removal and from opening a file as a folder.
  ASSERT_EQ(shader_browse("").size(), 3u);
  fs::remove_all(shaders / "gone");
  expect_rows(shader_browse("gone"), {{"..", "", "", "Up a folder.", 1, 0}});
  expect_rows(shader_browse("file.glslp"), {{"..", "", "", "Up a folder.", 1, 0}});
  // No shaders folder at all under the data folder.
  fs::remove_all(shaders);
  expect_rows(shader_browse(""), {{"Reset", "", "", kResetHelp, 0, 1}});
}

TEST_F(ShaderBrowser, LinksAreFollowedAndLoopsEnd) {
  touch("real/p.glslp");
  folder("loop");
  // A relative link target is resolved from the folder that holds the link, so ".." inside loop is
  // the shaders folder itself.
  fs::create_directory_symlink("..", shaders / "loop" / "back");     // back to the top, forever
  fs::create_directory_symlink(shaders / "real", shaders / "linked");  // a linked folder with a preset
  fs::create_symlink(shaders / "real" / "p.glslp", shaders / "q.glslp");
  // The target does not exist, so this name must stay out of the list although its extension fits.
  fs::create_symlink(shaders / "nowhere.glslp", shaders / "dangling.glslp");
  // The loop leads back to the top, which holds presets, so it is listed;
  // what matters is that the search ends.
  expect_rows(shader_browse(""), {
                                     {"Reset", "", "", kResetHelp, 0, 1},
                                     {"linked", "", "linked", "A folder of presets.", 1, 0},
                                     {"loop", "", "loop", "A folder of presets.", 1, 0},
                                     {"real", "", "real", "A folder of presets.", 1, 0},
                                     {"q", "user:q.glslp", "", "Your shaders folder.", 0, 0},
                                 });
  // A loop that never reaches a preset is not listed.
  TempFolder other;
  g_test_data_folder = other.path();
  fs::create_directories(fs::path(other.path()) / "shaders" / "a");
  // Here the link leads to a top folder that holds only "a", so following it comes round to the
  // same place without finding a preset.
  fs::create_directory_symlink("..", fs::path(other.path()) / "shaders" / "a" / "up");
  expect_rows(shader_browse(""), {{"Reset", "", "", kResetHelp, 0, 1}});
}

TEST_F(ShaderBrowser, NamesThatAreNotUtf8AreSkipped) {
  touch("ok.glslp");
  // The byte 0xFF cannot occur in UTF-8. The accented name below uses valid bytes and must come
  // through unchanged in both label and id.
  touch("bad\xff.glslp");
  touch("bad\xc0\xaf/x.glslp");  // an overlong '/'
  touch("caf\xc3\xa9.glslp");
  expect_rows(shader_browse(""), {
                                     {"Reset", "", "", kResetHelp, 0, 1},
                                     {"caf\xc3\xa9", "user:caf\xc3\xa9.glslp", "", "Your shaders folder.", 0, 0},
                                     {"ok", "user:ok.glslp", "", "Your shaders folder.", 0, 0},
                                 });
}

// Only A to Z are folded, and the rest is compared byte by byte. "A" and "a" are equal, so neither
// is less than the other, as a sort needs from a strict order.
TEST(ShaderBrowserOrder, LabelsCompareFoldedBytes) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"alpha", "Beta", true},   {"Beta", "Zeta", true},     {"Zeta", "alpha", false},
      {"ab", "abc", true},       {"abc", "ab", false},       {"item10", "item9", true},
      {"A", "a", false},         {"a", "A", false},          {"", "a", true},
      {"z", "\xc3\xa9", true},  // bytes above 127 sort after ASCII
      {"\xc3\x89", "\xc3\xa9", true},  // accented capitals are not folded
      {"[", "a", true},  // '[' (0x5B) stays below 'a' where 'A'..'Z' were folded
  };
  for (const auto& c : cases) {
    ShaderMenuEntry a, b;
    a.label = c.a;
    b.label = c.b;
    EXPECT_EQ(shader_menu_entry_less(a, b), c.less) << c.a << " < " << c.b;
  }
}

// The extension matches in any case but needs a name before it, and only the last path component
// counts: "dir/.glslp" has no name, and "x.glslp/y" ends in "y".
TEST(ShaderBrowserOrder, PresetExtension) {
  const struct {
    const char* path;
    bool preset;
  } cases[] = {
      {"Royale.GLSLP", true}, {"a.glslp", true},   {"dir/a.GlSlP", true}, {".glslp", false},
      {"a.glslp.bak", false}, {"a.glsl", false},   {"a.", false},         {".", false},
      {"..", false},          {"dir/.glslp", false}, {"x.glslp/y", false}, {"glslp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shader_path_is_preset(c.path), c.preset) << c.path;
}

}  // namespace
