// The shader-pack download and install, with archives made by Python's
// zipfile (tests/host/shader_packs.py) served by a fake request function,
// a recording menu, and failures put into the folder swap and the thread
// start through the pack's calls into the platform. One case fetches
// the pack from a loopback HTTPS server through the real transport.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/cheevos.h"
#include "host/shader_browser.h"
#include "host/shader_pack.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "platform/web_request.h"
#include "runtime/scoped_calls.h"
#include "support/https_server.h"
#include "support/temp_folder.h"
#include "zan/menu/menu_dialogs.h"
#include "zan/settings/data_folder.h"

namespace fs = std::filesystem;

namespace {

// What settings_data_folder() returns to the pack code; empty stands for a build without a data
// folder.
std::string g_data_folder;

// The recording menu: what the dialog was asked to show, and the state word
// at that moment.
struct MenuCall {
  // The -1 defaults mark a call that was not recorded, since 0 is a real count and a real state.
  int count = -1;
  std::string folder;
  bool has_error = false;
  std::string error;
  int busy = -1;
};
// Guards g_menu_calls, which the download thread appends to while the test thread waits on
// g_menu_changed.
std::mutex g_menu_mutex;
std::condition_variable g_menu_changed;
std::vector<MenuCall> g_menu_calls;

// The fake server: the answer it gives and what it saw.
struct FakeServer {
  // False makes the request itself fail, as with no connection; status and body are then not
  // passed on.
  bool answers = true;
  int status = 200;
  std::string body;
  std::function<void()> during;  // runs inside the request
  std::vector<std::string> urls;
  std::vector<int> states;
};
// Has no lock of its own. Tests fill it before a download starts and read it after the menu call
// has arrived, and the menu mutex orders the two threads.
FakeServer g_server;

// Stands in for the frontend's request function. The URL and the state word are recorded before
// `during` runs, so they are there even while a test holds the request open. The body is appended
// to the caller's string, not assigned.
bool fake_http(const char* url, const char* post_data, const char*, const char*, int* status, std::string* body) {
  EXPECT_EQ(post_data, nullptr);
  g_server.urls.push_back(url);
  g_server.states.push_back(shader_pack_download_busy());
  if (g_server.during) g_server.during();
  if (!g_server.answers) return false;
  *status = g_server.status;
  *body += g_server.body;
  return true;
}

// The swap's moves and the thread start, as the pack's calls see them.
std::vector<int> g_move_states;
// Compared with g_moves after that has been incremented, so 0 can match no move.
int g_fail_move = 0;  // fail the n-th move (1-based) of the run; 0 none
int g_moves = 0;
bool g_fail_thread = false;

}  // namespace

std::string zan::settings_data_folder() { return g_data_folder; }

// Runs on whichever thread does the install. The state word is read at this moment because a later
// look could not tell whether it was released before or after the dialog.
void zan::menu_shader_import_result(int count, const char* folder, const char* error) {
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  g_menu_calls.push_back({count, folder ? folder : "<null>", error != nullptr, error ? error : "",
                          shader_pack_download_busy()});
  g_menu_changed.notify_all();
}

// Only the chosen move fails, and it leaves the disk alone. With g_fail_move = 2 the first move is
// carried out for real, the second reports the injected message, and a third would work again.
bool move_path_double(const std::string& from, const std::string& to, std::string* message) {
  g_move_states.push_back(shader_pack_download_busy());
  if (++g_moves == g_fail_move) {
    if (message) *message = "Injected failure";
    return false;
  }
  return platform::move_path(from, to, message);
}

// On the injected failure fn is dropped without being run, so no menu call can follow from it.
bool start_detached_double(std::function<void()> fn, std::string* error) {
  if (g_fail_thread) {
    if (error) *error = "thread: could not start a thread: Resource temporarily unavailable";
    return false;
  }
  return platform::start_detached(std::move(fn), error);
}

namespace {

// Binary mode keeps the archive bytes exact. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string pack(const std::string& name) { return read_file(fs::path(SHADER_PACKS) / name); }

// Every path under `root` (relative, folders ending in '/') with its bytes.
using Tree = std::map<std::string, std::string>;
// The error_code forms keep a missing root from throwing; it simply gives an empty tree. A test
// that must tell an empty folder from a missing one therefore has to check the folder as well. The
// map sorts the paths, so the order in which the disk lists them does not matter.
Tree tree(const fs::path& root) {
  Tree out;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      out[relative + "/"] = "";
    } else {
      out[relative] = read_file(it->path());
    }
  }
  return out;
}

// Leaves the bytes out so that a mismatch prints a short listing. It cannot see changed contents
// of equal length, so a comparison of the trees themselves has to go with it.
std::string show(const Tree& t) {
  std::string text;
  for (const auto& [path, bytes] : t) text += path + " (" + std::to_string(bytes.size()) + " bytes)\n";
  return text;
}

// The good pack's accepted entries, as shader_packs.py writes them.
Tree good_pack_tree() {
  // 200 lines of 7 bytes, 1400 in all.
  std::string crt;
  for (int i = 0; i < 200; ++i) crt += "// crt\n";
  return {
      {"crt/", ""},
      {"crt/crt-easy.glslp", "shaders = 1\nshader0 = shaders/crt-easy.glsl\n"},
      {"crt/shaders/", ""},
      {"crt/shaders/crt-easy.glsl", crt},
      {"README.md", "A pack of presets.\n"},
      {"handheld/", ""},
      {"handheld/lcd.GLSLP", "shaders = 0\n"},
      {"empty-folder/", ""},
      {"deep/", ""},
      {"deep/a/", ""},
      {"deep/a/b/", ""},
      {"deep/a/b/c.glslp", "shaders = 0\n"},
      {"dup.glslp", "second\n"},
      {"a/", ""},
      {"a/b.glslp", "double slash\n"},
      {"empty.txt", ""},
  };
}

// Gives a test its own data folder, the fake server and the recording menu, with the pack's move
// and thread-start calls led through the doubles. The folder lives as long as the fixture object,
// while SetUp can be called again in the middle of a test to reset the recorders. That is how the
// table-driven tests run several installs over the same files.
class ShaderPack : public ::testing::Test {
 protected:
  // Also called by hand between runs. It resets globals only: the data folder keeps its path and
  // its files, so an installed pack survives, and a test that wants a clean disk must remove it.
  // No download thread may be running, because g_server is replaced without a lock.
  void SetUp() override {
    g_data_folder = data.path();
    shaders = fs::path(data.path()) / "shaders";
    installed = shaders / "libretro";
    g_server = FakeServer{};
    g_move_states.clear();
    g_fail_move = 0;
    g_moves = 0;
    g_fail_thread = false;
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      g_menu_calls.clear();
    }
    zan::cheevos_set_http(fake_http);
    // 0 is idle, 1 is downloading, and 2 is unpacking and swapping.
    g_shader_pack_state.store(0);
  }
  void TearDown() override {
    zan::cheevos_set_http(nullptr);
    g_data_folder.clear();
  }

  // An installed pack from an earlier download.
  void install_old_pack() {
    // Creates the shaders folder as well; a test that skips this call starts without one.
    fs::create_directories(installed / "old");
    std::ofstream(installed / "old.glslp") << "old preset\n";
    std::ofstream(installed / "old" / "notes.txt") << "old notes\n";
  }

  // One run on this thread, as the download thread runs it; its log.
  std::string run_install() {
    // shader_pack_download_start would have claimed the state before its thread ran, so a direct
    // call has to set it. Running on this thread means that the menu call and the log are complete
    // on return, with no waiting.
    g_shader_pack_state.store(1);
    testing::internal::CaptureStderr();
    shader_pack_install();
    return testing::internal::GetCapturedStderr();
  }

  // The size check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value. The empty case must then be handled: the default MenuCall, with count -1, makes the
  // caller's own checks fail too instead of reading from an empty vector.
  MenuCall only_menu_call() {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    EXPECT_EQ(g_menu_calls.size(), 1u);
    return g_menu_calls.empty() ? MenuCall{} : g_menu_calls.back();
  }

  // libretro.new is where a pack is unpacked, libretro.old where the previous one waits during the
  // swap.
  void expect_no_leftovers() {
    EXPECT_FALSE(fs::exists(shaders / "libretro.new"));
    EXPECT_FALSE(fs::exists(shaders / "libretro.old"));
  }

  // Both doubles pass through to the platform unless a test asks for a failure, so files really
  // move and a real thread really runs.
  const ScopedCalls<ShaderPackCalls> doubles{
      shader_pack_calls(), {.move_path = move_path_double, .start_detached = start_detached_double}};
  TempFolder data;
  fs::path shaders;
  fs::path installed;
};

TEST_F(ShaderPack, ADownloadReplacesThePackWithExactlyTheAcceptedEntries) {
  install_old_pack();
  g_server.body = pack("good.zip");
  // Capturing must begin before the thread exists, since the log line is written from there.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(shader_pack_download_start());
  {
    std::unique_lock<std::mutex> lock(g_menu_mutex);
    // The predicate covers a menu call that arrived before the wait began. The 60 seconds only
    // bound a hang; a normal run wakes on the notification.
    ASSERT_TRUE(g_menu_changed.wait_for(lock, std::chrono::seconds(60), [] { return !g_menu_calls.empty(); }));
  }
  // Taking the log now relies on the download writing its line before it calls the menu.
  const std::string log = testing::internal::GetCapturedStderr();

  // The count cannot be read off the unpacked tree: good_pack_tree() has five paths ending in
  // .glslp, in either case, while six presets are reported.
  EXPECT_EQ(log, "shaders: download done (6 presets)\n");
  const MenuCall call = only_menu_call();
  EXPECT_EQ(call.count, 6);
  EXPECT_EQ(call.folder, "libretro");
  EXPECT_FALSE(call.has_error) << call.error;
  EXPECT_EQ(call.busy, 0);  // free for the next download before the dialog shows
  EXPECT_EQ(g_server.states, std::vector<int>{1});
  EXPECT_EQ(g_move_states, (std::vector<int>{2, 2}));  // old pack aside, new pack in
  EXPECT_EQ(g_server.urls, std::vector<std::string>{shader_pack_url()});
  EXPECT_EQ(shader_pack_url(), std::string("https://") + shader_pack_host() + "/assets/frontend/shaders_glsl.zip");

  EXPECT_EQ(show(tree(installed)), show(good_pack_tree()));
  // The listing above gives the readable message; this compares the bytes. Since the match is
  // exact, a file left from the old pack would fail it too.
  EXPECT_EQ(tree(installed), good_pack_tree());
  expect_no_leftovers();
  EXPECT_TRUE(shader_pack_installed());
  EXPECT_EQ(shader_pack_download_busy(), 0);
  // The browser lists the new pack as a folder of presets.
  const std::vector<ShaderMenuEntry> top = shader_browse("");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[1].folder, "libretro");
}

TEST_F(ShaderPack, UnpackFailuresLeaveTheInstalledPackAsItWas) {
  // The last row's path is built before the loop. It stays right because the SetUp calls inside
  // the loop keep the same data folder.
  const struct {
    const char* archive;
    std::string failure;
  } cases[] = {
      {"comment_65536.zip", "the download is not a zip"},
      {"cut_body.zip", "the download is not a zip"},
      {"damaged_directory.zip", "the zip's directory is damaged"},
      {"long_name.zip", "the zip's directory is damaged"},
      {"damaged_local.zip", "the zip is damaged"},
      {"cut_entry.zip", "the zip is cut short"},
      {"size_more.zip", "cannot unpack crt/size.glsl"},
      {"size_less.zip", "cannot unpack crt/size.glsl"},
      {"method.zip", "cannot unpack bz.glslp"},
      {"claims_1gib.zip", "cannot unpack big.glsl"},
      {"expands.zip", "cannot unpack bomb.glsl"},
      {"", "the download is not a zip"},
      {"cannot_write.zip", "cannot write " + (shaders / "libretro.new" / "crt").string() + ": Is a directory"},
  };
  install_old_pack();
  const Tree before = tree(installed);
  for (const auto& c : cases) {
    SetUp();
    // The row without an archive gets 10 bytes that begin with the signature of a zip end record.
    // That record is at least 22 bytes long, so finding the signature alone must not be enough.
    g_server.body = c.archive[0] ? pack(c.archive) : std::string("PK\x05\x06 short");
    const std::string error = "The shader pack could not be unpacked: " + c.failure + ".";
    EXPECT_EQ(run_install(), "shaders: download " + error + " (0 presets)\n") << c.archive;
    const MenuCall call = only_menu_call();
    EXPECT_EQ(call.count, 0) << c.archive;
    EXPECT_EQ(call.error, error) << c.archive;
    EXPECT_EQ(call.folder, "libretro");
    EXPECT_EQ(tree(installed), before) << c.archive;
    // No move at all means that the failure came before the swap, so the installed pack was not
    // even moved aside and back.
    EXPECT_TRUE(g_move_states.empty()) << c.archive;
    expect_no_leftovers();
    EXPECT_EQ(shader_pack_download_busy(), 0);
  }
}

TEST_F(ShaderPack, UnsafeNamesAreSkippedAndNothingEscapes) {
  g_server.body = pack("unsafe.zip");
  // Refused names do not make the run fail: it ends as done and counts just the entry that was
  // kept.
  EXPECT_EQ(run_install(), "shaders: download done (1 presets)\n");
  EXPECT_EQ(tree(installed), (Tree{{"kept.glslp", "kept\n"}}));
  // Nothing landed beside the pack, in the data folder or above it.
  EXPECT_EQ(show(tree(data.path())), show(Tree{{"shaders/", ""}, {"shaders/libretro/", ""},
                                                {"shaders/libretro/kept.glslp", "kept\n"}}));
  // The listing above starts at the data folder and cannot see its parent, so this level needs a
  // check of its own.
  EXPECT_FALSE(fs::exists(fs::path(data.path()).parent_path() / "escape2.glslp"));
  EXPECT_EQ(only_menu_call().count, 1);
}

TEST_F(ShaderPack, CommentsEmptyArchivesAndFirstInstalls) {
  // The end record behind the longest comment, into a data folder without
  // a shaders folder yet.
  g_server.body = pack("comment_65535.zip");
  // A zip comment's length is a 16-bit field, so 65535 bytes is the farthest the end record can
  // lie from the end of the file. The archive with one byte more is refused in the unpack failures
  // test.
  EXPECT_EQ(run_install(), "shaders: download done (1 presets)\n");
  EXPECT_EQ(tree(installed), (Tree{{"c.glslp", "shaders = 0\n"}}));
  EXPECT_EQ(g_move_states, std::vector<int>{2});  // no old pack to move aside

  // No entries: an empty pack, and no error.
  SetUp();
  // Adds the old files to the pack that the first half installed; the empty pack must replace
  // both.
  install_old_pack();
  g_server.body = pack("empty.zip");
  EXPECT_EQ(run_install(), "shaders: download done (0 presets)\n");
  // tree() is also empty for a missing folder, so the folder itself is checked first.
  EXPECT_TRUE(fs::is_directory(installed));
  EXPECT_TRUE(tree(installed).empty());
  const MenuCall call = only_menu_call();
  EXPECT_EQ(call.count, 0);
  EXPECT_FALSE(call.has_error);
  expect_no_leftovers();
}

TEST_F(ShaderPack, ServerAnswersOtherThan200) {
  // A request that fails and a request function that is not registered must read the same to the
  // user: both name the host, while a real answer names its status, even a negative one.
  const std::string no_connection =
      std::string("The shader pack could not be downloaded: no connection to ") + shader_pack_host() + ".";
  const struct {
    bool registered;
    bool answers;
    int status;
    std::string error;
  } cases[] = {
      {true, true, 404, "The shader pack could not be downloaded (the server answered 404)."},
      {true, true, -7, "The shader pack could not be downloaded (the server answered -7)."},
      {true, true, 0, "The shader pack could not be downloaded (the server answered 0)."},
      {true, false, 200, no_connection},
      {false, true, 200, no_connection},
  };
  install_old_pack();
  const Tree before = tree(installed);
  for (const auto& c : cases) {
    SetUp();
    // Has to come after SetUp, which registers fake_http again.
    if (!c.registered) zan::cheevos_set_http(nullptr);
    g_server.answers = c.answers;
    g_server.status = c.status;
    // The body is a good pack, so a run that overlooked the status would install it and change the
    // tree.
    g_server.body = pack("good.zip");
    EXPECT_EQ(run_install(), "shaders: download " + c.error + " (0 presets)\n");
    const MenuCall call = only_menu_call();
    EXPECT_EQ(call.error, c.error);
    EXPECT_EQ(call.count, 0);
    EXPECT_EQ(tree(installed), before);
    EXPECT_TRUE(g_move_states.empty());  // never reached state 2
    EXPECT_EQ(shader_pack_download_busy(), 0);
  }
}

TEST_F(ShaderPack, StartsAreRefusedWhileBusyOrWithoutAFolder) {
  // A download that waits inside its request until released.
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool inside = false, release = false;
  g_server.body = pack("empty.zip");
  // Captures the test's locals by reference, so they must outlive the request. The wait for the
  // menu call further down makes sure the download has left it.
  g_server.during = [&] {
    std::unique_lock<std::mutex> lock(gate_mutex);
    inside = true;
    gate.notify_all();
    // Waiting gives up gate_mutex, which lets the test thread take it and set `release`.
    gate.wait(lock, [&] { return release; });
  };
  testing::internal::CaptureStderr();
  ASSERT_TRUE(shader_pack_download_start());
  {
    std::unique_lock<std::mutex> lock(gate_mutex);
    // Once `inside` is set the download is known to be held in its request, so the state checks
    // below do not depend on timing.
    ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(60), [&] { return inside; }));
  }
  EXPECT_EQ(shader_pack_download_busy(), 1);
  EXPECT_FALSE(shader_pack_download_start());
  // Forced by hand while the download thread stands still. It must go back to 1 before the gate
  // opens, so that the run continues from the state it had.
  g_shader_pack_state.store(2);  // as while unpacking
  EXPECT_FALSE(shader_pack_download_start());
  g_shader_pack_state.store(1);
  {
    std::lock_guard<std::mutex> lock(gate_mutex);
    release = true;
  }
  gate.notify_all();
  {
    std::unique_lock<std::mutex> lock(g_menu_mutex);
    ASSERT_TRUE(g_menu_changed.wait_for(lock, std::chrono::seconds(60), [] { return !g_menu_calls.empty(); }));
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(shader_pack_download_busy(), 0);
  // Neither refused start sent a request of its own.
  EXPECT_EQ(g_server.urls.size(), 1u);

  // No data folder: nowhere to install.
  g_data_folder.clear();
  EXPECT_FALSE(shader_pack_download_start());
  EXPECT_EQ(shader_pack_download_busy(), 0);
  EXPECT_FALSE(shader_pack_installed());
  SetUp();
  // SetUp has just filled the folder in again. Here the install is called directly, past the check
  // in the start function, and must report the missing folder itself without asking the server.
  g_data_folder.clear();
  EXPECT_EQ(run_install(), "shaders: download There is no shaders folder on this build. (0 presets)\n");
  EXPECT_EQ(only_menu_call().error, "There is no shaders folder on this build.");
  EXPECT_TRUE(g_server.urls.empty());
}

TEST_F(ShaderPack, AThreadThatCannotStartFreesTheState) {
  g_fail_thread = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(shader_pack_download_start());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "shaders: the download could not start: thread: could not start a thread: Resource temporarily "
            "unavailable\n");
  // A state left at 1 here would make all later starts be refused as busy.
  EXPECT_EQ(shader_pack_download_busy(), 0);
  g_fail_thread = false;
  g_server.body = pack("empty.zip");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(shader_pack_download_start());  // the next one is not blocked
  {
    std::unique_lock<std::mutex> lock(g_menu_mutex);
    // Lets the real download thread finish before the fixture and its folder go away.
    ASSERT_TRUE(g_menu_changed.wait_for(lock, std::chrono::seconds(60), [] { return !g_menu_calls.empty(); }));
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(ShaderPack, AFailedSwapKeepsTheOldPack) {
  // 1: the old pack cannot be moved aside; 2: the new one cannot be moved in.
  for (int failing : {1, 2}) {
    SetUp();
    // The second round would otherwise begin with the good pack that the first one installed.
    fs::remove_all(installed);
    install_old_pack();
    const Tree before = tree(installed);
    // Set after SetUp, which clears it.
    g_fail_move = failing;
    g_server.body = pack("good.zip");
    const std::string error = "The shader pack could not be put in place: Injected failure";
    // The log still gives the six presets that were unpacked, while the menu is told 0 because
    // none were installed.
    EXPECT_EQ(run_install(), "shaders: download " + error + " (6 presets)\n") << failing;
    const MenuCall call = only_menu_call();
    EXPECT_EQ(call.count, 0);
    EXPECT_EQ(call.error, error);
    // In the second case the old pack had already been moved aside, so the match shows that it was
    // put back.
    EXPECT_EQ(tree(installed), before) << failing;
    EXPECT_FALSE(fs::exists(shaders / "libretro.old")) << failing;
    // The next run starts from a fresh staging folder and succeeds.
    SetUp();
    g_server.body = pack("good.zip");
    EXPECT_EQ(run_install(), "shaders: download done (6 presets)\n");
    EXPECT_EQ(tree(installed), good_pack_tree());
    expect_no_leftovers();
  }
  // Without an old pack a failed move leaves none.
  SetUp();
  fs::remove_all(installed);
  // With no old pack to move aside, the first move is the new pack going in.
  g_fail_move = 1;
  g_server.body = pack("good.zip");
  run_install();
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_FALSE(shader_pack_installed());
}

TEST_F(ShaderPack, ARunThatDiedMidSwapIsMended) {
  // The old pack aside and no pack: it goes back, even if this run fails.
  install_old_pack();
  const Tree before = tree(installed);
  // Leaves the disk as a run that stopped between the two moves would. The rename goes past the
  // double, so it is not counted in g_moves.
  fs::rename(installed, shaders / "libretro.old");
  g_server.answers = false;
  run_install();
  EXPECT_EQ(tree(installed), before);
  expect_no_leftovers();
  // A leftover beside a pack is removed.
  SetUp();
  // Here both folders exist: the installed pack wins and the one set aside is stale.
  fs::create_directories(shaders / "libretro.old" / "x");
  g_server.answers = false;
  run_install();
  EXPECT_EQ(tree(installed), before);
  expect_no_leftovers();
}

// The peak resident size since the last reset (kB), or -1 without /proc.
long peak_kb() {
  // The line looks like "VmHWM:    5124 kB". After the 6 characters of the label, stol skips the
  // blanks and stops at the unit, giving 5124.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
// On Linux, writing 5 here lowers the recorded peak to the present size. The flush matters: a
// refused write shows in the stream's state only once the byte has really been sent.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

TEST_F(ShaderPack, EntriesPastTheirRecordFailWithBoundedMemory) {
  for (const char* archive : {"claims_1gib.zip", "expands.zip"}) {
    SetUp();
    g_server.body = pack(archive);
    // The peak is a high-water mark for the whole process, so without a reset the use of an
    // earlier test could hide growth in this one. The archive is loaded first to keep its own
    // bytes out of the measurement.
    if (!reset_peak()) GTEST_SKIP() << "no /proc/self/clear_refs here";
    const long before = peak_kb();
    run_install();
    const long after = peak_kb();
    ASSERT_GE(before, 0);
    // The limit is 64 MiB in kB. Holding a claimed 1 GiB in memory would add 1048576 kB, sixteen
    // times as much.
    EXPECT_LT(after - before, 64 * 1024) << archive << ": peak grew by " << (after - before) << " kB";
    EXPECT_NE(only_menu_call().error.find("cannot unpack"), std::string::npos);
  }
}

// The real transport: the fake address is fetched from a loopback HTTPS
// server instead, through platform::web_get.
HttpsServer* g_https = nullptr;
// Checks that the pack code asked for its usual address, then fetches the same path from the local
// server. Everything after the address, including the TLS handshake, goes through the platform's
// own client.
bool https_http(const char* url, const char*, const char*, const char* agent, int* status, std::string* body) {
  EXPECT_EQ(std::string(url), shader_pack_url());
  std::string error;
  const bool answered =
      platform::web_get(g_https->url("/assets/frontend/shaders_glsl.zip"), agent, status, body, &error);
  EXPECT_TRUE(answered) << error;
  return answered;
}

TEST_F(ShaderPack, APackFromALoopbackHttpsServerInstalls) {
  TempFolder root;
  fs::create_directories(fs::path(root.path()) / "assets" / "frontend");
  // The folders under root repeat the path of the pack's URL, since the server is asked for that
  // same path.
  fs::copy_file(fs::path(SHADER_PACKS) / "good.zip", fs::path(root.path()) / "assets/frontend/shaders_glsl.zip");
  HttpsServer server;
  std::string why;
  ASSERT_TRUE(server.start(root.path(), &why)) << why;
  g_https = &server;
  platform::web_request_trust_only(server.ca_file());
  // Takes the place of fake_http from SetUp; TearDown unregisters it.
  zan::cheevos_set_http(https_http);
  EXPECT_EQ(run_install(), "shaders: download done (6 presets)\n");
  EXPECT_EQ(tree(installed), good_pack_tree());
  platform::web_request_trust_only("");
  // The server is a local of this test, so the pointer must not outlive it.
  g_https = nullptr;
}

}  // namespace
