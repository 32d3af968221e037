// Default parameters: a free variance, mean or covariance with a generated
// "_Add" name for every one that a model needs and no statement specifies.
#include <vector>

#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "languages/entry_blocks.h"
#include "languages/path_language.h"

using pelox::core::find_name_in_list;
using pelox::core::find_name_pair_in_lists;

namespace pelox::languages {

namespace {

// The name stays null and the length 0 here; the state PARM_DEFAULT is what marks the entry as a
// default.
NAMEREF default_parameter() { return NAMEREF{nullptr, 0, PARM_DEFAULT}; }

}  // namespace

// Works in two passes: the first marks and counts the uncovered variables, the second fills a
// block allocated once for exactly that count. When nothing is missing it returns 0 and leaves out
// untouched, so callers must go by the returned count and not by the block.
int add_default_entries(const NAMEREF* list1, int count1, const NAMEREF* list2, int count2,
                        const NAMEREF* specified, int specified_count, VARSPEC* out,
                        const PATHSPEC* path, int32_t kind) {
    const int n = count1 + count2;
    if (n <= 0) return 0;
    std::vector<char> marked(static_cast<size_t>(n), 0);
    // One index runs over both lists: with count1 = 3, i = 4 reads list2[1]. A null list2 is never
    // read as long as count2 is 0.
    auto variable = [&](int i) -> const NAMEREF& {
        return i < count1 ? list1[i] : list2[i - count1];
    };
    int added = 0;
    for (int i = 0; i < n; ++i) {
        const NAMEREF& v = variable(i);
        int at = 0;
        if (find_name_in_list(v.name, v.length, specified, specified_count, &at)) continue;
        // A null path skips this test, and kind then has no effect.
        if (path != nullptr &&
            find_equivalent_path_entry(nullptr, 0, v.name, v.length, kind, path->path_left,
                                       path->path_right, path->npath, path->path_code, &at)) {
            continue;
        }
        marked[static_cast<size_t>(i)] = 1;
        ++added;
    }
    if (added == 0) return 0;
    allocate_varspec(out, added);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (!marked[static_cast<size_t>(i)]) continue;
        // The whole NAMEREF is copied, with the index it had in its list; a caller that needs
        // another state there sets it afterwards.
        out->variables[k] = variable(i);
        out->parms[k] = default_parameter();
        out->values[k] = missing_value();
        ++k;
    }
    return added;
}

// Visits the pairs below the diagonal row by row, so pair (i, j) has position i * (i - 1) / 2 + j:
// (3, 1) is 3 + 1 = 4. Four names give 6 pairs; none or one gives 0 and an early return.
int add_default_covariances(const NAMEREF* list, int count, const NAMEREF* first,
                            const NAMEREF* second, int specified_count, PAIRSPEC* out,
                            const PATHSPEC* path, int32_t kind) {
    const int pairs = count * (count - 1) / 2;
    if (pairs <= 0) return 0;
    std::vector<char> marked(static_cast<size_t>(pairs), 0);
    int added = 0;
    int p = 0;
    for (int i = 1; i < count; ++i) {
        for (int j = 0; j < i; ++j, ++p) {
            const NAMEREF& a = list[i];
            const NAMEREF& b = list[j];
            int at = 0;
            if (find_name_pair_in_lists(a.name, a.length, b.name, b.length, first, second,
                                        specified_count, &at, 0)) {
                continue;
            }
            if (path != nullptr && find_equivalent_path_entry(
                                       a.name, a.length, b.name, b.length, kind, path->path_left,
                                       path->path_right, path->npath, path->path_code, &at)) {
                continue;
            }
            marked[static_cast<size_t>(p)] = 1;
            ++added;
        }
    }
    if (added == 0) return 0;
    allocate_pairspec(out, added);
    int k = 0;
    // Both passes must number the pairs alike, so p restarts at 0 and advances in the loop header,
    // where a continue cannot skip it.
    p = 0;
    for (int i = 1; i < count; ++i) {
        for (int j = 0; j < i; ++j, ++p) {
            if (!marked[static_cast<size_t>(p)]) continue;
            out->first[k] = list[i];
            out->second[k] = list[j];
            out->parms[k] = default_parameter();
            out->values[k] = missing_value();
            ++k;
        }
    }
    return added;
}

}  // namespace pelox::languages
