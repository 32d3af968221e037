// Merges of a REFMODEL model's variance, mean, covariance and loading
// blocks with the referenced model's: referenced entries keep their order
// and place, an entry named again takes the new specification in place, a
// missing value deletes it, and the model's other own entries follow.
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "languages/entry_blocks.h"
#include "languages/parameter_names.h"

using pelox::core::host_emit_message;
using pelox::core::names_equal;

namespace pelox::languages {

namespace {

// Three entry points put a Kind and the message details into a Messages object and run one
// template, merge_blocks, over blocks of either spec type. It first lets the own entries claim
// reference entries through two mark arrays, then counts the survivors and allocates the output,
// and last writes the kept reference entries followed by the unclaimed own ones. The marks decide
// everything that is written, so marking must be complete before the count. A return of 1 means
// the merge ended early, with the output not allocated and the count at 0.
constexpr int32_t kUnclaimed = -2;
// Both marks are negative so that neither can be taken for an own entry's index, which rmark also
// holds.
constexpr int32_t kGone = -1;

bool same(const NAMEREF& a, const NAMEREF& b) {
    return names_equal(a.name, a.length, b.name, b.length);
}

// The entries of a VARSPEC or PAIRSPEC seen uniformly.
struct Block {
    // These point at the spec's own arrays, so writing through view(out) fills the output spec
    // itself.
    NAMEREF* first;
    NAMEREF* second;  // null for a VARSPEC
    NAMEREF* parms;
    double* values;
};
Block view(const VARSPEC* b) { return Block{b->variables, nullptr, b->parms, b->values}; }
Block view(const PAIRSPEC* b) { return Block{b->first, b->second, b->parms, b->values}; }

enum class Kind { Variance, Covariance, Loading };

bool matches(Kind kind, const Block& o, int i, const Block& r, int j) {
    switch (kind) {
        case Kind::Variance:
            return same(o.first[i], r.first[j]);
        case Kind::Covariance:
            // A pair is the same in either order: an own (b, a) claims the reference's (a, b).
            return (same(o.first[i], r.first[j]) && same(o.second[i], r.second[j])) ||
                   (same(o.first[i], r.second[j]) && same(o.second[i], r.first[j]));
        case Kind::Loading:
            // The factor's number stands in the variable's state word.
            return same(o.first[i], r.first[j]) && o.first[i].index == r.first[j].index;
    }
    return false;
}

struct Messages {
    Kind kind;
    const MODELREC* model;
    // Only the Variance branches read the keyword; the other two kinds pass null and length 0.
    const char* keyword;
    int keyword_length;

    template <class... A>
    void emit(int message, A... args) const {
        host_emit_message(msg::kCatalogue, message, model->display_name_length, model->display_name,
                          args...);
    }

    void duplicate(const Block& o, int i) const {
        const NAMEREF& a = o.first[i];
        if (kind == Kind::Variance) {
            const char* word = nullptr;
            int length = 0;
            // The tests look at leading bytes and not at keyword_length, so 8 bytes must be
            // readable. A keyword that fits none of them leaves word null: no message is sent, yet
            // merge_blocks still returns 1.
            if (std::memcmp(keyword, "STD", 3) == 0 || std::memcmp(keyword, "VARIANCE", 8) == 0) {
                word = "variance";
                length = 8;
            } else if (std::memcmp(keyword, "PVAR", 4) == 0) {
                word = "partial variance";
                length = 16;
            } else if (std::memcmp(keyword, "MEAN", 4) == 0) {
                word = "mean";
                length = 4;
            }
            if (word != nullptr)
                emit(msg::kEntryTwice, length, word, a.length, a.name, keyword_length, keyword);
        } else if (kind == Kind::Covariance) {
            const NAMEREF& b = o.second[i];
            emit(effective_language(model) == LANG_PATH ? msg::kDuplicatePcov : msg::kCovTwice,
                 a.length, a.name, b.length, b.name);
        } else {
            const NAMEREF& f = o.second[i];
            emit(msg::kDuplicateLoading, f.length, f.name, 4, "===>", a.length, a.name);
        }
    }

    // Returns true when the merge must end.
    bool nothing_to_delete(const Block& o, int i) const {
        const NAMEREF& a = o.first[i];
        if (kind == Kind::Variance) {
            emit(msg::kNothingToDelete, keyword_length, keyword, a.length, a.name);
            return false;
        }
        const NAMEREF& b = o.second[i];
        if (kind == Kind::Covariance) {
            const bool path = effective_language(model) == LANG_PATH;
            emit(msg::kNothingToDeletePair, path ? 4 : 3, path ? "PCOV" : "COV", a.length, a.name,
                 b.length, b.name);
            return false;
        }
        // Only a loading without a counterpart ends the merge; for the other kinds the request is
        // reported and dropped.
        emit(msg::kNoLoadingToDelete, b.length, b.name, a.length, a.name);
        return true;
    }
};

// Example: the reference has x1, x2, x3 and the model deletes x2, then names x4 and x1. rmark
// becomes {2, kGone, kUnclaimed} and omark {kGone, kUnclaimed, kGone}, so n is 2 + 1 = 3 and the
// output is x1 as respecified, x3 from the reference, then x4.
template <class Spec>
int merge_blocks(const Messages& msg, int32_t* name_bytes, Spec* out, const Spec* reference,
                 const Spec* own, int32_t* count, int reference_count, int own_count) {
    *count = 0;
    if (reference_count + own_count == 0) return 0;
    const Block r = view(reference);
    const Block o = view(own);
    // rmark[j] is kUnclaimed for a reference entry kept as it is, kGone for a deleted one, or else
    // the index of the own entry that replaces it. omark[i] stays kUnclaimed only for own entries
    // still to be appended.
    std::vector<int32_t> rmark(static_cast<size_t>(reference_count), kUnclaimed);
    std::vector<int32_t> omark(static_cast<size_t>(own_count), kUnclaimed);
    for (int i = 0; i < own_count; ++i) {
        const bool deletes = o.parms[i].index == PARM_DELETE;
        for (int j = 0; j < reference_count; ++j) {
            if (!matches(msg.kind, o, i, r, j)) continue;
            omark[static_cast<size_t>(i)] = kGone;
            // A second claim is an error whatever the first one did, so deleting an entry and then
            // naming it again also ends here.
            if (rmark[static_cast<size_t>(j)] != kUnclaimed) {
                msg.duplicate(o, i);
                return 1;
            }
            rmark[static_cast<size_t>(j)] = deletes ? kGone : i;
        }
        // A deletion that met no reference entry must not be appended as a new entry, so it is
        // marked before the message goes out.
        if (omark[static_cast<size_t>(i)] == kUnclaimed && deletes) {
            omark[static_cast<size_t>(i)] = kGone;
            if (msg.nothing_to_delete(o, i)) return 1;
        }
    }
    int n = 0;
    for (int32_t m : rmark) n += m != kGone;
    for (int32_t m : omark) n += m == kUnclaimed;
    // When everything was deleted the merge succeeds with a count of 0 and out is left untouched.
    if (n == 0) return 0;
    if constexpr (std::is_same_v<Spec, VARSPEC>) {
        allocate_varspec(out, n);
    } else {
        allocate_pairspec(out, n);
    }
    const Block w = view(out);
    const MODELREC* model = msg.model;
    int k = 0;
    for (int j = 0; j < reference_count; ++j) {
        const int32_t m = rmark[static_cast<size_t>(j)];
        if (m == kGone) continue;
        w.first[k] = r.first[j];
        if (w.second != nullptr) w.second[k] = r.second[j];
        if (m == kUnclaimed) {
            w.parms[k] = r.parms[j];
            w.values[k] = r.values[j];
            // Only parameters taken over from the reference go through the rename table; the
            // model's own are copied as they stand. Entries without a name, such as fixed values,
            // have nothing to rename.
            if (model->rename_count != 0 && w.parms[k].name != nullptr && w.parms[k].length > 0) {
                resolve_prefix_name(&w.parms[k], &w.values[k], model->rename_table,
                                    model->rename_count, name_bytes);
            }
        } else {
            w.parms[k] = o.parms[m];
            w.values[k] = o.values[m];
            // Variances and loadings also take the own name references. A covariance keeps the
            // reference's pair, so its order stays (a, b) even where the model wrote (b, a).
            if (msg.kind == Kind::Variance) w.first[k] = o.first[m];
            if (msg.kind == Kind::Loading) {
                w.first[k] = o.first[m];
                w.second[k] = o.second[m];
            }
        }
        ++k;
    }
    for (int i = 0; i < own_count; ++i) {
        // k runs on from the loop above. Both loops skip exactly the entries the count left out,
        // so k ends at n.
        if (omark[static_cast<size_t>(i)] != kUnclaimed) continue;
        w.first[k] = o.first[i];
        if (w.second != nullptr) w.second[k] = o.second[i];
        w.parms[k] = o.parms[i];
        w.values[k] = o.values[i];
        ++k;
    }
    *count = n;
    return 0;
}

}  // namespace

int merge_variance_entries(const MODELREC* model, int32_t* name_bytes, VARSPEC* out,
                           const VARSPEC* reference, const VARSPEC* own, int32_t* count,
                           int reference_count, int own_count, const char* keyword,
                           int keyword_length) {
    const Messages msg{Kind::Variance, model, keyword, keyword_length};
    return merge_blocks(msg, name_bytes, out, reference, own, count, reference_count, own_count);
}

int merge_covariance_entries(const MODELREC* model, int32_t* name_bytes, PAIRSPEC* out,
                             const PAIRSPEC* reference, const PAIRSPEC* own, int32_t* count,
                             int reference_count, int own_count) {
    const Messages msg{Kind::Covariance, model, nullptr, 0};
    return merge_blocks(msg, name_bytes, out, reference, own, count, reference_count, own_count);
}

int merge_loading_entries(const MODELREC* model, int32_t* name_bytes, PAIRSPEC* out,
                          const PAIRSPEC* reference, const PAIRSPEC* own, int32_t* count,
                          int reference_count, int own_count) {
    const Messages msg{Kind::Loading, model, nullptr, 0};
    return merge_blocks(msg, name_bytes, out, reference, own, count, reference_count, own_count);
}

}  // namespace pelox::languages
