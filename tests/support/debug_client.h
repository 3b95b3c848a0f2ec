// A program of the build started with "--tcp" and a client of the tests' own
// for its debug server: one JSON request per line, one reply per line.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A loopback port that was free a moment ago.
int free_port();
std::vector<uint8_t> unhex(const std::string& hex);
// The text of a string value in a reply ("key":"..."), empty when absent.
std::string string_value(const std::string& reply, const std::string& key);
// A number value in a reply, ~0 when absent.
uint64_t number_value(const std::string& reply, const std::string& key);

class DebugClient {
 public:
  explicit DebugClient(int port);
  ~DebugClient();
  DebugClient(const DebugClient&) = delete;
  DebugClient& operator=(const DebugClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when not all bytes could be sent.
  bool send_raw(const std::string& bytes);
  // One reply line without its line feed; empty when the server closed,
  // "<timeout>" after 20 s without one.
  std::string read_line();
  // True when nothing arrives within the time.
  bool quiet_for(int ms);
  bool closed_by_server();
  std::string ask(const std::string& line);

 private:
  int fd_;
  std::string buffer_;
};

// The program run from `folder` with its standard output and error in
// folder/out.txt and folder/err.txt, serving on `port`; killed on
// destruction unless it was waited for.
class DebugProgram {
 public:
  DebugProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& folder,
               int port);
  ~DebugProgram();
  DebugProgram(const DebugProgram&) = delete;
  DebugProgram& operator=(const DebugProgram&) = delete;

  // The session token from the file the listening line names; empty when
  // none came.
  const std::string& token() const { return token_; }
  const std::string& token_file() const { return token_file_; }
  int port() const { return port_; }
  // Its exit status, -1 when a signal ended it.
  int wait_exit();
  // Connects and presents the token; false when refused.
  bool login(DebugClient& client) const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int port_;
  std::string token_;
  std::string token_file_;
};

}  // namespace test_support
