// The real routines the probe wraps. probe_inner is called only from its
// own object, where --wrap cannot reach its calls.
extern "C" int probe_answer() { return 1; }
extern "C" int probe_inner() { return 7; }
extern "C" int probe_outer() { return probe_inner() + 1; }
