/*
 * Duplicates output meant for standard output and standard error onto a terminal, and moves
 * descriptors 1 and 2 between targets. The terminal descriptor has to be taken first, while
 * descriptor 2 still is the terminal; redirecting and teeing follow in either order, because a tee
 * stores descriptor numbers, not what they point at. The last two functions swap descriptor 2 and
 * undo the swap.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/crash_signals.h"

namespace platform {

namespace {

// One C stream written to two descriptors.
struct Tee {
  int first;
  int second;
};

ssize_t tee_write(void* cookie, const char* bytes, size_t length) {
  const Tee* tee = static_cast<const Tee*>(cookie);
  raw_write(tee->first, bytes, length);
  // A terminal that went away must not cost the log anything.
  raw_write(tee->second, bytes, length);
  // Reporting the full length keeps stdio from marking the stream as failed.
  return static_cast<ssize_t>(length);
}

FILE* tee_stream(int first, int second) {
  static Tee tees[2];
  static int used = 0;
  // Slots are never given back, so the pair of streams can be made once per process. They are
  // static because each stream keeps a pointer to its slot.
  if (used == 2) return nullptr;
  Tee* tee = &tees[used++];
  *tee = Tee{first, second};
  cookie_io_functions_t functions{};
  functions.write = tee_write;
  FILE* stream = fopencookie(tee, "w", functions);
  if (stream) std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

}  // namespace

int keep_standard_error_terminal() {
  if (!::isatty(STDERR_FILENO)) return -1;
  // The copy gets a number of 3 or higher, so it cannot land on a standard descriptor that happens
  // to be closed.
  return ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
}

bool copy_standard_streams_to(int terminal) {
  if (terminal < 0) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  FILE* out = tee_stream(STDOUT_FILENO, terminal);
  FILE* err = tee_stream(STDERR_FILENO, terminal);
  // The C library lets a program point these at a stream of its own.
  if (out) stdout = out;
  if (err) stderr = err;
  return out && err;
}

bool send_standard_streams_to(int fd) {
  std::fflush(stdout);
  std::fflush(stderr);
  const bool out = ::dup2(fd, STDOUT_FILENO) >= 0;
  const bool err = ::dup2(fd, STDERR_FILENO) >= 0;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return out && err;
}

int give_standard_error_back(int terminal) {
  if (terminal < 0) return -1;
  std::fflush(stderr);
  // The saved copy closes on exec, while dup2 leaves descriptor 2 open across it.
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return -1;
  if (::dup2(terminal, STDERR_FILENO) < 0) {
    ::close(saved);
    return -1;
  }
  return saved;
}

void restore_standard_error(int saved) {
  if (saved < 0) return;
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
}

}  // namespace platform
