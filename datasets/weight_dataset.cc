// The weight data set (OUTWGT=): the weight matrix a group's estimation
// method uses, in the GLS, DWLS or ADF layout that the INWGT= reader reads.
#include <vector>

#include "core/statement_scope.h"
#include "core/text_utils.h"
#include "datasets/datasets_phase.h"
#include "datasets/output_sets.h"
#include "host/missing_values.h"
#include "modelrec.h"
#include "packed_index.h"
#include "zma/zma.h"

namespace {

constexpr int kNoPosition = -10000;

}  // namespace

const char* weight_kind_name(int kind) {
    switch (kind) {
        case WEIGHTKIND_GLS:
            return "GLS";
        case WEIGHTKIND_ADF:
            return "ADF";
        case WEIGHTKIND_DWLS:
            return "DWLS";
        default:
            return "";
    }
}

int weight_kind_of_method(int method) {
    switch (method) {
        case METHOD_GLS:
        case METHOD_LSGLS:
            return WEIGHTKIND_GLS;
        case 7:
        case 9:
        case METHOD_WLS:
        case METHOD_LSWLS:
            return WEIGHTKIND_ADF;
        case METHOD_DWLS:
        case METHOD_LSDWLS:
            return WEIGHTKIND_DWLS;
        default:
            return WEIGHTKIND_NONE;
    }
}

void write_weight_dataset(GROUPREC* group, int method) {
    const int kind = weight_kind_of_method(method);
    if (kind == WEIGHTKIND_NONE) return;
    OUTDATASET* set = group_output_set(group, OUTSET_WEIGHT);
    OUTPUTSETS* sets = step_output_sets(current_procstate());
    if (set == nullptr || sets == nullptr || set->failed || group->weight_matrix < 0) return;
    const GROUPREC& g = *group;
    sets->number_cell = set->number_variable ? g.number : 0.0;
    const int n = set->value_cells;
    std::vector<int> pos(static_cast<size_t>(n), kNoPosition);
    for (int k = 0; k < n; ++k) {
        int at = 0;
        if (find_name_in_list(set->names[k].name,
                              trimmed_length(set->names[k].name, set->names[k].length), g.var_list,
                              g.nvar, &at))
            pos[k] = at;
    }
    const bool means = g.model != nullptr && g.model->mean_structure;
    const int64_t P = static_cast<int64_t>(g.nvar) * (g.nvar + 1) / 2;

    const int m = g.weight_matrix;
    const double* data = zmakey(m, 'f') == 0 ? zmaread(m) : nullptr;
    auto stored = [&](int64_t k) {
        return data != nullptr ? data[k] : zma_get_stored_element(m, static_cast<int>(k));
    };
    auto symmetric = [&](int64_t i, int64_t j) {
        return stored(i >= j ? pelox::packed_index(i, j) : pelox::packed_index(j, i));
    };
    auto moment = [](int i, int j) {
        return i >= j ? pelox::packed_index(i, j) : pelox::packed_index(j, i);
    };
    auto name_of = [&](char* cell, int k) {
        set_text_cell(cell, kOutNameWidth, set->names[k].name,
                      trimmed_length(set->names[k].name, set->names[k].length));
    };
    auto clear = [&]() {
        for (int k = 0; k < n; ++k) sets->values[k] = missing_value();
    };

    set_text_cell(sets->type, kOutTypeWidth, "WGTTYPE");
    set_text_cell(sets->name, kOutNameWidth, weight_kind_name(kind));
    set_text_cell(sets->name2, kOutNameWidth, "");
    set_text_cell(sets->name3, kOutNameWidth, "");
    clear();
    append_output_row(set);

    if (kind != WEIGHTKIND_ADF) {
        set_text_cell(sets->type, kOutTypeWidth, "WGTCOV");
        for (int r = 0; r < n; ++r) {
            if (pos[r] == kNoPosition) continue;
            const int i = pos[r];
            name_of(sets->name, r);
            clear();
            for (int c = 0; c < n; ++c) {
                const int l = pos[c];
                if (l == kNoPosition || l > i) continue;
                sets->values[c] = kind == WEIGHTKIND_GLS ? symmetric(i, l) : stored(moment(i, l));
            }
            append_output_row(set);
        }
        if (kind == WEIGHTKIND_DWLS && means) {
            set_text_cell(sets->type, kOutTypeWidth, "WGTMEAN");
            set_text_cell(sets->name, kOutNameWidth, "_Mean_");
            clear();
            for (int c = 0; c < n; ++c)
                if (pos[c] != kNoPosition) sets->values[c] = stored(P + pos[c]);
            append_output_row(set);
        }
    } else {
        set_text_cell(sets->type, kOutTypeWidth, "WGTCOV");
        for (int ri = 0; ri < n; ++ri) {
            if (pos[ri] == kNoPosition) continue;
            const int i = pos[ri];
            name_of(sets->name, ri);
            for (int rj = 0; rj < n; ++rj) {
                if (pos[rj] == kNoPosition || pos[rj] > i) continue;
                const int j = pos[rj];
                name_of(sets->name2, rj);
                const int64_t r = moment(i, j);
                for (int rk = 0; rk < n; ++rk) {
                    if (pos[rk] == kNoPosition || pos[rk] > i) continue;
                    const int k = pos[rk];
                    name_of(sets->name3, rk);
                    clear();
                    for (int c = 0; c < n; ++c) {
                        const int l = pos[c];
                        if (l == kNoPosition || l > k || (k == i && l > j)) continue;
                        sets->values[c] = symmetric(r, moment(k, l));
                    }
                    append_output_row(set);
                }
            }
        }
        if (means) {
            set_text_cell(sets->type, kOutTypeWidth, "WGTCOVMN");
            set_text_cell(sets->name3, kOutNameWidth, "_Mean_");
            for (int ri = 0; ri < n; ++ri) {
                if (pos[ri] == kNoPosition) continue;
                name_of(sets->name, ri);
                for (int rj = 0; rj < n; ++rj) {
                    if (pos[rj] == kNoPosition || pos[rj] > pos[ri]) continue;
                    name_of(sets->name2, rj);
                    clear();
                    for (int c = 0; c < n; ++c)
                        if (pos[c] != kNoPosition)
                            sets->values[c] = symmetric(P + pos[c], moment(pos[ri], pos[rj]));
                    append_output_row(set);
                }
            }
            set_text_cell(sets->type, kOutTypeWidth, "WGTMEAN");
            set_text_cell(sets->name, kOutNameWidth, "_Mean_");
            for (int ri = 0; ri < n; ++ri) {
                if (pos[ri] == kNoPosition) continue;
                name_of(sets->name2, ri);
                clear();
                for (int c = 0; c < n; ++c)
                    if (pos[c] != kNoPosition && pos[c] <= pos[ri])
                        sets->values[c] = symmetric(P + pos[ri], P + pos[c]);
                append_output_row(set);
            }
        }
    }
    if (data != nullptr) zmakey(m, 'u');
}
