// LMTESTS requests of a model and the regions and variable blocks of its
// sets.
#include "output/lmtest/lm_requests.h"

#include <algorithm>

#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "pelox_codes.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Turns the LMTESTS statements at PROC level and in a model's own scope into lists of requested
// sets, and works out which candidate cells a set covers. collect_lm_test_requests builds both
// lists, adds the default set and retires PROC sets that a model set replaces.
// select_lm_set_regions then maps a request's codes to a region mask and hides cells outside the
// requested variable blocks. Hiding rewrites status values inside the LmSet itself, so
// restore_masked_regions has to run with the same mask before those cells can serve another
// request.
constexpr int32_t kRegionCount = 9;

// An explicit kMaxRank value wins and is truncated to an integer, while -10000 counts as not
// given. Otherwise kNoRank gives 0, and a statement with neither option gets 10, the same default
// as LmRequest::rank.
int32_t statement_rank(const STMTNODE* s) {
    const OPTSLOT& r = s->values[pelox::grammar::lmblock::kMaxRank];
    if (r.given && r.value.number != -10000.0) return static_cast<int32_t>(r.value.number);
    return opt_on(s, pelox::grammar::lmblock::kNoRank) ? 0 : 10;
}

// Restarts the search just past each hit, so the result keeps statement order, on which the
// last-one-wins rules of collect_lm_test_requests depend. A null start gives an empty list.
std::vector<STMTNODE*> statements_from(STMTNODE* start) {
    std::vector<STMTNODE*> found;
    STMTNODE* at = start;
    STMTNODE* s = nullptr;
    while (at != nullptr &&
           find_statement_in_scope("LMTESTS ", "LMTEST  ", at, &s, 3, kModelGroupBoundaries, 0)) {
        found.push_back(s);
        at = s->next;
    }
    return found;
}

// The sets of a list's statements, numbered from 0 in statement order.
void read_sets(const std::vector<STMTNODE*>& statements, std::vector<LmRequest>& out) {
    using namespace pelox::grammar;
    // The count runs on across the statements of one list but starts again for the other list, so
    // a number is unique only within its list.
    int32_t number = 0;
    for (STMTNODE* s : statements) {
        const OPTSLOT& names = s->values[lmblock::kSetNames];
        const OPTSLOT& codes = s->values[lmblock::kRegions];
        const OPTSLOT& ends = s->values[lmblock::kSetRegionEnds];
        const auto* code = static_cast<const int32_t*>(codes.extra);
        const auto* end = static_cast<const int32_t*>(ends.extra);
        const OPTSLOT& matrices = s->values[lmblock::kMatrices];
        const OPTSLOT& matrix_ends = s->values[lmblock::kSetMatrixEnds];
        const auto* matrix_end = static_cast<const int32_t*>(matrix_ends.extra);
        // The end arrays hold running, exclusive ends over all sets of a statement. With region
        // ends {2, 3}, set 0 takes codes 0 and 1 and set 1 takes code 2; first carries the 2 over
        // to set 1.
        int32_t first = 0, first_matrix = 0;
        for (int i = 0; i < names.value.count; ++i) {
            LmRequest r;
            const char* text = nullptr;
            int length = 0;
            // A failed lookup leaves the name empty but still yields a request, so the ranges of
            // the sets after it stay aligned.
            if (name_list_get(names.extra, i, &text, &length) == 0) r.name.assign(text, length);
            while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
            // A set with no recorded end gets an empty range, because last falls back to first.
            const int32_t last = end != nullptr && i < ends.value.count ? end[i] : first;
            for (int32_t k = first; k < last && code != nullptr; ++k) r.codes.push_back(code[k]);
            first = last;
            const int32_t last_matrix =
                matrix_end != nullptr && i < matrix_ends.value.count ? matrix_end[i] : first_matrix;
            for (int32_t k = first_matrix; k < last_matrix && k < matrices.value.count; ++k) {
                const char* m = nullptr;
                int len = 0;
                if (name_list_get(matrices.extra, k, &m, &len) != 0) continue;
                std::string name(m, static_cast<size_t>(len));
                while (!name.empty() && name.back() == ' ') name.pop_back();
                r.matrix_names.push_back(std::move(name));
            }
            first_matrix = last_matrix;
            // Rank and matrix display belong to the statement, so all sets named in it share them.
            r.rank = statement_rank(s);
            r.matrices = opt_on(s, lmblock::kShowMatrices);
            r.number = number++;
            out.push_back(std::move(r));
        }
    }
}

bool same_name(const std::string& a, const std::string& b) {
    return names_equal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                       static_cast<int>(b.size()));
}

// Each original status has its own masked value, which lets restore_masked_regions tell what to
// put back. Cells with another status, already masked ones included, stay as they are, so hiding a
// cell twice does no harm.
void hide(LmRegion& g, int64_t at) {
    if (g.status[at] == LMSTAT_CANDIDATE) g.status[at] = LMSTAT_MASKED;
    if (g.status[at] == LMSTAT_SINGULAR) g.status[at] = LMSTAT_MASKED_SINGULAR;
}

bool has_code(const LmRequest& r, std::initializer_list<int32_t> codes) {
    for (int32_t c : r.codes)
        if (std::find(codes.begin(), codes.end(), c) != codes.end()) return true;
    return false;
}

}  // namespace

// Resets out first, so when neither scope has a statement the lists are empty and no_statement
// stays true. Replaced PROC sets are not erased from out.proc; their negative number marks them.
void collect_lm_test_requests(PROCSTATE* ps, const MODELREC& model, LmRequests& out) {
    out = LmRequests{};
    const std::vector<STMTNODE*> proc = statements_from(ps->options->next);
    const std::vector<STMTNODE*> own = model.number >= 1 && model.statement != nullptr
                                           ? statements_from(model.statement->next)
                                           : std::vector<STMTNODE*>{};
    if (proc.empty() && own.empty()) return;
    out.no_statement = false;
    // The default set: wanted unless the last statement that says either
    // way says NODEFAULT; it joins the list of the statement that asked for
    // it, else the MODEL-scope list when there is one.
    bool wanted = true;
    int where = own.empty() ? 0 : 1;
    const STMTNODE* asked = nullptr;
    // The PROC list is read before the model's, which gives a MODEL-scope statement the last word.
    // where and asked are set together, so a non-null asked belongs to the list that where
    // selects.
    for (int list = 0; list < 2; ++list) {
        for (STMTNODE* s : list == 0 ? proc : own) {
            if (opt_on(s, pelox::grammar::lmblock::kDefault)) {
                wanted = true;
                where = list;
                asked = s;
            } else if (opt_on(s, pelox::grammar::lmblock::kNoDefault)) {
                wanted = false;
            }
        }
    }
    read_sets(proc, out.proc);
    read_sets(own, out.model);
    if (wanted) {
        LmRequest d;
        d.number = LMSETID_DEFAULT;
        const std::vector<STMTNODE*>& list = where == 0 ? proc : own;
        // The default set takes its options from the last statement without NODEFAULT, up to and
        // including the one that asked. If three statements give ranks 3, 5 and 7 and only the
        // second says DEFAULT, the rank is 5; if none says it, the whole list is walked and the
        // rank is 7.
        for (STMTNODE* s : list) {
            if (opt_on(s, pelox::grammar::lmblock::kNoDefault)) continue;
            d.rank = statement_rank(s);
            d.matrices = opt_on(s, pelox::grammar::lmblock::kShowMatrices);
            if (s == asked) break;
        }
        std::vector<LmRequest>& target = where == 0 ? out.proc : out.model;
        target.insert(target.begin(), d);
    }
    for (const LmRequest& m : out.model) {
        // The model's own default set has a negative number and replaces nothing.
        if (m.number < 0) continue;
        for (LmRequest& p : out.proc) {
            // Entries already at LMSETID_DUPLICATE are skipped. A running number becomes
            // LMSETID_DROPPED and ends the scan for this model set; a default or already dropped
            // entry becomes LMSETID_DUPLICATE and the scan moves on.
            if (p.number < LMSETID_DROPPED || !same_name(m.name, p.name)) continue;
            p.number = p.number == LMSETID_DEFAULT || p.number == LMSETID_DROPPED
                           ? LMSETID_DUPLICATE
                           : LMSETID_DROPPED;
            if (p.number == LMSETID_DROPPED) break;
        }
    }
    // Reporting waits until all matching is over, because a dropped entry can still become a
    // duplicate, which gets no message.
    for (const LmRequest& p : out.proc) {
        if (p.number != LMSETID_DROPPED) continue;
        host_emit_message(msg::kCatalogue, msg::kReplacedSet, model.display_name_length,
                          model.display_name != nullptr ? model.display_name : "",
                          static_cast<int32_t>(p.name.size()), p.name.c_str());
    }
}

// mask needs nine bytes, since regions 0 to 8 can be written. Calling this once per code gives the
// union of their regions. The same region goes by different codes in each language: region 1 alone
// is 61 under LINEQS, 55 under RAM or PATH, and 15 or 80 under FACTOR.
void mark_ramform_regions(uint8_t* mask, bool means, int32_t language, int32_t code) {
    auto mark = [&](std::initializer_list<int32_t> regions) {
        for (int32_t r : regions) mask[r] = 1;
    };
    const bool lineqs = language == LANG_LINEQS, factor = language == LANG_FACTOR;
    const bool rampath = language == LANG_RAM || language == LANG_PATH;
    auto in = [&](std::initializer_list<int32_t> l, std::initializer_list<int32_t> rp,
                  std::initializer_list<int32_t> f) {
        const auto& list = lineqs ? l : rampath ? rp : f;
        return std::find(list.begin(), list.end(), code) != list.end();
    };
    // Needed because the in helper falls back to the FACTOR list for any language that is not
    // LINEQS, RAM or PATH.
    if (!lineqs && !rampath && !factor) return;
    if (in({1, 2, 3, 4, 5, 68}, {1, 2, 3, 4, 5, 47, 48}, {1, 5})) {
        if (factor)
            mark({1});
        else
            mark({8, 7, 0, 1});
    }
    if (in({61}, {55}, {15, 80})) mark({1});
    if (in({6}, {6, 45}, {})) mark({8, 7});
    if (in({7, 8, 16, 64}, {7, 8, 16, 53}, {7, 16, 82})) mark({3});
    if (in({9, 63}, {9, 49}, {9})) {
        if (factor)
            mark({3, 2});
        else
            mark({2, 4, 3});
    }
    if (in({10, 66}, {10, 51}, {10, 84})) mark({2});
    if (in({11, 65}, {11, 52}, {})) mark({4});
    // Regions 5 and 6 depend on means. A request with just code 12 on a model without a mean
    // structure therefore marks nothing, and select_lm_set_regions reports it as empty.
    if (means && in({12}, {12, 50}, {12})) mark({6, 5});
    if (means && in({13, 62}, {13, 57}, {13, 81})) mark({6});
    if (means && in({14, 67}, {14, 56}, {14, 83})) mark({5});
    if (in({60}, {54}, {})) mark({0});
    if (rampath) {
        if (code == 41) mark({7, 0});
        if (code == 42) mark({7});
        if (code == 43) mark({8});
        if (code == 44) mark({8, 1});
        if (code == 46) mark({1, 0});
    }
    if (code == 101) {
        if (factor) {
            mark({1, 2, 3});
            if (means) mark({5, 6});
        } else {
            mark({0, 1, 2, 3, 4, 5, 6, 7, 8});
            // This loses no earlier mark, as no other branch sets 5 or 6 when means is false.
            if (!means) mask[5] = mask[6] = 0;
        }
    }
}

// Writes bytes 0 and 1 only, and they do not mean the same as regions 0 and 1 of the RAM form, so
// a mask has to be read with the language it was filled for.
void mark_mstruct_regions(uint8_t* mask, bool means, int32_t code) {
    if (code == 8 || code == 9 || code == 88 || code == 101) mask[0] = 1;
    if (means && (code == 12 || code == 13 || code == 89 || code == 101)) mask[1] = 1;
}

void mark_model_regions(uint8_t* mask, bool means, int32_t language, int32_t code) {
    if (language == LANG_MSTRUCT)
        mark_mstruct_regions(mask, means, code);
    else
        mark_ramform_regions(mask, means, language, code);
}

void report_empty_lm_set(const MODELREC& model, const LmRequest& request) {
    host_emit_message(msg::kCatalogue, msg::kLmEmptySet, model.display_name_length,
                      model.display_name != nullptr ? model.display_name : "",
                      static_cast<int32_t>(request.name.size()), request.name.c_str());
}

// The group vectors need an entry for each row and column of the regions they are applied to.
// Cells are hidden only in regions whose mask byte is set, which is what lets the mask alone guide
// the later restore.
int select_lm_set_regions(const MODELREC& model, int32_t language, const LmRequest& request,
                          const LmVariableGroups& groups, LmSet& set, uint8_t* mask) {
    std::fill(mask, mask + kRegionCount, 0);
    const bool means = model.mean_structure != 0;
    for (int32_t c : request.codes) mark_model_regions(mask, means, language, c);
    if (std::count(mask, mask + kRegionCount, 1) == 0) {
        report_empty_lm_set(model, request);
        return 1;
    }
    if (language != LANG_LINEQS && language != LANG_RAM && language != LANG_PATH) return 0;
    const bool lineqs = language == LANG_LINEQS;
    // Path blocks: leading (observed) or trailing (latent) rows by columns.
    bool keep[4] = {has_code(request, {2}), has_code(request, {5}), has_code(request, {3}),
                    has_code(request, {4})};
    if (has_code(request, {1}) || (!lineqs && has_code(request, {47, 48})) ||
        (lineqs && has_code(request, {68})))
        keep[0] = keep[1] = keep[2] = keep[3] = true;
    const int kept = keep[0] + keep[1] + keep[2] + keep[3];
    auto mask_blocks = [&](int32_t region, const std::vector<uint8_t>& rows,
                           const std::vector<uint8_t>& cols) {
        LmRegion& g = set.regions[region];
        if (!g.computed) return;
        for (int32_t i = 0; i < g.rows; ++i)
            for (int32_t j = 0; j < g.columns; ++j) {
                // Blocks count 0 to 3 in the order of keep: leading by leading, leading by
                // trailing, trailing by leading, trailing by trailing. With code 3 alone only
                // keep[2] holds, so a cell in a trailing row survives just where its column is
                // leading.
                const int block = (rows[i] ? 0 : 2) + (cols[j] ? 0 : 1);
                if (!keep[block]) hide(g, g.at(i, j));
            }
    };
    // With kept at 0 no path block was asked for, and with 4 nothing lies outside the blocks, so
    // neither case hides anything.
    if (kept >= 1 && kept < 4) {
        const auto& dep = groups.dependent_leading;
        const auto& ind = groups.independent_leading;
        // A code that names a region outright, such as 60 for region 0 under LINEQS, exempts it
        // from the narrowing caused by a path code in the same request.
        if (mask[0] && !has_code(request, {lineqs ? 60 : 54})) mask_blocks(0, dep, dep);
        if (mask[1] && !has_code(request, {lineqs ? 61 : 55})) mask_blocks(1, dep, ind);
        if (mask[7] && !has_code(request, {6})) mask_blocks(7, ind, dep);
        if (mask[8] && !has_code(request, {6})) mask_blocks(8, ind, ind);
    }
    // Covariances of independent variables: observed (8) or latent (16).
    const bool observed = has_code(request, {8}), latent = has_code(request, {16});
    // Narrowing is skipped when a code such as 7 or 9 asks for region 3 as a whole.
    if ((observed || latent) && mask[3] && !has_code(request, {7, 9}) &&
        !has_code(request, lineqs ? std::initializer_list<int32_t>{63, 64}
                                  : std::initializer_list<int32_t>{49, 53})) {
        LmRegion& g = set.regions[3];
        const auto& ind = groups.independent_leading;
        for (int32_t i = 0; i < g.rows && g.computed; ++i)
            for (int32_t j = 0; j <= i; ++j) {
                // With code 8 alone, a leading pair stays and a trailing pair is hidden. A pair
                // that mixes the groups is hidden even when 8 and 16 are both given.
                const bool both_leading = ind[i] && ind[j], both_trailing = !ind[i] && !ind[j];
                if ((both_leading && !observed) || (both_trailing && !latent) ||
                    (!both_leading && !both_trailing))
                    hide(g, g.at(i, j));
            }
    }
    return 0;
}

// Needs the mask that select_lm_set_regions filled for this set: a region whose byte is 0 is
// passed over and would keep its masked cells.
void restore_masked_regions(LmSet& set, const uint8_t* mask) {
    for (int32_t r = 0; r < kRegionCount && r < static_cast<int32_t>(set.regions.size()); ++r) {
        if (!mask[r]) continue;
        for (int32_t& st : set.regions[r].status) {
            if (st == LMSTAT_MASKED) st = LMSTAT_CANDIDATE;
            if (st == LMSTAT_MASKED_SINGULAR) st = LMSTAT_SINGULAR;
        }
    }
}

}  // namespace pelox::output
