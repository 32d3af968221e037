// The merge of a RAM model defined by REFMODEL with its referenced model:
// the referenced entries keep their order and place, an entry the model
// names again takes its new specification there (or, given the missing
// value, is deleted), and the model's other entries follow.
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"
#include "languages/ram_language.h"

using pelox::core::host_emit_message;

namespace pelox::languages {

namespace {

constexpr int kSite = 2140;
constexpr int32_t kDeleteMark = -20;

enum Mark : char { UNTOUCHED = 0, MERGED = 1, REPLACED = 2, DELETED = 3 };

template <class T>
T* zeroed(int64_t count) {
    return model_zeroed<T>(count, kSite);
}

// One of the messages that name an entry by its place: the duplicate
// messages (duplicate) or the deletion-without-target ones.
void report_entry(const MODELREC* m, const RAMSPEC* s, int i, bool duplicate) {
    const int32_t r = s->rows[i], c = s->cols[i], code = s->codes[i];
    const NAMEREF& rn = s->rownames[i];
    const NAMEREF& cn = s->colnames[i];
    if (ram_is_w(code)) {
        host_emit_message(msg::kCatalogue, duplicate ? msg::kRamMeanTwice : msg::kDeleteNoMean,
                          m->display_name_length, m->display_name, r, rn.length, rn.name);
    } else if (ram_is_p(code) && r == c) {
        host_emit_message(msg::kCatalogue,
                          duplicate ? msg::kRamVarianceTwice : msg::kDeleteNoVariance,
                          m->display_name_length, m->display_name, r, r, rn.length, rn.name);
    } else {
        const int number = ram_is_p(code)
                               ? (duplicate ? msg::kCovarianceTwice : msg::kDeleteNoCovariance)
                               : (duplicate ? msg::kPathTwice : msg::kDeleteNoPath);
        host_emit_message(msg::kCatalogue, number, m->display_name_length, m->display_name, r, c,
                          rn.length, rn.name, cn.length, cn.name);
    }
}

void check_range(PROCSTATE* ps, const MODELREC* m, const RAMSPEC* own, int nvar) {
    for (int i = 0; i < own->nentry; ++i) {
        const bool row_out = own->rows[i] > nvar;
        const bool col_out = !ram_is_w(own->codes[i]) && own->cols[i] > nvar;
        if (!row_out && !col_out) continue;
        const char* label = ram_matrix_label(own->codes[i]);
        if (row_out) {
            host_emit_message(msg::kCatalogue, msg::kBeyondReference, m->display_name_length,
                              m->display_name, 3, label, own->rows[i], own->cols[i], 3, "row",
                              own->rows[i], nvar);
        }
        if (col_out) {
            host_emit_message(msg::kCatalogue, msg::kBeyondReference, m->display_name_length,
                              m->display_name, 3, label, own->rows[i], own->cols[i], 6, "column",
                              own->cols[i], nvar);
        }
        stop_with(ps, RC_SPECIFICATION);
    }
}

// The marks of the merge: what became of each own and each referenced
// entry, and the own entry that replaces a referenced one.
struct EntryMarks {
    std::vector<char> own;
    std::vector<char> ref;
    std::vector<int> replaced_by;

    bool own_stays(const RAMSPEC& s, int i) const {
        return own[static_cast<size_t>(i)] == UNTOUCHED && s.parms[i].index != kDeleteMark;
    }
};

// Each own entry claims the referenced entries of its element: it replaces
// them, or deletes them with a deleting entry.  An element claimed twice
// stops the step; a deleting entry that matches nothing is reported.
EntryMarks claim_entries(PROCSTATE* ps, const MODELREC* m, const RAMSPEC* own, const RAMSPEC* ref) {
    EntryMarks marks{std::vector<char>(static_cast<size_t>(own->nentry), UNTOUCHED),
                     std::vector<char>(static_cast<size_t>(ref->nentry), UNTOUCHED),
                     std::vector<int>(static_cast<size_t>(ref->nentry), -1)};
    for (int i = 0; i < own->nentry; ++i) {
        for (int j = 0; j < ref->nentry; ++j) {
            int at = 0;
            if (ref->codes[j] == RAM_CODE_DROPPED ||
                !find_earlier_ram_entry(own->rows[i], own->cols[i], own->codes[i], ref->rows + j,
                                        ref->cols + j, 1, ref->codes + j, &at))
                continue;
            marks.own[static_cast<size_t>(i)] = MERGED;
            if (marks.ref[static_cast<size_t>(j)] != UNTOUCHED) {
                report_entry(m, own, i, true);
                stop_with(ps, RC_SPECIFICATION);
            }
            marks.ref[static_cast<size_t>(j)] =
                own->parms[i].index == kDeleteMark ? DELETED : REPLACED;
            marks.replaced_by[static_cast<size_t>(j)] = i;
        }
        if (marks.own[static_cast<size_t>(i)] == UNTOUCHED && own->parms[i].index == kDeleteMark)
            report_entry(m, own, i, false);
    }
    return marks;
}

// The merged entries: the referenced ones that stay (a replaced one as its
// replacement), then the own ones that matched nothing.  Returns which of
// them come from the referenced model.
std::vector<char> write_merged_entries(const RAMSPEC* own, const RAMSPEC* ref,
                                       const EntryMarks& marks, RAMSPEC* merged) {
    int n = 0;
    for (int j = 0; j < ref->nentry; ++j) n += marks.ref[static_cast<size_t>(j)] != DELETED ? 1 : 0;
    for (int i = 0; i < own->nentry; ++i) n += marks.own_stays(*own, i) ? 1 : 0;
    merged->nentry = n;
    merged->codes = zeroed<int32_t>(n);
    merged->rows = zeroed<int32_t>(2 * static_cast<int64_t>(n));
    merged->cols = merged->rows + n;
    merged->rownames = zeroed<NAMEREF>(2 * static_cast<int64_t>(n));
    merged->colnames = merged->rownames + n;
    merged->parms = zeroed<NAMEREF>(n);
    merged->values = zeroed<double>(n);
    std::vector<char> from_ref(static_cast<size_t>(n), 0);
    int k = 0;
    auto copy = [&](const RAMSPEC* from, int i) {
        merged->codes[k] = from->codes[i];
        merged->rows[k] = from->rows[i];
        merged->cols[k] = from->cols[i];
        merged->rownames[k] = from->rownames[i];
        merged->colnames[k] = from->colnames[i];
        merged->parms[k] = from->parms[i];
        merged->values[k] = from->values[i];
        ++k;
    };
    for (int j = 0; j < ref->nentry; ++j) {
        const char mark = marks.ref[static_cast<size_t>(j)];
        if (mark == DELETED) continue;
        if (mark == REPLACED) {
            copy(own, marks.replaced_by[static_cast<size_t>(j)]);
        } else {
            from_ref[static_cast<size_t>(k)] = 1;
            copy(ref, j);
        }
    }
    for (int i = 0; i < own->nentry; ++i) {
        if (marks.own_stays(*own, i)) copy(own, i);
    }
    return from_ref;
}

// Parameters taken over from the referenced model are renamed by the
// model's RENAMEPARM table.
void rename_referenced_parameters(const MODELREC* m, RAMSPEC* merged,
                                  const std::vector<char>& from_ref) {
    if (m->rename_count == 0) return;
    int32_t bytes = 0;
    for (int i = 0; i < merged->nentry; ++i) {
        NAMEREF* parm = &merged->parms[i];
        if (from_ref[static_cast<size_t>(i)] && parm->name != nullptr && parm->length > 0)
            resolve_prefix_name(parm, &merged->values[i], m->rename_table, m->rename_count, &bytes);
    }
    ComposedNames(m, bytes, kSite).add(merged->parms, merged->values, merged->nentry);
}

}  // namespace

void merge_ram_with_reference(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    auto* own = static_cast<RAMSPEC*>(m->language_record);
    const auto* ref = static_cast<const RAMSPEC*>(m->referenced_model->language_record);
    if (own == nullptr || ref == nullptr) return;
    m->own_language_record = own;
    auto* merged = zeroed<RAMSPEC>(1);
    merged->nvar = own->nvar;
    merged->names = own->names;
    m->language_record = merged;
    check_range(ps, m, own, ref->nvar);
    const EntryMarks marks = claim_entries(ps, m, own, ref);
    rename_referenced_parameters(m, merged, write_merged_entries(own, ref, marks, merged));
    if (m->group_count != 0) finish_ram_model(m, 0);
}

}  // namespace pelox::languages
