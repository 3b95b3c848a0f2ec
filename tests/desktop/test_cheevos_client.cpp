// The achievement client through the glue's server call, against a fake
// service: logins, the game load, unlocks with their awards, the award's
// retries and refusals, the summary and the picture addresses. Guest memory
// is a published console whose work RAM the tests write.
#include <gtest/gtest.h>

#include <memory>

#include "console/bus.h"
#include "desktop/cheevos.h"
#include "desktop/cheevos_client_layer.h"
#include "desktop/cheevos_fixture.h"
#include "runtime/memory.h"
#include "desktop/game_regions.h"

// The game layer the glue asks for its data folder brings the setup's
// release table along.
int own_release() { return kRegionUsa; }

namespace {

using namespace cheevos_test;
namespace ac = achievement_client;

// The length check comes first because the subtraction in compare() is unsigned: a text shorter
// than the tail would wrap to a huge position and throw.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// gtest builds a new fixture object for each test, so every test writes to a bus of its own. The
// bus is published before the test body runs, since the conditions are read from its work RAM
// during do_frame().
class CheevosClient : public ::testing::Test {
 protected:
  void SetUp() override { set_current_bus(bus_.get()); }
  // The pointer is withdrawn here because bus_ dies with the fixture right after; a pointer left
  // published would dangle into the next test.
  void TearDown() override {
    set_current_bus(nullptr);
    if (ac::Client* c = zan::cheevos_client()) ac::logout(c);
  }
  std::unique_ptr<gba::GbaBus> bus_ = std::make_unique<gba::GbaBus>();
};

// Logs in twice on one client, first by password and then by token, and compares the user record
// with the forms the service saw. The typed name "alice" comes back as "Alice": the record holds
// the service's spelling.
TEST_F(CheevosClient, PasswordLoginGivesTheUserRecordAndPostsTheForm) {
  ac::Client* client = fresh_client(ServiceScript{});
  ASSERT_NE(client, nullptr);
  ac::User before;
  EXPECT_FALSE(ac::get_user_info(client, before));

  Completion login;
  ac::begin_login_with_password(client, "alice", "secret", Completion::callback, &login);
  // wait() has to return before the record, login.message or login.thread is read, because the
  // callback runs on another thread.
  ASSERT_EQ(login.wait(), ac::kOk) << login.message;
  EXPECT_NE(login.thread, std::this_thread::get_id()) << "completions arrive on the request's thread";

  ac::User user;
  ASSERT_TRUE(ac::get_user_info(client, user));
  EXPECT_EQ(user.username, "Alice");
  EXPECT_EQ(user.display_name, "Ally");
  EXPECT_EQ(user.token, "tok123");
  // The two scores differ on purpose of the check: 120 and 45 would show at once if the fields
  // were swapped.
  EXPECT_EQ(user.score, 120u);
  EXPECT_EQ(user.score_softcore, 45u);

  const std::vector<SeenRequest> logins = FakeService::get().seen("login");
  // An ASSERT rather than an EXPECT, since the next lines index the vector and must not run when
  // it is empty.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(logins[0].post);
  EXPECT_EQ(logins[0].param("u"), "alice");
  EXPECT_EQ(logins[0].param("p"), "secret");
  EXPECT_EQ(logins[0].content_type, "application/x-www-form-urlencoded");

  // A token login sends the token, not a password.
  Completion again;
  ac::begin_login_with_token(client, "alice", "tok123", Completion::callback, &again);
  ASSERT_EQ(again.wait(), ac::kOk);
  // The list of seen requests keeps growing within a test, so the token login is entry 1 and the
  // password login stays entry 0.
  const std::vector<SeenRequest> both = FakeService::get().seen("login");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].param("t"), "tok123");
  EXPECT_EQ(both[1].param("p"), "");

  ac::logout(client);
  // The variable still holds Alice's data from before; the false return is what tells that nobody
  // is logged in.
  EXPECT_FALSE(ac::get_user_info(client, user));
}

TEST_F(CheevosClient, RefusedOrUnansweredLoginsReportTheirCause) {
  struct Case {
    const char* name;
    // False makes the responder return false, which stands for a service that gave no answer;
    // status and body then carry nothing.
    bool answered;
    int status;
    std::string body;
    int result;
  };
  // The cases pin how a result is chosen. An error code decides where there is one; with status
  // 200 and no code, the word "expired" in the text must still give kExpiredToken. A 503 with an
  // HTML page counts the same as silence.
  const Case cases[] = {
      {"wrong password", true, 401,
       refusal_body("Invalid User/Password combination. Please try again", "invalid_credentials"),
       ac::kInvalidCredentials},
      {"expired token", true, 401, refusal_body("The access token has expired. Please log in again.", "expired_token"),
       ac::kExpiredToken},
      {"expired, said in words only", true, 200,
       "{\"Success\":false,\"Error\":\"Your token has expired.\"}", ac::kExpiredToken},
      {"no answer", false, 0, "", ac::kNoResponse},
      {"server error page", true, 503, "<html>busy</html>", ac::kNoResponse},
  };
  for (const Case& c : cases) {
    ServiceScript script;
    ac::Client* client = fresh_client(script);
    // This must come after fresh_client(), because it replaces the responder for the script with
    // one that gives the case's answer to any request.
    FakeService::get().reset([&c](const SeenRequest&, int* status, std::string* body) {
      *status = c.status;
      *body = c.body;
      return c.answered;
    });
    Completion login;
    ac::begin_login_with_token(client, "alice", "old", Completion::callback, &login);
    EXPECT_EQ(login.wait(), c.result) << c.name;
    ac::User user;
    EXPECT_FALSE(ac::get_user_info(client, user)) << c.name;
    // Here the service's own words must also reach the completion, so that a caller can show them.
    if (c.result == ac::kInvalidCredentials) {
      EXPECT_NE(login.message.find("Invalid User/Password"), std::string::npos);
    }
  }
}

// Four achievements differ in state, not in how easily they fire: the test makes all four
// conditions true in the same frame and expects events from 11 and 14 alone.
TEST_F(CheevosClient, LoadActivatesOnlyTheLockedCoreAchievements) {
  ServiceScript script;
  script.achievements = {{11, "Locked core", 5, "0xH0010=1", "00011"},
                         {12, "Already unlocked", 10, "0xH0011=1", "00012"},
                         {13, "Unofficial", 25, "0xH0012=1", "00013", 5},
                         {14, "Also locked", 3, "0xH8000=1", "00014"}};
  // The service reports 12 as unlocked before the session starts, so the client must count it but
  // not evaluate it into a new unlock.
  script.unlocked = {12};
  ac::Client* client = fresh_client(script);
  ASSERT_TRUE(login_and_load(client));

  // The steps in order, each with the user's credentials.
  std::vector<std::string> kinds;
  for (const SeenRequest& r : FakeService::get().seen()) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"login", "gameid", "patch", "postactivity", "unlocks"}));
  // at() throws on an empty list, so a request that was not sent fails the test instead of reading
  // past the end.
  const SeenRequest unlocks = FakeService::get().seen("unlocks").at(0);
  EXPECT_EQ(unlocks.param("h"), "0") << "the softcore unlocks";
  EXPECT_EQ(unlocks.param("t"), "tok123");
  EXPECT_EQ(FakeService::get().seen("gameid").at(0).param("m"), kGameHash);

  ac::Game game;
  ASSERT_TRUE(ac::get_game_info(client, game));
  EXPECT_EQ(game.id, kGameId);
  EXPECT_EQ(game.title, "Orvanne: The Ashgrove");
  EXPECT_EQ(game.hash, kGameHash);
  ac::UserGameSummary summary;
  ac::get_user_game_summary(client, summary);
  // 11, 12 and 14 are core, worth 5 + 10 + 3 = 18 points. 13 is counted apart and its 25 points
  // enter neither sum. Of the core ones 12 is unlocked, which gives 1 and 10 points.
  EXPECT_EQ(summary.num_core_achievements, 3u);
  EXPECT_EQ(summary.num_unofficial_achievements, 1u);
  EXPECT_EQ(summary.num_unlocked_achievements, 1u);
  EXPECT_EQ(summary.points_core, 18u);
  EXPECT_EQ(summary.points_unlocked, 10u);

  // A frame with every condition false arms the triggers; then all of them
  // become true, and only the locked core ones fire (0x8000 is the first
  // byte of external work RAM).
  ac::do_frame(client);
  // Condition addresses below 0x8000 index internal work RAM, so 0xH0010 reads iwram[0x10].
  // Setting the bytes for 12 and 13 as well proves that their silence comes from their state.
  bus_->iwram[0x10] = bus_->iwram[0x11] = bus_->iwram[0x12] = 1;
  bus_->ewram[0] = 1;
  ac::do_frame(client);
  std::vector<uint32_t> triggered;
  for (const SeenEvent& e : EventLog::get().events())
    if (e.type == ac::kEventAchievementTriggered) triggered.push_back(e.achievement_id);
  // The order counts too: within one frame the triggers are reported in the order of the script's
  // list.
  EXPECT_EQ(triggered, (std::vector<uint32_t>{11, 14}));
  // The awards leave asynchronously, so the service is polled for them. Exactly two are due, one
  // for each triggered achievement.
  ASSERT_TRUE(wait_until([] { return FakeService::get().seen("awardachievement").size() == 2; }));
}

TEST_F(CheevosClient, UnlocksSendTheirAwardOnceAndTheLastCompletesTheGame) {
  ServiceScript script;
  // Both conditions watch the same byte with different values, so writing 1 and later 2 unlocks
  // them one after the other and the second unlock completes the set.
  script.achievements = {{21, "First", 5, "0xH0010=1", "00021"}, {22, "Second", 10, "0xH0010=2", "00022"}};
  ac::Client* client = fresh_client(script);
  ASSERT_TRUE(login_and_load(client));
  // Taken after login and load, so that changes made by those steps do not count as changes made
  // by the unlock.
  const int changes = zan::cheevos_change_count();

  ac::do_frame(client);
  bus_->iwram[0x10] = 1;
  // The condition stays true for five frames. One event and one award must come of it, because a
  // triggered achievement is not evaluated into a second unlock.
  for (int i = 0; i < 5; ++i) ac::do_frame(client);
  ASSERT_TRUE(wait_until([] { return FakeService::get().seen("awardachievement").size() == 1; }));
  const SeenRequest award = FakeService::get().seen("awardachievement")[0];
  EXPECT_EQ(award.param("a"), "21");
  EXPECT_EQ(award.param("h"), "0");
  EXPECT_EQ(award.param("m"), kGameHash);
  EXPECT_EQ(EventLog::get().count(ac::kEventAchievementTriggered), 1u);
  // 22 is still locked, so the game must not be reported as completed yet.
  EXPECT_EQ(EventLog::get().count(ac::kEventGameCompleted), 0u);
  EXPECT_GT(zan::cheevos_change_count(), changes) << "every event moves the change counter";

  ac::UserGameSummary summary;
  ac::get_user_game_summary(client, summary);
  EXPECT_EQ(summary.num_unlocked_achievements, 1u);
  // Polled, because the service sees the request before the client has taken in the answer. The
  // login gave a softcore score of 45; 60 can only come from the award's answer.
  ASSERT_TRUE(wait_until([client] {
    ac::User u;
    return ac::get_user_info(client, u) && u.score_softcore == 60;
  })) << "the answer's softcore score";

  bus_->iwram[0x10] = 2;
  for (int i = 0; i < 5; ++i) ac::do_frame(client);
  const std::vector<SeenEvent> events = EventLog::get().events();
  // Three events in all: the unlock of 21 from before, then the unlock of 22, then the completion,
  // which must follow the unlock that caused it.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].type, ac::kEventAchievementTriggered);
  EXPECT_EQ(events[1].achievement_id, 22u);
  EXPECT_EQ(events[2].type, ac::kEventGameCompleted);
  ASSERT_TRUE(wait_until([] { return FakeService::get().seen("awardachievement").size() == 2; }));
  // The poll above ends as soon as two awards are there; this pause gives a surplus third one time
  // to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(FakeService::get().seen("awardachievement").size(), 2u);

  // A reset (a jump in time) and a reload do not unlock anything twice.
  ac::reset(client);
  // The byte still holds 2, so the condition of 22 is true in this frame as well. The event count
  // must stay at 3.
  ac::do_frame(client);
  EXPECT_EQ(EventLog::get().events().size(), 3u);
}

TEST_F(CheevosClient, UnansweredAwardDisconnectsAndItsRetryReconnects) {
  ServiceScript script;
  // 32 stays locked throughout, which keeps the unlock of 31 from completing the game and adding a
  // further event to the log.
  script.achievements = {{31, "Patient", 5, "0xH0010=1", "00031"}, {32, "Later", 5, "0xH0011=1", "00032"}};
  int awards = 0;
  std::mutex awards_mutex;
  script.award = [&](const SeenRequest& r, int* status, std::string* body) {
    // The responder can run on a request's thread, and the original send and the retry may use
    // different ones, hence the lock around the counter.
    std::lock_guard<std::mutex> lock(awards_mutex);
    if (++awards == 1) return false;  // the first attempt gets no answer
    *status = 200;
    *body = award_body(static_cast<uint32_t>(std::stoul(r.param("a"))), 200, 50);
    return true;
  };
  ac::Client* client = fresh_client(script);
  ASSERT_TRUE(login_and_load(client));
  ac::do_frame(client);
  bus_->iwram[0x10] = 1;
  ac::do_frame(client);
  // The missing answer is noticed off the test's thread, so the event is polled for rather than
  // expected right after the frame.
  ASSERT_TRUE(wait_until([] { return EventLog::get().count(ac::kEventDisconnected) == 1; }));
  EXPECT_EQ(EventLog::get().count(ac::kEventReconnected), 0u);

  // The retry goes out from a later frame, about a second on.
  ASSERT_TRUE(wait_until([client] {
    // Frames have to run inside the poll, because a plain wait would give the client no chance to
    // send again. The byte stays 1 meanwhile, and these extra frames must not trigger 31 anew.
    ac::do_frame(client);
    return EventLog::get().count(ac::kEventReconnected) == 1;
  }));
  const std::vector<SeenRequest> sent = FakeService::get().seen("awardachievement");
  // Both requests name 31: the retry repeats the same award, and there are two sends for one
  // unlock.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].param("a"), "31");
  EXPECT_EQ(sent[1].param("a"), "31");
  EXPECT_EQ(EventLog::get().count(ac::kEventDisconnected), 1u);
  EXPECT_EQ(EventLog::get().count(ac::kEventServerError), 0u);
  const std::vector<SeenEvent> events = EventLog::get().events();
  EXPECT_EQ(events.back().type, ac::kEventReconnected);
}

// The refusal arrives with status 200, so the client must recognise it by "Success":false in the
// body and not by the status. It is raised as a server error with the service's text.
TEST_F(CheevosClient, RefusedAwardRaisesTheServersMessage) {
  ServiceScript script;
  script.achievements = {{41, "Doubtful", 5, "0xH0010=1", "00041"}, {42, "Other", 5, "0xH0011=1", "00042"}};
  script.award = [](const SeenRequest&, int* status, std::string* body) {
    *status = 200;
    *body = "{\"Success\":false,\"Error\":\"Achievement is not valid.\"}";
    return true;
  };
  ac::Client* client = fresh_client(script);
  ASSERT_TRUE(login_and_load(client));
  ac::do_frame(client);
  bus_->iwram[0x10] = 1;
  ac::do_frame(client);
  ASSERT_TRUE(wait_until([] { return EventLog::get().count(ac::kEventServerError) == 1; }));
  for (const SeenEvent& e : EventLog::get().events()) {
    if (e.type == ac::kEventServerError) {
      EXPECT_EQ(e.message, "Achievement is not valid.");
    }
  }
  // A refusal is still an answer, so the connection does not count as lost.
  EXPECT_EQ(EventLog::get().count(ac::kEventDisconnected), 0u);
  // A refusal is final: no retry follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // A queued retry would be due by now, as it waits about a second. This frame would send it and
  // the short pause after it would let it arrive.
  ac::do_frame(client);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(FakeService::get().seen("awardachievement").size(), 1u);
}

TEST_F(CheevosClient, GameLoadFailuresLeaveNoGame) {
  struct Case {
    const char* name;
    const char* hash;
    // Null leaves the service working normally, so that the unknown hash fails by the service's
    // regular answer.
    const char* failing_kind;  // this request goes unanswered
    int result;
  };
  const Case cases[] = {
      {"unknown hash", "ffffffffffffffffffffffffffffffff", nullptr, ac::kNoGameLoaded},
      {"game data unanswered", kGameHash, "patch", ac::kNoResponse},
      {"session unanswered", kGameHash, "postactivity", ac::kNoResponse},
  };
  for (const Case& c : cases) {
    ServiceScript script;
    script.achievements = {{51, "A", 5, "0xH0010=1", "00051"}};
    ac::Client* client = fresh_client(script);
    // The script's own responder is kept and called for all other requests, so the login succeeds
    // and the load gets as far as the chosen step.
    const Responder normal = script.responder();
    FakeService::get().reset([&c, normal](const SeenRequest& r, int* status, std::string* body) {
      // The null check comes first, since comparing a std::string with a null pointer is
      // undefined.
      if (c.failing_kind && r.kind == c.failing_kind) return false;
      return normal(r, status, body);
    });
    Completion login;
    ac::begin_login_with_password(client, "alice", "secret", Completion::callback, &login);
    ASSERT_EQ(login.wait(), ac::kOk);
    Completion load;
    ac::begin_load_game(client, c.hash, Completion::callback, &load);
    EXPECT_EQ(load.wait(), c.result) << c.name;
    ac::Game game;
    EXPECT_FALSE(ac::get_game_info(client, game)) << c.name;
    // No list is created without a game, so there is nothing to destroy here.
    EXPECT_EQ(ac::create_achievement_list(client, ac::kAchievementCategoryCore, 0), nullptr) << c.name;
  }

  // Without a login there is nothing to load, and nothing is sent.
  ac::Client* client = fresh_client(ServiceScript{});
  Completion load;
  ac::begin_load_game(client, kGameHash, Completion::callback, &load);
  // The completion is called with a result even though no request was made; a caller waiting for
  // it does not hang.
  EXPECT_EQ(load.wait(), ac::kLoginRequired);
  EXPECT_TRUE(FakeService::get().seen().empty());
}

// The addresses are built from the record alone: no login, game or request is involved, and the
// records here are filled by hand.
TEST_F(CheevosClient, PictureAddressesOfUsersAndAchievements) {
  ac::Achievement a{};
  std::snprintf(a.badge_name, sizeof a.badge_name, "%s", "12345");
  char url[256];
  ASSERT_EQ(ac::achievement_get_image_url(&a, ac::kAchievementStateUnlocked, url, sizeof url), ac::kOk);
  EXPECT_TRUE(ends_with(url, "/Badge/12345.png")) << url;
  // An achievement that is not unlocked yet gets the "_lock" form of the same badge.
  ASSERT_EQ(ac::achievement_get_image_url(&a, ac::kAchievementStateActive, url, sizeof url), ac::kOk);
  EXPECT_TRUE(ends_with(url, "/Badge/12345_lock.png")) << url;
  // Ten bytes cannot even hold "/Badge/12345.png", which is 16 characters; the function must
  // report this instead of cutting the address short.
  EXPECT_NE(ac::achievement_get_image_url(&a, ac::kAchievementStateUnlocked, url, 10), ac::kOk) << "too small";
  ac::Achievement nameless{};
  EXPECT_NE(ac::achievement_get_image_url(&nameless, ac::kAchievementStateUnlocked, url, sizeof url), ac::kOk);

  ac::User user;
  user.username = "Alice";
  ASSERT_EQ(ac::user_get_image_url(&user, url, sizeof url), ac::kOk);
  EXPECT_TRUE(ends_with(url, "/UserPic/Alice.png")) << url;
  // rfind() with position 0 can match at the start alone, so this is a prefix check.
  EXPECT_EQ(std::string(url).rfind("https://", 0), 0u) << url;
}

}  // namespace
