// Marking the links named by OMITPATH= and DESTROYER=.
#include "output/pathdiagram/path_marks.h"

#include "core/text/text_utils.h"

using pelox::core::compare_names;
using pelox::core::name_list_get;

namespace pelox::output {

// Codes other than left and both give "===>", which covers PDARROW_FROM_ONE as well.
const char* pd_arrow_text(int code) {
    switch (code) {
        case PDARROW_LEFT:
            return "<===";
        case PDARROW_BOTH:
            return "<==>";
        default:
            return "===>";
    }
}

const char* pd_mark_result_name(int result) {
    switch (result) {
        case PDMARK_DONE:
            return "done";
        case PDMARK_NOT_A_NODE:
            return "not a node";
        case PDMARK_NO_LINK:
            return "no link";
        default:
            return "unknown";
    }
}

namespace {

// A missing list or a failed lookup gives an empty string, so read_path_pairs still adds the pair.
std::string list_name(const STMTNODE* s, int slot, int n) {
    const char* text = nullptr;
    int length = 0;
    if (s->values[slot].extra == nullptr ||
        name_list_get(s->values[slot].extra, n, &text, &length) != 0)
        return std::string();
    return std::string(text, static_cast<size_t>(length));
}

// Returns the first node whose id compare_names finds equal, or -1 when there is none.
int32_t node_with_id(const PDGRAPH& g, const std::string& name) {
    for (int32_t k = 0; k < g.node_count(); ++k) {
        const std::string& id = g.nodes[k].id;
        if (compare_names(id.data(), static_cast<int>(id.size()), name.data(),
                          static_cast<int>(name.size())) == 0)
            return k;
    }
    return -1;
}

// The result points into the graph's own list, so the caller can change the link in place. It
// holds only until that list is altered. either_order serves covariances, which have no direction.
PDLINK* find_in(PDGRAPH* g, int list, int32_t a, int32_t b, bool either_order) {
    for (PDLINK& l : g->lists[list]) {
        if ((l.end_a == a && l.end_b == b) || (either_order && l.end_a == b && l.end_b == a))
            return &l;
    }
    return nullptr;
}

// The range tests also guard update_isolation_mask, which uses both ends as indexes into its mask.
bool connects(const PDLINK& l, int32_t n) {
    return l.kind == PDLINK_NORMAL && l.end_a != l.end_b && l.end_a >= 0 && l.end_a < n &&
           l.end_b >= 0 && l.end_b < n;
}

}  // namespace

std::vector<PdPathPair> read_path_pairs(const STMTNODE* s, int base) {
    std::vector<PdPathPair> pairs;
    // The slots from base hold the left names, the right names, the left ends, the right ends and
    // the arrows. The last one, base + 4, gives the number of items and so must exist.
    if (s == nullptr || s->values == nullptr || base + 4 >= s->nvalues) return pairs;
    const int items = stmt_list_count(s, base + 4);
    const int32_t* left_ends = stmt_list<int32_t>(s, base + 2);
    const int32_t* right_ends = stmt_list<int32_t>(s, base + 3);
    const int32_t* arrows = stmt_list<int32_t>(s, base + 4);
    int left_from = 0, right_from = 0;
    // The ends are running totals, each one past the item's last name. With left ends 2, 3 and
    // right ends 1, 3, the first item pairs left names 0 and 1 with right name 0, and the second
    // pairs left name 2 with right names 1 and 2.
    for (int i = 0; i < items; ++i) {
        const int32_t arrow = arrows[i];
        if (arrow == PDARROW_FROM_ONE) {
            for (int r = right_from; r < right_ends[i]; ++r)
                pairs.push_back({"1", arrow, list_name(s, base + 1, r)});
        } else {
            for (int l = left_from; l < left_ends[i]; ++l) {
                for (int r = right_from; r < right_ends[i]; ++r)
                    pairs.push_back({list_name(s, base, l), arrow, list_name(s, base + 1, r)});
            }
        }
        // Both starts move on even after an item from the constant, so that the next item begins
        // at its own names.
        left_from = left_ends[i];
        right_from = right_ends[i];
    }
    return pairs;
}

int mark_path_pair(PDGRAPH* g, const PdPathPair& pair, int32_t kind) {
    const bool constant = pair.arrow == PDARROW_FROM_ONE;
    // The constant is no node, so its -1 is exempt from the not-a-node test below.
    const int32_t left = constant ? -1 : node_with_id(*g, pair.left);
    const int32_t right = node_with_id(*g, pair.right);
    if ((!constant && left < 0) || right < 0) return PDMARK_NOT_A_NODE;
    PDLINK* link = nullptr;
    switch (pair.arrow) {
        case PDARROW_LEFT:
            // A path link keeps the node the arrow points at in end_a. "A <=== B" therefore looks
            // for (A, B), while "A ===> B" in the default case looks for (B, A).
            link = find_in(g, PDLIST_ENDO_PATHS, left, right, false);
            if (link == nullptr) link = find_in(g, PDLIST_EXO_PATHS, left, right, false);
            break;
        case PDARROW_BOTH:
            for (int list : {PDLIST_EXO_COV, PDLIST_ENDO_COV, PDLIST_EXO_ENDO_COV}) {
                if (link == nullptr) link = find_in(g, list, left, right, true);
            }
            break;
        case PDARROW_FROM_ONE:
            // A mean link has its node in end_a and -1 in end_b.
            link = find_in(g, PDLIST_EXO_MEANS, right, -1, false);
            if (link == nullptr) link = find_in(g, PDLIST_ENDO_MEANS, right, -1, false);
            break;
        default:
            link = find_in(g, PDLIST_ENDO_PATHS, right, left, false);
            if (link == nullptr) link = find_in(g, PDLIST_EXO_PATHS, right, left, false);
            break;
    }
    if (link == nullptr) return PDMARK_NO_LINK;
    link->kind = kind;
    return PDMARK_DONE;
}

void update_isolation_mask(std::vector<int32_t>* mask, const PDGRAPH& g) {
    const int32_t n = g.node_count();
    if (mask->empty()) {
        mask->assign(static_cast<size_t>(n), 1);
    } else {
        // Shifts the old state before the links are read again: 0 becomes 1, anything else -1, and
        // the loop below then writes 0 for each connected node. A node that loses its only path
        // goes from 0 to 1, then to -1 at the next update. The mask is not resized, so the node
        // count must stay the same between calls.
        for (int32_t& m : *mask) m = m == 0 ? 1 : -1;
    }
    for (int list : {PDLIST_EXO_COV, PDLIST_ENDO_COV, PDLIST_EXO_ENDO_COV, PDLIST_ENDO_PATHS,
                     PDLIST_EXO_PATHS}) {
        for (const PDLINK& l : g.lists[list]) {
            if (!connects(l, n)) continue;
            (*mask)[l.end_a] = 0;
            (*mask)[l.end_b] = 0;
        }
    }
}

}  // namespace pelox::output
