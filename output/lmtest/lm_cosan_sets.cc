// The LM sets of a COSAN model.
#include "output/lmtest/lm_cosan_sets.h"

#include <algorithm>

#include "core/host/host_bindings.h"
#include "core/output/not_built_note.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "output/lmtest/lm_form_names.h"
#include "output/lmtest/lm_matrices.h"
#include "output/lmtest/lm_rank_table.h"
#include "pelox_codes.h"

using pelox::core::host_emit_message;
using pelox::core::names_equal;
using pelox::core::note_not_built;
using pelox::languages::cosan_identity_type;
using pelox::languages::cosan_matrix_in_model;

namespace pelox::output {

namespace {

// Region-code kinds of a COSAN set.
struct Selection {
    // Flags only go from false to true while the codes are read, so the order of a request's codes
    // does not matter.
    bool all = false, central = false, mean = false, factor = false;
};

}  // namespace

// The range check comes first because the later conditions use k as an index: -1 or nmat gives
// false instead of a read outside the matrices.
bool cosan_matrix_testable(const COSANSPEC& form, bool means, int32_t k) {
    return k >= 0 && k < form.nmat && !cosan_identity_type(form.matrices[k].type) &&
           cosan_matrix_in_model(form, k, means);
}

std::vector<int32_t> resolve_cosan_matrix_names(const MODELREC& model, const COSANSPEC& form,
                                                const LmRequest& request) {
    std::vector<int32_t> out;
    const char* label = model.display_name != nullptr ? model.display_name : "";
    for (const std::string& name : request.matrix_names) {
        // The search stops at the first match, so the lowest index wins if two matrices share a
        // name; -1 stands for no match.
        int32_t found = -1;
        for (int32_t k = 0; k < form.nmat && found < 0; ++k) {
            const COSANMATRIX& x = form.matrices[k];
            if (names_equal(name.c_str(), static_cast<int>(name.size()), x.name,
                            static_cast<int>(trimmed_name(x.name, x.name_length).size())))
                found = k;
        }
        // The unknown name is tested first, since found is then -1 and must not index the
        // matrices. Zero means the matrix is accepted. The variable does not hide the namespace
        // msg, because lookup before :: skips variables.
        const int msg = found < 0                                        ? msg::kLmUnknownMatrix
                        : cosan_identity_type(form.matrices[found].type) ? msg::kLmIdentityMatrix
                                                                         : 0;
        if (msg != 0) {
            host_emit_message(msg::kCatalogue, msg, model.display_name_length, label,
                              static_cast<int32_t>(name.size()), name.c_str(),
                              static_cast<int32_t>(request.name.size()), request.name.c_str());
            continue;
        }
        // Indices keep the order of the request, and a name given twice is stored twice, which
        // merely sets the same mask entry again.
        out.push_back(found);
    }
    return out;
}

void mark_cosan_regions(const COSANSPEC& form, bool means, const LmRequest& request,
                        const std::vector<int32_t>& named, uint8_t* mask) {
    // These indices are not range checked here: they must lie in 0 to nmat - 1, as
    // resolve_cosan_matrix_names returns them, and mask needs nmat entries.
    for (int32_t k : named) mask[k] = 1;
    Selection sel;
    for (int32_t c : request.codes) {
        if (c <= 0) {
            // A code of zero or below is a negated matrix index: 0 marks matrix 0 and -3 marks
            // matrix 3. An index past the last matrix, or an identity matrix, is ignored.
            if (-c < form.nmat && !cosan_identity_type(form.matrices[-c].type)) mask[-c] = 1;
        } else if (c == 120 || c == 101) {
            sel.all = true;
        } else if (c == 7 || c == 9 || c == 121) {
            sel.central = true;
        } else if (c == 12 || c == 13 || c == 14 || c == 122) {
            // Without a mean structure the mean codes select nothing.
            sel.mean = sel.mean || means;
        } else if (c == 1 || c == 15 || c == 123) {
            sel.factor = true;
        }
    }
    // Central and the other factors together cover whole terms, so the kinds amount to all once
    // the mean matrices are selected too or the model has none.
    if (sel.factor && sel.central && (sel.mean || !means)) sel.all = true;
    for (int32_t t = 0; t < form.nterm; ++t) {
        const COSANTERM& term = form.terms[t];
        const int32_t m = term.mean_matrix;
        // A negative index means the term has no mean matrix, so it is tested before mask is read.
        if (m >= 0 && !mask[m] && means && !cosan_identity_type(form.matrices[m].type) &&
            (sel.mean || sel.all))
            mask[m] = 1;
        for (int32_t f = 0; f < term.nfactor; ++f) {
            const int32_t k = term.factors[f];
            if (mask[k] || cosan_identity_type(form.matrices[k].type)) continue;
            // The last factor of a term is its central matrix. With three factors, the factor kind
            // takes the first two and the central kind the third; a term with one factor has only
            // a central one. A matrix used in several terms is marked as soon as one use matches.
            const bool last = f == term.nfactor - 1;
            if (sel.all || (sel.central && last) || (sel.factor && !last)) mask[k] = 1;
        }
    }
}

void run_cosan_default_sets(PROCSTATE* ps, const MODELREC& model, LmSet& set, int method,
                            int32_t rank, bool matrices) {
    const auto* form = static_cast<const COSANSPEC*>(model.form_record);
    if (form == nullptr) return;
    const bool means = model.mean_structure != 0;
    for (int32_t o = 0; o < form->nmat; ++o) {
        const int32_t k = form->order != nullptr ? form->order[o] : o;
        if (!cosan_matrix_testable(*form, means, k)) continue;
        // The view keeps pointers into this string as its name and title argument, so it must live
        // until both print calls below are done.
        const std::string name =
            trimmed_name(form->matrices[k].name, form->matrices[k].name_length);
        LmSetView view;
        view.name = name.c_str();
        view.title = msg::kLmRankMatrix;
        view.set_title = msg::kCosanSetTitle;
        view.title_arg = view.name;
        view.language = LANG_COSAN;
        view.rank_count = rank;
        // There is one region per matrix, so the matrix index k is also the region index in the
        // mask.
        view.mask.assign(set.regions.size(), 0);
        view.mask[k] = 1;
        // A failed matrix print leaves only a note; the ranking below still runs.
        if (matrices && !print_lm_set_matrices(ps, model, LANG_COSAN, set, view.mask.data(), method,
                                               view.name, false))
            note_not_built("LM matrix");
        print_lm_ranking(ps, model, set, view, method);
    }
}

}  // namespace pelox::output
