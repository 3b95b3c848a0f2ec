// The program's web-request function against a loopback HTTPS server with
// a test authority of its own: the exchange's forms, the address checks,
// and the transfers it must refuse, each failure one line naming host and
// code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/cheevos_platform.h"
#include "desktop/game_regions.h"
#include "platform/web_request.h"
#include "support/https_server.h"
#include "support/temp_folder.h"

int own_release() { return kRegionUsa; }

namespace {

// Every test's requests carry this agent, so the first call of the process
// is made with it whichever test runs first.
constexpr const char* kAgent = "AshgroveRecomp/test";

// One server and one folder serve the whole suite through static pointers, while the trusted
// authority is set anew around each test, because a test may change it.
class CheevosHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempFolder;
    server_ = new HttpsServer;
    // The folder is created first since the server is started on its path. If the start fails, the
    // null pointer makes SetUp() fail each test and why_ supplies the reason.
    if (!server_->start(root_->path(), &why_)) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it was started on. After a failed start the pointer is
    // null, and deleting null does nothing.
    delete server_;
    delete root_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << why_;
    platform::web_request_trust_only(server_->ca_file());
  }
  // The empty name takes the test authority out again; RefusedTransfers relies on the same call to
  // make the server's certificate untrusted.
  void TearDown() override { platform::web_request_trust_only(""); }

  static TempFolder* root_;
  static HttpsServer* server_;
  static std::string why_;
};
TempFolder* CheevosHttp::root_ = nullptr;
HttpsServer* CheevosHttp::server_ = nullptr;
std::string CheevosHttp::why_;

// The value of a top-level "name": "..." in the server's echo (no escapes
// in what the tests send).
std::string echo_field(const std::string& echo, const std::string& name) {
  // The key includes the value's opening quote, so the value begins right behind it. For "method"
  // in an echo with "method": "GET", the search for the next quote ends after GET.
  const std::string key = "\"" + name + "\": \"";
  const size_t at = echo.find(key);
  // A marker distinct from the empty string, because the cases must tell a header that was not
  // sent from one sent with an empty value.
  if (at == std::string::npos) return "<none>";
  const size_t start = at + key.size();
  return echo.substr(start, echo.find('"', start) - start);
}

TEST_F(CheevosHttp, SendsGetsAndPostsAsAsked) {
  struct Case {
    const char* name;
    // The pointer decides the method, not the length: null gives a GET and "" gives a POST with no
    // body.
    const char* post;
    // Null sends no content type at all, while "" sends the header with an empty value.
    const char* content_type;
    const char* method;
    const char* body;
    const char* content_type_seen;  // "<none>": no such header
  } cases[] = {
      {"GET", nullptr, nullptr, "GET", "", "<none>"},
      {"POST with a type", "r=login&u=alice", "application/x-www-form-urlencoded", "POST", "r=login&u=alice",
       "application/x-www-form-urlencoded"},
      {"empty POST", "", nullptr, "POST", "", "<none>"},
      {"empty content type", nullptr, "", "GET", "", ""},
      {"POST without a type", "x=1", nullptr, "POST", "x=1", "<none>"},
  };
  for (const Case& c : cases) {
    // A value that no response carries, so a status of 200 proves that the call wrote it.
    int status = -5;
    std::string body;
    ASSERT_TRUE(zan::cheevos_http_curl(server_->url("/echo").c_str(), c.post, c.content_type, kAgent, &status,
                                            &body))
        << c.name;
    EXPECT_EQ(status, 200) << c.name;
    EXPECT_EQ(echo_field(body, "method"), c.method) << c.name;
    EXPECT_EQ(echo_field(body, "body"), c.body) << c.name;
    EXPECT_EQ(echo_field(body, "content-type"), c.content_type_seen) << c.name;
    // Also checked for the empty POST, which must announce a length of 0; "r=login&u=alice"
    // announces 15.
    if (c.post) {
      EXPECT_EQ(echo_field(body, "content-length"), std::to_string(std::string(c.post).size())) << c.name;
    }
  }
}

TEST_F(CheevosHttp, ErrorStatusIsAResponseAndTheBodyIsAppended) {
  int status = 0;
  // The text put in beforehand shows that the call appends. The second call reuses the string, so
  // both answers end up behind "kept:".
  std::string body = "kept:";
  // A 404 still returns true: the return value tells whether an exchange took place, and the
  // status tells how it ended.
  ASSERT_TRUE(zan::cheevos_http_curl(server_->url("/status/404").c_str(), nullptr, nullptr, kAgent, &status,
                                          &body));
  EXPECT_EQ(status, 404);
  EXPECT_EQ(body, "kept:status 404");
  ASSERT_TRUE(zan::cheevos_http_curl(server_->url("/status/503").c_str(), "", nullptr, kAgent, &status, &body));
  EXPECT_EQ(status, 503);
  EXPECT_EQ(body, "kept:status 404status 503");
}

TEST_F(CheevosHttp, TheFirstCallsUserAgentServesEveryCall) {
  int status = 0;
  std::string first, later;
  ASSERT_TRUE(zan::cheevos_http_curl(server_->url("/echo").c_str(), nullptr, nullptr, kAgent, &status, &first));
  ASSERT_TRUE(
      zan::cheevos_http_curl(server_->url("/echo").c_str(), nullptr, nullptr, "Other/9.9", &status, &later));
  EXPECT_EQ(echo_field(first, "user-agent"), kAgent);
  // The second call asked for "Other/9.9", yet the first agent is sent. Since all tests pass
  // kAgent first, this holds alone and in any test order.
  EXPECT_EQ(echo_field(later, "user-agent"), kAgent);
}

TEST_F(CheevosHttp, FollowsHttpsRedirects) {
  int status = 0;
  std::string body;
  // The file is the redirect's target, written into the folder the server was started on.
  root_->write_text("a.txt", "redirected here");
  ASSERT_TRUE(
      zan::cheevos_http_curl(server_->url("/redirect-https").c_str(), nullptr, nullptr, kAgent, &status, &body));
  // The status is that of the last response, not of the redirect.
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "redirected here");
}

TEST_F(CheevosHttp, BadAddressesAreRefusedBeforeAnythingIsSent) {
  const std::string base = server_->url("");
  struct Case {
    std::string name;
    std::string url;
  } cases[] = {
      {"plain http", "http://127.0.0.1/echo"},
      {"query of 2048", base + "/echo?" + std::string(2048, 'q')},
      {"path of 2048", base + "/" + std::string(2047, 'p')},
      {"host of 256", "https://" + std::string(252, 'h') + ".org/"},
      {"no scheme", "127.0.0.1/echo"},
      {"not an address", "https://"},
  };
  // The lengths sit exactly on the refused side: "/" plus 2047 letters is a path of 2048, and 252
  // letters plus ".org" is a host of 256.
  for (const Case& c : cases) {
    // Both outputs start with recognisable values, so the checks below show that a refused address
    // leaves them alone.
    int status = 77;
    std::string body = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zan::cheevos_http_curl(c.url.c_str(), nullptr, nullptr, kAgent, &status, &body)) << c.name;
    // The whole output is compared, so the line cannot contain any part of the address.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cheevos: http: bad URL\n") << c.name;
    EXPECT_EQ(status, 77) << c.name;
    EXPECT_EQ(body, "untouched") << c.name;
  }
  // Just inside the limits the request goes out.
  int status = 0;
  std::string body;
  // A query of 2047 is one below the refused 2048.
  EXPECT_TRUE(zan::cheevos_http_curl((base + "/echo?" + std::string(2047, 'q')).c_str(), nullptr, nullptr, kAgent,
                                          &status, &body));
  EXPECT_EQ(status, 200);
}

TEST_F(CheevosHttp, RefusedTransfersFailWithHostAndCodeOnly) {
  struct Case {
    const char* name;
    const char* path;
    bool trust_test_ca;
    // 60 is a certificate that could not be verified, 1 a protocol that is not allowed, 63 a file
    // size over the limit and 23 a write callback that stopped the transfer.
    int code;            // libcurl's
    int status;          // written when a response began; -7: untouched
  } cases[] = {
      {"untrusted certificate", "/echo?token=SECRET-TOKEN", false, 60, -7},
      {"redirect to http", "/redirect-http?token=SECRET-TOKEN", true, 1, 302},
      {"announced body over 256 MiB", "/big-length?token=SECRET-TOKEN", true, 63, 200},
      {"streamed body over 256 MiB", "/big-stream?token=SECRET-TOKEN", true, 23, 200},
  };
  for (const Case& c : cases) {
    // Overrides what SetUp() chose, so it has to be set for each case in both directions.
    platform::web_request_trust_only(c.trust_test_ca ? server_->ca_file() : "");
    int status = -7;
    std::string body;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zan::cheevos_http_curl(server_->url(c.path).c_str(), "u=alice&p=SECRET-PASSWORD", nullptr,
                                             kAgent, &status, &body))
        << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    // An exact comparison: the address carries a token and the body a password, and neither may
    // appear in the line.
    EXPECT_EQ(err, "cheevos: http: 127.0.0.1: curl error " + std::to_string(c.code) + "\n") << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    // Data received before the abort may remain in the body, but no more than 256 MiB of it.
    EXPECT_LE(body.size(), size_t(256) << 20) << c.name;
  }
}

}  // namespace
