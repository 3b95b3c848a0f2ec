// The stand-in child program of the versus start tests.
#include "support/child_probe.h"

int main(int argc, char** argv) { return test_support::child_probe_main(argc, argv); }
