// HTTPS requests against a loopback server whose certificate authority only
// this test trusts.
#include <gtest/gtest.h>

#include <string>

#include "platform/web_request.h"
#include "support/https_server.h"
#include "support/temp_folder.h"

namespace {

class WebRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.write_text("a.txt", std::string(100, 'a'));
    std::string why;
    // FAIL returns from SetUp, so trust is left alone when no server started; gtest then skips the
    // test body but still runs TearDown.
    if (!server.start(root.path(), &why)) FAIL() << why;
    platform::web_request_trust_only(server.ca_file());
  }
  // The trusted authority is set through a free function and outlives the fixture, so it is reset
  // here for whatever test runs next.
  void TearDown() override { platform::web_request_trust_only(""); }

  // Declared before the server so that it is destroyed after it: the folder outlasts the server
  // started on it.
  TempFolder root;
  HttpsServer server;
};

TEST_F(WebRequest, AnswersOfAnyStatusArriveWithTheirBodies) {
  const struct {
    const char* path;
    int status;
    std::string body;
  } cases[] = {
      {"/a.txt", 200, std::string(100, 'a')},
      {"/a.txt?x=1", 200, std::string(100, 'a')},
      {"/missing", 404, "no such file"},
      {"/redirect-https", 200, std::string(100, 'a')},
      {"/agent", 200, "AshgroveRecomp/test"},
  };
  for (const auto& c : cases) {
    // No answer has status -1, so a status left unwritten would show.
    int status = -1;
    std::string body = "before:";
    std::string error;
    ASSERT_TRUE(platform::web_get(server.url(c.path), "AshgroveRecomp/test", &status, &body, &error))
        << c.path << ": " << error;
    EXPECT_EQ(status, c.status) << c.path;
    EXPECT_EQ(body, "before:" + c.body) << c.path;  // appended
  }
}

// Errors are compared whole, so a path or the query's token leaking into one fails the test.
// Curl's codes: 1 is an unsupported protocol (here the redirect to plain http), 63 a body over the
// size limit (100 bytes against 99), 60 a certificate that fails verification.
TEST_F(WebRequest, RefusalsNameOnlyTheHostAndCode) {
  const struct {
    std::string url;
    size_t limit;
    bool trusted;
    std::string error;
  } cases[] = {
      {"http://127.0.0.1/a.txt", platform::kWebBodyLimit, true, "bad URL"},
      {"not a url", platform::kWebBodyLimit, true, "bad URL"},
      {server.url("/redirect-http"), platform::kWebBodyLimit, true, "127.0.0.1: curl error 1"},
      {server.url("/a.txt?token=secret"), 99, true, "127.0.0.1: curl error 63"},     // over the body limit
      {server.url("/a.txt?token=secret"), platform::kWebBodyLimit, false, "127.0.0.1: curl error 60"},
  };
  for (const auto& c : cases) {
    // Set on each pass, since the choice persists between requests.
    platform::web_request_trust_only(c.trusted ? server.ca_file() : "");
    int status = 0;
    std::string body, error;
    EXPECT_FALSE(platform::web_get(c.url, "agent", &status, &body, &error, c.limit)) << c.url;
    EXPECT_EQ(error, c.error) << c.url;
  }
  // Exactly at the limit is fine.
  platform::web_request_trust_only(server.ca_file());
  int status = 0;
  std::string body, error;
  EXPECT_TRUE(platform::web_get(server.url("/a.txt"), "agent", &status, &body, &error, 100)) << error;
}

}  // namespace
