// The groups' implied moments and their sparse first derivatives.
#include "evaluate/moment_jacobian.h"

#include <algorithm>

#include "evaluate/derivative_layout.h"
#include "evaluate/moment_scatter.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

// The place of each group's moments in the stacked vector, and its size.
std::vector<int64_t> group_offsets(const ObjectiveContext& ctx, int64_t* total) {
    std::vector<int64_t> offset;
    *total = 0;
    // Offsets follow the order of ctx.groups. With p = 3 and a mean structure a group takes 6 + 3
    // = 9 places, so the group after it starts 9 further on.
    for (const ObjectiveGroup& g : ctx.groups) {
        offset.push_back(*total);
        const bool means = ctx.models[g.model]->mean_structure != 0;
        *total += pelox::packed_size(g.p) + (means ? g.p : 0);
    }
    return offset;
}

// Model mi's moments and the nonzero derivatives of its groups' moments,
// by parameter of the whole vector (free, then dependent).
int32_t gather_model(ObjectiveContext& ctx, size_t mi, const std::vector<int64_t>& offset,
                     std::vector<double>* moments,
                     std::vector<std::vector<MomentEntry>>* by_parameter) {
    MODELREC* model = ctx.models[mi];
    FORMSIZES sizes{};
    if (model == nullptr || !form_sizes(model->internal_form, model->form_record, &sizes))
        return OBJ_BAD_SETUP;
    MOMENTDERIV md{};
    // The model is evaluated once; every group that fits it reads the same md below, each through
    // its own index map.
    if (form_model_moments(ctx, mi, sizes, REQ_MODEL_DEFAULT, &md) != EVAL_OK)
        return OBJ_NOT_EVALUABLE;
    const bool means = model->mean_structure != 0;
    std::vector<MomentEntry> entries;
    for (size_t gi = 0; gi < ctx.groups.size(); ++gi) {
        const ObjectiveGroup& g = ctx.groups[gi];
        // A skipped group without an index map keeps its places in the stacked vector, where its
        // moments stay 0 and no derivative is recorded.
        if (g.model != static_cast<int32_t>(mi) || g.index_map == nullptr) continue;
        const int64_t c = pelox::packed_size(g.p);
        double* sigma = moments->data() + offset[gi];
        assemble_implied_moments(sizes, md.moments, md.means, g.index_map, means, sigma,
                                 means ? sigma + c : nullptr);
        // k runs over the dependent parameters too, because free_column needs their derivatives
        // for the chain rule.
        for (int32_t k = 0; k < ctx.parameter_count; ++k) {
            int32_t rows[kDerivBlocks];
            bool cov = false, mean = false;
            derivative_blocks(*model, k, means, rows, &cov, &mean);
            if (!cov && !mean) continue;
            entries.clear();
            gather_moment_derivatives(
                &entries, c, md, rows, g.index_map, sizes, means,
                narrow_cover(&ctx.ram_work[mi], rows[DB_ENDO_COV], observed_endo_count(sizes)));
            // The gathered positions are local to the group, with mean i at c + i. For p = 3 and
            // offset 9, mean 1 moves from 6 + 1 = 7 to 16.
            for (MomentEntry& e : entries) e.position += offset[gi];
            // A parameter's list grows over groups and models. Groups occupy separate ranges of
            // the stacked vector, so entries from different groups cannot collide.
            std::vector<MomentEntry>& to = (*by_parameter)[k];
            to.insert(to.end(), entries.begin(), entries.end());
        }
    }
    return OBJ_OK;
}

// Column j of the free parameters: its own derivatives and, through the
// dependents' Jacobian jac, theirs.  acc (all zero, as many as the moments)
// and touched are work space, left as found.
void free_column(const ObjectiveContext& ctx, int32_t j,
                 const std::vector<std::vector<MomentEntry>>& by_parameter,
                 const std::vector<double>& jac, std::vector<double>* acc,
                 std::vector<int64_t>* touched, SparseColumns* out) {
    const int32_t free = ctx.free_parameter_count;
    // Without dependents the column is a plain copy of the parameter's list. Its rows keep the
    // order of gathering, whereas the path below sorts them.
    if (ctx.dependents.count == 0) {
        for (const MomentEntry& e : by_parameter[j]) {
            out->row.push_back(e.position);
            out->value.push_back(e.value);
        }
        out->start.push_back(static_cast<int64_t>(out->row.size()));
        return;
    }
    auto add = [acc, touched](const std::vector<MomentEntry>& from, double factor) {
        for (const MomentEntry& e : from) {
            double& a = (*acc)[e.position];
            // A zero in acc means the position is not yet in use, so it is noted for the harvest
            // below. This relies on acc being all zero on entry.
            if (a == 0.0) touched->push_back(e.position);
            a += factor * e.value;
        }
    };
    add(by_parameter[j], 1.0);
    // Chain rule: each dependent adds its own moment derivative times its derivative by parameter
    // j, read from row d, column j of jac. An own derivative of 2 and a dependent's 0.5 with
    // factor 4 give 2 + 0.5 * 4 = 4.
    for (int32_t d = 0; d < ctx.dependents.count; ++d) {
        const double factor = jac[static_cast<size_t>(d) * free + j];
        if (factor != 0.0) add(by_parameter[free + d], factor);
    }
    // A position can be touched twice where a sum returned to 0 in between.
    std::sort(touched->begin(), touched->end());
    touched->erase(std::unique(touched->begin(), touched->end()), touched->end());
    for (const int64_t k : *touched) {
        // Sums that cancel to exactly 0 are not stored. The reset after this test runs for them as
        // well, so the next column finds acc clean.
        if ((*acc)[k] != 0.0) {
            out->row.push_back(k);
            out->value.push_back((*acc)[k]);
        }
        (*acc)[k] = 0.0;
    }
    touched->clear();
    // The end is recorded even for an empty column, which keeps start one longer than the number
    // of columns.
    out->start.push_back(static_cast<int64_t>(out->row.size()));
}

}  // namespace

int32_t implied_moment_jacobian(ObjectiveContext& ctx, const double* x,
                                std::vector<double>* moments, SparseColumns* jacobian) {
    const int32_t n = ctx.parameter_count, free = ctx.free_parameter_count;
    // Free and dependent parameters must make up the whole vector, since the dependents' lists are
    // addressed as by_parameter[free + d].
    if (ctx.groups.empty() || free + ctx.dependents.count != n) return OBJ_BAD_SETUP;
    int64_t total = 0;
    const std::vector<int64_t> offset = group_offsets(ctx, &total);
    // The moments start at 0 because assembly leaves places that no map entry reaches untouched.
    moments->assign(total, 0.0);
    *jacobian = SparseColumns{};
    jacobian->rows = total;

    // The caller's requests are saved here and put back before rc is tested, so a failed
    // evaluation restores them too.
    const bool want_gradient = ctx.want_gradient, want_hessian = ctx.want_hessian;
    ctx.want_gradient = true;
    ctx.want_hessian = false;
    ctx.working_values.assign(n, 0.0);
    std::copy(x, x + free, ctx.working_values.begin());
    std::vector<double> jac;
    std::vector<std::vector<MomentEntry>> by_parameter(n);
    // This comes before any model is evaluated, and the jac it is given is what free_column later
    // reads as the dependents' derivatives.
    int32_t rc = evaluate_dependents(ctx, jac) ? OBJ_OK : OBJ_NOT_EVALUABLE;
    // The first failure ends the loop. By then some groups' moments may be filled in, but the
    // Jacobian still has no columns.
    for (size_t mi = 0; mi < ctx.models.size() && rc == OBJ_OK; ++mi)
        if (fits_a_group(ctx, mi)) rc = gather_model(ctx, mi, offset, moments, &by_parameter);
    ctx.want_gradient = want_gradient;
    ctx.want_hessian = want_hessian;
    if (rc != OBJ_OK) return rc;

    // Only the path with dependents uses acc, so it stays empty otherwise.
    std::vector<double> acc(ctx.dependents.count > 0 ? total : 0, 0.0);
    std::vector<int64_t> touched;
    // The count is exact without dependents. With them it is only a starting capacity, as a
    // dependent can bring in further rows.
    size_t entries = 0;
    for (int32_t j = 0; j < free; ++j) entries += by_parameter[j].size();
    jacobian->row.reserve(entries);
    jacobian->value.reserve(entries);
    // Columns must be appended in ascending j, because start holds running ends and carries no
    // column number.
    for (int32_t j = 0; j < free; ++j)
        free_column(ctx, j, by_parameter, jac, &acc, &touched, jacobian);
    return OBJ_OK;
}

}  // namespace pelox::evaluate
