// VARIANCE (STD), MEAN, PVAR, COV and PCOV statements of a model scope.
#include <cstring>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/entry_blocks.h"
#include "languages/model_pool.h"

using namespace pelox::core;

namespace pelox::languages {

namespace g = pelox::grammar;
namespace lb = pelox::grammar::listblock;
namespace pb = pelox::grammar::pairblock;

namespace {

// Turns the variance and covariance statements of one model into flat blocks with one entry per
// variable or pair. Both parsers look up the statement with find_single, size and allocate the
// block, then walk the statement's groups in order. For each group the names are written first,
// and parse_entry_parameters then gets that range of entries. One cursor is shared by the calls
// for all groups, so the groups must be taken in sequence. The parsers return 1 on an error and 0
// otherwise, with a count of 0 when there is nothing to parse.
constexpr int kSite = 2102;

// Compares exactly 8 bytes and does not stop at a terminator, so both arguments must be at least 8
// characters long and shorter keywords padded with blanks.
bool keyword_is(const char* a, const char* b) { return std::memcmp(a, b, 8) == 0; }

// The statement in the model's scope; a second one is reported (result -1).
int find_single(const MODELREC* m, const char* keyword, int keyword_length, STMTNODE** node) {
    // A search for VARIANCE also accepts STD, so either keyword satisfies it and one of each
    // counts as a duplicate. For other keywords there is no alternative.
    const bool variance = keyword_is(keyword, "VARIANCE");
    const char* other = variance ? "STD     " : nullptr;
    // The search starts behind the model's own statement. Finding nothing is no error; the caller
    // sees 0.
    if (!find_statement_in_scope(keyword, other, m->statement->next, node, 3, kModelGroupBoundaries,
                                 m->implicit)) {
        return 0;
    }
    STMTNODE* second = nullptr;
    // The same search resumed behind the first hit, so a second statement is found under either
    // accepted keyword.
    if (find_statement_in_scope(keyword, other, (*node)->next, &second, 3, kModelGroupBoundaries,
                                m->implicit)) {
        if (variance) {
            // The length 3 keeps the padding blanks of STD out of the message.
            host_emit_message(msg::kCatalogue, msg::kVarianceAndStd, m->display_name_length,
                              m->display_name, keyword_length, keyword, 3, "STD     ");
        } else {
            host_emit_message(msg::kCatalogue, msg::kSecondStatement, m->display_name_length,
                              m->display_name, keyword_length, keyword);
        }
        return -1;
    }
    return 1;
}

// The first member points into the node itself, so the result must not outlive the statement.
SpecItems spec_items(const STMTNODE* n) {
    return SpecItems{&n->values[lb::kParmNames], statement_items<double>(n, lb::kNumbers),
                     statement_items<int32_t>(n, lb::kItemEnds),
                     statement_items<int32_t>(n, lb::kItemKinds)};
}

// Expects the 8-character padded keyword. STD shares the kind of VARIANCE, and a keyword that
// matches none of the tests falls through to STMT_PAIR.
int32_t kind_of(const char* keyword) {
    if (keyword_is(keyword, "VARIANCE") || keyword_is(keyword, "STD     ")) return STMT_VARIANCE;
    if (keyword_is(keyword, "MEAN    ")) return STMT_MEAN;
    if (keyword_is(keyword, "FACTOR  ")) return STMT_FACTOR;
    if (keyword_is(keyword, "PVAR    ")) return STMT_PVAR;
    return STMT_PAIR;
}

}  // namespace

// The arrays run in parallel: index i in each belongs to the same entry, and all have room for n.
void allocate_varspec(VARSPEC* b, int n) {
    PoolArena models(kPoolModels, kSite);
    b->variables = models.take<NAMEREF>(n);
    b->parms = models.take<NAMEREF>(n);
    b->values = models.take<double>(n);
}

void allocate_pairspec(PAIRSPEC* b, int n) {
    PoolArena models(kPoolModels, kSite);
    b->first = models.take<NAMEREF>(n);
    b->second = models.take<NAMEREF>(n);
    b->parms = models.take<NAMEREF>(n);
    b->values = models.take<double>(n);
}

// The group ends are cumulative indexes into one name list. With ends 2 and 5, the first group
// fills entries 0 and 1 and the second fills 2 to 4. A caller that wants a factor name for each
// variable passes factors; otherwise a null pointer goes to the parameter parser in its place.
int parse_variance_statement(const MODELREC* m, const char* keyword, int keyword_length,
                             int32_t* count, VARSPEC* block, NAMEREF** factors) {
    *count = 0;
    STMTNODE* node = nullptr;
    const int found = find_single(m, keyword, keyword_length, &node);
    // A duplicate (-1) becomes the error result 1, while an absent statement is a plain 0 with the
    // count still 0.
    if (found <= 0) return found < 0 ? 1 : 0;
    const int total = node->values[lb::kNames].value.count;
    // Returns before any allocation, so block and factors keep whatever the caller had in them.
    if (total <= 0) return 0;
    allocate_varspec(block, total);
    NAMEREF* second = nullptr;
    if (factors != nullptr) {
        second = model_zeroed<NAMEREF>(total, kSite);
        *factors = second;
    }
    *count = total;
    const SpecContext context{m, keyword, keyword_length, m->language == LANG_REFMODEL,
                              kind_of(keyword)};
    const SpecItems items = spec_items(node);
    SpecCursor cursor{0, 0, 0};
    const int groups = node->values[lb::kGroupEnds].value.count;
    const int32_t* ends = statement_items<int32_t>(node, lb::kGroupEnds);
    const int32_t* item_ends = statement_items<int32_t>(node, lb::kGroupItemEnds);
    int begin = 0;
    for (int gi = 0; gi < groups; ++gi) {
        const int end = ends[gi];
        const char* factor = nullptr;
        int factor_length = 0;
        // A group has one factor name, looked up once and then repeated for each of its variables.
        if (second != nullptr)
            factor = host_get_list_name(&node->values[lb::kFactorNames], gi, &factor_length);
        for (int i = begin; i < end; ++i) {
            name_list_get(node->values[lb::kNames].extra, i, &block->variables[i].name,
                          &block->variables[i].length);
            if (second != nullptr) second[i] = NAMEREF{factor, factor_length, 0};
        }
        const EntryGroup group{block->parms, block->values, block->variables, second,
                               nullptr,      begin,         end - begin};
        // item_ends[gi] bounds the parameter items of this group. On failure the count is already
        // set, so the return value, not the count, tells whether the block is complete.
        if (parse_entry_parameters(context, items, &cursor, item_ends[gi], group, false)) return 1;
        begin = end;
    }
    return 0;
}

// Works in two passes over the groups: the first checks them and counts the pairs, the second
// writes the names. Both must apply the same pairing rule, because the block is allocated for
// exactly the number counted.
int parse_covariance_statement(const MODELREC* m, const char* keyword, int keyword_length,
                               int32_t* count, PAIRSPEC* block) {
    *count = 0;
    STMTNODE* node = nullptr;
    const int found = find_single(m, keyword, keyword_length, &node);
    if (found <= 0) return found < 0 ? 1 : 0;
    const int groups = node->values[lb::kGroupEnds].value.count;
    const int32_t* ends1 = statement_items<int32_t>(node, lb::kGroupEnds);
    const int32_t* ends2 = statement_items<int32_t>(node, pb::kSecondEnds);
    const void* names1 = node->values[lb::kNames].extra;
    const void* names2 = node->values[pb::kSecondNames].extra;
    int total = 0;
    for (int gi = 0; gi < groups; ++gi) {
        const int m1 = ends1[gi] - (gi > 0 ? ends1[gi - 1] : 0);
        // Without a second name list the size is 0, which selects pairing within the first list.
        const int m2 = ends2 != nullptr ? ends2[gi] - (gi > 0 ? ends2[gi - 1] : 0) : 0;
        // A lone name with nothing to pair it with is an error, reported before anything is
        // allocated.
        if (m2 == 0 && m1 == 1) {
            const char* text = nullptr;
            int length = 0;
            name_list_get(names1, ends1[gi] - 1, &text, &length);
            host_emit_message(msg::kCatalogue, msg::kSingleName, m->display_name_length,
                              m->display_name, length, text, keyword_length, keyword);
            return 1;
        }
        // Three names alone give 3 * 2 / 2 = 3 pairs; two names against three give 2 * 3 = 6.
        total += m2 == 0 ? m1 * (m1 - 1) / 2 : m1 * m2;
    }
    // Having no pairs at all is reported but is not a failure: the result is 0, the count stays 0
    // and block is untouched.
    if (total == 0) {
        host_emit_message(msg::kCatalogue, msg::kNoPairs, m->display_name_length, m->display_name,
                          keyword_length, keyword);
        return 0;
    }
    allocate_pairspec(block, total);
    *count = total;
    const SpecContext context{m, keyword, keyword_length, m->language == LANG_REFMODEL, STMT_PAIR};
    const SpecItems items = spec_items(node);
    const int32_t* item_ends = statement_items<int32_t>(node, lb::kGroupItemEnds);
    SpecCursor cursor{0, 0, 0};
    int at = 0;
    for (int gi = 0; gi < groups; ++gi) {
        const int b1 = gi > 0 ? ends1[gi - 1] : 0;
        const int m1 = ends1[gi] - b1;
        const int b2 = ends2 != nullptr && gi > 0 ? ends2[gi - 1] : 0;
        const int m2 = ends2 != nullptr ? ends2[gi] - b2 : 0;
        const int begin = at;
        // Writes one pair at the running position and advances it. The position carries on across
        // groups, so their entries lie one after another.
        auto put = [&](const void* la, int ia, const void* lb2, int ib) {
            name_list_get(la, ia, &block->first[at].name, &block->first[at].length);
            name_list_get(lb2, ib, &block->second[at].name, &block->second[at].length);
            ++at;
        };
        if (m2 == 0) {
            // Walks the lower triangle without its diagonal by rows: names a, b, c give (b,a),
            // (c,a), (c,b).
            for (int i = 1; i < m1; ++i) {
                for (int j = 0; j < i; ++j) put(names1, b1 + i, names1, b1 + j);
            }
        } else {
            // Each first name is crossed with all second names, the second list varying fastest.
            for (int i = 0; i < m1; ++i) {
                for (int k = 0; k < m2; ++k) put(names1, b1 + i, names2, b2 + k);
            }
        }
        // The range is what this group has just added, from begin up to the current position.
        const EntryGroup group{block->parms, block->values, block->first, block->second,
                               nullptr,      begin,         at - begin};
        if (parse_entry_parameters(context, items, &cursor, item_ends[gi], group, false)) return 1;
    }
    return 0;
}

}  // namespace pelox::languages
