// The prop passes with the USA release's cell table and terrain records.
#include "cutouts_cases.h"
