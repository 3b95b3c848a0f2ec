/*
 * Starts a program as a child process and talks to its debug server in lines of JSON. DebugProgram
 * forks, then watches the child's output file for the listening line, which leads it to the
 * session token. DebugClient connects in its constructor, so the server must already be listening
 * by then; login sends the token over that connection.
 */
#include "support/debug_client.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/socket.h"
#include "tools/debug_server.h"

namespace test_support {

int free_port() {
  // Port 0 lets the system choose; the listener is closed again so that the child can bind the
  // number.
  const int fd = platform::tcp_listen_loopback(0, 1);
  const int port = platform::socket_bound_port(fd);
  platform::socket_close(fd);
  return port;
}

std::vector<uint8_t> unhex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Works in pairs and ignores an odd last digit: "0aff1" gives 0x0A and 0xFF.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string string_value(const std::string& reply, const std::string& key) {
  std::string out;
  json_get_string(reply, "\"" + key + "\"", out);
  return out;
}

uint64_t number_value(const std::string& reply, const std::string& key) {
  uint64_t v = ~0ull;
  json_get_number(reply, "\"" + key + "\"", v);
  return v;
}

DebugClient::DebugClient(int port) : fd_(platform::tcp_connect("127.0.0.1", port)) {}

DebugClient::~DebugClient() {
  if (fd_ >= 0) platform::socket_close(fd_);
}

bool DebugClient::send_raw(const std::string& bytes) {
  return platform::socket_send(fd_, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

std::string DebugClient::read_line() {
  for (;;) {
    // One receive may bring part of a line or several lines, so the buffer is searched before
    // waiting. After "a\nb\n" arrives, the first call returns "a" and the next returns "b" without
    // touching the socket.
    const size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      return line;
    }
    if (!platform::socket_poll_readable(fd_, 20000)) return "<timeout>";
    char chunk[65536];
    const long n = platform::socket_recv(fd_, chunk, sizeof chunk);
    if (n <= 0) return "";
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

bool DebugClient::quiet_for(int ms) { return buffer_.empty() && !platform::socket_poll_readable(fd_, ms); }

bool DebugClient::closed_by_server() {
  // A closed connection counts as readable and then receives 0 bytes. If data is waiting instead,
  // one byte of it is consumed.
  if (!platform::socket_poll_readable(fd_, 5000)) return false;
  char c;
  return platform::socket_recv(fd_, &c, 1) == 0;
}

// Returns the next unread line, so replies to earlier send_raw calls must be read first.
std::string DebugClient::ask(const std::string& line) {
  if (!send_raw(line + "\n")) return "<send failed>";
  return read_line();
}

DebugProgram::DebugProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const std::string& folder, int port)
    : port_(port) {
  const std::string out = folder + "/out.txt";
  pid_ = fork();
  if (pid_ == 0) {
    // The folder must be an absolute path, because the output paths built from it are opened after
    // this change of directory.
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (!f || !std::freopen((folder + "/err.txt").c_str(), "w", stderr)) _exit(127);
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    // The pointers refer into the local copy, which must not change before execve.
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    // No HOME: the release program finds no data folder and keeps its
    // streams and working folder.
    std::vector<std::string> e = env;
    std::vector<char*> envp;
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    execve(a[0].c_str(), argv.data(), envp.data());
    // _exit leaves the parent's inherited exit handlers and stream buffers alone.
    _exit(127);
  }
  if (pid_ < 0) return;
  // The listening line names the file that holds the session token.
  const std::string mark =
      "native: tcp_debug_server listening on 127.0.0.1:" + std::to_string(port_) + " token_file=";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // The file is reopened and read from the start each round, as the child may still be writing
    // it. If the deadline passes, the token stays empty.
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(mark, 0) == 0) {
        token_file_ = line.substr(mark.size());
        std::getline(std::ifstream(token_file_), token_);
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

DebugProgram::~DebugProgram() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int DebugProgram::wait_exit() {
  int status = 0;
  waitpid(pid_, &status, 0);
  // Once reaped, the process id may be reused, so this flag keeps the destructor from signalling
  // it.
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool DebugProgram::login(DebugClient& client) const {
  return client.connected() && client.ask("{\"token\":\"" + token_ + "\"}") == R"({"ok":true,"session":true})";
}

}  // namespace test_support
