/*
 * Writes the crash report from inside signal and terminate handlers, where the heap cannot be
 * relied on, so text is built in stack buffers and goes out by raw writes. The fault and abort
 * handlers share a flag, so one of them writes the report. The terminate handler only adds its
 * reason and then aborts, which leads into the abort handler. All output passes through
 * crash_write.
 */
#include "desktop/crash_report.h"

#include <atomic>
#include <cstring>
#include <exception>

#include "host/host_globals.h"
#include "platform/crash_signals.h"
#include "runtime/gba_cpu_state.h"

int g_run_log_handle = -1;

namespace {

// Set by the first fault or abort; a later one, even from within the report itself, returns at
// once.
std::atomic<bool> g_reported{false};
bool g_installed = false;

void write_text(const char* text) { crash_write(text, std::strlen(text)); }

void write_decimal(uint64_t value) {
  // The largest 64-bit value has 20 digits, so 24 bytes suffice. Digits are filled in from the
  // end: 62 stores '2', then '6'.
  char buffer[24];
  int at = sizeof buffer;
  do {
    buffer[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  crash_write(buffer + at, sizeof buffer - at);
}

void finish_report() {
  write_text("*** end of the crash report\n");
  if (g_run_log_handle >= 0) platform::raw_sync(g_run_log_handle);
}

void crash_on_fault(const platform::FaultInfo& fault) {
  if (g_reported.exchange(true)) return;
  write_text("\n*** crash: signal ");
  write_decimal(static_cast<uint64_t>(fault.signal));
  write_text(" (");
  write_text(platform::signal_name(fault.signal));
  write_text(") at ");
  crash_write_address(fault.pc);
  // Access 0 means no data address to print; 2 is a write, other values count as reads.
  if (fault.access != 0) {
    write_text(fault.access == 2 ? ", writing " : ", reading ");
    crash_write_hex(fault.address);
  }
  write_text("\n");
  crash_write_guest();
  crash_write_backtrace();
  finish_report();
}

void crash_on_abort() {
  if (g_reported.exchange(true)) return;
  write_text("\n*** crash: abort\n");
  crash_write_guest();
  crash_write_backtrace();
  finish_report();
}

[[noreturn]] void crash_on_terminate() {
  // g_reported is left alone here: taking it would silence crash_on_abort, which writes the guest
  // state and backtrace after std::abort.
  write_text("\n*** crash: std::terminate");
  if (std::exception_ptr in_flight = std::current_exception()) {
    try {
      std::rethrow_exception(in_flight);
    } catch (const std::exception& e) {
      write_text(": ");
      write_text(e.what());
    } catch (...) {
      write_text(": an exception that is not std::exception");
    }
  }
  write_text("\n");
  std::abort();
}

}  // namespace

void crash_write(const char* bytes, size_t length) {
  const int fd = g_run_log_handle >= 0 ? g_run_log_handle : platform::kStandardErrorFd;
  platform::raw_write(fd, bytes, length);
  if (g_run_log_handle >= 0 && g_run_log_terminal >= 0) platform::raw_write(g_run_log_terminal, bytes, length);
}

void crash_write_hex(uint64_t value) {
  // Room for "0x" and 16 digits; the do loop makes 0 come out as "0x0".
  char buffer[18];
  int at = sizeof buffer;
  do {
    buffer[--at] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  buffer[--at] = 'x';
  buffer[--at] = '0';
  crash_write(buffer + at, sizeof buffer - at);
}

void crash_write_address(uintptr_t address) {
  crash_write_hex(address);
  const char* path = nullptr;
  uintptr_t base = 0;
  // Without a known module the bare address has to do. Otherwise the offset from the module's base
  // follows, which stays the same wherever the module was loaded.
  if (address == 0 || !platform::module_of(reinterpret_cast<const void*>(address), &path, &base)) return;
  const char* name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  write_text(" (");
  write_text(name);
  write_text("+");
  crash_write_hex(address - base);
  write_text(")");
}

void crash_write_guest() {
  write_text("guest: pc ");
  crash_write_hex(g_cpu.R[15]);
  write_text(", frame ");
  write_decimal(g_run_frame);
  write_text("\n");
}

void crash_write_backtrace() {
  void* frames[62];
  const int count = platform::capture_backtrace(frames, 62);
  write_text("backtrace:\n");
  for (int i = 0; i < count; ++i) {
    write_text("  #");
    write_decimal(static_cast<uint64_t>(i));
    write_text(" ");
    crash_write_address(reinterpret_cast<uintptr_t>(frames[i]));
    write_text("\n");
  }
}

void install_crash_handlers() {
  if (g_installed) return;
  g_installed = true;
  platform::install_crash_signals(crash_on_fault, crash_on_abort);
  std::set_terminate(crash_on_terminate);
}
