// The focus layer dump in the Japanese program: its cell table offset.
#include <gtest/gtest.h>

#include "focus_dump_cases.h"
