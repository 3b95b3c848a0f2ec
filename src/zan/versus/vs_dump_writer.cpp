// The RAM dumps' writer thread. It starts with the first job and lives to the
// end of the process; an exit handler registered then flushes the queue and
// stops it, so that a dump handed over just before the program ends is not
// lost, and it runs before the handlers registered earlier (the versus
// session's clean-up, which removes the dumps' folder). Without a thread the
// jobs are written where they are handed over, as before.
#include "zan/versus/vs_dump_writer.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/thread.h"

namespace zan::vsnet {

namespace {

struct Writer {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<DumpJob> queue;
  std::vector<std::vector<uint8_t>> spare;
  bool open = true;
  bool writing = false;  // a job taken off the queue is not done yet
  bool stop = false;
  bool started = false;  // the thread was asked for (it may have failed)
  bool running = false;  // the thread is there to take jobs
};

// Never destroyed: the exit handler and late callers may still reach it.
Writer& writer() {
  static Writer* w = new Writer;
  return *w;
}

void write_job(const DumpJob& job) {
  if (std::FILE* f = std::fopen(job.path.c_str(), "wb")) {
    std::fwrite(job.bytes.data(), 1, job.bytes.size(), f);
    std::fclose(f);
  }
  if (!job.remove_path.empty()) std::remove(job.remove_path.c_str());
}

void writer_loop() {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    w.changed.wait(lock, [&] { return w.stop || !w.queue.empty(); });
    if (w.queue.empty()) return;  // stopping, everything written
    DumpJob job = std::move(w.queue.front());
    w.queue.pop_front();
    w.writing = true;
    lock.unlock();
    write_job(job);
    lock.lock();
    w.writing = false;
    if (w.spare.size() < kDumpQueueMost) w.spare.push_back(std::move(job.bytes));
    w.changed.notify_all();
  }
}

void wait_written(Writer& w, std::unique_lock<std::mutex>& lock) {
  w.changed.wait(lock, [&] { return w.queue.empty() && !w.writing; });
}

// Drops what comes (and what waits for room), then waits for the rest.
void close_locked(Writer& w, std::unique_lock<std::mutex>& lock) {
  w.open = false;
  w.changed.notify_all();
  wait_written(w, lock);
}

// The thread is detached: once the queue is written and it is told to stop,
// it only leaves its loop. Dumps handed over from here on (a game thread
// still running) are dropped, so that the exit cannot be held up.
void stop_at_exit() {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mutex);
  close_locked(w, lock);
  w.stop = true;
  w.changed.notify_all();
}

}  // namespace

std::vector<uint8_t> dump_buffer() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.spare.empty()) return {};
  std::vector<uint8_t> bytes = std::move(w.spare.back());
  w.spare.pop_back();
  return bytes;
}

void dumps_open() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (!w.stop) w.open = true;
}

void dump_hand_over(DumpJob job) {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mutex);
  if (!w.open) return;
  if (!w.started) {
    w.started = true;
    w.running = platform::start_detached(writer_loop, nullptr);
    if (w.running) std::atexit(stop_at_exit);
  }
  if (!w.running) {
    lock.unlock();
    write_job(job);
    return;
  }
  w.changed.wait(lock, [&] { return w.queue.size() < kDumpQueueMost || !w.open; });
  if (!w.open) return;
  w.queue.push_back(std::move(job));
  w.changed.notify_all();
}

void dumps_flush() {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mutex);
  wait_written(w, lock);
}

void dumps_close() {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mutex);
  close_locked(w, lock);
}

}  // namespace zan::vsnet
