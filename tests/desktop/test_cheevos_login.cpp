// The player's side of the achievements: logins by password and by the
// saved token, the token file, logout, the status record, the game load
// (and its refusals with a mod and in the Japanese program), the frame pump
// and the client's events as notices. The service is the fake one of the
// fixture, answering as the real one writes.
#include <gtest/gtest.h>
#include <rcheevos/rc_error.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "console/bus.h"
#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_client_layer.h"
#include "desktop/cheevos_fixture.h"
#include "desktop/cheevos_login.h"
#include "desktop/cheevos_notices.h"
#include "desktop/cheevos_token_file.h"
#include "desktop/game_regions.h"
#include "desktop/menu_art_double.h"
#include "runtime/memory.h"
#include "support/temp_folder.h"
#include "tools/code_mods.h"
#include "zan/settings/enhancements.h"

// The program's release, switched by the tests of the Japanese form.
int g_release = kRegionUsa;
// The variable is read at each call, so a test can switch the release after the client was set up.
int own_release() { return g_release; }

namespace {

using namespace cheevos_test;
namespace ac = achievement_client;
using menu_art_double::record;

// ---- What reached the message function, and in which frame.

std::mutex* g_messages_mutex = new std::mutex;
// These containers are allocated and not deleted, so a message that comes from another thread
// while the process exits still finds them alive.
std::vector<std::string>* g_messages = new std::vector<std::string>;
// The tests set this right before they call cheevos_frame(), so an unlock reported during that
// call is stamped with its number.
uint64_t g_frame_now = 0;  // the frame the test is pumping
std::vector<uint64_t>* g_unlock_frames = new std::vector<uint64_t>;

// Stands in for the function that shows text to the player. It records each message, and for
// unlocks also the current frame; both lists change under one lock, since messages can come from
// other threads.
void record_message(const char* text) {
  std::lock_guard<std::mutex> lock(*g_messages_mutex);
  g_messages->push_back(text);
  if (std::string(text).rfind("Achievement unlocked: ", 0) == 0) g_unlock_frames->push_back(g_frame_now);
}

// Returns a copy made under the lock, so that a test can compare it while further messages arrive.
std::vector<std::string> messages() {
  std::lock_guard<std::mutex> lock(*g_messages_mutex);
  return *g_messages;
}

// Empties the unlock frames together with the messages, so that the next case compares both from
// nothing.
void clear_messages() {
  std::lock_guard<std::mutex> lock(*g_messages_mutex);
  g_messages->clear();
  g_unlock_frames->clear();
}

// Shows every queued notice (no sink: as messages).
void drain_notices() {
  // Sixteen is more than the tests here have queued when they call this. Surplus calls must show
  // nothing, which the exact message lists in the tests rely on.
  for (int i = 0; i < 16; ++i) zan::show_next_notice(1);
}

zan::CheevosLoginState login_state() { return zan::cheevos_status().state; }

// A login's start and its completion each move the change counter, the
// completion as its very last step: waiting for both sees it whole.
int g_changes_before_login = 0;

// The counter is read before the login starts. Read afterwards, it would already include the
// start's own change and wait_for_login() would wait for a change that does not come.
void start_login(const std::string& user, const std::string& password) {
  g_changes_before_login = zan::cheevos_change_count();
  zan::cheevos_login(user, password);
}

// The counterpart of start_login() for the token file, with the same order of counter and call, so
// that wait_for_login() works for both.
void start_saved_login() {
  g_changes_before_login = zan::cheevos_change_count();
  zan::cheevos_login_saved();
}

// The state alone is not enough: it leaves kLoggingIn before the completion is done with its other
// work. With a counter of 5 before the login, the start makes it 6 and the completion 7, and 7 - 5
// reaches the 2 asked for.
bool wait_for_login() {
  return wait_until([] {
    return login_state() != zan::kLoggingIn && zan::cheevos_change_count() - g_changes_before_login >= 2;
  });
}

// The result of the read is not checked; a failed read shows up as a text that does not match.
std::string file_text(const std::string& path) {
  std::string bytes;
  zan::read_file_to_string(path.c_str(), bytes);
  return bytes;
}

// A file that does not exist gives 0, which no test expects as a mode. The mask keeps the
// permission bits and drops the file type.
unsigned file_mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0u;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The glue as a fresh run has it: nobody logged in, no notices, the fake
// service and the message function registered, the game known by the
// fixture's hash, no sink, the data folder a fresh one.
class CheevosLogin : public ::testing::Test {
 protected:
  // Release and mod are globals that a test may have changed, and the data folder is shared by the
  // whole process, so the previous test's token file is removed here before the client is made.
  void SetUp() override {
    g_release = kRegionUsa;
    g_active_patch_name = nullptr;
    set_current_bus(nullptr);
    std::remove(token_path().c_str());
    record().clear();
    clear_messages();
    start(ServiceScript{});
  }
  // The bus is withdrawn before bus_ is destroyed with the fixture. The mod name is cleared as
  // well, because it points at a string from the test's table.
  void TearDown() override {
    set_current_bus(nullptr);
    g_active_patch_name = nullptr;
    if (ac::Client* c = zan::cheevos_client()) ac::logout(c);
  }
  // Brings client and shared state back to the beginning with the given service. Tests with
  // several cases call it once per case, so nothing of the previous case's login, game or notices
  // is carried over.
  void start(const ServiceScript& script) {
    client_ = fresh_client(script);
    ASSERT_NE(client_, nullptr);
    // Routes the client's events to the glue's own handler, the one under test, so that they
    // become notices and messages.
    ac::set_event_handler(client_, zan::on_client_event);
    // The shared record is also used by completions on other threads, so it is changed under its
    // mutex. The lock is taken after the client calls above and not held across them.
    std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
    zan::CheevosShared& shared = zan::cheevos_shared();
    shared.login_state = zan::kLoggedOut;
    shared.status.clear();
    shared.game_loaded = false;
    shared.game_load_started = false;
    shared.notices.clear();
    shared.popup_sink = nullptr;
    // Without a sink, notices come out as text through this function, where the tests can compare
    // them.
    shared.message = record_message;
    shared.game_identity = kGameHash;
  }
  std::string token_path() const { return folder_.file("retroachievements.cfg"); }

  // One folder for the whole process, which is why the token file has to be cleaned up between
  // tests.
  const TempFolder& folder_ = process_data_folder();
  ac::Client* client_ = nullptr;
  // Created for each test but not published. A test calls set_current_bus() when the game is meant
  // to run; until then a login finds no game to load.
  std::unique_ptr<gba::GbaBus> bus_ = std::make_unique<gba::GbaBus>();
};

TEST_F(CheevosLogin, PasswordLoginSavesTheTokenForTheUserOnlyAndLogsNoSecret) {
  // The login's answer waits until the test has seen "logging in".
  std::mutex gate_mutex;
  // Used with gate_open to hold back the service's answer, so that the "logging in" state can be
  // read without racing against the completion.
  std::condition_variable gate_changed;
  bool gate_open = false;
  ServiceScript script;
  const Responder service = script.responder();
  // Replaces the responder that SetUp() installed. The wait ends after five seconds at the latest,
  // so a failing test does not block the request for good.
  FakeService::get().reset([&](const SeenRequest& r, int* status, std::string* body) {
    std::unique_lock<std::mutex> lock(gate_mutex);
    gate_changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate_open; });
    return service(r, status, body);
  });
  // Capturing starts before the login and ends after wait_for_login(), so whatever the request's
  // thread logs in between is part of the text searched below.
  testing::internal::CaptureStderr();
  const int changes = zan::cheevos_change_count();
  start_login("alice", "pa55-word");
  // Still deterministic although the login runs in the background: the gate is closed, so the
  // answer cannot have arrived.
  zan::CheevosStatus during = zan::cheevos_status();
  EXPECT_EQ(during.state, zan::kLoggingIn);
  EXPECT_EQ(during.message, "Logging in...");
  EXPECT_GT(zan::cheevos_change_count(), changes);
  {
    // The flag is set under the mutex the waiting thread checks it with; otherwise the
    // notification could slip in between its check and its sleep.
    std::lock_guard<std::mutex> lock(gate_mutex);
    gate_open = true;
    gate_changed.notify_all();
  }
  ASSERT_TRUE(wait_for_login());
  const std::string err = testing::internal::GetCapturedStderr();

  const zan::CheevosStatus after = zan::cheevos_status();
  EXPECT_EQ(after.state, zan::kLoggedIn);
  EXPECT_EQ(after.message, "");
  EXPECT_EQ(after.user, "Ally");
  EXPECT_EQ(after.score, 45u) << "the softcore score";
  EXPECT_FALSE(after.game_loaded);
  EXPECT_EQ(FakeService::get().seen("login").at(0).param("p"), "pa55-word");
  // No bus is published, so the login ends without looking for a game.
  EXPECT_TRUE(FakeService::get().seen("gameid").empty()) << "no game runs: the first frame loads it";

  // The file takes the user name from the service's answer, "Alice", rather than the typed "alice"
  // or the display name "Ally". The token is written in its base64 form.
  EXPECT_EQ(file_text(token_path()), "user=Alice\ntoken_protected=" + zan::base64_encode("tok123") + "\n");
  EXPECT_EQ(file_mode(token_path()), 0600u);
  EXPECT_NE(err.find("cheevos: logged in as Ally\n"), std::string::npos) << err;
  // The log was captured in full, so these two checks cover the password as typed and the token as
  // received.
  EXPECT_EQ(err.find("pa55-word"), std::string::npos) << err;
  EXPECT_EQ(err.find("tok123"), std::string::npos) << err;
}

// Each failure is told twice: the status holds a short text, and the notice carries the longer one
// behind "Login failed: ". No failed login may leave a token file.
TEST_F(CheevosLogin, FailedLoginsSayWhyAndNotify) {
  struct Case {
    const char* name;
    // Null keeps the script's normal service, which would accept the login; the empty password
    // must therefore be refused before the service decides.
    Responder answer;  // for the login request
    const char* password;
    std::string status;
    std::string notice;
  } cases[] = {
      {"wrong password",
       [](const SeenRequest&, int* s, std::string* b) {
         *s = 401;
         *b = refusal_body("Invalid User/Password combination. Please try again", "invalid_credentials");
         return true;
       },
       "pw", "Wrong name or password.",
       "RetroAchievements: Login failed: Invalid User/Password combination. Please try again"},
      {"expired", [](const SeenRequest&, int* s, std::string* b) {
         *s = 401;
         *b = refusal_body("The access token has expired. Please log in again.", "expired_token");
         return true;
       },
       "pw", "The saved login expired.", "RetroAchievements: Login failed: The access token has expired. Please log in again."},
      {"no answer", [](const SeenRequest&, int*, std::string*) { return false; }, "pw", "No answer from the server.",
       "RetroAchievements: Login failed: No response from server"},
      {"answer without a token",
       [](const SeenRequest&, int* s, std::string* b) {
         *s = 200;
         *b = "{\"Success\":true,\"User\":\"Alice\"}";
         return true;
       },
       "pw", rc_error_str(RC_MISSING_VALUE), std::string("RetroAchievements: Login failed: ") + rc_error_str(RC_MISSING_VALUE)},
      {"empty password", nullptr, "", "username and password are required",
       "RetroAchievements: Login failed: username and password are required"},
  };
  for (const Case& c : cases) {
    // A new start for each case, so that a status or notice from the previous failure cannot
    // satisfy the checks.
    start(ServiceScript{});
    clear_messages();
    if (c.answer) FakeService::get().reset(c.answer);
    start_login("alice", c.password);
    // Holds for the empty password too: that refusal also moves the change counter for its start
    // and for its end.
    ASSERT_TRUE(wait_for_login()) << c.name;
    const zan::CheevosStatus status = zan::cheevos_status();
    EXPECT_EQ(status.state, zan::kLoginFailed) << c.name;
    EXPECT_EQ(status.message, c.status) << c.name;
    drain_notices();
    // The whole list is compared, so a second notice for the same failure would fail the case.
    EXPECT_EQ(messages(), std::vector<std::string>{c.notice}) << c.name;
    EXPECT_FALSE(exists(token_path())) << c.name;
  }
}

TEST_F(CheevosLogin, WithoutAWebFunctionNothingIsSent) {
  // Must come after start(), which has set up the client with the fake service. With no web
  // function the login has no way out.
  zan::cheevos_set_http(nullptr);
  start_login("alice", "pw");
  // Read without waiting: the refusal is complete when cheevos_login() returns, because no request
  // is under way that could finish later.
  const zan::CheevosStatus status = zan::cheevos_status();
  EXPECT_EQ(status.state, zan::kLoginFailed);
  EXPECT_EQ(status.message, "no network on this build");
  EXPECT_TRUE(FakeService::get().seen().empty());
}

TEST_F(CheevosLogin, LogoutForgetsTheLoginAndSaysSo) {
  start_login("alice", "pw");
  ASSERT_TRUE(wait_for_login());
  // Makes sure that there is a file, so that its absence below is the logout's doing.
  ASSERT_TRUE(exists(token_path()));
  zan::cheevos_logout();
  const zan::CheevosStatus status = zan::cheevos_status();
  EXPECT_EQ(status.state, zan::kLoggedOut);
  EXPECT_EQ(status.user, "");
  EXPECT_FALSE(exists(token_path()));
  drain_notices();
  // One message in all. The login itself queued none, because the welcome belongs to the game load
  // and no game runs here.
  EXPECT_EQ(messages(), std::vector<std::string>{"RetroAchievements: Logged out."});
}

// A login counts only with both a user and a token. Lines may end in CR LF, a later line replaces
// an earlier one of the same key, and short or unknown lines are skipped without spoiling the
// rest.
TEST_F(CheevosLogin, TokenFileReadsBothFormsAndCountsOnlyWhenComplete) {
  struct Case {
    const char* name;
    std::string text;
    // What read_saved_login() must return; user and token are compared only when this is true.
    bool counts;
    std::string user, token;
  } cases[] = {
      {"protected", "user=Alice\ntoken_protected=" + zan::base64_encode("tok-1") + "\n", true, "Alice", "tok-1"},
      {"plain", "user=Bob\r\ntoken=tok-2\r\n", true, "Bob", "tok-2"},
      {"later lines win", "token=old\nuser=A\nuser=Carol\ntoken=tok-3\n", true, "Carol", "tok-3"},
      {"short and unknown lines", "x\nabcd\nname=z\nuser=Dan\ntoken=tok-4\n", true, "Dan", "tok-4"},
      {"no token", "user=Eve\n", false, "", ""},
      {"empty user", "user=\ntoken=tok\n", false, "", ""},
      {"bad base64", "user=Fay\ntoken_protected=@@@@\n", false, "", ""},
      {"empty file", "", false, "", ""},
  };
  for (const Case& c : cases) {
    folder_.write_text("retroachievements.cfg", c.text);
    ::chmod(token_path().c_str(), 0600);
    // A new record for each case, so that no value from the previous file can pass for this one's.
    zan::SavedLogin saved;
    EXPECT_EQ(zan::read_saved_login(saved), c.counts) << c.name;
    if (c.counts) {
      EXPECT_EQ(saved.user, c.user) << c.name;
      EXPECT_EQ(saved.token, c.token) << c.name;
    }
  }
  // Base64 round trips at every padding.
  for (const std::string& token : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
                                   std::string("\x01\xFF\x80token")}) {
    std::string back;
    EXPECT_TRUE(zan::base64_decode(zan::base64_encode(token), back));
    EXPECT_EQ(back, token);
  }
  // A round trip would also succeed if both directions shared the same mistake; a fixed pair ties
  // the encoding to the standard alphabet.
  EXPECT_EQ(zan::base64_encode("tok123"), "dG9rMTIz");
}


TEST_F(CheevosLogin, ATokenFileThatCannotBeWrittenLeavesTheLogin) {
  // A folder in the file's place: nothing can be moved over it.
  ASSERT_EQ(::mkdir(token_path().c_str(), 0700), 0);
  testing::internal::CaptureStderr();
  start_login("alice", "pw");
  ASSERT_TRUE(wait_for_login());
  // Fetched after the login has completed, as the attempt to write the file belongs to the
  // completion.
  const std::string err = testing::internal::GetCapturedStderr();
  ::rmdir(token_path().c_str());
  // The line names the full path and the system's reason, so a player can find out which file is
  // meant.
  EXPECT_NE(err.find("cheevos: could not write " + token_path() + ": Is a directory\n"), std::string::npos) << err;
  // The failed write costs the player the saved login for the next run, not the current one.
  EXPECT_EQ(login_state(), zan::kLoggedIn);
}

// Another data folder only in a process of its own (see process_data_folder).
TEST_F(CheevosLogin, WithoutADataFolderNoTokenFileIsReadOrWritten) {
  // In this style gtest starts the program afresh for the child instead of carrying on after a
  // bare fork, which matters because this process has had other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child changes into the temporary folder, so a file name used without its folder would land
  // there and be noticed. Later it puts a complete token file in that place, which must not be
  // read either. The child's result reaches this process as its exit code.
  EXPECT_EXIT(
      {
        zan::settings_load(nullptr, 240, 0, 0);
        CHILD_CHECK(zan::login_file_path().empty());
        char previous[4096];
        CHILD_CHECK(getcwd(previous, sizeof previous) != nullptr);
        CHILD_CHECK(chdir(folder_.path().c_str()) == 0);
        testing::internal::CaptureStderr();
        start_login("alice", "pw");
        CHILD_CHECK(wait_for_login());
        CHILD_CHECK(testing::internal::GetCapturedStderr().find("could not write") == std::string::npos);
        CHILD_CHECK(login_state() == zan::kLoggedIn);  // the login stays without a file
        CHILD_CHECK(!exists("retroachievements.cfg") && !exists(token_path()));
        folder_.write_text("retroachievements.cfg", "user=Alice\ntoken=tok\n");
        zan::SavedLogin saved;
        CHILD_CHECK(!zan::read_saved_login(saved));
        child_done();
      },
      testing::ExitedWithCode(0), "");
}

// ---- The saved-token login acts once per process: each case in a process
// of its own.

class CheevosSavedLogin : public CheevosLogin {
 protected:
  // The style has to be chosen before the first EXPECT_EXIT. Since the child starts the test from
  // the beginning, this whole setup runs there too and gives it a client and an empty state of its
  // own.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CheevosLogin::SetUp();
  }
  // Writes the token file with the given permissions.
  void save(const std::string& text, unsigned mode) {
    // The permissions are set explicitly after the write, so they do not depend on the process's
    // umask.
    folder_.write_text("retroachievements.cfg", text);
    ::chmod(token_path().c_str(), mode);
  }
  // The service's answer to every token login.
  void answer_logins(Responder answer) {
    // Requests other than the login still go to the normal service, so the case's answer affects
    // nothing but the login.
    const Responder service = ServiceScript{}.responder();
    FakeService::get().reset([answer, service](const SeenRequest& r, int* s, std::string* b) {
      return r.kind == "login" ? answer(r, s, b) : service(r, s, b);
    });
  }
};

TEST_F(CheevosSavedLogin, RefusedTokenDeletesTheFileNoAnswerKeepsIt) {
  struct Case {
    const char* name;
    Responder answer;
    std::string status;
    // A refused token is of no more use, so its file goes. Silence says nothing about the token,
    // so the file must survive for a later attempt.
    bool file_stays;
  } cases[] = {
      {"expired",
       [](const SeenRequest&, int* s, std::string* b) {
         *s = 401;
         *b = refusal_body("The access token has expired. Please log in again.", "expired_token");
         return true;
       },
       "The saved login expired.", false},
      {"refused",
       [](const SeenRequest&, int* s, std::string* b) {
         *s = 401;
         *b = refusal_body("Invalid User/Password combination. Please try again", "invalid_credentials");
         return true;
       },
       "Wrong name or password.", false},
      {"no answer", [](const SeenRequest&, int*, std::string*) { return false; }, "No answer from the server.", true},
  };
  for (const Case& c : cases) {
    // The child checks that one login went out with the token decoded from the file and without a
    // password, then the state, the text and the file's fate. A failed check there shows here as
    // an exit code other than 0.
    EXPECT_EXIT(
        {
          save("user=Alice\ntoken_protected=" + zan::base64_encode("tok-9") + "\n", 0600);
          answer_logins(c.answer);
          start_saved_login();
          CHILD_CHECK(wait_for_login());
          const std::vector<SeenRequest> logins = FakeService::get().seen("login");
          CHILD_CHECK(logins.size() == 1 && logins[0].param("t") == "tok-9" && logins[0].param("p").empty());
          CHILD_CHECK(zan::cheevos_status().state == zan::kLoginFailed);
          CHILD_CHECK(zan::cheevos_status().message == c.status);
          CHILD_CHECK(exists(token_path()) == c.file_stays);
          child_done();
        },
        testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// Two separate reasons for rewriting: the first file holds the token in plain form and is readable
// by others, the second has the right form but is readable by the group. Both must end up in
// protected form with mode 0600.
TEST_F(CheevosSavedLogin, OlderOrLooseFilesLogInAndAreRewrittenForTheUserOnly) {
  struct Case {
    const char* name;
    std::string text;
    unsigned mode;
  } cases[] = {
      {"plain 0644", "user=Alice\ntoken=tok-7\n", 0644},
      {"protected but 0640", "user=Alice\ntoken_protected=" + zan::base64_encode("tok-7") + "\n", 0640},
  };
  for (const Case& c : cases) {
    // The file is compared right after start_saved_login() and before any wait, so the rewriting
    // cannot depend on a successful login. The captured log must name the user and must not
    // contain the token.
    EXPECT_EXIT(
        {
          save(c.text, c.mode);
          testing::internal::CaptureStderr();
          start_saved_login();
          // Rewritten at once, before the service answered.
          CHILD_CHECK(file_text(token_path()) == "user=Alice\ntoken_protected=" + zan::base64_encode("tok-7") + "\n");
          CHILD_CHECK(file_mode(token_path()) == 0600u);
          CHILD_CHECK(wait_for_login());
          CHILD_CHECK(zan::cheevos_status().state == zan::kLoggedIn);
          CHILD_CHECK(FakeService::get().seen("login").at(0).param("t") == "tok-7");
          const std::string err = testing::internal::GetCapturedStderr();
          CHILD_CHECK(err.find("tok-7") == std::string::npos);
          CHILD_CHECK(err.find("cheevos: logged in as Ally\n") != std::string::npos);
          child_done();
        },
        testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST_F(CheevosSavedLogin, ActsOncePerProcessEvenAfterALogout) {
  // Logout deletes the file, so it is written again before the second attempt; otherwise the
  // missing file would explain why nothing happens. The state is read without waiting because a
  // login that had started would show as kLoggingIn.
  EXPECT_EXIT(
      {
        save("user=Alice\ntoken=tok-5\n", 0600);
        start_saved_login();
        CHILD_CHECK(wait_for_login() && zan::cheevos_status().state == zan::kLoggedIn);
        zan::cheevos_logout();
        save("user=Alice\ntoken=tok-5\n", 0600);
        start_saved_login();
        CHILD_CHECK(zan::cheevos_status().state == zan::kLoggedOut);
        CHILD_CHECK(FakeService::get().seen("login").size() == 1);
        child_done();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(CheevosSavedLogin, MissingOrIncompleteFilesDoNothing) {
  // Null stands for no file at all. The cast gives the list a common element type, which a bare
  // nullptr would prevent. The two texts each lack one half of a login.
  for (const char* text : {static_cast<const char*>(nullptr), "user=Alice\n", "token=tok\n"}) {
    // "Nothing" is meant literally: the state stays logged out, no failure text appears and the
    // service sees no request, so a player without a saved login is not bothered.
    EXPECT_EXIT(
        {
          if (text) save(text, 0600);
          start_saved_login();
          CHILD_CHECK(zan::cheevos_status().state == zan::kLoggedOut);
          CHILD_CHECK(zan::cheevos_status().message.empty());
          CHILD_CHECK(FakeService::get().seen().empty());
          child_done();
        },
        testing::ExitedWithCode(0), "")
        << (text ? text : "no file");
  }
}

// ---- The game load.

TEST_F(CheevosLogin, LoginWhileAGameRunsLoadsItAndWelcomesThePlayer) {
  // Follows one login from the service's answer through the game load to the welcome and then to
  // an unlock in a running frame.
  ServiceScript script;
  script.achievements = {{81, "First", 5, "0xH0010=1", "00081"}, {82, "Second", 10, "0xH0011=1", "00082"}};
  // 82 is unlocked beforehand, so the summary must read 1 of 2 and 10 of 5 + 10 = 15 points, and
  // only 81 is left to trigger.
  script.unlocked = {82};
  start(script);
  // Publishing the bus before the login is what makes the login's completion go on to load the
  // game without waiting for a frame.
  set_current_bus(bus_.get());
  start_login("alice", "pw");
  // Waits for the game and not just for the login, because the load's requests follow after the
  // login has succeeded.
  ASSERT_TRUE(wait_until([] { return zan::cheevos_status().game_loaded; }));
  const zan::CheevosStatus status = zan::cheevos_status();
  EXPECT_EQ(status.state, zan::kLoggedIn);
  EXPECT_EQ(status.message, "");
  EXPECT_EQ(status.title, "Orvanne: The Ashgrove");
  EXPECT_EQ(status.unlocked, 1u);
  EXPECT_EQ(status.total, 2u);
  EXPECT_EQ(status.points_unlocked, 10u);
  EXPECT_EQ(status.points_total, 15u);
  EXPECT_EQ(FakeService::get().seen("gameid").at(0).param("m"), kGameHash);
  // The welcome can be queued a moment after game_loaded is set, so the queue is polled, each time
  // under the mutex.
  ASSERT_TRUE(wait_until([] {
    std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
    return !zan::cheevos_shared().notices.empty();
  }));
  {
    // The lock covers the whole block, because the reference points into the shared queue.
    std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
    const zan::CheevosNotice& welcome = zan::cheevos_shared().notices.front();
    EXPECT_EQ(welcome.title, "Welcome, Ally!");
    EXPECT_EQ(welcome.text, "1 of 2 unlocked, 10 pts");
    // The badge is keyed by the user name "Alice", while the greeting shows the display name
    // "Ally".
    EXPECT_EQ(welcome.badge, "user-Alice");
  }
  // The next frame already runs the client: the locked one unlocks.
  bus_->iwram[0x10] = 0;
  // A frame that reads 0 comes first, so that the trigger sees its condition false before it turns
  // true in frame 11. The two numbers follow each other, since a jump would reset the client.
  zan::cheevos_frame(10);
  bus_->iwram[0x10] = 1;
  g_frame_now = 11;
  zan::cheevos_frame(11);
  // The message arrived during cheevos_frame(11). A single entry also shows that 82, already
  // unlocked, did not fire.
  EXPECT_EQ(*g_unlock_frames, std::vector<uint64_t>{11});
}

// The login succeeds in each case; what is refused is the game. Where both a mod and the Japanese
// release apply, the release's text wins. Refusals for those two reasons come with a welcome that
// explains them, the others with a log line.
TEST_F(CheevosLogin, RefusedLoadsSayWhyAndLoadNothing) {
  struct Case {
    const char* name;
    int release;
    const char* mod;
    const char* identity;
    std::string status;
    std::string welcome;  // empty: none
  } cases[] = {
      {"mod loaded", kRegionUsa, "Hard Mode.bps", kGameHash, "Not available with a mod loaded.",
       "Achievements are off with a mod."},
      {"Japanese program", kRegionJapan, nullptr, kGameHash, "Only for the USA version of the game.",
       "Achievements are for the USA version."},
      {"Japanese program with a mod", kRegionJapan, "Hard Mode.bps", kGameHash, "Only for the USA version of the game.",
       "Achievements are for the USA version."},
      {"no game identity", kRegionUsa, nullptr, "", "the game could not be loaded", ""},
      {"unknown game", kRegionUsa, nullptr, "ffffffffffffffffffffffffffffffff", "Unknown game", ""},
  };
  for (const Case& c : cases) {
    start(ServiceScript{});
    // start() does not touch the release or the mod, so both are set for every case, including the
    // ones that need the defaults.
    g_release = c.release;
    g_active_patch_name = c.mod;
    {
      std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
      // Set after start(), which has put the fixture's hash in this place.
      zan::cheevos_shared().game_identity = c.identity;
    }
    set_current_bus(bus_.get());
    testing::internal::CaptureStderr();
    start_login("alice", "pw");
    // The refusal follows the login's completion, so the test waits for the text itself.
    ASSERT_TRUE(wait_until([&] { return zan::cheevos_status().message == c.status; })) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    const zan::CheevosStatus status = zan::cheevos_status();
    EXPECT_EQ(status.state, zan::kLoggedIn) << c.name;
    EXPECT_EQ(status.message, c.status) << c.name;
    EXPECT_FALSE(status.game_loaded) << c.name;
    EXPECT_EQ(status.title, "") << c.name;
    EXPECT_EQ(status.total, 0u) << c.name;
    EXPECT_TRUE(zan::cheevos_achievement_list().empty()) << c.name;
    // Only an unknown hash needs the service to say so. The other reasons are known locally and
    // must be found before a request goes out.
    if (std::string(c.identity) != "ffffffffffffffffffffffffffffffff") {
      EXPECT_TRUE(FakeService::get().seen("gameid").empty()) << c.name << ": no load is sent";
    }
    if (c.welcome.empty()) {
      EXPECT_NE(err.find("cheevos: load failed: " + c.status + "\n"), std::string::npos) << c.name << err;
    } else {
      // The count of one makes sure that the refusal is part of the welcome and not a second
      // notice beside it.
      std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
      ASSERT_EQ(zan::cheevos_shared().notices.size(), 1u) << c.name;
      EXPECT_EQ(zan::cheevos_shared().notices.front().title, "Welcome, Ally!") << c.name;
      EXPECT_EQ(zan::cheevos_shared().notices.front().text, c.welcome) << c.name;
    }
    // The client still runs each frame; the step is not taken again.
    for (uint64_t frame = 50; frame < 53; ++frame) zan::cheevos_frame(frame);
    // A repeated step would set the text anew or try a load; after three more frames it must still
    // be the case's own.
    EXPECT_EQ(zan::cheevos_status().message, c.status) << c.name;
  }
}

TEST_F(CheevosLogin, JapaneseRefusalComesOncePerLogin) {
  // Set before the login, so that the release is already in place when the first frame looks at
  // it.
  g_release = kRegionJapan;
  // Logged in before the game ran: the first frame takes the step.
  start_login("alice", "pw");
  ASSERT_TRUE(wait_for_login());
  // No bus is published yet, so the question of loading a game has not come up and there is no
  // refusal to show.
  EXPECT_EQ(zan::cheevos_status().message, "");
  set_current_bus(bus_.get());
  // The first of these frames refuses the load and queues the welcome. The remaining ones give the
  // notice time to be shown and must not refuse again.
  for (uint64_t frame = 1; frame <= 5; ++frame) zan::cheevos_frame(frame);
  auto welcomes = [] {
    size_t n = 0;
    // A notice comes out as its title, a colon and its text, so this prefix finds welcomes
    // whatever their text. The comparison adds 1 for a match and 0 otherwise.
    for (const std::string& m : messages()) n += m.rfind("Welcome, Ally!: ", 0) == 0;
    return n;
  };
  EXPECT_EQ(zan::cheevos_status().message, "Only for the USA version of the game.");
  EXPECT_EQ(welcomes(), 1u) << "shown once, by the frames after it";
  // Logging out and in again refuses again.
  zan::cheevos_logout();
  start_login("alice", "pw");
  // This time the bus is already published, so the refusal comes with the login's completion and
  // not with a frame.
  ASSERT_TRUE(wait_until([] { return zan::cheevos_status().message == "Only for the USA version of the game."; }));
  for (uint64_t frame = 6; frame <= 10; ++frame) zan::cheevos_frame(frame);
  // The messages are not cleared in between, so this is the total: one welcome from each of the
  // two logins.
  EXPECT_EQ(welcomes(), 2u);
  EXPECT_TRUE(FakeService::get().seen("gameid").empty());
}

TEST_F(CheevosLogin, WelcomeNamesAreCutAfterSixteenBytesButTheStatusKeepsThemWhole) {
  struct Case {
    std::string display;
    // The first name is 16 bytes long and stays whole. The second has 17; its welcome keeps
    // "Seventeen-chars", which is 15 bytes, and puts three dots in place of the rest.
    std::string title;
  } cases[] = {
      {"Sixteen-chars-ok", "Welcome, Sixteen-chars-ok!"},
      {"Seventeen-chars-x", "Welcome, Seventeen-chars...!"},
  };
  for (const Case& c : cases) {
    ServiceScript script;
    script.login = login_body("Alice", c.display, "tok123", 1, 1);
    start(script);
    start_login("alice", "pw");
    ASSERT_TRUE(wait_for_login());
    // Called directly because no game runs, so the login has not queued a welcome of its own.
    zan::queue_welcome_notice(client_, "hello");
    {
      std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
      // Checked before back(), which must not be called on an empty queue.
      ASSERT_FALSE(zan::cheevos_shared().notices.empty());
      EXPECT_EQ(zan::cheevos_shared().notices.back().title, c.title);
      EXPECT_EQ(zan::cheevos_shared().notices.back().badge, "user-Alice");
    }
    // The shortening is for the notice alone; the status has room for the name as the service sent
    // it.
    EXPECT_EQ(zan::cheevos_status().user, c.display);
  }
}

// ---- The frame pump.

TEST_F(CheevosLogin, FramePumpRunsTheClientOncePerFrameNumberAndResetsWhenTimeJumps) {
  ServiceScript script;
  script.achievements = {{91, "Thrice", 5, "0xH0010=1.3.", "00091"}};  // true on three evaluations
  start(script);
  // Logged in before the game ran: the first frame starts the load.
  start_login("alice", "pw");
  ASSERT_TRUE(wait_for_login());
  set_current_bus(bus_.get());
  EXPECT_TRUE(FakeService::get().seen("gameid").empty());
  // Starts the load, as the login found no game running. Number 9 also lets the first sequence go
  // on with 10 without a jump.
  zan::cheevos_frame(9);
  ASSERT_TRUE(wait_until([] { return zan::cheevos_status().game_loaded; }));

  // Each sequence begins with a frame that reads 0, then reads 1: the third
  // evaluation that reads 1 unlocks, unless a reset forgot the count.
  struct Case {
    const char* name;
    std::vector<uint64_t> frames;
    // With 21 given twice, the readings of 1 count at 21, 22 and 23, hence 23; counting the repeat
    // would give 22. In the skipped case 31 and 32 make two, then 35 resets the count and one
    // reading is left. Going back from 42 to 5 does the same.
    std::vector<uint64_t> unlocks;
  } cases[] = {
      {"consecutive", {10, 11, 12, 13}, {13}},
      {"same frame twice", {20, 21, 21, 22, 23}, {23}},
      {"frames skipped", {30, 31, 32, 35}, {}},
      {"back in time", {40, 41, 42, 5}, {}},
  };
  for (const Case& c : cases) {
    // The first sequence uses the load made above. The later ones need a new one, because an
    // unlock or a leftover count from the previous sequence would change the result; the script
    // reports nothing as unlocked, so the achievement starts locked again.
    if (c.frames.front() != 10) {
      // A fresh load for the sequence: log in again while the game runs.
      zan::cheevos_logout();
      start_login("alice", "pw");
      ASSERT_TRUE(wait_until([] { return zan::cheevos_status().game_loaded; })) << c.name;
    }
    // Drops the welcome and the unlock frames of the previous sequence before the frames run.
    clear_messages();
    for (size_t i = 0; i < c.frames.size(); ++i) {
      // The byte is written before the frame is pumped, since the client reads it during that
      // call.
      bus_->iwram[0x10] = i == 0 ? 0 : 1;
      g_frame_now = c.frames[i];
      zan::cheevos_frame(c.frames[i]);
    }
    // An empty list means that the third counted reading was not reached within the sequence.
    EXPECT_EQ(*g_unlock_frames, c.unlocks) << c.name;
  }
}

// ---- Events.

TEST_F(CheevosLogin, ClientEventsBecomeNotices) {
  ac::ServerError with_text{"Unlock refused: bad hash", "awardachievement", -27, 61};
  // A record whose text is null: the handler must not build a string from it and shows no notice.
  ac::ServerError without_text{nullptr, "awardachievement", -27, 61};
  struct Case {
    const char* name;
    ac::Event event;
    std::vector<std::string> notices;
  } cases[] = {
      {"mastered", {ac::kEventGameCompleted, nullptr, nullptr}, {"Game Mastered!: Every achievement unlocked."}},
      {"server error", {ac::kEventServerError, nullptr, &with_text}, {"RetroAchievements: Unlock refused: bad hash"}},
      {"server error without text", {ac::kEventServerError, nullptr, &without_text}, {}},
      {"server error without record", {ac::kEventServerError, nullptr, nullptr}, {}},
      {"offline", {ac::kEventDisconnected, nullptr, nullptr}, {"RetroAchievements: Offline: unlocks sent later."}},
      {"online", {ac::kEventReconnected, nullptr, nullptr}, {"RetroAchievements: Back online."}},
      {"other", {99, nullptr, nullptr}, {}},
  };
  for (const Case& c : cases) {
    clear_messages();
    // The counter is read for each case, because even events that give no notice must move it;
    // whoever watches it then reads the state again.
    const int changes = zan::cheevos_change_count();
    zan::on_client_event(&c.event, client_);
    EXPECT_GT(zan::cheevos_change_count(), changes) << c.name;
    drain_notices();
    // Drained first, since these events are queued and not shown at once. An empty list means that
    // no message may appear.
    EXPECT_EQ(messages(), c.notices) << c.name;
  }
}

// A card needs both a sink and ready art. If either is missing, the same unlock comes out as a
// text message at once, with no sound. An event without an achievement, or with the service's own
// one, is dropped silently.
TEST_F(CheevosLogin, UnlocksBecomeCardsWithASoundOrTextLines) {
  ac::Achievement game{};
  game.title = "Frame one hundred";
  game.points = 10;
  game.id = 61;
  std::snprintf(game.badge_name, sizeof game.badge_name, "00061");
  ac::Achievement event_one = game;
  // The same record with a different id, so the id alone must be what makes the handler leave it
  // out.
  event_one.id = 101000001;
  struct Case {
    const char* name;
    const ac::Achievement* achievement;
    bool sink;
    bool art_ready;
    // Also decides whether the sound is expected: exactly one with a card and none without.
    bool card;        // a card reached the sink
    const char* log;  // the standard-error line; null: no unlock line at all
    std::vector<std::string> message;
  } cases[] = {
      {"card", &game, true, true, true, "cheevos: unlocked Frame one hundred (10)\n", {}},
      {"art not ready", &game, true, false, false, "cheevos: Achievement unlocked: Frame one hundred (10)\n",
       {"Achievement unlocked: Frame one hundred (10)"}},
      {"no sink", &game, false, true, false, "cheevos: Achievement unlocked: Frame one hundred (10)\n",
       {"Achievement unlocked: Frame one hundred (10)"}},
      {"service's own achievement", &event_one, true, true, false, nullptr, {}},
      {"no achievement", nullptr, true, true, false, nullptr, {}},
  };
  for (const Case& c : cases) {
    record().clear();
    // Set after clear(), so that the case's value is the one in force when the event arrives.
    record().art_ready = c.art_ready;
    clear_messages();
    // Null takes the sink away, which sends the unlock to the message function.
    zan::cheevos_set_popup_sink(c.sink ? menu_art_double::sink : nullptr);
    const ac::Event event{ac::kEventAchievementTriggered, c.achievement, nullptr};
    const int changes = zan::cheevos_change_count();
    testing::internal::CaptureStderr();
    zan::on_client_event(&event, client_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GT(zan::cheevos_change_count(), changes) << c.name;
    // (The badge thread may add its own line meanwhile.)
    const size_t unlock_lines =
        (err.find("unlocked ") != std::string::npos) + (err.find("Achievement unlocked") != std::string::npos);
    // The two forms do not overlap: the card's line has "unlocked " with a space, the text line
    // has "unlocked:" with a colon. The sum is therefore 1 for either form and 0 for events that
    // are dropped.
    EXPECT_EQ(unlock_lines, c.log ? 1u : 0u) << c.name << err;
    if (c.log) {
      EXPECT_NE(err.find(c.log), std::string::npos) << c.name << err;
    }
    // Compared without draining the queue: the text form of an unlock is shown during the event
    // itself.
    EXPECT_EQ(messages(), c.message) << c.name;
    const std::vector<menu_art_double::Shown> shown = record().shown_pictures();
    EXPECT_EQ(shown.size(), c.card ? 1u : 0u) << c.name;
    EXPECT_EQ(record().sounds.load(), c.card ? 1 : 0) << c.name;
    if (c.card) {
      // The card's parts come from the record: the title becomes the body and the 10 points become
      // "10 pts" on the right.
      const menu_art_double::CardCall card = record().card_calls().back();
      EXPECT_EQ(card.heading, "Achievement Unlocked!");
      EXPECT_EQ(card.right_text, "10 pts");
      EXPECT_EQ(card.body, "Frame one hundred");
      EXPECT_FALSE(card.icon) << "the badge is not loaded yet";
    }
  }
  // The sink is shared by the whole process, so it is removed before the next test runs.
  zan::cheevos_set_popup_sink(nullptr);
}

}  // namespace

namespace {

// Token files are outside input: whatever bytes they hold, the reader keeps
// to them and gives a login only with both parts; base64 round-trips.
TEST(CheevosTokenFileFuzz, RandomFilesNeverBreakTheReader) {
  const TempFolder& folder = process_data_folder();
  // The fixed seed makes every run go through the same files, so a failing round can be repeated.
  std::mt19937 random(40);
  // Keys, line ends and valid base64 pieces. Purely random bytes would hardly ever form a key, and
  // the parsing behind it would go untested.
  const char* pieces[] = {"user=", "token=", "token_protected=", "\n", "\r\n", "=", "\r", "AAAA", "Zg==", "x"};
  for (int round = 0; round < 600; ++round) {
    std::string text;
    // Between 0 and 11 parts, so empty files occur too.
    const int parts = static_cast<int>(random() % 12);
    for (int i = 0; i < parts; ++i) {
      if (random() % 2) {
        text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
      } else {
        // Up to 11 bytes as a rule. In every hundredth round, six times in 600, a part can have up
        // to 699 bytes, so long lines are covered as well.
        const size_t length = random() % (round % 100 == 0 ? 700 : 12);
        // The cast keeps the low byte, so zero bytes and values above 127 turn up in the files.
        for (size_t k = 0; k < length; ++k) text += static_cast<char>(random());
      }
    }
    folder.write_text("retroachievements.cfg", text);
    ::chmod(folder.file("retroachievements.cfg").c_str(), 0600);
    zan::SavedLogin saved;
    // Only an accepted file is checked further. Most random files may be refused, and the test
    // does not care which.
    if (zan::read_saved_login(saved)) {
      EXPECT_FALSE(saved.user.empty());
      EXPECT_FALSE(saved.token.empty());
    }
    std::string bytes;
    // The text is mostly not base64, so the result is ignored; the point is that decoding
    // arbitrary bytes returns at all.
    zan::base64_decode(text, bytes);
    std::string back;
    // Encoding accepts any bytes, so here the round trip must succeed and give back the same text,
    // zero bytes included.
    ASSERT_TRUE(zan::base64_decode(zan::base64_encode(text), back));
    ASSERT_EQ(back, text);
  }
  // The folder is shared by the process, so the last random file is not left for a later test to
  // find.
  std::remove(folder.file("retroachievements.cfg").c_str());
}

}  // namespace
