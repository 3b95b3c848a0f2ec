/*
 * Runs a Python script as a child process that lives no longer than the object that started it.
 * start() passes the script a port file path in the work folder, then polls until a port number
 * can be read from it. url() depends on that number, so it is useful only after start() has
 * returned true; the destructor kills and reaps the child.
 */
#include "support/https_server.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process.h"

HttpsServer::~HttpsServer() {
  // A negative handle means no child was started, so there is nothing to kill.
  if (handle_ < 0) return;
  platform::kill_process(handle_);
  int code = 0;
  platform::reap_process(handle_, true, &code);
  platform::close_process_handle(handle_);
}

bool HttpsServer::start(const std::string& root, std::string* why) {
  const std::string port_file = work_.file("port");
  const std::string script = std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/https_server.py";
  const platform::StartedProcess started =
      platform::start_process({ASHGROVE_PYTHON, script, root, work_.path(), port_file}, platform::own_environment(),
                              work_.file("server.log"), "");
  if (started.pid < 0) {
    *why = "cannot start " ASHGROVE_PYTHON;
    return false;
  }
  handle_ = started.handle;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int code = 0;
    if (platform::reap_process(handle_, false, &code)) {
      *why = "the server ended: " + work_.read_text("server.log");
      return false;
    }
    std::ifstream in(port_file);
    // A missing or still empty file fails the extraction, and the loop tries again 20 ms later.
    if (in >> port_ && port_ > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *why = "the server did not listen within 60 s";
  return false;
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsServer::ca_file() const { return work_.file("ca.pem"); }
