// The parameter-use block of a RAM form: which parameters enter the implied
// means and covariances, by block of the derivative layout.
#include <algorithm>

#include "core/memory/memory_pools.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/ram_form_builder.h"

using pelox::core::kPoolForms;
using pelox::core::pmemfre;
using pelox::core::pool_array;
using pelox::core::TEMPMEM;

namespace pelox::languages {

using namespace parmtable;

namespace {

// The sets each block's parameters belong to.  B and Gamma move the
// dependent variables and so every covariance block except the independent
// one, and with means the dependents' means; Pii moves everything.
struct BlockSets {
    int32_t block;
    uint32_t sets;       // 1 << ParmSet
    uint32_t mean_sets;  // added with a mean structure
    bool covariance;     // enters the implied covariances
    bool mean;           // enters the implied means (mean structure only)
};
constexpr uint32_t bit(ParmSet s) { return 1u << s; }
constexpr BlockSets kWalk[] = {
    {RAM_B, bit(PSET_ENDO_COV) | bit(PSET_CROSS_COV), bit(PSET_ENDO_MEAN), true, true},
    {RAM_GAMMA, bit(PSET_ENDO_COV) | bit(PSET_CROSS_COV), bit(PSET_ENDO_MEAN), true, true},
    {RAM_PDD, bit(PSET_ENDO_COV), 0, true, false},
    {RAM_PID, bit(PSET_ENDO_COV) | bit(PSET_CROSS_COV), 0, true, false},
    {RAM_PII, bit(PSET_ENDO_COV) | bit(PSET_CROSS_COV) | bit(PSET_EXO_COV), 0, true, false},
    {RAM_WD, 0, bit(PSET_ENDO_MEAN), false, true},
    {RAM_WI, 0, bit(PSET_ENDO_MEAN) | bit(PSET_EXO_MEAN), false, true},
};

}  // namespace

void build_ram_parameter_maps(MODELREC* model, RAMFORM* form, int32_t nparm) {
    PARMUSE& use = model->parm_use;
    use = PARMUSE{};
    if (nparm <= 0) return;
    const bool means = model->mean_structure != 0;

    // The maps: S1 and S2 first (with means), then S3, S4, S5.
    const int64_t n = nparm;
    int32_t* block = pool_array<int32_t>(kPoolForms, (means ? 5 : 3) * n, kSiteRamForm);
    std::fill(block, block + (means ? 5 : 3) * n, -1);
    int32_t* next = block;
    for (int32_t s = 0; s < PSET_COUNT; ++s) {
        const bool mean_set = s == PSET_ENDO_MEAN || s == PSET_EXO_MEAN;
        if (mean_set && !means) continue;
        use.maps[s] = next;
        next += n;
    }
    int32_t handle = 0;
    int32_t* usage = pool_array<int32_t>(TEMPMEM, (means ? 2 : 1) * n, kSiteRamForm, &handle);
    std::fill(usage, usage + (means ? 2 : 1) * n, -1);
    int32_t* cov_use = usage;
    int32_t* mean_use = means ? usage + n : nullptr;

    int32_t counts[PSET_COUNT] = {};
    int32_t cov_count = 0, mean_count = 0;
    for (const BlockSets& w : kWalk) {
        const uint32_t sets = w.sets | (means ? w.mean_sets : 0u);
        const SPARSEBLOCK& b = ram_block(*form, w.block);
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const int32_t k = b.parm_entries[e].parm;
            for (int32_t s = 0; s < PSET_COUNT; ++s) {
                if ((sets & (1u << s)) && use.maps[s][k] == -1) use.maps[s][k] = counts[s]++;
            }
            if (w.covariance && cov_use[k] == -1) cov_use[k] = cov_count++;
            if (w.mean && means && mean_use[k] == -1) mean_use[k] = mean_count++;
        }
    }
    for (int32_t s = 0; s < PSET_COUNT; ++s) parm_set_count(use, s) = counts[s];
    use.cov_parm_count = cov_count;
    use.mean_parm_count = mean_count;
    pmemfre(TEMPMEM, &handle);
    build_inverse_parameter_lists(use, nparm, kSiteRamForm);
}

}  // namespace pelox::languages
