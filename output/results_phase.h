// The phases in which the output reports the models of a BY group: their
// specification before the optimization, their estimates, and their
// standardized estimates.
#pragma once

namespace pelox::output {

enum ResultsPhase : int {
    RESULTS_MODEL_SETUP = 0,
    RESULTS_ESTIMATES = 2,
    RESULTS_STANDARDIZED = 3,
};

constexpr const char* results_phase_name(ResultsPhase phase) {
    switch (phase) {
        case RESULTS_MODEL_SETUP:
            return "model set-up";
        case RESULTS_ESTIMATES:
            return "estimates";
        case RESULTS_STANDARDIZED:
            return "standardized estimates";
    }
    return "unknown results phase";
}

}  // namespace pelox::output
