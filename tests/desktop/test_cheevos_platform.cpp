// The glue's set-up on this system, against the loopback HTTPS service of
// the tests: the first login from ZAN_RA_USER and ZAN_RA_PASSWORD (or from
// the saved token), the password kept out of the environment of this
// process and of its children, and the log line. Each case runs in a
// process of its own started with the variables in its first environment.
#include <gtest/gtest.h>
#include <rcheevos/rc_api_request.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "desktop/cheevos.h"
#include "desktop/cheevos_fixture.h"
#include "desktop/cheevos_login.h"
#include "desktop/cheevos_platform.h"
#include "desktop/cheevos_token_file.h"
#include "desktop/game_regions.h"
#include "platform/process.h"
#include "platform/web_request.h"
#include "runtime/env.h"
#include "support/https_server.h"
#include "support/temp_folder.h"
#include "zan/settings/enhancements.h"

int own_release() { return kRegionUsa; }

namespace {

using cheevos_test::child_done;
using cheevos_test::wait_until;

constexpr const char* kPassword = "Pw-7qZ-unique-9931";
constexpr const char* kToken = "tok-a81f-unique";


// Sets a variable for the child's first environment. The child runs the
// test again and inherits the value: there it leaves it where it stands.
void set_for_child(const char* name, const char* value) {
  const char* now = env_text(name);
  if (!value) {
    if (now) ::unsetenv(name);
    return;
  }
  if (now && std::strcmp(now, value) == 0) return;
  ::setenv(name, value, 1);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string spawned_environment() {
  std::string output, error;
  int exit_code = -1;
  if (!platform::run_process_capture({"/usr/bin/env"}, &output, &exit_code, &error) || exit_code != 0) return "<failed>";
  return output;
}

// The service in the child, the client pointed at it, the data folder.
struct ChildService {
  TempFolder root;
  HttpsServer server;
  explicit ChildService(const std::string& saved_login) {
    std::string why;
    CHILD_CHECK(server.start(root.path(), &why));
    root.write_text(
        "service.json", std::string("{\"password\": \"") + kPassword + "\", \"token\": \"" + kToken +
                            "\", \"display\": \"Ally\", \"hash\": \"0123456789abcdef0123456789abcdef\", "
                            "\"game_id\": 4321, \"achievements\": []}");
    rc_api_set_host(server.url("").c_str());
    rc_api_set_image_host(server.url("").c_str());
    platform::web_request_trust_only(server.ca_file());
    zan::settings_load(root.path().c_str(), 240, 0, 0);
    if (!saved_login.empty()) {
      root.write_text("retroachievements.cfg", saved_login);
      ::chmod(root.file("retroachievements.cfg").c_str(), 0600);
    }
  }
  std::string requests() const { return root.read_text("requests.log"); }
  std::string token_file() const { return root.file("retroachievements.cfg"); }
};

class CheevosPlatform : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override {
    ::unsetenv("ZAN_RA_USER");
    ::unsetenv("ZAN_RA_PASSWORD");
  }
};

TEST_F(CheevosPlatform, BothVariablesLogInAndThePasswordLeavesTheEnvironment) {
  set_for_child("ZAN_RA_USER", "alice");
  set_for_child("ZAN_RA_PASSWORD", kPassword);
  EXPECT_EXIT(
      {
        ChildService service("");
        testing::internal::CaptureStderr();
        // As main does first.
        zan::cheevos_take_password_from_environment();
        CHILD_CHECK(env_text("ZAN_RA_PASSWORD") == nullptr);
        CHILD_CHECK(!contains(read_all("/proc/self/environ"), kPassword));
        CHILD_CHECK(contains(read_all("/proc/self/environ"), "ZAN_RA_USER=alice"));

        // The login's completion moves the change counter as its last step.
        const int changes = zan::cheevos_change_count();
        zan::cheevos_platform_init();
        CHILD_CHECK(wait_until([&] {
          return zan::cheevos_status().state != zan::kLoggingIn && zan::cheevos_change_count() - changes >= 2;
        }));
        CHILD_CHECK(zan::cheevos_status().state == zan::kLoggedIn);
        CHILD_CHECK(contains(service.requests(), "\"names\": [\"p\", \"r\", \"u\"]"));
        CHILD_CHECK(contains(zan::cheevos_user_agent(), "AshgroveRecomp/1.0.0 (Linux)"));

        // Nothing of ours, and no child, sees the password afterwards.
        CHILD_CHECK(env_text("ZAN_RA_PASSWORD") == nullptr);
        CHILD_CHECK(!contains(read_all("/proc/self/environ"), kPassword));
        const std::string child_env = spawned_environment();
        CHILD_CHECK(contains(child_env, "ZAN_RA_USER=alice"));
        CHILD_CHECK(!contains(child_env, kPassword) && !contains(child_env, "ZAN_RA_PASSWORD"));
        // Nor does a later start of this program: it was handed on.
        zan::cheevos_password_back_to_environment();
        CHILD_CHECK(env_text("ZAN_RA_PASSWORD") == nullptr);

        CHILD_CHECK(read_all(service.token_file()) ==
                    "user=alice\ntoken_protected=" + zan::base64_encode(kToken) + "\n");
        struct stat st {};
        CHILD_CHECK(::stat(service.token_file().c_str(), &st) == 0 && (st.st_mode & 0777) == 0600);
        const std::string err = testing::internal::GetCapturedStderr();
        CHILD_CHECK(contains(err, "cheevos: logged in as Ally\n"));
        CHILD_CHECK(!contains(err, kPassword) && !contains(err, kToken));
        child_done();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(CheevosPlatform, AnUnusedPasswordGoesToTheNextStartOfThisProgram) {
  set_for_child("ZAN_RA_USER", "alice");
  set_for_child("ZAN_RA_PASSWORD", kPassword);
  EXPECT_EXIT(
      {
        zan::cheevos_take_password_from_environment();
        CHILD_CHECK(!contains(spawned_environment(), kPassword));
        zan::cheevos_password_back_to_environment();
        CHILD_CHECK(contains(spawned_environment(), std::string("ZAN_RA_PASSWORD=") + kPassword + "\n"));
        child_done();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(CheevosPlatform, WithoutBothVariablesTheSavedTokenLogsIn) {
  struct Case {
    const char* name;
    const char* user;
    const char* password;
  } cases[] = {
      {"no password", "alice", nullptr},
      {"empty password", "alice", ""},
      {"no user", nullptr, kPassword},
      {"empty user", "", kPassword},
  };
  for (const Case& c : cases) {
    set_for_child("ZAN_RA_USER", c.user);
    set_for_child("ZAN_RA_PASSWORD", c.password);
    EXPECT_EXIT(
        {
          ChildService service(std::string("user=alice\ntoken=") + kToken + "\n");
          zan::cheevos_platform_init();
          CHILD_CHECK(wait_until([] { return zan::cheevos_status().state == zan::kLoggedIn; }));
          CHILD_CHECK(contains(service.requests(), "\"names\": [\"r\", \"t\", \"u\"]"));
          CHILD_CHECK(!contains(service.requests(), "\"p\""));
          CHILD_CHECK(env_text("ZAN_RA_PASSWORD") == nullptr);
          CHILD_CHECK(!contains(spawned_environment(), "ZAN_RA_PASSWORD"));
          // Only the first call acts.
          zan::cheevos_platform_init();
          CHILD_CHECK(wait_until([&] { return !service.requests().empty(); }));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          size_t logins = 0;
          for (size_t at = 0; (at = service.requests().find("\"r\": \"login\"", at)) != std::string::npos; ++at)
            ++logins;
          CHILD_CHECK(logins == 1);
          child_done();
        },
        testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST(CheevosLogLine, WritesTheTaggedLine) {
  testing::internal::CaptureStderr();
  zan::cheevos_log_line("Achievement unlocked: First (5)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[RetroAchievements] Achievement unlocked: First (5)\n");
}

}  // namespace
