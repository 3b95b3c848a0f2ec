// The double link_wraps puts in place of probe_answer. Built with
// PROBE_MISSING the probe also wraps a routine that no longer exists, as
// after a rename: that build must fail.
#include <cstdio>

extern "C" int probe_answer();
extern "C" int __real_probe_answer();
extern "C" int __wrap_probe_answer() { return 2 + __real_probe_answer(); }

#ifdef PROBE_MISSING
extern "C" int __wrap_probe_answer_gone() { return 5; }
#endif

int main() {
  std::printf("answer %d\n", probe_answer());
  return probe_answer() == 3 ? 0 : 1;
}
