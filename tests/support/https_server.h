// The loopback HTTPS server of the web-request tests (https_server.py),
// with a certificate authority of its own made when it starts. Runs while
// the object lives.
#pragma once
#include <string>

#include "support/temp_folder.h"

namespace test_support {

class HttpsTestServer {
 public:
  HttpsTestServer();
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // False when it did not come up (then log() says why).
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  int http_port() const { return http_port_; }
  // The authority's certificate; nothing else trusts it.
  std::string ca_file() const { return folder_.file("ca.pem"); }
  // "https://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string& path) const;
  // The server's own folder (service.json, requests.log).
  const TempFolder& folder() const { return folder_; }
  std::string log() const;

 private:
  TempFolder folder_;
  int handle_ = -1;
  int port_ = 0;
  int http_port_ = 0;
};

}  // namespace test_support
