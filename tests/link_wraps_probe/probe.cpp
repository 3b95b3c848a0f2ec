// The double link_wraps puts in place of probe_answer. Built with
// PROBE_MISSING the probe also wraps a routine that no longer exists, as
// after a rename; built with PROBE_DEAD it wraps one whose only caller is
// in the object that defines it, as after its callers moved to a table of
// calls. Either build must fail.
#include <cstdio>

extern "C" int probe_answer();
extern "C" int __real_probe_answer();
extern "C" int __wrap_probe_answer() { return 2 + __real_probe_answer(); }

#ifdef PROBE_MISSING
extern "C" int __wrap_probe_answer_gone() { return 5; }
#endif

#ifdef PROBE_DEAD
extern "C" int probe_outer();
extern "C" int __wrap_probe_inner() { return 0; }
#endif

int main() {
  std::printf("answer %d\n", probe_answer());
#ifdef PROBE_DEAD
  // 8 from the real probe_inner: the double above is never called.
  std::printf("outer %d\n", probe_outer());
#endif
  return probe_answer() == 3 ? 0 : 1;
}
