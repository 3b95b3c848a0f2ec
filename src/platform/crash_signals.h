// The operating system's side of the crash report: fatal signals caught on
// a stack of their own, raw writes to a file descriptor, the native
// back-trace and the module that holds an address. Everything a handler
// calls here is async-signal-safe and allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// What the system tells about a processor fault.
struct FaultInfo {
  int signal = 0;
  uintptr_t pc = 0;        // the faulting instruction, 0 when unknown
  uintptr_t address = 0;   // the data address (SIGSEGV, SIGBUS)
  int access = 0;          // 0 unknown, 1 read, 2 write
};
using FaultHandler = void (*)(const FaultInfo& fault);
using AbortHandler = void (*)();

// Catches SIGSEGV, SIGBUS, SIGILL and SIGFPE on an alternate stack made
// here (so a stack overflow is reported too) and SIGABRT; loads the
// back-trace machinery once so that a crash never has to. After a handler
// returns the signal's default action is restored and the signal raised
// again, which ends the process. False when a handler could not be set.
bool install_crash_signals(FaultHandler fault, AbortHandler abort_handler);
// Restores SIGABRT's default action and aborts.
[[noreturn]] void abort_with_default_action();
// The signal's name ("SIGSEGV"), "signal" for others.
const char* signal_name(int signal);

// Raw output: one write(2) per call, retried on interruption.
void raw_write(int fd, const void* bytes, size_t length);
// Creates a new file for appending, mode 0600: never one that exists, never
// through a symbolic link. -1 on failure, with errno the system's reason.
int raw_create_for_append(const char* path);
void raw_sync(int fd);
inline constexpr int kStandardErrorFd = 2;

// Up to `capacity` native return addresses of the calling thread.
int capture_backtrace(void** frames, int capacity);
// The loaded module holding `address`: its file path (owned by the loader)
// and its load base; false when none is known.
bool module_of(const void* address, const char** path, uintptr_t* base);

}  // namespace platform
