// The moments that the predicted-moment and residual steps leave for the
// printers of one group.
#include "output/diagnostics/summary_printers.h"

namespace {

const std::vector<double>* current = nullptr;

}  // namespace

void set_work_moments(const std::vector<double>* moments) { current = moments; }
const std::vector<double>* work_moments() { return current; }
