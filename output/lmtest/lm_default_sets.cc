// The default LM sets of the RAM-form languages.
#include "output/lmtest/lm_default_sets.h"

#include "core/output/not_built_note.h"
#include "host/message_numbers.h"
#include "output/lmtest/lm_matrices.h"
#include "output/lmtest/lm_rank_table.h"
#include "pelox_codes.h"

using pelox::core::note_not_built;

namespace pelox::output {

namespace {

// One row per default set: name, regions, set number, table label, label
// argument, means only.
// clang-format off
const LmDefaultSet kLineqs[] = {
    {"PathsFromEndo", {0},          1, -msg::kLmSetPathsFromEndo, msg::kLmRankPathsFromEndo, nullptr,      false},
    {"PathsFromExog", {1},          1, -msg::kLmSetPathsFromExog, msg::kLmRankPathsFromExog, nullptr,      false},
    {"PathsNewEndo",  {7, 8},       2, -msg::kLmSetPathsNewEndo, msg::kLmRankPathsNewEndo, nullptr,      false},
    {"CovExog",       {3},          1, -msg::kLmSetCovExog, msg::kLmRankCovExog, nullptr,      false},
    {"CovErr",        {2},          1, -msg::kLmSetCovErrors, msg::kLmRankCovErrors, nullptr,      false},
    {"Means",         {6},          1, -msg::kLmSetMeansExog, msg::kLmRankMeansExog, nullptr,      true},
    {"Intercepts",    {5},          1, -msg::kLmSetIntercepts, msg::kLmRankIntercepts, nullptr,      true},
};
// RamA joins in one set the regions that the LINEQS table splits over three. All rows share one
// label, so the title argument is what tells their tables apart.
const LmDefaultSet kRam[] = {
    {"RamA",          {0, 1, 7, 8}, 4, -msg::kLmSetRamA, msg::kLmRankMatrix, "_RAMA_",     false},
    {"RamP22",        {3},          1, -msg::kLmSetRamP22, msg::kLmRankMatrix, "_RAMP22_",   false},
    {"RamP11",        {2},          1, -msg::kLmSetRamP11, msg::kLmRankMatrix, "_RAMP11_",   false},
    {"RamNu",         {6},          1, -msg::kLmSetRamNu, msg::kLmRankMatrix, "_RAMNU_",    true},
    {"RamAlpha",      {5},          1, -msg::kLmSetRamAlpha, msg::kLmRankMatrix, "_RAMALPHA_", true},
};
// These are the region groups of the RAM table in the same order, but each row has a label of its
// own and so needs no title argument.
const LmDefaultSet kPath[] = {
    {"Paths",         {0, 1, 7, 8}, 4, -msg::kLmSetPaths, msg::kLmRankPaths, nullptr,      false},
    {"CovExog",       {3},          1, -msg::kLmSetCovExog, msg::kLmRankCovExog, nullptr,      false},
    {"CovErrOfVar",   {2},          1, -msg::kLmSetCovErrors, msg::kLmRankCovErrorsOfVariables, nullptr,      false},
    {"Means",         {6},          1, -msg::kLmSetMeansExog, msg::kLmRankMeansExog, nullptr,      true},
    {"Intercepts",    {5},          1, -msg::kLmSetIntercepts, msg::kLmRankIntercepts, nullptr,      true},
};
// Only region 1 holds loadings here, so regions 0, 7 and 8 of the path sets have no row. Row order
// is print order: the factor means come before the covariances.
const LmDefaultSet kFactor[] = {
    {"Loadings",      {1},          1, -msg::kLmSetLoadings, msg::kLmRankLoadings, nullptr,      false},
    {"FactMeans",     {6},          1, -msg::kLmSetFactorMeans, msg::kLmRankFactorMeans, nullptr,      true},
    {"CovFactors",    {3},          1, -msg::kLmSetCovFactors, msg::kLmRankCovFactors, nullptr,      false},
    {"ErrorVar",      {2},          1, -msg::kLmSetErrorVariances, msg::kLmRankErrorVariances, nullptr,      false},
    {"Intercepts",    {5},          1, -msg::kLmSetIntercepts, msg::kLmRankIntercepts, nullptr,      true},
};
// Region numbers have their own meaning in this table: 0 is the covariances and 1 the means,
// whereas in the tables above both belong to paths or loadings. A mask built from it must go with
// the MSTRUCT language.
const LmDefaultSet kMstruct[] = {
    {"Means",         {1},          1, -msg::kLmSetMeansExog, msg::kLmRankMeansExog, nullptr,      true},
    {"Cov",           {0},          1, -msg::kLmSetCov, msg::kLmRankCov, nullptr,      false},
};
// clang-format on

template <size_t N>
const LmDefaultSet* table_of(const LmDefaultSet (&t)[N], int32_t* count) {
    *count = static_cast<int32_t>(N);
    // The array is taken by reference so that N comes from the table itself, 5 for kRam and 2 for
    // kMstruct; a new row needs no count to be updated. The tables are static, so the pointer
    // stays valid after the return.
    return t;
}

}  // namespace

// The count is written on every path, so it must not be null.
const LmDefaultSet* lm_default_sets(int32_t language, int32_t* count) {
    switch (language) {
        case LANG_LINEQS:
            return table_of(kLineqs, count);
        case LANG_RAM:
            return table_of(kRam, count);
        case LANG_PATH:
            return table_of(kPath, count);
        case LANG_FACTOR:
            return table_of(kFactor, count);
        case LANG_MSTRUCT:
            return table_of(kMstruct, count);
        default:
            *count = 0;
            // A null table goes with a count of 0, so a caller that loops up to the count does not
            // touch it. COSAN ends here too; its sets come from run_cosan_default_sets.
            return nullptr;
    }
}

void run_default_lm_sets(PROCSTATE* ps, const MODELREC& model, LmSet& set, int method, int32_t rank,
                         bool matrices) {
    // The same language value picks the table and goes into the view and the matrix print, so that
    // the region numbers are read the way the table means them.
    const int32_t language = effective_language(&model);
    int32_t count = 0;
    const LmDefaultSet* sets = lm_default_sets(language, &count);
    for (int32_t k = 0; k < count; ++k) {
        const LmDefaultSet& d = sets[k];
        // Without a mean structure the LINEQS table, for example, runs five of its seven sets.
        if (d.means_only && !model.mean_structure) continue;
        LmSetView view;
        view.name = d.name;
        view.title = d.title;
        // The tables store the title's message number negated, so the second minus gives the
        // positive number back.
        view.set_title = -d.set_number;
        view.title_arg = d.title_arg;
        view.language = language;
        view.rank_count = rank;
        // The loop must stop at region_count: unused slots of regions are zero, so {3} is stored
        // as 3, 0, 0, 0 and reading on would also mark region 0. The mask is not resized here, so
        // a new view must already have room for region 8, the highest in the tables.
        for (int32_t r = 0; r < d.region_count; ++r) view.mask[d.regions[r]] = 1;
        // The matrix print is tried only when matrices were asked for, so the note appears only
        // after a failed attempt.
        if (matrices && !print_lm_set_matrices(ps, model, language, set, view.mask.data(), method,
                                               d.name, false))
            note_not_built("LM matrix");
        // The ranking does not depend on the outcome of the matrix print, and a set that could not
        // print its matrix does not hold up the sets after it.
        print_lm_ranking(ps, model, set, view, method);
    }
}

}  // namespace pelox::output
