// The registration cases in the Japanese program.
#include "test_registrations.cpp"
