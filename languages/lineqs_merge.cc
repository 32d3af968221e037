// Second phase of a REFMODEL LINEQS model: the referenced equations, each
// replaced in place by the model's own equation of the same dependent or
// deleted by its "= .", followed by the model's other equations; the
// VARIANCE, MEAN and COV entries merged as in every list language.
#include <vector>

#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"

using pelox::core::host_emit_message;
using pelox::core::names_equal;

namespace pelox::languages {

namespace {

constexpr int kSite = 2120;
constexpr int32_t kUnchanged = -2;
constexpr int32_t kGone = -1;

bool same(const NAMEREF& a, const NAMEREF& b) {
    return a.name != nullptr && b.name != nullptr &&
           names_equal(a.name, a.length, b.name, b.length);
}

template <class T>
T* copy_of(const T* from, int n) {
    T* to = model_zeroed<T>(n, kSite);
    for (int i = 0; i < n; ++i) to[i] = from[i];
    return to;
}

// A referenced equation the model takes over unchanged gets arrays of its
// own, its parameters renamed by the model's RENAMEPARM entries.
LINEQSEQ copy_equation(const MODELREC* m, const LINEQSEQ& from, int32_t* bytes) {
    LINEQSEQ eq{};
    eq.nterm = from.nterm;
    if (from.nterm <= 0) return eq;
    eq.parm = copy_of(from.parm, from.nterm);
    eq.var = copy_of(from.var, from.nterm);
    eq.mark = copy_of(from.mark, from.nterm);
    eq.value = copy_of(from.value, from.nterm);
    if (m->rename_count != 0) {
        for (int t = 0; t < eq.nterm; ++t) {
            if (eq.parm[t].length != 0 && eq.parm[t].name != nullptr)
                resolve_prefix_name(&eq.parm[t], &eq.value[t], m->rename_table, m->rename_count,
                                    bytes);
        }
    }
    return eq;
}

// What becomes of each equation: a referenced one unchanged, gone, or
// replaced by own equation i (its mark); an own one unchanged (it follows
// the referenced ones) or gone.  count is the merged number of equations.
struct EquationMarks {
    std::vector<int32_t> ref;
    std::vector<int32_t> own;
    int count;
};

// Each own equation claims the referenced equation of its dependent: it
// replaces it, or deletes it with "= .".  A dependent claimed twice stops
// the step; a deletion that matches nothing is reported.
EquationMarks claim_equations(PROCSTATE* ps, const MODELREC* m, const LINEQSSPEC* own,
                              const LINEQSSPEC* ref) {
    EquationMarks marks{std::vector<int32_t>(static_cast<size_t>(ref->neq), kUnchanged),
                        std::vector<int32_t>(static_cast<size_t>(own->neq), kUnchanged),
                        ref->neq + own->neq};
    for (int i = 0; i < own->neq; ++i) {
        const NAMEREF& d = own->dependents[i];
        const bool deletes = d.index == PARM_DELETED;
        int j = 0;
        while (j < ref->neq && !same(d, ref->dependents[j])) ++j;
        if (j < ref->neq) {
            marks.own[static_cast<size_t>(i)] = kGone;
            --marks.count;
            if (marks.ref[static_cast<size_t>(j)] != kUnchanged) {
                host_emit_message(msg::kCatalogue, msg::kDependentTwice, m->display_name_length,
                                  m->display_name, d.length, d.name);
                stop_with(ps, RC_SPECIFICATION);
            }
            if (deletes) {
                marks.ref[static_cast<size_t>(j)] = kGone;
                --marks.count;
            } else {
                marks.ref[static_cast<size_t>(j)] = i;
            }
        } else if (deletes) {
            host_emit_message(msg::kCatalogue, msg::kLineqsNothingToDelete, m->display_name_length,
                              m->display_name, d.length, d.name, d.length, d.name);
            marks.own[static_cast<size_t>(i)] = kGone;
            --marks.count;
        }
    }
    return marks;
}

// The merged equations: the referenced ones that stay (a replaced one as
// its replacement, whose dependent takes the referenced name text), then
// the own ones that matched nothing.
void write_merged_equations(const MODELREC* m, LINEQSSPEC* own, const LINEQSSPEC* ref,
                            const EquationMarks& marks, LINEQSSPEC* merged, int32_t* bytes) {
    merged->neq = marks.count;
    merged->dependents = model_zeroed<NAMEREF>(marks.count, kSite);
    merged->equations = model_zeroed<LINEQSEQ>(marks.count, kSite);
    int k = 0;
    for (int j = 0; j < ref->neq; ++j) {
        const int32_t mark = marks.ref[static_cast<size_t>(j)];
        if (mark == kGone) continue;
        merged->dependents[k] = ref->dependents[j];
        if (mark == kUnchanged) {
            merged->equations[k] = copy_equation(m, ref->equations[j], bytes);
        } else {
            merged->equations[k] = own->equations[mark];
            own->dependents[mark].name = merged->dependents[k].name;
        }
        ++k;
    }
    for (int i = 0; i < own->neq; ++i) {
        if (marks.own[static_cast<size_t>(i)] != kUnchanged) continue;
        merged->dependents[k] = own->dependents[i];
        merged->equations[k] = own->equations[i];
        ++k;
    }
}

}  // namespace

void merge_lineqs_with_reference(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    auto* own = static_cast<LINEQSSPEC*>(m->language_record);
    auto* ref = static_cast<LINEQSSPEC*>(m->referenced_model->language_record);
    LINEQSSPEC empty{};
    if (own == nullptr) own = &empty;
    if (ref == nullptr) ref = &empty;
    auto* merged = model_zeroed<LINEQSSPEC>(1, kSite);
    m->own_language_record = own != &empty ? own : nullptr;
    m->language_record = merged;

    const EquationMarks marks = claim_equations(ps, m, own, ref);
    int32_t bytes = 0;
    write_merged_equations(m, own, ref, marks, merged, &bytes);
    if (merge_variance_entries(m, &bytes, &merged->variance, &ref->variance, &own->variance,
                               &merged->nvar, ref->nvar, own->nvar, "STD", 3) ||
        merge_variance_entries(m, &bytes, &merged->mean, &ref->mean, &own->mean, &merged->nmean,
                               ref->nmean, own->nmean, "MEAN", 4) ||
        merge_covariance_entries(m, &bytes, &merged->cov, &ref->cov, &own->cov, &merged->ncov,
                                 ref->ncov, own->ncov)) {
        stop_with(ps, RC_SPECIFICATION);
    }

    ComposedNames composed(m, bytes, kSite);
    for (int e = 0; e < merged->neq; ++e) {
        LINEQSEQ& eq = merged->equations[e];
        composed.add(eq.parm, eq.value, eq.nterm);
    }
    composed.add(merged->variance.parms, merged->variance.values, merged->nvar);
    composed.add(merged->mean.parms, merged->mean.values, merged->nmean);
    composed.add(merged->cov.parms, merged->cov.values, merged->ncov);
    if (m->group_count > 0) rebuild_lineqs_model(m);
}

}  // namespace pelox::languages
