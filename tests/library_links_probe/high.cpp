// The routines the probe's libraries call.
extern "C" int probe_high_value() { return 3; }
