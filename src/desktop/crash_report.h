// The run log and the crash report. Every run keeps "last_run.log" in the
// data folder's "logs" folder (the run before becomes "previous_run.log");
// a crash appends a report to it, written without allocating and without
// the C streams, and the next run shows a notice about it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The log's descriptor for the crash writers: -1 until open_run_log opened
// it (reports then go to standard error).
extern int g_run_log_handle;
// The terminal the program was started from, when standard error was one as
// the log took it over: everything written to the log is copied there. -1
// otherwise.
extern int g_run_log_terminal;

// Once per process (later calls do nothing): processor faults, SIGABRT and
// std::terminate write a crash report.
void install_crash_handlers();
// Rotates last_run.log to previous_run.log in `folder` (created), starts a
// new one with its header and, with `redirect`, sends standard output and
// standard error into it, unbuffered.
void open_run_log(const std::string& folder, bool redirect);
// Before this process is replaced by another program (a restart): its
// standard error becomes the kept terminal again, so that the new run finds
// it. Returns what take_terminal_again puts back should the start fail.
int give_terminal_back_for_a_new_program();
void take_terminal_again(int saved);
// The logs folder open_run_log was given; empty before.
std::string run_log_path();
// The log open_run_log rotated held a crash report.
bool previous_run_crashed();
// Called every frame: from 90 frames after its first call, asks for the
// notice of the last run's crash until a popup took it or 600 frames passed.
void show_crash_notice(uint64_t frame);

// The report's pieces (async-signal-safe; tests call them too).
void crash_write(const char* bytes, size_t length);
void crash_write_hex(uint64_t value);
void crash_write_address(uintptr_t address);
void crash_write_guest();
void crash_write_backtrace();
