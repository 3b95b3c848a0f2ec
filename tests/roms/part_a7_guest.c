/* The guest side of the A7 fast-loading program (zan_a7_load.s): an A7
 * decoder in plain C that appends to the game's A7 queue the way the game's
 * routine does, and the driver of the test's jobs. */
#include <stdint.h>

/* Thumb, like the game's callers: the native routine returns to the
 * caller's address without changing the instruction set. */
#pragma GCC target("thumb")

/* The A7 queue in IWRAM: byte count, base address, limit. A byte goes in
 * only while count + 1 < limit. */
#define QUEUE ((volatile uint32_t*)0x030029F0)
#define QUEUE_BASE 0x02020000u

static void put(uint8_t b) {
  const uint32_t count = QUEUE[0];
  if (count + 1 < QUEUE[2]) {
    ((volatile uint8_t*)QUEUE[1])[count] = b;
    QUEUE[0] = count + 1;
  }
}

static uint32_t be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }

/* Streams are trusted here: the game's routine checks nothing either. */
int a7_guest_decode(const uint8_t* stream, const uint8_t* dictionary, uint32_t* length) {
  const uint32_t variant = dictionary[0], bits = dictionary[1];
  uint32_t size;
  const uint8_t* base;
  if (variant == 0 || variant == 1) {
    size = be16(dictionary + 2);
    base = dictionary + 4;
  } else {
    size = be16(stream);
    stream += 2;
    base = dictionary + 2;
  }
  if (length) *length = size;
  const int run_coded = variant == 0 || variant == 3;
  const uint32_t mask = run_coded ? 0xFFFFu >> (bits + 1) : 0xFFFFu >> bits;
  uint32_t out = 0, flags = 0;
  while (out < size) {
    int literal_run = 0, literal = 0;
    if (run_coded) {
      literal_run = stream[0] >= 0x80;
    } else {
      flags = (flags << 1) & 0xFFFF;
      if ((flags & 0xFE) == 0) flags = (uint32_t)*stream++ << 8 | 0xFF;
      literal = (flags & 0x8000) != 0;
    }
    if (literal_run) {
      const uint32_t n = (stream[0] & 0x7F) + 1;
      for (uint32_t k = 0; k < n; ++k) put(stream[1 + k]);
      stream += 1 + n;
      out += n;
    } else if (literal) {
      put(*stream++);
      out += 1;
    } else {
      const uint32_t b = stream[0], w = b << 8 | stream[1];
      const uint32_t n = (run_coded ? (2 * b) >> (8 - bits) : b >> (8 - bits)) + 3;
      const uint8_t* from = base + (w & mask);
      for (uint32_t k = 0; k < n; ++k) put(from[k]);
      stream += 2;
      out += n;
    }
  }
  return 1;
}

/* A job: stream, dictionary, video memory destination, length word. */
struct Job {
  uint32_t stream, dictionary, destination, length;
};

typedef int (*Routine)(uint32_t, uint32_t, uint32_t);

void a7_run_jobs(const uint32_t* jobs) {
  const Routine routine = (Routine)0x08004991;
  const uint32_t count = jobs[0];
  const struct Job* job = (const struct Job*)(jobs + 1);
  for (uint32_t i = 0; i < count; ++i, ++job) {
    QUEUE[0] = 0;
    QUEUE[1] = QUEUE_BASE;
    QUEUE[2] = 0x10000;
    routine(job->stream, job->dictionary, job->length);
    /* Show the tiles: video memory takes halfwords. */
    const volatile uint8_t* from = (const volatile uint8_t*)QUEUE_BASE;
    volatile uint16_t* to = (volatile uint16_t*)job->destination;
    for (uint32_t k = 0; k + 1 < QUEUE[0] + 1; k += 2) to[k / 2] = (uint16_t)(from[k] | from[k + 1] << 8);
  }
}
