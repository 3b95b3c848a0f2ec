// The Japanese program over the OPTION guest program.
#include "menu_program_cases.h"
