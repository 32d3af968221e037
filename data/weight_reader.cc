// Reads a group's weight matrix from the INWGT= data set in the GLS
// (matrix), ADF (full) or DWLS (diagonal) layout that the OUTWGT= writer
// produces, and checks a weight matrix for missing elements.
#include "data/weight_reader.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/host_bindings.h"
#include "core/missing.h"
#include "core/statement_scope.h"
#include "core/text_utils.h"
#include "core/zbysync.h"
#include "datasets/reading_pass.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::packed_index;
using pelox::packed_size;

namespace {

constexpr int kCat = 352;
constexpr int kMsgNoGroupRows = 2391;
constexpr int kMsgVariableMissing = 2407;
constexpr int kMsgVariableType = 2408;
constexpr int kMsgBySync = 2409;
constexpr int kMsgNameUnused = 2411;
constexpr int kMsgNoMeanRows = 2412;
constexpr int kMsgNoWeightRows = 2413;
constexpr int kMsgRepeatedRow = 8413;
constexpr int kTypeWidth = 8;
constexpr int kNameWidth = 32;
constexpr int kNotFound = -1;

enum RowKind { ROW_OTHER, ROW_WEIGHT, ROW_MEAN, ROW_COVMEAN };

RowKind row_kind(char* type) {
    upcase_text(type, kTypeWidth);
    const int n = trimmed_length(type, kTypeWidth);
    auto is = [&](const char* s) {
        return n == static_cast<int>(std::strlen(s)) && std::memcmp(type, s, n) == 0;
    };
    if (is("WEIGHT") || is("WGTCOV")) return ROW_WEIGHT;
    if (is("WGTMEAN")) return ROW_MEAN;
    if (is("WGTCOVMN")) return ROW_COVMEAN;
    return ROW_OTHER;
}

// Position of the named analysis variable, or kNotFound.
int analysis_index(const GROUPREC* g, const char* name) {
    int at = 0;
    const int n = trimmed_length(name, kNameWidth);
    if (n == 0 || !find_name_in_list(name, n, g->var_list, g->nvar, &at)) return kNotFound;
    return at;
}

// A variable of the weight data set: its number (0 when absent) and type.
struct Column {
    int number = 0;
    bool numeric = false;
};

Column look_up(HOSTDS* ds, const char* name, int length) {
    Column c;
    int number = 0;
    if (host_find_variable(ds, name, length, &number, 0) <= 0 || number <= 0) return c;
    VARINFO info{};
    host_get_variable_info(ds, number, &info);
    c.number = number;
    c.numeric = info.type == kVarNumeric;
    return c;
}

void name_message(const GROUPREC* g, int message, const char* name, int length) {
    host_emit_message(kCat, message, g->title_len, g->title, length, name);
}

struct Reader {
    GROUPREC* g;
    bool means;
    WeightLayout layout;
    double* w;
    int p;
    int64_t pstar;

    void set_full(int64_t r, int64_t c, double v) {
        if (!is_missing(v)) w[packed_index(r, c)] = v;
    }
    void set_diag(int64_t r, double v) {
        if (!is_missing(v)) w[r] = v;
    }
    void set_matrix(int i, int j, double v) {
        if (!is_missing(v)) w[packed_index(i, j)] = v;
    }

    // Applies one row; the names are positions or kNotFound.  Returns the
    // names that count in this layout as one key, unique among the rows of
    // the kind, or kNotFound when the row fills nothing of this layout.  (The
    // names are taken in their order: a layout may give both rows of a
    // symmetric pair.)
    int64_t apply(RowKind kind, int k, int a, int c, const double* v, bool diagonal_names) {
        switch (layout) {
            case WLAYOUT_MATRIX:
                if (kind != ROW_WEIGHT || k == kNotFound) return kNotFound;
                for (int l = 0; l < p; ++l) set_matrix(k, l, v[l]);
                return k;
            case WLAYOUT_DIAGONAL:
                if (!diagonal_names) {
                    if (kind == ROW_WEIGHT && k != kNotFound && a != kNotFound && c != kNotFound &&
                        k == c) {
                        set_diag(packed_index(k, a), v[a]);
                        return static_cast<int64_t>(k) * p + a;
                    }
                    if (kind != ROW_MEAN || !means || a == kNotFound) return kNotFound;
                    set_diag(pstar + a, v[a]);
                    return a;
                }
                if (kind == ROW_WEIGHT && k != kNotFound) {
                    for (int l = 0; l < p; ++l) set_diag(packed_index(k, l), v[l]);
                    return k;
                }
                if (kind != ROW_MEAN || !means) return kNotFound;
                for (int l = 0; l < p; ++l) set_diag(pstar + l, v[l]);
                return 0;
            case WLAYOUT_FULL:
                if (kind == ROW_WEIGHT && k != kNotFound && a != kNotFound && c != kNotFound) {
                    for (int l = 0; l < p; ++l)
                        set_full(packed_index(k, a), packed_index(c, l), v[l]);
                    return (static_cast<int64_t>(k) * p + a) * p + c;
                }
                if (kind == ROW_COVMEAN && means && k != kNotFound && a != kNotFound) {
                    for (int l = 0; l < p; ++l) set_full(pstar + l, packed_index(k, a), v[l]);
                    return static_cast<int64_t>(k) * p + a;
                }
                if (kind != ROW_MEAN || !means || a == kNotFound) return kNotFound;
                for (int l = 0; l < p; ++l) set_full(pstar + a, pstar + l, v[l]);
                return a;
        }
        return kNotFound;
    }
};

// A row repeated with the same names: the later one would silently replace
// the first.  Named by its _TYPE_ and its names.
void report_repeated_row(const GROUPREC* g, const char* type, const char (*names)[kNameWidth],
                         int name_count) {
    std::string text;
    for (int i = 0; i < name_count; ++i) {
        const int n = trimmed_length(names[i], kNameWidth);
        if (n == 0) continue;
        if (!text.empty()) text += ' ';
        text.append(names[i], static_cast<size_t>(n));
    }
    host_emit_message(kCat, kMsgRepeatedRow, g->title_len, g->title,
                      trimmed_length(type, kTypeWidth), type, static_cast<int>(text.size()),
                      text.c_str());
}

[[noreturn]] void stop_step(PROCSTATE* ps, int rc) {
    raise_rc(ps, rc);
    host_stop_step(ps->rc, 0);
}

}  // namespace

const char* weight_layout_name(int32_t layout) {
    switch (layout) {
        case WLAYOUT_MATRIX:
            return "matrix";
        case WLAYOUT_FULL:
            return "full";
        case WLAYOUT_DIAGONAL:
            return "diagonal";
        default:
            return "unknown";
    }
}

WeightLayout weight_layout_of_method(int32_t method) {
    switch (method) {
        case METHOD_WLS:
        case METHOD_LSWLS:
            return WLAYOUT_FULL;
        case METHOD_DWLS:
        case METHOD_LSDWLS:
            return WLAYOUT_DIAGONAL;
        default:
            return WLAYOUT_MATRIX;
    }
}

int64_t weight_layout_size(WeightLayout layout, int32_t p, bool means) {
    const int64_t c = packed_size(p) + (means ? p : 0);
    switch (layout) {
        case WLAYOUT_MATRIX:
            return packed_size(p);
        case WLAYOUT_FULL:
            return packed_size(c);
        default:
            return c;
    }
}

int check_weight_complete(GROUPREC* g, bool means, WeightLayout layout, const double* w,
                          int message) {
    const int64_t size = weight_layout_size(layout, g->nvar, means && layout != WLAYOUT_MATRIX);
    for (int64_t k = 0; k < size; ++k) {
        if (!is_missing(w[k])) continue;
        host_emit_message(kCat, message, g->title_len, g->title);
        return 1;
    }
    return 0;
}

int read_weight_dataset(GROUPREC* g, bool means, WeightLayout layout, double* w) {
    PROCSTATE* ps = current_procstate();
    STMTNODE* node = g->node;
    auto* ds = static_cast<HOSTDS*>(node->values[procopt::kSlotInWgt].value.dataset);
    const int p = g->nvar;
    const bool mean_part = means && layout != WLAYOUT_MATRIX;
    const bool tolerated = layout == WLAYOUT_MATRIX &&
                           stmt_bit(node, kGroupByteInherited, kGroupInWgtInherited) &&
                           ps->group_count > 1;
    if (ds == nullptr) return 1;

    bool failed = false;
    bool character_analysis = false;
    const Column gpnum = look_up(ds, "_GPNUM_", 7);
    const bool match_group = gpnum.number > 0 && g->number != 0 && ps->by_count == 0;
    if (match_group && !gpnum.numeric) {
        name_message(g, kMsgVariableType, "_GPNUM_", 7);
        failed = true;
    }
    auto required_text = [&](const char* name) {
        const Column c = look_up(ds, name, static_cast<int>(std::strlen(name)));
        if (c.number <= 0) {
            name_message(g, kMsgVariableMissing, name, static_cast<int>(std::strlen(name)));
            failed = true;
        } else if (c.numeric) {
            name_message(g, kMsgVariableType, name, static_cast<int>(std::strlen(name)));
            failed = true;
        }
        return c;
    };
    const Column type = required_text("_TYPE_");
    const Column name1 = required_text("_NAME_");
    Column name2, name3;
    bool diagonal_names = layout == WLAYOUT_DIAGONAL;
    if (layout == WLAYOUT_FULL) {
        name2 = required_text("_NAM2_");
        name3 = required_text("_NAM3_");
    } else {
        name2 = look_up(ds, "_NAM2_", 6);
        name3 = look_up(ds, "_NAM3_", 6);
        if (layout == WLAYOUT_DIAGONAL && name2.number > 0 && name3.number > 0 && !name2.numeric &&
            !name3.numeric) {
            diagonal_names = false;
        } else {
            if (name2.number > 0) name_message(g, kMsgNameUnused, "_NAM2_", 6);
            if (name3.number > 0) name_message(g, kMsgNameUnused, "_NAM3_", 6);
            name2 = name3 = Column{};
        }
    }
    std::vector<Column> columns(static_cast<size_t>(p));
    for (int l = 0; l < p; ++l) {
        const NAMEREF& nm = g->var_list[l];
        columns[l] = look_up(ds, nm.name, nm.length);
        if (columns[l].number <= 0) {
            name_message(g, kMsgVariableMissing, nm.name, nm.length);
            failed = true;
        } else if (!columns[l].numeric) {
            name_message(g, kMsgVariableType, nm.name, nm.length);
            failed = character_analysis = true;
        }
    }
    if (failed) {
        if (!tolerated || character_analysis) raise_rc(ps, RC_MODEL_DATA);
        if (ps->rc > RC_OTHER) host_stop_step(ps->rc, 0);
        return 1;
    }

    char type_text[kTypeWidth];
    char names[3][kNameWidth];
    double group_number = 0.0;
    std::vector<double> values(static_cast<size_t>(p));
    ReadingPass pass;
    if (pass.open(ds, p + 5) != 0) stop_step(ps, RC_MODEL_DATA);
    if (match_group) pass.bind(gpnum.number, &group_number, 8);
    pass.bind(type.number, type_text, kTypeWidth);
    pass.bind(name1.number, names[0], kNameWidth);
    if (name2.number > 0) pass.bind(name2.number, names[1], kNameWidth);
    if (name3.number > 0) pass.bind(name3.number, names[2], kNameWidth);
    for (int l = 0; l < p; ++l) pass.bind(columns[l].number, &values[l], 8);
    pass.end_binding();
    if (ps->by_count > 0) {
        auto* data = static_cast<HOSTDS*>(node->values[procopt::kSlotData].value.dataset);
        if (zbysync(data, ds, ps->inwgt_by_status) != 0) {
            host_emit_message(kCat, kMsgBySync, g->title_len, g->title);
            stop_step(ps, RC_GROUP_DATA);
        }
    } else {
        pass.rewind();
    }

    Reader reader{g, mean_part, layout, w, p, packed_size(p)};
    int64_t weight_rows = 0;
    bool any_row = false;
    std::set<std::pair<RowKind, int64_t>> filled;
    while (pass.next()) {
        std::memset(type_text, ' ', kTypeWidth);
        for (auto& n : names) std::memset(n, ' ', kNameWidth);
        for (double& v : values) v = missing_value();
        pass.fetch();
        if (match_group && (is_missing(group_number) || group_number != g->number)) continue;
        any_row = true;
        const RowKind kind = row_kind(type_text);
        if (kind == ROW_WEIGHT ||
            (layout == WLAYOUT_FULL && mean_part && (kind == ROW_MEAN || kind == ROW_COVMEAN)))
            ++weight_rows;
        // Each row kind reads only the names it uses: a mean row names no
        // variable in the places that stand for means.
        const int k = analysis_index(g, names[0]);
        const int a = name2.number > 0 ? analysis_index(g, names[1]) : kNotFound;
        const int c = name3.number > 0 ? analysis_index(g, names[2]) : kNotFound;
        const int64_t place = reader.apply(kind, k, a, c, values.data(), diagonal_names);
        if (place != kNotFound && !filled.emplace(kind, place).second) {
            report_repeated_row(g, type_text, names, 1 + (name2.number > 0) + (name3.number > 0));
            stop_step(ps, RC_GROUP_DATA);
        }
    }
    pass.close();
    if (weight_rows == 0) {
        const int message =
            !any_row ? kMsgNoGroupRows
                     : (mean_part && layout != WLAYOUT_MATRIX ? kMsgNoMeanRows : kMsgNoWeightRows);
        host_emit_message(kCat, message, g->title_len, g->title);
        if (!tolerated) stop_step(ps, RC_GROUP_DATA);
        return 1;
    }
    return check_weight_complete(g, means, layout, w, 2414);
}
