// Placeholders of the derived results not built yet.
#include "output/derived/derived_phase.h"

void print_mixture_summary(int) {}
