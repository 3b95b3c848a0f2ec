// The prop passes with the Japanese release's cell table and terrain records.
#include "cutouts_cases.h"
