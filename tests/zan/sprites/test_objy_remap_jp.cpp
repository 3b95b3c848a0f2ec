// The sprite y-remap cases in the Japanese program, with its task list.
#include "test_objy_remap.cpp"
