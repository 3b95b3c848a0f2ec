// Calls what its library links: probe_high through an interface library,
// probe_pick_value through a choice.
extern "C" int probe_high_value();
extern "C" int probe_pick_value();
extern "C" int probe_low_value() { return probe_high_value() + probe_pick_value(); }
