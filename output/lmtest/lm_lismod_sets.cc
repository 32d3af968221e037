// The LM sets of LISMOD models, read off the statistics of their RAM form.
#include "output/lmtest/lm_lismod_sets.h"

#include <algorithm>
#include <initializer_list>

#include "core/output/not_built_note.h"
#include "host/message_numbers.h"
#include "output/lmtest/lm_matrices.h"
#include "output/lmtest/lm_ram_statistics.h"
#include "output/lmtest/lm_rank_table.h"
#include "pelox_codes.h"

using pelox::evaluate::ObjectiveContext;
using namespace pelox::languages;
using pelox::core::note_not_built;

namespace pelox::output {

namespace {

// Gives LISMOD models their LM statistics by mapping matrix elements to places of the model's RAM
// form. lismod_ram_place is the one map: compute_lismod_lm_set runs the RAM computation and copies
// the results through it into one region per matrix, and lismod_place_of_ram searches it
// backwards. The sets to print are masks indexed by matrix number, filled from a set code by
// mark_lismod_regions or, for the default sets, from the kDefaults table. run_lismod_default_sets
// prints from an LmSet that must have been computed before.
bool symmetric_matrix(int32_t k) {
    return k == LISMOD_THETAX || k == LISMOD_THETAY || k == LISMOD_PSI || k == LISMOD_PHI;
}

// Relies on the mean matrices being numbered after the covariance ones.
bool mean_matrix(int32_t k) { return k >= kLismodCovarianceMatrices; }

// Whether the model's form gives matrix k elements that could be freed.
bool matrix_present(const LISMODSPEC& s, bool means, int32_t k) {
    int rows = 0, columns = 0;
    lismod_matrix_order(s, k, &rows, &columns);
    // The region depends on the form and the matrix, not on the element, so probing element (0, 0)
    // answers for the whole matrix. A matrix without a place, such as Lambda-x when the xi are the
    // x, counts as absent.
    return !s.excluded[k] && (means || !mean_matrix(k)) && rows > 0 && columns > 0 &&
           lismod_ram_place(s, k, 0, 0).region >= 0;
}

// One default set: its name, matrix, title, table label and whether it
// needs a mean structure; `forms` lists the model forms it runs for, or
// (with `all_but`) the forms it skips.
struct LismodDefaultSet {
    const char* name;
    int32_t matrix;
    int32_t set_title;
    int32_t label;
    bool means_only;
    bool all_but;
    // An initializer_list does not own its numbers; they last here because the table is static. A
    // copy of a set built as a temporary would point at a dead array.
    std::initializer_list<int32_t> forms;
};

// clang-format off
const LismodDefaultSet kDefaults[] = {
    {"LisNuY",     LISMOD_NUY,     msg::kLmSetLisNuY, msg::kLmRankLisNuY, true,  false, {0, 1, 7, 8, 9}},
    {"LisLambdaY", LISMOD_LAMBDAY, msg::kLmSetLisLambdaY, msg::kLmRankLisLambdaY, false, false, {0, 1, 7, 8, 9}},
    {"LisThetaY",  LISMOD_THETAY,  msg::kLmSetLisThetaY, msg::kLmRankLisThetaY, false, false, {0, 1, 7, 8, 9}},
    {"LisNuX",     LISMOD_NUX,     msg::kLmSetLisNuX, msg::kLmRankLisNuX, true,  false, {0, 2, 3}},
    {"LisLambdaX", LISMOD_LAMBDAX, msg::kLmSetLisLambdaX, msg::kLmRankLisLambdaX, false, false, {0, 2, 3}},
    {"LisThetaX",  LISMOD_THETAX,  msg::kLmSetLisThetaX, msg::kLmRankLisThetaX, false, false, {0, 2, 3}},
    {"LisAlpha",   LISMOD_ALPHA,   msg::kLmSetLisAlpha, msg::kLmRankLisAlpha, true,  true,  {3, 5}},
    {"LisBeta",    LISMOD_BETA,    msg::kLmSetLisBeta, msg::kLmRankLisBeta, false, true,  {3, 5, 9}},
    {"LisGamma",   LISMOD_GAMMA,   msg::kLmSetLisGamma, msg::kLmRankLisGamma, false, true,  {3, 5, 6, 8, 9}},
    {"LisPsi",     LISMOD_PSI,     msg::kLmSetLisPsi, msg::kLmRankLisPsi, false, true,  {3, 5}},
    {"LisKappa",   LISMOD_KAPPA,   msg::kLmSetLisKappa, msg::kLmRankLisKappa, true,  true,  {6, 8, 9}},
    {"LisPhi",     LISMOD_PHI,     msg::kLmSetLisPhi, msg::kLmRankLisPhi, false, true,  {6, 8, 9}},
};
// clang-format on

bool default_set_runs(const LismodDefaultSet& d, const LISMODSPEC& s, bool means) {
    if (d.means_only && !means) return false;
    // Beta is the one matrix whose exclusion is tested here; for the others the form and the mean
    // structure decide.
    if (d.matrix == LISMOD_BETA && s.excluded[LISMOD_BETA]) return false;
    const bool listed = std::find(d.forms.begin(), d.forms.end(), s.form) != d.forms.end();
    // The inequality turns the list into a skip list for all_but sets. LisGamma with form 3 is
    // listed and all_but, so it is skipped; with form 0 it is not listed and runs. LisLambdaX with
    // form 2 is listed without all_but and runs.
    return listed != d.all_but;
}

// The cast is unchecked, so the model must be a LISMOD one; a null record comes back as null,
// which both callers test.
const LISMODSPEC* spec_of(const MODELREC& model) {
    return static_cast<const LISMODSPEC*>(model.language_record);
}

}  // namespace

LismodRamPlace lismod_ram_place(const LISMODSPEC& s, int32_t matrix, int32_t row, int32_t column) {
    // In the form of y on independent etas, the etas are the independent
    // variables; otherwise the dependent block holds y, then x (unless the
    // xi are the x), then eta (unless the eta are the y), and the
    // independent block the xi.
    if (s.form == LISMOD_FORM_Y_ETA) {
        switch (matrix) {
            case LISMOD_LAMBDAY:
                return {1, row, column};
            case LISMOD_THETAY:
                return {2, row, column};
            case LISMOD_PSI:
                return {3, row, column};
            case LISMOD_NUY:
                return {5, row, 0};
            case LISMOD_ALPHA:
                return {6, row, 0};
            default:
                return {};
        }
    }
    const bool fx = s.xi_is_x != 0, fy = s.eta_is_y != 0;
    const int32_t x0 = s.ny;
    // With ny = 4, nx = 3 and neither identity, x starts at 4 and eta at 7, so Beta element (0, 1)
    // is region 0, row 7, column 8. When the xi are the x, eta starts at 4; when the eta are the
    // y, they take the y rows from 0.
    const int32_t e0 = fy ? 0 : s.ny + (fx ? 0 : s.nx);
    switch (matrix) {
        case LISMOD_LAMBDAX:
            return fx ? LismodRamPlace{} : LismodRamPlace{1, x0 + row, column};
        case LISMOD_LAMBDAY:
            return fy ? LismodRamPlace{} : LismodRamPlace{0, row, e0 + column};
        case LISMOD_GAMMA:
            return {1, e0 + row, column};
        case LISMOD_BETA:
            return {0, e0 + row, e0 + column};
        case LISMOD_THETAX:
            return fx ? LismodRamPlace{} : LismodRamPlace{2, x0 + row, x0 + column};
        case LISMOD_THETAY:
            return fy ? LismodRamPlace{} : LismodRamPlace{2, row, column};
        case LISMOD_PSI:
            // Theta-y, Theta-x and Psi share region 2 as separate diagonal blocks. A place between
            // two blocks, such as a y error with an x error, belongs to no LISMOD matrix.
            return {2, e0 + row, e0 + column};
        case LISMOD_PHI:
            return {3, row, column};
        case LISMOD_NUX:
            return fx ? LismodRamPlace{} : LismodRamPlace{5, x0 + row, 0};
        case LISMOD_NUY:
            return fy ? LismodRamPlace{} : LismodRamPlace{5, row, 0};
        case LISMOD_ALPHA:
            return {5, e0 + row, 0};
        case LISMOD_KAPPA:
            return {6, row, 0};
        default:
            return {};
    }
}

bool lismod_place_of_ram(const LISMODSPEC& s, int32_t region, int32_t row, int32_t column,
                         int32_t* matrix, int32_t* matrix_row, int32_t* matrix_column) {
    // Few elements are ever labelled this way: search the forward map.
    for (int32_t k = 0; k < LISMOD_MATRIX_COUNT; ++k) {
        if (s.excluded[k]) continue;
        int rows = 0, columns = 0;
        lismod_matrix_order(s, k, &rows, &columns);
        const bool sym = symmetric_matrix(k);
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < (sym ? i + 1 : columns); ++j) {
                const LismodRamPlace p = lismod_ram_place(s, k, i, j);
                // The region is the same for a whole matrix, so a mismatch shows at the first
                // element of a row; the remaining rows end just as early.
                if (p.region != region) break;
                const bool same =
                    (p.row == row && p.column == column) ||
                    ((region == 2 || region == 3) && p.row == column && p.column == row);
                // Regions 2 and 3 match in either triangle because the scan covers the lower one
                // of a symmetric matrix. With ny = 4, nx = 3 and neither identity, region 2 place
                // (7, 8) is found as Psi (1, 0), which maps to (8, 7).
                if (!same) continue;
                *matrix = k;
                *matrix_row = i;
                *matrix_column = j;
                return true;
            }
    }
    // In that layout region 2 place (5, 2), an x row with a y column, ends here. The output
    // arguments are then left unwritten.
    return false;
}

int32_t compute_lismod_lm_set(PROCSTATE* ps, MODELREC& model, ObjectiveContext& ctx,
                              const double* h_inverse, const int32_t* active, int method,
                              LmSet& set) {
    const LISMODSPEC* s = spec_of(model);
    if (s == nullptr) return LMCOMP_UNSUPPORTED;
    LmSet ram;
    const int32_t rc = compute_ram_lm_set(ps, model, ctx, h_inverse, active, method, ram);
    // A failure of the RAM computation is passed on before the caller's set is touched.
    if (rc != LMCOMP_OK) return rc;
    const bool means = model.mean_structure != 0;
    set.regions.assign(LISMOD_MATRIX_COUNT, LmRegion{});
    bool any = false;
    for (int32_t k = 0; k < LISMOD_MATRIX_COUNT; ++k) {
        LmRegion& g = set.regions[k];
        int rows = 0, columns = 0;
        lismod_matrix_order(*s, k, &rows, &columns);
        g.rows = rows;
        g.columns = columns;
        g.symmetric = symmetric_matrix(k);
        // An absent matrix keeps its order and symmetry but gets no arrays. The test also ensures
        // that the region used as an index into ram.regions below is not negative.
        if (!matrix_present(*s, means, k)) continue;
        const int64_t count = g.element_count();
        g.status.assign(static_cast<size_t>(count), LMSTAT_STRUCT_ZERO);
        g.lm.assign(static_cast<size_t>(count), 0.0);
        g.change.assign(static_cast<size_t>(count), 0.0);
        bool complete = true;
        for (int32_t i = 0; i < rows && complete; ++i)
            for (int32_t j = 0; j < (g.symmetric ? i + 1 : columns); ++j) {
                LismodRamPlace p = lismod_ram_place(*s, k, i, j);
                const LmRegion& from = ram.regions[static_cast<size_t>(p.region)];
                // One RAM region that was not computed drops the whole matrix: the flag ends both
                // loops and the arrays are cleared below, so no half-filled matrix remains.
                if (!from.computed) {
                    complete = false;
                    break;
                }
                // A symmetric source region is addressed in its lower triangle, row not less than
                // column.
                if (from.symmetric && p.column > p.row) std::swap(p.row, p.column);
                const int64_t src = from.at(p.row, p.column), dst = g.at(i, j);
                g.status[dst] = from.status[src];
                g.lm[dst] = from.lm[src];
                g.change[dst] = from.change[src];
            }
        g.computed = complete;
        if (!complete) {
            g.status.clear();
            g.lm.clear();
            g.change.clear();
        }
        any = any || complete;
    }
    return any ? LMCOMP_OK : LMCOMP_NOTHING;
}

// Sets entries of mask and, apart from code 101, clears none, so calls for several codes add up.
// The mask needs LISMOD_MATRIX_COUNT entries, and a code without a case leaves it as it was.
void mark_lismod_regions(uint8_t* mask, const LISMODSPEC& s, bool means, int32_t code) {
    const int32_t kind = s.form;
    // A matrix that stands for the identity (x for xi, y for eta) has no
    // elements to test; `checked` also skips the matrices the model leaves
    // out.
    auto mark = [&](std::initializer_list<int32_t> regions, bool checked = true) {
        for (int32_t r : regions) {
            if (r == LISMOD_LAMBDAX && s.xi_is_x) continue;
            if (r == LISMOD_LAMBDAY && s.eta_is_y) continue;
            // Passing checked as false lets an excluded matrix through, but the two identity tests
            // above still apply.
            if (checked && s.excluded[r]) continue;
            mask[r] = 1;
        }
    };
    switch (code) {
        case 1:
            mark({0, 1, 3, 2});
            break;
        case 2:
            if (kind == LISMOD_FORM_X_Y) mark({3, 2}, false);
            if (kind == LISMOD_FORM_Y_ONLY || kind == LISMOD_FORM_Y_XI) mark({3}, false);
            break;
        case 4:
            mark({3, 2});
            break;
        case 5:
            if (kind == LISMOD_FORM_Y_XI)
                mark({2}, false);
            else
                mark({0, 1});
            break;
        case 7:
        case 16:
            if (kind == LISMOD_FORM_Y_ETA)
                mark({6}, false);
            else
                mark({7});
            break;
        case 9:
            mark({6, 7, 4, 5});
            break;
        case 10:
            mark({4, 5, 6});
            break;
        case 12:
            if (means) mark({11, 10, 8, 9});
            break;
        case 13:
            if (means && kind == LISMOD_FORM_Y_ETA) mark({10}, false);
            if (means && kind != LISMOD_FORM_Y_ETA) mark({11});
            break;
        case 14:
            if (means) mark({10, 8, 9});
            break;
        case 15:
        case 35:
            mark({0, 1});
            break;
        case 23:
        case 28:
        case 29:
        case 32:
            // Each of these four codes picks one matrix: code 28 marks matrix 8, and code 32 falls
            // through to the last choice, matrix 11.
            if (means) mark({code == 23 ? 10 : code == 28 ? 8 : code == 29 ? 9 : 11});
            break;
        case 24:
            mark({3});
            break;
        case 25:
            mark({2});
            break;
        case 26:
            mark({1});
            break;
        case 27:
            mark({0});
            break;
        case 30:
            mark({4});
            break;
        case 31:
            mark({5});
            break;
        case 33:
            mark({4, 5});
            break;
        case 34:
            if (means) mark({8, 9});
            break;
        case 36:
            mark({6});
            break;
        case 37:
            mark({7});
            break;
        case 101:
            mark_lismod_default_regions(mask, s, means);
            break;
        default:
            break;
    }
}

void mark_lismod_default_regions(uint8_t* mask, const LISMODSPEC& s, bool means) {
    for (int32_t k = 0; k < LISMOD_MATRIX_COUNT; ++k)
        if ((means || !mean_matrix(k)) && !s.excluded[k]) mask[k] = 1;
    // This has to follow the loop, which looks at exclusion and mean structure but not at the
    // identity forms. It also clears an entry the caller had set earlier.
    if (s.xi_is_x) mask[LISMOD_LAMBDAX] = 0;
    if (s.eta_is_y) mask[LISMOD_LAMBDAY] = 0;
}

void run_lismod_default_sets(PROCSTATE* ps, const MODELREC& model, LmSet& set, int method,
                             int32_t rank, bool matrices) {
    const LISMODSPEC* s = spec_of(model);
    if (s == nullptr) return;
    const bool means = model.mean_structure != 0;
    // The order of the table is the order in which the sets are printed.
    for (const LismodDefaultSet& d : kDefaults) {
        if (!default_set_runs(d, *s, means)) continue;
        LmSetView view;
        view.name = d.name;
        view.title = d.label;
        view.set_title = d.set_title;
        view.language = LANG_LISMOD;
        view.rank_count = rank;
        view.mask.assign(LISMOD_MATRIX_COUNT, 0);
        view.mask[d.matrix] = 1;
        // The matrices come before the ranking of the same set. A false return is noted and does
        // not stop the ranking, which is printed either way.
        if (matrices && !print_lm_set_matrices(ps, model, LANG_LISMOD, set, view.mask.data(),
                                               method, d.name, false))
            note_not_built("LM matrix");
        print_lm_ranking(ps, model, set, view, method);
    }
}

}  // namespace pelox::output
