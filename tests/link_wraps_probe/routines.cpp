// The real routine the probe wraps.
extern "C" int probe_answer() { return 1; }
