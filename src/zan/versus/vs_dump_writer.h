// The RAM dumps' writer: the game thread hands each dump over whole (a copy
// of the RAM and the name of the older dump it replaces) and goes on; one
// thread of its own writes the files and deletes the old ones, in the order
// they were handed over, so that a slow disk never holds up a frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zan::vsnet {

struct DumpJob {
  std::string path;         // the file written with `bytes`
  std::vector<uint8_t> bytes;
  std::string remove_path;  // deleted after the write, or empty
};

// A buffer for the next job's bytes, reused from written jobs when there is
// one (its size is whatever it held last).
std::vector<uint8_t> dump_buffer();

// Takes dumps from now on (a match's folder is there to take them).
void dumps_open();
// Queues a job while dumps are open, else drops it. Waits only while
// kDumpQueueMost jobs are still unwritten.
void dump_hand_over(DumpJob job);
// Returns once every job handed over so far is written and its removal done.
void dumps_flush();
// Flushes, and drops every job handed over afterwards (or still waiting for
// room) until dumps_open: after it returns nothing more is written, so the
// dumps' folder may go.
void dumps_close();

constexpr size_t kDumpQueueMost = 4;

}  // namespace zan::vsnet
