// The merge of a model defined by REFMODEL with the model it refers to,
// matrix by matrix: the referenced entries keep their order and place, an
// element the model sets again replaces them in place (or moves to the end
// of its new list when it changes kind), a missing fixed value deletes.
#include <cstring>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "host/message_numbers.h"
#include "languages/matrix_statement.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"

using pelox::core::host_emit_message;

namespace pelox::languages {

namespace {

constexpr int kSite = 2157;

// Status of an entry: unclaimed, dropped, or what the own entry became.
constexpr int kUnclaimed = -2;
constexpr int kDropped = -1;
constexpr int kReplacesFixed = -3;  // own fixed entry standing in a referenced place
constexpr int kAppendedFixed = -4;  // own fixed entry replacing a parameter
constexpr int kReplacesParm = -3;   // own parameter standing in a referenced place
constexpr int kAppendedParm = -5;   // own parameter replacing a fixed entry

template <class T>
T* zeroed(int64_t count) {
    return model_zeroed<T>(count, kSite);
}

template <class A, class B>
bool same_element(const A& x, const B& y) {
    return x.row == y.row && x.column == y.column;
}

// The merge of count matrices.  Every entry has a global number (the
// referenced entries of every matrix, then the own ones) and a state: a
// referenced entry unclaimed, dropped, or claimed by the number of the own
// entry that replaces it; an own entry unclaimed, dropped, or what it
// became.  The counts nf and np shrink to the merged model's entries.
class MatrixMerge {
  public:
    MatrixMerge(const MODELREC* m, const char* const* names, const SPARSEBLOCK* ref,
                const SPARSEBLOCK* own, int count)
        : m_(m), names_(names), ref_(ref), own_(own), count_(count) {
        ref_fixed0_.resize(count);
        own_fixed0_.resize(count);
        ref_parm0_.resize(count);
        own_parm0_.resize(count);
        for (int k = 0; k < count; ++k) {
            ref_fixed0_[k] = nf_;
            nf_ += ref[k].fixed_count;
            ref_parm0_[k] = np_;
            np_ += ref[k].parm_count;
        }
        for (int k = 0; k < count; ++k) {
            own_fixed0_[k] = nf_;
            nf_ += own[k].fixed_count;
            own_parm0_[k] = np_;
            np_ += own[k].parm_count;
        }
        fs_.assign(static_cast<size_t>(nf_), kUnclaimed);
        ps_.assign(static_cast<size_t>(np_), kUnclaimed);
    }

    // The own entries of every matrix claim the referenced elements they
    // set again: fixed entries first, then parameters.  False after message
    // 2236 for an element claimed twice.
    bool claim() {
        for (int k = 0; k < count_; ++k)
            for (int i = 0; i < own_[k].fixed_count; ++i)
                if (!claim_with_fixed(k, i)) return false;
        for (int k = 0; k < count_; ++k)
            for (int i = 0; i < own_[k].parm_count; ++i)
                if (!claim_with_parameter(k, i)) return false;
        return true;
    }

    int fixed_count() const { return nf_; }
    int parm_count() const { return np_; }

    // The merged fixed entries of matrix k from fat on: the referenced ones
    // that stay (a claimed one replaced by its own entry, always of the same
    // matrix), then the own ones that stand on their own.
    FIXEDENTRY* write_fixed(int k, SPARSEBLOCK& b, FIXEDENTRY* fat) const {
        for (int j = 0; j < ref_[k].fixed_count; ++j) {
            const int g = fixed_state(ref_fixed0_[k] + j);
            if (g == kDropped) continue;
            *fat++ = g == kUnclaimed ? ref_[k].fixed_entries[j]
                                     : own_[k].fixed_entries[g - own_fixed0_[k]];
            ++b.fixed_count;
        }
        for (int i = 0; i < own_[k].fixed_count; ++i) {
            const int f = fixed_state(own_fixed0_[k] + i);
            if (f != kUnclaimed && f != kAppendedFixed) continue;
            *fat++ = own_[k].fixed_entries[i];
            ++b.fixed_count;
        }
        return fat;
    }

    // The merged parameter entries of matrix k with their names and start
    // values, in the same order; a referenced name the model renames is
    // resolved, its bytes counted in rename_bytes.
    void write_parameters(int k, SPARSEBLOCK& b, PARMENTRY*& pat, NAMEREF*& nat, double*& vat,
                          const NAMEREF* ref_names, const NAMEREF* own_names,
                          const double* ref_values, const double* own_values,
                          int32_t* rename_bytes) const {
        for (int j = 0; j < ref_[k].parm_count; ++j) {
            const int h = parm_state(ref_parm0_[k] + j);
            if (h == kDropped) continue;
            if (h == kUnclaimed) {
                const int at = ref_parm0_[k] + j;
                *pat++ = ref_[k].parm_entries[j];
                *nat = ref_names[at];
                *vat = ref_values[at];
                if (m_->rename_count != 0 && nat->length != 0)
                    resolve_prefix_name(nat, vat, m_->rename_table, m_->rename_count, rename_bytes);
            } else {
                const int i = h - own_parm0_[k];
                const int at = h - own_parm0_[0];
                *pat++ = own_[k].parm_entries[i];
                *nat = own_names[at];
                *vat = own_values[at];
            }
            ++nat;
            ++vat;
            ++b.parm_count;
        }
        for (int i = 0; i < own_[k].parm_count; ++i) {
            const int e = parm_state(own_parm0_[k] + i);
            if (e != kUnclaimed && e != kAppendedParm) continue;
            const int at = own_parm0_[k] - own_parm0_[0] + i;
            *pat++ = own_[k].parm_entries[i];
            *nat++ = own_names[at];
            *vat++ = own_values[at];
            ++b.parm_count;
        }
    }

  private:
    int fixed_state(int number) const { return fs_[static_cast<size_t>(number)]; }
    int parm_state(int number) const { return ps_[static_cast<size_t>(number)]; }

    bool fail(int k, int row, int column) const {
        const char* name = names_[k];
        host_emit_message(msg::kCatalogue, msg::kClaimedTwice, m_->display_name_length,
                          m_->display_name, static_cast<int>(std::strlen(name)), name, row + 1,
                          column + 1);
        return false;
    }

    // Own fixed entry i of matrix k: a missing value deletes the element,
    // any other value replaces a referenced fixed entry in place or a
    // referenced parameter at the end of the fixed list.
    bool claim_with_fixed(int k, int i) {
        const FIXEDENTRY& f = own_[k].fixed_entries[i];
        int& fstate = fs_[static_cast<size_t>(own_fixed0_[k] + i)];
        const bool deletes = is_missing(f.value);
        bool found = false;
        for (int j = 0; j < ref_[k].fixed_count; ++j) {
            if (!same_element(ref_[k].fixed_entries[j], f)) continue;
            found = true;
            int& g = fs_[static_cast<size_t>(ref_fixed0_[k] + j)];
            if (g != kUnclaimed) return fail(k, f.row, f.column);
            if (deletes) {
                if (fstate != kDropped) --nf_;
                fstate = kDropped;
                g = kDropped;
                --nf_;
            } else {
                if (fstate == kReplacesFixed) return fail(k, f.row, f.column);
                fstate = kReplacesFixed;
                --nf_;
                g = own_fixed0_[k] + i;
            }
        }
        for (int j = 0; j < ref_[k].parm_count; ++j) {
            if (!same_element(ref_[k].parm_entries[j], f)) continue;
            found = true;
            int& h = ps_[static_cast<size_t>(ref_parm0_[k] + j)];
            if (h != kUnclaimed) return fail(k, f.row, f.column);
            h = kDropped;
            --np_;
            if (deletes) {
                if (fstate != kDropped) --nf_;
                fstate = kDropped;
            } else {
                if (fstate == kReplacesFixed || fstate == kAppendedFixed)
                    return fail(k, f.row, f.column);
                fstate = kAppendedFixed;
            }
        }
        if (!found && deletes) {
            const char* name = names_[k];
            host_emit_message(msg::kCatalogue, msg::kMatrixNothingToDelete, m_->display_name_length,
                              m_->display_name, static_cast<int>(std::strlen(name)), name,
                              f.row + 1, f.column + 1);
            if (fstate != kDropped) --nf_;
            fstate = kDropped;
        }
        return true;
    }

    // Own parameter entry i of matrix k: it replaces a referenced parameter
    // in place, or a referenced fixed entry at the end of the parameter list.
    bool claim_with_parameter(int k, int i) {
        const PARMENTRY& e = own_[k].parm_entries[i];
        int& estate = ps_[static_cast<size_t>(own_parm0_[k] + i)];
        for (int j = 0; j < ref_[k].fixed_count; ++j) {
            if (!same_element(ref_[k].fixed_entries[j], e)) continue;
            int& g = fs_[static_cast<size_t>(ref_fixed0_[k] + j)];
            if (g != kUnclaimed || estate == kAppendedParm) return fail(k, e.row, e.column);
            estate = kAppendedParm;
            g = kDropped;
            --nf_;
        }
        for (int j = 0; j < ref_[k].parm_count; ++j) {
            if (!same_element(ref_[k].parm_entries[j], e)) continue;
            int& h = ps_[static_cast<size_t>(ref_parm0_[k] + j)];
            if (h != kUnclaimed || estate == kAppendedParm || estate == kReplacesParm)
                return fail(k, e.row, e.column);
            estate = kReplacesParm;
            --np_;
            h = own_parm0_[k] + i;
        }
        return true;
    }

    const MODELREC* m_;
    const char* const* names_;
    const SPARSEBLOCK* ref_;
    const SPARSEBLOCK* own_;
    int count_;
    std::vector<int> ref_fixed0_, own_fixed0_, ref_parm0_, own_parm0_;
    int nf_ = 0, np_ = 0;
    std::vector<int> fs_, ps_;
};

}  // namespace

const char* matrix_merge_outcome_name(MatrixMergeOutcome outcome) {
    switch (outcome) {
        case MatrixMergeOutcome::kMerged:
            return "merged";
        case MatrixMergeOutcome::kClaimedTwice:
            return "element claimed twice";
    }
    return "unknown";
}

MatrixMergeOutcome merge_matrix_entries(const MODELREC* m, int32_t* rename_bytes,
                                        const char* const* matrix_names, SPARSEBLOCK* merged,
                                        const SPARSEBLOCK* ref, const SPARSEBLOCK* own, int count,
                                        NAMEREF** merged_names, const NAMEREF* ref_names,
                                        const NAMEREF* own_names, double** merged_values,
                                        const double* ref_values, const double* own_values) {
    MatrixMerge merge(m, matrix_names, ref, own, count);
    if (!merge.claim()) return MatrixMergeOutcome::kClaimedTwice;

    auto* fixed = zeroed<FIXEDENTRY>(merge.fixed_count());
    auto* parms = zeroed<PARMENTRY>(merge.parm_count());
    *merged_values = zeroed<double>(merge.parm_count());
    *merged_names = zeroed<NAMEREF>(merge.parm_count());
    FIXEDENTRY* fat = fixed;
    PARMENTRY* pat = parms;
    NAMEREF* nat = *merged_names;
    double* vat = *merged_values;
    for (int k = 0; k < count; ++k) {
        SPARSEBLOCK& b = merged[k];
        b = SPARSEBLOCK{nullptr, 0, 0, pat, fat};
        fat = merge.write_fixed(k, b, fat);
        merge.write_parameters(k, b, pat, nat, vat, ref_names, own_names, ref_values, own_values,
                               rename_bytes);
        if (b.fixed_count == 0) b.fixed_entries = nullptr;
        if (b.parm_count == 0) b.parm_entries = nullptr;
    }
    return MatrixMergeOutcome::kMerged;
}

}  // namespace pelox::languages
