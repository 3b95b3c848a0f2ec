// Built into both libraries a program may pick between.
extern "C" int probe_pick_value() { return 4; }
