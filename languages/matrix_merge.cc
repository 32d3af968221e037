// The merge of a model defined by REFMODEL with the model it refers to,
// matrix by matrix: the referenced entries keep their order and place, an
// element the model sets again replaces them in place (or moves to the end
// of its new list when it changes kind), a missing fixed value deletes.
#include <cstring>
#include <vector>

#include "core/host_bindings.h"
#include "core/memory_pools.h"
#include "core/missing.h"
#include "languages/matrix_statement.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"

namespace {

constexpr int kSite = 2157;
constexpr int kMsgClaimedTwice = 2236;
constexpr int kMsgNothingToDelete = 2319;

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

}  // namespace

int merge_matrix_entries(const MODELREC* m, int32_t* rename_bytes, const char* const* matrix_names,
                         SPARSEBLOCK* merged, const SPARSEBLOCK* ref, const SPARSEBLOCK* own,
                         int count, NAMEREF** merged_names, const NAMEREF* ref_names,
                         const NAMEREF* own_names, double** merged_values, const double* ref_values,
                         const double* own_values) {
    // Global entry numbers: referenced entries of every matrix, then own.
    std::vector<int> ref_fixed0(count), own_fixed0(count), ref_parm0(count), own_parm0(count);
    int nf = 0, np = 0;
    for (int k = 0; k < count; ++k) {
        ref_fixed0[k] = nf;
        nf += ref[k].fixed_count;
        ref_parm0[k] = np;
        np += ref[k].parm_count;
    }
    for (int k = 0; k < count; ++k) {
        own_fixed0[k] = nf;
        nf += own[k].fixed_count;
        own_parm0[k] = np;
        np += own[k].parm_count;
    }
    std::vector<int> fs(static_cast<size_t>(nf), kUnclaimed),
        ps(static_cast<size_t>(np), kUnclaimed);
    auto fail = [&](int k, int row, int column) {
        const char* name = matrix_names[k];
        host_emit_message(352, kMsgClaimedTwice, m->display_name_length, m->display_name,
                          static_cast<int>(std::strlen(name)), name, row + 1, column + 1);
        return 1;
    };
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < own[k].fixed_count; ++i) {
            const FIXEDENTRY& f = own[k].fixed_entries[i];
            int& fstate = fs[static_cast<size_t>(own_fixed0[k] + i)];
            const bool deletes = is_missing(f.value);
            bool found = false;
            for (int j = 0; j < ref[k].fixed_count; ++j) {
                if (!same_element(ref[k].fixed_entries[j], f)) continue;
                found = true;
                int& g = fs[static_cast<size_t>(ref_fixed0[k] + j)];
                if (g != kUnclaimed) return fail(k, f.row, f.column);
                if (deletes) {
                    if (fstate != kDropped) --nf;
                    fstate = kDropped;
                    g = kDropped;
                    --nf;
                } else {
                    if (fstate == kReplacesFixed) return fail(k, f.row, f.column);
                    fstate = kReplacesFixed;
                    --nf;
                    g = own_fixed0[k] + i;
                }
            }
            for (int j = 0; j < ref[k].parm_count; ++j) {
                if (!same_element(ref[k].parm_entries[j], f)) continue;
                found = true;
                int& h = ps[static_cast<size_t>(ref_parm0[k] + j)];
                if (h != kUnclaimed) return fail(k, f.row, f.column);
                h = kDropped;
                --np;
                if (deletes) {
                    if (fstate != kDropped) --nf;
                    fstate = kDropped;
                } else {
                    if (fstate == kReplacesFixed || fstate == kAppendedFixed)
                        return fail(k, f.row, f.column);
                    fstate = kAppendedFixed;
                }
            }
            if (!found && deletes) {
                const char* name = matrix_names[k];
                host_emit_message(352, kMsgNothingToDelete, m->display_name_length, m->display_name,
                                  static_cast<int>(std::strlen(name)), name, f.row + 1,
                                  f.column + 1);
                if (fstate != kDropped) --nf;
                fstate = kDropped;
            }
        }
    }
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < own[k].parm_count; ++i) {
            const PARMENTRY& e = own[k].parm_entries[i];
            int& estate = ps[static_cast<size_t>(own_parm0[k] + i)];
            for (int j = 0; j < ref[k].fixed_count; ++j) {
                if (!same_element(ref[k].fixed_entries[j], e)) continue;
                int& g = fs[static_cast<size_t>(ref_fixed0[k] + j)];
                if (g != kUnclaimed || estate == kAppendedParm) return fail(k, e.row, e.column);
                estate = kAppendedParm;
                g = kDropped;
                --nf;
            }
            for (int j = 0; j < ref[k].parm_count; ++j) {
                if (!same_element(ref[k].parm_entries[j], e)) continue;
                int& h = ps[static_cast<size_t>(ref_parm0[k] + j)];
                if (h != kUnclaimed || estate == kAppendedParm || estate == kReplacesParm)
                    return fail(k, e.row, e.column);
                estate = kReplacesParm;
                --np;
                h = own_parm0[k] + i;
            }
        }
    }

    auto* fixed = zeroed<FIXEDENTRY>(nf);
    auto* parms = zeroed<PARMENTRY>(np);
    *merged_values = zeroed<double>(np);
    *merged_names = zeroed<NAMEREF>(np);
    FIXEDENTRY* fat = fixed;
    PARMENTRY* pat = parms;
    NAMEREF* nat = *merged_names;
    double* vat = *merged_values;
    for (int k = 0; k < count; ++k) {
        SPARSEBLOCK& b = merged[k];
        b = SPARSEBLOCK{nullptr, 0, 0, pat, fat};
        for (int j = 0; j < ref[k].fixed_count; ++j) {
            const int g = fs[static_cast<size_t>(ref_fixed0[k] + j)];
            if (g == kDropped) continue;
            // A claimed referenced entry holds the number of its own
            // replacement, always of the same matrix.
            *fat++ =
                g == kUnclaimed ? ref[k].fixed_entries[j] : own[k].fixed_entries[g - own_fixed0[k]];
            ++b.fixed_count;
        }
        for (int i = 0; i < own[k].fixed_count; ++i) {
            const int f = fs[static_cast<size_t>(own_fixed0[k] + i)];
            if (f != kUnclaimed && f != kAppendedFixed) continue;
            *fat++ = own[k].fixed_entries[i];
            ++b.fixed_count;
        }
        for (int j = 0; j < ref[k].parm_count; ++j) {
            const int h = ps[static_cast<size_t>(ref_parm0[k] + j)];
            if (h == kDropped) continue;
            if (h == kUnclaimed) {
                const int at = ref_parm0[k] + j;
                *pat++ = ref[k].parm_entries[j];
                *nat = ref_names[at];
                *vat = ref_values[at];
                if (m->rename_count != 0 && nat->length != 0)
                    resolve_prefix_name(nat, vat, m->rename_table, m->rename_count, rename_bytes);
            } else {
                const int i = h - own_parm0[k];
                const int at = h - own_parm0[0];
                *pat++ = own[k].parm_entries[i];
                *nat = own_names[at];
                *vat = own_values[at];
            }
            ++nat;
            ++vat;
            ++b.parm_count;
        }
        for (int i = 0; i < own[k].parm_count; ++i) {
            const int e = ps[static_cast<size_t>(own_parm0[k] + i)];
            if (e != kUnclaimed && e != kAppendedParm) continue;
            const int at = own_parm0[k] - own_parm0[0] + i;
            *pat++ = own[k].parm_entries[i];
            *nat++ = own_names[at];
            *vat++ = own_values[at];
            ++b.parm_count;
        }
        if (b.fixed_count == 0) b.fixed_entries = nullptr;
        if (b.parm_count == 0) b.parm_entries = nullptr;
    }
    return 0;
}
