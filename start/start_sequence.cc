// The per-model start-value sequence of a RAM-form model: the methods in
// their fixed order, each on what the earlier ones left, with the moment
// propagation, the missing-entry counts and the transfer of proposals
// between them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/host/host_bindings.h"
#include "modelrec.h"
#include "numeric/blas_vectors.h"
#include "proc_options.h"
#include "start/cosan_starts.h"
#include "start/start_methods.h"
#include "start/start_support.h"

using pelox::core::host_prepare_program_run;
using pelox::core::host_run_program;

namespace pelox::start {

using namespace startwork;

// Fills the missing elements of a model's parameter vector stage by stage: latent-variable
// methods, path methods, then covariances and means. GeneralSequence holds the shared work set and
// decides which method runs next by counting the entries still missing. Methods leave proposals
// per entry; settle has ProposalTransfer average them into the vector, reruns the dependent
// parameters, may extend the moment matrix, and credits the method's slot. The order matters,
// because later stages use the path values and moments that earlier ones left. When feedback
// candidates exist, choose_feedback_start repeats the last stage for each and keeps the best
// vector.
const char* start_outcome_name(StartOutcome outcome) {
    switch (outcome) {
        case StartOutcome::kProposed:
            return "proposed";
        case StartOutcome::kNothingProposed:
            return "nothing proposed";
        case StartOutcome::kSingular:
            return "singular system";
        case StartOutcome::kMissingMoment:
            return "missing moment";
        case StartOutcome::kNoMemory:
            return "out of memory";
    }
    return "unknown";
}

namespace startwork {

// Forms A'A as a packed lower triangle in square and A'r in out. Column i of the row-major matrix
// starts at a + i and advances by stride, so each element is one strided dot product over rows.
// With cols = 3, square receives 6 elements and out 3.
void normal_equations(const double* a, int32_t stride, int32_t rows, int32_t cols, const double* r,
                      double* square, double* out) {
    for (int32_t i = 0; i < cols; ++i) {
        for (int32_t j = 0; j <= i; ++j)
            square[packed_index(i, j)] =
                pelox::numeric::compute_dot_strided(a + i, stride, a + j, stride, rows);
        out[i] = pelox::numeric::compute_dot_strided(a + i, stride, r, 1, rows);
    }
}

// Weights the equations: a row and its right-hand side are divided by the same size, so the
// equation itself still holds but its share in the least-squares sum changes. Both a and r are
// changed in place; a null sizes leaves them as they are.
void divide_rows(double* a, int32_t stride, int32_t rows, int32_t cols, double* r,
                 const double* sizes) {
    for (int32_t m = 0; m < rows && sizes != nullptr; ++m) {
        const double size = sizes[m];
        // A size that is zero, negative, infinite or not a number leaves its row unscaled. A
        // missing value has all exponent bits set, so it is skipped here too.
        if (!std::isgreater(size, 0.0) || !std::isfinite(size)) continue;
        // The cast comes before the multiplication so that the row offset is computed in 64 bits.
        for (int32_t j = 0; j < cols; ++j) a[static_cast<int64_t>(m) * stride + j] /= size;
        r[m] /= size;
    }
}

// Sets up the symmetric system for P unknowns from k rows. With k = 5 and P = 2, the rows are
// scaled, which alters z and r, and square receives 3 elements and out 2.
void least_squares_system(double* z, int32_t k, int32_t P, double* r, double* square, double* out,
                          const double* row_sizes) {
    if (k > P) {
        divide_rows(z, P, k, P, r, row_sizes);
        normal_equations(z, P, k, P, r, square, out);
        return;
    }
    // Here z and r are taken over as they stand: only the lower triangle of z is read, and
    // row_sizes plays no part. P rows of z and P elements of r are read, whatever k is.
    for (int32_t i = 0; i < P; ++i) {
        for (int32_t j = 0; j <= i; ++j) square[packed_index(i, j)] = z[i * P + j];
        out[i] = r[i];
    }
}

// Returns the tolerance given as an option when it is usable, else kStartSingularity. The early
// test lets it be called when no process state or option table exists.
double singularity_tolerance() {
    PROCSTATE* ps = current_procstate();
    if (ps == nullptr || ps->options == nullptr || ps->options->values == nullptr)
        return kStartSingularity;
    const OPTSLOT& s = ps->options->values[procopt::kSlotSingular];
    const double v = s.value.number;
    // Written as !(v > 0.0) rather than v <= 0.0, the test also rejects a value that compares
    // false with everything.
    if (!s.given || is_missing(v) || !(v > 0.0)) return kStartSingularity;
    return v;
}

// Reruns the programming statements so that parameters computed from others follow the values just
// changed. Nothing runs when the step has no such statements or when every parameter is
// independent.
void rerun_dependents() {
    PROCSTATE* ps = current_procstate();
    if (ps->options == nullptr || !opt_on(ps->options, procopt::kProgramStatements)) return;
    if (ps->indep_parm_count >= ps->parm_count) return;
    int32_t count1 = 0;
    int32_t count2 = 0;
    // The preparation has to precede the run, and both use the same session. The two counts are
    // only received, not examined.
    host_prepare_program_run(1, 0, 0, ps->session);
    host_run_program(0, 0, 0, 0, 0, 0, 1, 0, &count1, &count2, ps->session);
}

// counts_ takes its length from sums_, so the class must declare sums_ before counts_. A negative
// parm_count gives empty arrays.
ProposalTransfer::ProposalTransfer(double* working, int32_t parm_count)
    : working_(working),
      parm_count_(parm_count),
      sums_(static_cast<size_t>(parm_count > 0 ? parm_count : 0), 0.0),
      counts_(sums_.size(), 0) {}

// Adds one block's proposals to the running sums. working_ is not touched until finish, so a
// parameter that occurs in several entries or blocks still counts as missing at each of them and
// collects every proposal.
void ProposalTransfer::add(const SPARSEBLOCK& b, double* starts) {
    for (int32_t k = 0; k < b.parm_count; ++k) {
        const int32_t p = b.parm_entries[k].parm;
        // Entries without a parameter in range are passed over, as are parameters that already
        // have a value, so a transfer cannot overwrite a user's value or an earlier method's.
        if (p < 0 || p >= parm_count_ || !is_missing(working_[p]) || is_missing(starts[k]))
            continue;
        sums_[p] += starts[k];
        counts_[p] += 1;
        // A proposal that has been taken is cleared, so a later transfer over the same array does
        // not count it again.
        starts[k] = missing_value();
    }
}

// Must follow the add calls for all blocks. Proposals of 0.4 and 0.8 for one parameter give 1.2 /
// 2 = 0.6; a parameter without proposals stays missing.
void ProposalTransfer::finish() {
    for (int32_t p = 0; p < parm_count_; ++p) {
        if (counts_[p] > 0) working_[p] = sums_[p] / counts_[p];
    }
}

}  // namespace startwork

namespace {

// Missing path parameters that an earlier free path entry already carries.
int count_shared_missing_paths(const RAMFORM& f, const double* working, int32_t parm_count) {
    // One list serves both path blocks, so a parameter shared between B and GAMMA is found as
    // well. A missing parameter carried by three entries adds 2: the first entry finds no
    // predecessor, the other two find one each.
    std::vector<const PARMENTRY*> seen;
    int c = 0;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t k = 0; k < b.parm_count; ++k) {
            const PARMENTRY& e = b.parm_entries[k];
            if (e.parm >= 0 && e.parm < parm_count && is_missing(working[e.parm])) {
                for (const PARMENTRY* s : seen) {
                    if (s->parm == e.parm) {
                        ++c;
                        break;
                    }
                }
            }
            seen.push_back(&e);
        }
    }
    return c;
}

// Completes the start values once with the path values found and once with
// each feedback candidate in their place, and keeps the completion with the
// smallest objective; the path values found win ties and points where the
// objective cannot be evaluated.  The moments (and means) are restored
// before each completion, which may fill in their latent elements.
template <class Complete>
void choose_feedback_start(const std::vector<FeedbackCandidate>& candidates, double* working,
                           int32_t P, double* moments, int32_t n, double* means,
                           Complete&& complete) {
    const auto ncov = static_cast<size_t>(packed_size(n));
    // The copies are taken before the first completion, since that already writes to the vector
    // and may write to the moments and means.
    const std::vector<double> paths(working, working + P), held_moments(moments, moments + ncov);
    const std::vector<double> held_means =
        means != nullptr ? std::vector<double>(means, means + n) : std::vector<double>{};
    complete();
    std::vector<double> best(working, working + P);
    double best_value = start_objective(working);
    // Without an objective at the first completion there is nothing to compare with, so no
    // candidate is tried and working keeps that completion.
    if (is_missing(best_value)) return;
    for (const FeedbackCandidate& cand : candidates) {
        // Restoring the whole vector makes the covariances and means missing again where they
        // were, so they are estimated anew for this candidate's paths instead of being kept from
        // the previous one.
        std::copy(paths.begin(), paths.end(), working);
        std::copy(held_moments.begin(), held_moments.end(), moments);
        if (means != nullptr) std::copy(held_means.begin(), held_means.end(), means);
        for (const auto& [parm, value] : cand) working[parm] = value;
        complete();
        const double value = start_objective(working);
        // The strict comparison keeps the earlier vector on a tie. With objectives 2.0, 2.0 and
        // 1.7, the first candidate is refused and the second taken.
        if (!is_missing(value) && value < best_value) {
            best_value = value;
            best.assign(working, working + P);
        }
    }
    // working holds the last candidate's completion at this point, which need not be the best one.
    std::copy(best.begin(), best.end(), working);
}

}  // namespace

// Row i is stored as its i + 1 elements up to the diagonal, and only these are tested. A missing
// element (3, 1) therefore clears flag 3 but leaves flag 1 as it is.
void mark_complete_rows(const double* moments, int32_t order, int32_t* row_flags) {
    for (int32_t i = 0; i < order; ++i) {
        int complete = 1;
        const double* row = moments + packed_index(i, 0);
        for (int32_t j = 0; j <= i; ++j) {
            if (is_missing(row[j])) {
                complete = 0;
                break;
            }
        }
        row_flags[i] = complete;
    }
}

// Counts entries, not parameters: one missing parameter used in two entries of the chosen blocks
// adds 2. kind selects the blocks, and an unknown kind gives 0.
int count_missing_entries(RAMFORM* form, int32_t order, const double* moments,
                          const double* working, int32_t* row_flags, int32_t parm_count,
                          int32_t kind) {
    // Refreshing the flags is a side effect that callers rely on; null pointers or order 0 ask for
    // the count alone.
    if (row_flags != nullptr && moments != nullptr && order > 0)
        mark_complete_rows(moments, order, row_flags);
    bool lists[RAM_BLOCK_COUNT] = {};
    switch (kind) {
        case 1:
            lists[RAM_B] = lists[RAM_GAMMA] = true;
            break;
        case 2:
            lists[RAM_PDD] = lists[RAM_PII] = lists[RAM_PID] = true;
            break;
        case 3:
            // This takes the block codes from RAM_B through RAM_PID as one run, so reordering them
            // would change what kind 3 counts.
            for (int b = RAM_B; b <= RAM_PID; ++b) lists[b] = true;
            break;
        case 4:
            lists[RAM_WD] = lists[RAM_WI] = true;
            break;
        case 5:
            for (bool& l : lists) l = true;
            break;
        default:
            return 0;
    }
    int c = 0;
    for (int32_t block = 0; block < RAM_BLOCK_COUNT; ++block) {
        if (!lists[block]) continue;
        const SPARSEBLOCK& b = ram_block(*form, block);
        for (int32_t k = 0; k < b.parm_count; ++k) {
            const int32_t p = b.parm_entries[k].parm;
            if (p >= 0 && p < parm_count && is_missing(working[p])) ++c;
        }
    }
    return c;
}

int count_missing_values(const double* working, int32_t n) {
    int c = 0;
    for (int32_t i = 0; i < n; ++i) c += is_missing(working[i]) ? 1 : 0;
    return c;
}

// best only falls. From 5 missing, a method that leaves 3 sets its slot and best becomes 3; a
// later call that again finds 3 credits nothing, even if values were reset and filled once more in
// between.
void StartProgress::record(int slot) {
    const int now = count_missing_values(working, parm_count);
    if (now < best) {
        result->slot[slot] = 1;
        best = now;
    }
}

void collect_entry_starts(MODELREC* model, double* working, int32_t parm_count) {
    if (model != nullptr && model->internal_form == FORM_COSAN && model->form_record != nullptr) {
        collect_cosan_entry_starts(*static_cast<COSANSPEC*>(model->form_record), working,
                                   parm_count);
        return;
    }
    // Only the RAM form carries proposal arrays; the other forms have no
    // entries to collect here.
    if (model == nullptr || model->internal_form != FORM_RAM || model->form_record == nullptr)
        return;
    RAMFORM& f = *static_cast<RAMFORM*>(model->form_record);
    // A single transfer spans all blocks, so a parameter found in several of them gets the mean
    // over all its proposals rather than that of the first block.
    ProposalTransfer transfer(working, parm_count);
    for (int32_t block = 0; block < RAM_BLOCK_COUNT; ++block) {
        if (f.entry_starts[block] != nullptr)
            transfer.add(ram_block(f, block), f.entry_starts[block]);
    }
    transfer.finish();
}

// Fills missing moments of the variables at positions start to end - 1 from their equations: the
// moment of j with k is the sum of each path coefficient times the moment of its source with k. A
// free path of 0.5 and a fixed path of 1, with source moments 2 and 3, give 0.5 * 2 + 1 * 3 = 4.
void propagate_path_moments(RAMFORM* form, int32_t end, int32_t start, double* moments,
                            const int32_t* positions, const double* working) {
    const RAMFORM& f = *form;
    int filled = 0;
    // An element filled late in a pass can be the term that an earlier element lacked, so passes
    // repeat until one fills nothing.
    do {
        filled = 0;
        for (int32_t j = start; j < end; ++j) {
            for (int32_t k = 0; k <= j; ++k) {
                double& target = moments[packed_index(j, k)];
                // Elements that have a value are kept, so sample covariances and moments set by a
                // method are not replaced.
                if (!is_missing(target)) continue;
                double sum = 0.0;
                int terms = 0;
                bool given_up = false;
                for (int32_t block : {RAM_B, RAM_GAMMA}) {
                    const SPARSEBLOCK& b = ram_block(f, block);
                    for (int32_t e = 0; e < b.parm_count && !given_up; ++e) {
                        const PARMENTRY& pe = b.parm_entries[e];
                        if (positions[pe.row] != j) continue;
                        const double c = working[pe.parm];
                        const double m =
                            moments[packed_index(positions[path_source(f, block, pe.column)], k)];
                        // One unknown coefficient or source moment abandons the whole element,
                        // because a partial sum would pass for a complete moment later.
                        if (is_missing(c) || is_missing(m)) {
                            given_up = true;
                            break;
                        }
                        sum += (entry_negated(f, block, e) ? -c : c) * m;
                        ++terms;
                    }
                    for (int32_t e = 0; e < b.fixed_count && !given_up; ++e) {
                        const FIXEDENTRY& fe = b.fixed_entries[e];
                        if (positions[fe.row] != j) continue;
                        const double m =
                            moments[packed_index(positions[path_source(f, block, fe.column)], k)];
                        if (is_missing(m)) {
                            given_up = true;
                            break;
                        }
                        sum += fe.value * m;
                        ++terms;
                    }
                    if (given_up) break;
                }
                // A variable without incoming paths has no terms; without this test its moments
                // would be set to 0 instead of staying missing.
                if (!given_up && terms > 0) {
                    target = sum;
                    ++filled;
                }
            }
        }
    } while (filled > 0);
}

namespace {
// The sequence of one RAM-form model over its work set.
class GeneralSequence {
  public:
    GeneralSequence(RAMFORM* form, double* moments, double* means, const int32_t* positions,
                    int32_t* row_flags, double* working, STARTRESULT* result)
        : form_(form),
          moments_(moments),
          means_(means),
          positions_(positions),
          row_flags_(row_flags),
          working_(working),
          result_(result),
          P_(current_procstate()->parm_count),
          n_(variable_count(*form)),
          n_obs_(observed_count(*form)),
          tol_(singularity_tolerance()),
          progress_{working, P_, result, count_missing_values(working, P_)} {}

    int32_t parm_count() const { return P_; }
    int32_t order() const { return n_; }

    // The latent-variable methods, when the model has latent variables and
    // paths without values: the primary method, else (while paths are
    // still missing) the fallback; then the composite covariances.  True
    // when the paths are complete after a failed primary method, so that
    // only the covariances remain.
    bool latent_methods() {
        if (n_obs_ == n_) return false;
        if (paths_missing() > 0) {
            const int r = estimate_latent_starts_primary(form_, moments_, positions_, row_flags_,
                                                         working_, result_);
            // The refresh runs even after a failure, but proposals are transferred and the slot
            // credited only on success.
            settle(r == 0, START_LATENT_PRIMARY, true);
            if (r != 0) {
                // Paths can be complete here although the method failed. The caller then skips the
                // path methods, and the composite covariances below are skipped too.
                if (paths_missing() == 0) return true;
                const int r2 = estimate_latent_starts_fallback(form_, moments_, positions_,
                                                               row_flags_, working_, result_);
                settle(r2 == 0, START_LATENT_FALLBACK, true);
            }
        }
        estimate_latent_covariances_by_composites(form_, moments_, positions_, working_);
        return false;
    }

    // The path methods while paths are missing: joint least squares when a
    // missing parameter is shared by several paths, two-stage least
    // squares, then equation-wise regression.
    void path_methods() {
        if (paths_missing() == 0) return;
        // The cheap count comes first, so the joint method runs only when a missing parameter
        // occurs in more than one path entry.
        if (count_shared_missing_paths(*form_, working_, P_) > 0 &&
            estimate_path_starts_joint(form_, moments_, positions_, working_, tol_, result_) ==
                StartOutcome::kProposed)
            settle(true, START_FILL_IN, false);
        // Besides testing for an early end, this call brings the row flags up to date for the
        // two-stage method, which receives them.
        if (paths_missing() == 0) return;
        if (estimate_path_starts_2sls(form_, moments_, positions_, row_flags_, working_, result_) ==
            StartOutcome::kProposed)
            settle(true, START_2SLS, false);
        if (paths_missing() > 0 &&
            estimate_path_starts_regression(form_, moments_, positions_, working_, tol_, result_) ==
                StartOutcome::kProposed)
            settle(true, START_FILL_IN, false);
    }

    // The covariances and means, which follow the path values.
    void remaining_starts(bool ran_methods) {
        // The covariance method's return code is not consulted: whatever it proposed is
        // transferred, and the slot is credited only if fewer values are then missing.
        if (ran_methods &&
            count_missing_entries(form_, n_, moments_, working_, row_flags_, P_, 2) > 0) {
            estimate_covariance_starts(form_, moments_, positions_, working_, result_);
            settle(true, START_FILL_IN, false);
        }
        if (form_->model != nullptr && form_->model->mean_structure && means_ != nullptr) {
            const StartOutcome r =
                estimate_mean_starts(form_, means_, positions_, working_, result_);
            // The dependents are rerun before the count, so those that gain a value from the new
            // means add to the credit. This step transfers no entry proposals.
            rerun_dependents();
            if (r == StartOutcome::kProposed) progress_.record(START_FILL_IN);
        }
    }

    // Only rows from n_obs_ on are filled, which relies on the observed variables holding the
    // first matrix positions.
    void propagate() { propagate_path_moments(form_, n_, n_obs_, moments_, positions_, working_); }

  private:
    // Each call also recomputes the row flags from the current moments.
    int paths_missing() {
        return count_missing_entries(form_, n_, moments_, working_, row_flags_, P_, 1);
    }

    // After a method: its proposals transferred when it made any, the
    // dependent parameters recomputed, the moments propagated again when
    // asked, and the method credited when it left fewer values missing.
    void settle(bool proposed, int slot, bool propagate_again) {
        // The order counts: dependents need the transferred values, propagation needs both, and
        // the credit comes last so that it includes the dependents that gained a value.
        if (proposed) collect_entry_starts(form_->model, working_, P_);
        rerun_dependents();
        if (propagate_again) propagate();
        if (proposed) progress_.record(slot);
    }

    RAMFORM* form_;
    double* moments_;
    double* means_;
    const int32_t* positions_;
    int32_t* row_flags_;
    double* working_;
    STARTRESULT* result_;
    int32_t P_, n_, n_obs_;
    double tol_;
    // Its initializer reads P_, so it must stay declared after P_.
    StartProgress progress_;
};

}  // namespace

// Runs the stages on one work set and leaves the result in working. When no path or covariance
// entry is missing at the start, every method but the mean estimate is skipped.
void estimate_general_starts(RAMFORM* form, double* moments, double* means,
                             const int32_t* positions, int32_t* row_flags, double* working,
                             STARTRESULT* result) {
    GeneralSequence sequence(form, moments, means, positions, row_flags, working, result);
    const int32_t P = sequence.parm_count();
    std::vector<double> before_paths;
    const bool ran_methods = count_missing_entries(form, 0, nullptr, working, nullptr, P, 3) > 0;
    if (ran_methods) {
        sequence.propagate();
        const bool to_covariances = sequence.latent_methods();
        // Taken after the latent methods and before the path methods, this copy lets the feedback
        // step tell which values the path methods found, the only ones a candidate may replace.
        before_paths.assign(working, working + P);
        if (!to_covariances) sequence.path_methods();
    }
    // With a candidate for the feedback loops the covariances and means are
    // found once for each.
    auto remaining_starts = [&] { sequence.remaining_starts(ran_methods); };
    // before_paths is filled only when methods ran, so the same condition guards its use here.
    const std::vector<FeedbackCandidate> candidates =
        ran_methods
            ? feedback_start_candidates(*form, moments, positions, working, before_paths.data())
            : std::vector<FeedbackCandidate>{};
    if (candidates.empty()) {
        remaining_starts();
        return;
    }
    // Each completion runs the covariance and mean stage on the same sequence object, so the
    // credits and the best count carry over from one candidate to the next.
    choose_feedback_start(candidates, working, P, moments, sequence.order(), means,
                          remaining_starts);
}

}  // namespace pelox::start
