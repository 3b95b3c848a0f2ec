/*
 * Catches fatal signals, passes them to the two registered handlers and then lets the process die
 * by the signal's default action. Installation stores the handlers in globals, because a signal
 * handler receives no user pointer, and prepares the alternate stack and the unwinder in advance.
 * The remaining functions are thin wrappers over system calls for writing a report and describing
 * code addresses.
 */
#include "platform/crash_signals.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

FaultHandler g_fault_handler = nullptr;
AbortHandler g_abort_handler = nullptr;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// The default action must be back before the raise, or the signal would enter on_fault again.
void reraise(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Blocked while the handler runs: delivered on return with the default
  // action. A fault re-executes its instruction and faults again anyway.
  raise(signal);
}

void on_fault(int signal, siginfo_t* info, void* context) {
  FaultInfo fault;
  fault.signal = signal;
  // si_addr is a data address only for these two signals; for the others fault.address stays 0.
  if (info && (signal == SIGSEGV || signal == SIGBUS)) fault.address = reinterpret_cast<uintptr_t>(info->si_addr);
#if defined(__x86_64__)
  if (context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    fault.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    // Page-fault error code: bit 1 set for a write.
    if (signal == SIGSEGV || signal == SIGBUS) fault.access = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 2 : 1;
  }
#elif defined(__aarch64__)
  if (context) fault.pc = static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
  (void)context;
#endif
  // Runs in signal context, so the handler may use only async-signal-safe calls.
  if (g_fault_handler) g_fault_handler(fault);
  reraise(signal);
}

void on_abort(int) {
  if (g_abort_handler) g_abort_handler();
  abort_with_default_action();
}

}  // namespace

bool install_crash_signals(FaultHandler fault, AbortHandler abort_handler) {
  // Stored before any signal is hooked, so a fault during the setup below already finds its
  // handler.
  g_fault_handler = fault;
  g_abort_handler = abort_handler;
  // backtrace() loads the unwinder on first use, which allocates.
  void* warm[4];
  backtrace(warm, 4);

  bool ok = true;
  // Room for the report code on top of the system's suggested minimum. The mapping is never
  // released, since a fault may need it until the process ends.
  const size_t stack_size = 64 * 1024 + static_cast<size_t>(SIGSTKSZ);
  void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  int flags = SA_SIGINFO;
  if (stack != MAP_FAILED) {
    stack_t alt{};
    alt.ss_sp = stack;
    alt.ss_size = stack_size;
    // A fault caused by stack overflow has no room left for a handler frame, hence the separate
    // stack. Without one the handlers are still installed, on the normal stack.
    if (sigaltstack(&alt, nullptr) == 0) flags |= SA_ONSTACK;
  }
  for (int signal : kFaultSignals) {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    // sigaction stands left of && so that each signal is tried even after an earlier one failed.
    ok = sigaction(signal, &action, nullptr) == 0 && ok;
  }
  struct sigaction action {};
  action.sa_handler = on_abort;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ok = sigaction(SIGABRT, &action, nullptr) == 0 && ok;
  return ok;
}

void abort_with_default_action() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGABRT);
  // When called from on_abort, SIGABRT is blocked for the handler's duration; unless unblocked,
  // the raise would stay pending and _exit would run instead.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGABRT);
  // Reached only if the raise did not end the process; 134 is 128 + 6, the shell's status for
  // SIGABRT.
  _exit(134);
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void raw_write(int fd, const void* bytes, size_t length) {
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    // Errors are dropped, as a crashing process has nowhere to report them.
    if (n <= 0) return;
    p += n;
    length -= static_cast<size_t>(n);
  }
}

int raw_create_for_append(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  // Exactly 0600 also when the umask took the user's own write bit.
  if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path);
    // close and unlink may change errno, so the fchmod reason is put back for the caller.
    errno = error;
    return -1;
  }
  return fd;
}

void raw_sync(int fd) { ::fsync(fd); }

int capture_backtrace(void** frames, int capacity) { return backtrace(frames, capacity); }

bool module_of(const void* address, const char** path, uintptr_t* base) {
  Dl_info info{};
  // dladdr returns 0 for failure, unlike most system calls.
  if (dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fname[0]) return false;
  *path = info.dli_fname;
  *base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  return true;
}

}  // namespace platform
