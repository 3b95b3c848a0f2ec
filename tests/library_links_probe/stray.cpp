// Calls a routine that only probe_high defines; its library links nothing.
extern "C" int probe_high_value();
extern "C" int probe_stray_value() { return probe_high_value() + 1; }
