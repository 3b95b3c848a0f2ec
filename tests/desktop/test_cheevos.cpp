// The achievements glue: the guest-memory reader, the user agent, the
// server call's requests and threads, the plain GET and the log line.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>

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

// The cases sample one flat address space made of several memories: IWRAM from 0, EWRAM from
// 0x008000, then a save range that reads as zeros and stops at 0x058000. The return value is the
// number of bytes filled, which is less than the count when a read runs past the end.
TEST(CheevosMemory, ReaderServesTheFlatMapFromTheRunningConsole) {
  auto bus = std::make_unique<gba::GbaBus>();
  // The two fills share no value: IWRAM holds 0x40 to 0x7F and EWRAM 0x80 to 0xBF, so each byte
  // read back tells which memory it came from.
  for (uint32_t i = 0; i < gba::GbaBus::kIwramSize; ++i) bus->iwram[i] = static_cast<uint8_t>(0x40 + (i & 0x3F));
  for (uint32_t i = 0; i < gba::GbaBus::kEwramSize; ++i) bus->ewram[i] = static_cast<uint8_t>(0x80 + (i & 0x3F));
  set_current_bus(bus.get());

  struct Case {
    const char* name;
    uint32_t address;
    uint32_t count;
    uint32_t filled;
    std::vector<uint8_t> bytes;  // the first `filled` bytes expected
  };
  // In the first case 0x007FF8 & 0x3F is 0x38, so the read starts at 0x40 + 0x38 = 0x78. Eight
  // bytes later it crosses into EWRAM, whose pattern starts at 0x80. The third case asks for 8
  // bytes with only 4 left before 0x058000, so 4 are filled.
  const Case cases[] = {
      {"IWRAM into EWRAM", 0x007FF8, 16, 16,
       {0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}},
      {"EWRAM's last bytes", 0x047FFE, 2, 2, {0x80 + 0x3E, 0x80 + 0x3F}},
      {"save range then the end", 0x057FFC, 8, 4, {0, 0, 0, 0}},
      {"past the map", 0x058000, 4, 0, {}},
      {"first IWRAM byte", 0, 1, 1, {0x40}},
  };
  for (const Case& c : cases) {
    // 0xEE occurs in neither pattern and is not the save range's zero, so the loop below can tell
    // that bytes beyond the filled part were left alone.
    std::vector<uint8_t> buffer(c.count, 0xEE);
    EXPECT_EQ(zan::cheevos_read_memory(c.address, buffer.data(), c.count), c.filled) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.filled), c.bytes) << c.name;
    for (uint32_t i = c.filled; i < c.count; ++i) EXPECT_EQ(buffer[i], 0xEE) << c.name << ": byte " << i;
  }

  // Detaching the console sets up the last case and also keeps the global pointer from outliving
  // the bus, which is freed when the test returns.
  set_current_bus(nullptr);
  uint8_t byte = 0xEE;
  EXPECT_EQ(zan::cheevos_read_memory(0, &byte, 1), 0u) << "no console";
  EXPECT_EQ(byte, 0xEE);
}

TEST(CheevosUserAgent, NamesProductPlatformAndLibrary) {
  // An empty part takes its separator with it: no platform means no parentheses, and no library
  // means no trailing space.
  EXPECT_EQ(zan::cheevos_compose_user_agent("Linux", "rcheevos/10.6.0"), "AshgroveRecomp/1.0.0 (Linux) rcheevos/10.6.0");
  EXPECT_EQ(zan::cheevos_compose_user_agent("", "rcheevos/10.6.0"), "AshgroveRecomp/1.0.0 rcheevos/10.6.0");
  EXPECT_EQ(zan::cheevos_compose_user_agent("Linux", ""), "AshgroveRecomp/1.0.0 (Linux)");

  char clause[64] = {};
  ac::Client* client = zan::cheevos_client();
  ASSERT_NE(client, nullptr);
  ac::get_user_agent_clause(client, clause, sizeof clause);
  EXPECT_EQ(std::string(clause), std::string("rcheevos/") + ASHGROVE_RCHEEVOS_VERSION);
  EXPECT_TRUE(std::regex_match(clause, std::regex("rcheevos/[0-9]+\\.[0-9]+(\\.[0-9]+)?"))) << clause;
  // Six bytes leave room for five characters and the terminating zero, so the clause is cut to
  // "rchee" and still ends properly.
  char tiny[6];
  ac::get_user_agent_clause(client, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "rchee");
}

// The user agent is fixed when the client is made, from the platform set
// before; a platform set later does not reach it.
TEST(CheevosUserAgent, RequestsCarryTheAgentComposedAtCreation) {
  zan::cheevos_set_platform("Linux");
  ac::Client* client = fresh_client(ServiceScript{});
  zan::cheevos_set_platform("Windows");
  // Read after the switch to "Windows", so an agent composed anew on each call would differ from
  // the one the request carried.
  const std::string expected = zan::cheevos_user_agent();
  Completion login;
  ac::begin_login_with_password(client, "alice", "secret", Completion::callback, &login);
  ASSERT_EQ(login.wait(), ac::kOk);
  const std::vector<SeenRequest> seen = FakeService::get().seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].user_agent, expected);
  // This process's client was made either here or by an earlier test of the
  // same process, but always before "Windows" was set.
  EXPECT_TRUE(expected == std::string("AshgroveRecomp/1.0.0 (Linux) rcheevos/") + ASHGROVE_RCHEEVOS_VERSION ||
              expected == std::string("AshgroveRecomp/1.0.0 rcheevos/") + ASHGROVE_RCHEEVOS_VERSION)
      << expected;
  ac::logout(client);
}

// What one server call delivered.
struct Delivery {
  std::atomic<int> calls{0};
  std::atomic<int> status{0};
  std::atomic<bool> had_body{false};
  std::string body;
  std::thread::id thread;
  std::mutex mutex;
  static void callback(const ac::ServerResponse* response, void* data) {
    auto* d = static_cast<Delivery*>(data);
    {
      // The inner block releases the mutex before the count moves, since the test may then destroy
      // the record together with its mutex.
      std::lock_guard<std::mutex> lock(d->mutex);
      d->status = response->http_status_code;
      d->had_body = response->body != nullptr;
      // Copied by length, because a body may hold zero bytes that would end a C string early.
      if (response->body) d->body.assign(response->body, response->body_length);
      d->thread = std::this_thread::get_id();
    }
    ++d->calls;  // last: the test may end the record once it sees the call
  }
};

TEST(CheevosServerCall, PostDataDecidesPostOrGetAndTheBodyComesBack) {
  zan::cheevos_set_http(fake_http);
  // The body has a zero byte in its middle and is built with an explicit length of 6; without it
  // the string would stop after "got".
  FakeService::get().reset([](const SeenRequest& r, int* status, std::string* body) {
    *status = r.post ? 201 : 200;
    *body = std::string("got\0it", 6);
    return true;
  });
  // The three rows separate empty post data from null post data, and an empty content type from a
  // real one. The status, 201 for a POST and 200 for a GET, shows which kind was made.
  const ac::ServerRequest requests[] = {
      {"https://example.test/a?r=one", "", "application/x-www-form-urlencoded"},
      {"https://example.test/b?r=two", nullptr, nullptr},
      {"https://example.test/c?r=three", "r=three&x=1", ""},
  };
  Delivery deliveries[3];
  for (int i = 0; i < 3; ++i) zan::server_call(&requests[i], Delivery::callback, &deliveries[i], nullptr);
  ASSERT_TRUE(wait_until([&] { return deliveries[0].calls + deliveries[1].calls + deliveries[2].calls == 3; }));

  // The calls run on other threads and may arrive in any order. Sorting by address puts /a, /b and
  // /c back at the indexes of `requests`.
  std::vector<SeenRequest> seen = FakeService::get().seen();
  ASSERT_EQ(seen.size(), 3u);
  std::sort(seen.begin(), seen.end(), [](const SeenRequest& a, const SeenRequest& b) { return a.url < b.url; });
  EXPECT_TRUE(seen[0].post) << "empty post data is still a POST";
  EXPECT_EQ(seen[0].post_data, "");
  EXPECT_TRUE(seen[0].has_content_type);
  EXPECT_FALSE(seen[1].post) << "no post data is a GET";
  EXPECT_FALSE(seen[1].has_content_type);
  EXPECT_TRUE(seen[2].post);
  EXPECT_EQ(seen[2].post_data, "r=three&x=1");
  EXPECT_FALSE(seen[2].has_content_type) << "an empty content type is none";
  EXPECT_EQ(deliveries[0].status, 201);
  EXPECT_EQ(deliveries[1].status, 200);
  // The body can be read without the mutex here, because the count waited for above is raised only
  // after the body is written.
  EXPECT_EQ(deliveries[1].body, std::string("got\0it", 6)) << "the body is bytes, whole";
}

TEST(CheevosServerCall, WithoutAFunctionTheAnswerIsRetryableOnceOnAnotherThread) {
  zan::cheevos_set_http(nullptr);
  const ac::ServerRequest request{"https://example.test/?r=login", "r=login", nullptr};
  Delivery delivery;
  zan::server_call(&request, Delivery::callback, &delivery, nullptr);
  ASSERT_TRUE(wait_until([&] { return delivery.calls == 1; }));
  // The pause gives a wrong second callback time to arrive; without it the count of 1 would only
  // show that the first one came.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(delivery.calls, 1);
  EXPECT_EQ(delivery.status, ac::kServerResponseRetryableClientError);
  EXPECT_FALSE(delivery.had_body);
  // `thread` is not atomic, so it is read under the same mutex the callback held when writing it.
  std::lock_guard<std::mutex> lock(delivery.mutex);
  EXPECT_NE(delivery.thread, std::this_thread::get_id());

  // The same through the client: a login without any function is unanswered.
  ac::Client* client = zan::cheevos_client();
  Completion login;
  ac::begin_login_with_password(client, "alice", "secret", Completion::callback, &login);
  EXPECT_EQ(login.wait(), ac::kNoResponse);
}

TEST(CheevosServerCall, RefusalsStaySeparateFromMissingAnswers) {
  zan::cheevos_set_http(fake_http);
  // The function returns true with a 404: the request was answered, so status and body must reach
  // the callback unchanged and not turn into the retryable error of the test above.
  FakeService::get().reset([](const SeenRequest&, int* status, std::string* body) {
    *status = 404;
    *body = "missing";
    return true;
  });
  const ac::ServerRequest request{"https://example.test/?r=x", nullptr, nullptr};
  Delivery delivery;
  zan::server_call(&request, Delivery::callback, &delivery, nullptr);
  ASSERT_TRUE(wait_until([&] { return delivery.calls == 1; }));
  EXPECT_EQ(delivery.status, 404);
  EXPECT_TRUE(delivery.had_body);
}

TEST(CheevosHttpGet, NeedsAFunctionAndNamesTheBareProduct) {
  zan::cheevos_set_http(nullptr);
  int status = 0;
  std::string body;
  EXPECT_FALSE(zan::cheevos_http_get("https://example.test/pack.zip", &status, &body));

  zan::cheevos_set_http(fake_http);
  FakeService::get().reset([](const SeenRequest&, int* s, std::string* b) {
    *s = 200;
    *b = "pack";
    return true;
  });
  ASSERT_TRUE(zan::cheevos_http_get("https://example.test/pack.zip", &status, &body));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "pack");
  const std::vector<SeenRequest> seen = FakeService::get().seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].post);
  EXPECT_FALSE(seen[0].has_content_type);
  EXPECT_EQ(seen[0].user_agent, "AshgroveRecomp");

  // Returning false stands for a request that got no answer at all, which the plain GET reports as
  // a failure whatever the earlier call left in `status` and `body`.
  FakeService::get().reset([](const SeenRequest&, int*, std::string*) { return false; });
  EXPECT_FALSE(zan::cheevos_http_get("https://example.test/pack.zip", &status, &body));
}

TEST(CheevosLog, LinesCarryTheLibrarysTag) {
  testing::internal::CaptureStderr();
  zan::cheevos_log("Failed to activate achievement 7");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "rcheevos: Failed to activate achievement 7\n");
}

TEST(CheevosEvents, UnlockFallsBackToTheMessageAndSkipsServiceEvents) {
  // Being static, the list can be used by a lambda without captures. It is cleared first so that
  // repeating the test in one process starts from nothing.
  static std::vector<std::string>* messages = new std::vector<std::string>;
  messages->clear();
  zan::cheevos_set_message_fn([](const char* text) { messages->push_back(text); });
  ac::Achievement game{};
  game.id = 7;
  game.title = "Crossing";
  game.points = 10;
  // The copy differs from `game` in its id alone, so the id must be what keeps the second event
  // out of the messages and the log.
  ac::Achievement service_event = game;
  service_event.id = 101000001;
  const int before = zan::cheevos_change_count();
  const ac::Event unlock{ac::kEventAchievementTriggered, &game, nullptr};
  const ac::Event other{ac::kEventAchievementTriggered, &service_event, nullptr};
  testing::internal::CaptureStderr();
  zan::on_client_event(&unlock, nullptr);
  zan::on_client_event(&other, nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(*messages, (std::vector<std::string>{"Achievement unlocked: Crossing (10)"}));
  EXPECT_EQ(log, "cheevos: Achievement unlocked: Crossing (10)\n");
  EXPECT_EQ(zan::cheevos_change_count(), before + 2) << "every event moves the counter";
  // Removes the function so that unlocks in later tests do not add to this list.
  zan::cheevos_set_message_fn(nullptr);
}

}  // namespace
