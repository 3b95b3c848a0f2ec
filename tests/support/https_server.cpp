#include "support/https_server.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/process.h"

#ifndef ASHGROVE_PYTHON3
#define ASHGROVE_PYTHON3 "python3"
#endif

namespace test_support {

HttpsTestServer::HttpsTestServer() {
  const std::string script = std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/https_server.py";
  const platform::StartedProcess started = platform::start_process(
      {ASHGROVE_PYTHON3, script, folder_.path()}, platform::own_environment(), folder_.file("server.log"), "");
  if (started.pid < 0) return;
  handle_ = started.handle;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    int https = 0, http = 0;
    if (std::sscanf(log().c_str(), "ready %d %d", &https, &http) == 2) {
      port_ = https;
      http_port_ = http;
      return;
    }
    int exit_code = 0;
    if (platform::reap_process(handle_, false, &exit_code)) return;  // it ended: the log says why
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HttpsTestServer::~HttpsTestServer() {
  if (handle_ < 0) return;
  platform::kill_process(handle_);
  int exit_code = 0;
  platform::reap_process(handle_, true, &exit_code);
  platform::close_process_handle(handle_);
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsTestServer::log() const { return folder_.read_text("server.log"); }

}  // namespace test_support
