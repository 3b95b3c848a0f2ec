@ sources: part_bridge_mix.s
@ The bridge_mix code with native code generated for every function.
    .include "header.inc"
    GBA_HEADER
