// The loopback HTTPS server of tests/support/https_server.py, started for
// one test: it serves a folder's files on 127.0.0.1 with a certificate
// authority made at its start, which only the tests trust.
#pragma once
#include <string>

#include "support/temp_folder.h"

class HttpsServer {
 public:
  HttpsServer() = default;
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Starts serving `root` and waits until it listens; false with `why`.
  bool start(const std::string& root, std::string* why);
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;
  // The authority's certificate (PEM).
  std::string ca_file() const;

 private:
  TempFolder work_;
  int handle_ = -1;
  int port_ = 0;
};
