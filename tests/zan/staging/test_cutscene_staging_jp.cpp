// The cutscene staging cases in the Japanese program, with its scripts and variables.
#include "test_cutscene_staging.cpp"
