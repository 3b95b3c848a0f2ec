// Folder URLs: every byte but the unreserved characters and "/" escaped, so
// that no path reaches the desktop's handler as anything but one file URL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/open_url.h"

namespace {

TEST(OpenUrl, FileUrlsEscapeEverythingButUnreservedCharactersAndSlashes) {
  struct Case {
    std::string path;
    std::string url;
  };
  for (const Case& c : std::vector<Case>{
           {"/tmp/x y#1", "file:///tmp/x%20y%231"},
           {"/a/100%/b", "file:///a/100%25/b"},
           {"/Az09-._~", "file:///Az09-._~"},
           {"/q?x=1&y;'\"$(rm)`", "file:///q%3Fx%3D1%26y%3B%27%22%24%28rm%29%60"},
           {"/caf\xC3\xA9\n", "file:///caf%C3%A9%0A"},
       })
    EXPECT_EQ(platform::file_url(c.path), c.url) << c.path;
}

std::vector<std::string> g_opened;
bool refuse(const std::string& url) {
  g_opened.push_back(url);
  return false;
}

TEST(OpenUrl, ATestOpenerStandsInForTheDesktop) {
  platform::set_open_url_for_tests(refuse);
  EXPECT_FALSE(platform::open_url("file:///nowhere"));
  platform::set_open_url_for_tests(nullptr);
  EXPECT_EQ(g_opened, std::vector<std::string>{"file:///nowhere"});
}

}  // namespace
