// Sample moments for start values, with the available-case moments
// standing in for a singular complete-case covariance matrix under FIML.
#include "start/group_start_moments.h"

#include <cmath>
#include <utility>

#include "core/data/missing.h"
#include "evaluate/group_matrix_read.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "procstate.h"
#include "start/start_support.h"

using pelox::evaluate::read_group_matrix;

namespace pelox::start {

namespace {

// Whether the packed covariance matrix is positive definite at the start
// methods' singularity tolerance (judged on its correlation form).
bool positive_definite(std::vector<double> cov, int32_t p) {
    for (double v : cov)
        if (is_missing(v)) return false;
    double det[2];
    return pelox::numeric::invert_packed_spd_scaled(p, startwork::singularity_tolerance(), det,
                                                    cov.data()) == 0;
}

bool fiml_case_data(const GROUPREC& g) {
    const PROCSTATE* ps = current_procstate();
    return g.raw_data && ps != nullptr &&
           (ps->method == METHOD_FIML || ps->method == METHOD_LSFIML);
}

// Whether the complete observations of the FIML group are fewer than half
// of the observations of its most often observed variable (the pair
// counts' diagonal counts every observation in which a variable is
// present): they are then a small and uneven part of the data.  Where most
// rows are complete their moments serve, as they always did (on 33 rows,
// 19 of them complete, the available-case starts led two techniques away
// from the minimum that the complete rows' starts reach).
bool few_complete_observations(const GROUPREC& g) {
    if (g.pair_counts == nullptr) return false;
    double most = 0.0;
    for (int32_t i = 0; i < g.nvar; ++i)
        most = std::fmax(most, g.pair_counts[pelox::packed_index(i, i)]);
    return std::isless(2.0 * g.data_nobs, most);
}

// Whether the group's complete observations give a positive-definite
// covariance matrix.
bool complete_cases_positive_definite(const GROUPREC& g) {
    const int32_t p = g.nvar;
    const int64_t ncov = pelox::packed_size(p);
    std::vector<double> s = read_group_matrix(g.moment_matrix, 0, ncov);
    return static_cast<int64_t>(s.size()) == ncov && positive_definite(std::move(s), p);
}

}  // namespace

bool usable_start_moments(const GROUPREC& g, const double* cov) {
    const int32_t p = g.nvar;
    for (int32_t i = 0; i < p; ++i) {
        const double v = cov[pelox::packed_index(i, i)];
        if (is_missing(v) || !std::isgreater(v, 0.0)) return false;
    }
    if (!complete_cases_positive_definite(g)) return true;
    return positive_definite(std::vector<double>(cov, cov + pelox::packed_size(p)), p);
}

bool needs_available_case_starts(const GROUPREC& g) {
    // With fewer than two complete observations the moment matrix already
    // holds the available-case moments.
    if (!fiml_case_data(g) || g.nobs < 2.0) return false;
    return few_complete_observations(g) || !complete_cases_positive_definite(g);
}

bool takes_available_case_starts(const GROUPREC& g, StartRule rule) {
    if (!needs_available_case_starts(g)) return false;
    return rule == START_RULE_AVAILABLE_CASES || !complete_cases_positive_definite(g);
}

bool available_case_start_moments() {
    const PROCSTATE* ps = current_procstate();
    if (ps == nullptr || ps->groups == nullptr || ps->start_rule != START_RULE_AVAILABLE_CASES)
        return false;
    for (int32_t gi = 0; gi < ps->group_count; ++gi)
        if (ps->groups[gi].start_moments != nullptr) return true;
    return false;
}

std::vector<double> group_start_moments(const GROUPREC& g, bool with_means) {
    const int32_t p = g.nvar;
    const int64_t ncov = pelox::packed_size(p);
    std::vector<double> s = read_group_matrix(g.moment_matrix, 0, ncov + (with_means ? p : 0));
    if (static_cast<int64_t>(s.size()) != ncov + (with_means ? p : 0)) return {};
    if (g.start_moments != nullptr)
        std::copy(g.start_moments, g.start_moments + s.size(), s.begin());
    return s;
}

}  // namespace pelox::start
