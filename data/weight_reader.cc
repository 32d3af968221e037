// Reads a group's weight matrix from the INWGT= data set in the GLS
// (matrix), ADF (full) or DWLS (diagonal) layout that the OUTWGT= writer
// produces, and checks a weight matrix for missing elements.
#include "data/weight_reader.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/data/missing.h"
#include "core/data/reading_pass.h"
#include "core/data/zbysync.h"
#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::packed_index;
using pelox::packed_size;
using namespace pelox::core;

namespace pelox::data {

namespace {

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
    host_emit_message(msg::kCatalogue, message, g->title_len, g->title, length, name);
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
    host_emit_message(msg::kCatalogue, msg::kInWgtRepeatedRow, g->title_len, g->title,
                      trimmed_length(type, kTypeWidth), type, static_cast<int>(text.size()),
                      text.c_str());
}

[[noreturn]] void stop_step(PROCSTATE* ps, int rc) {
    raise_rc(ps, rc);
    host_stop_step(ps->rc, 0);
}

// The variables of a weight data set that a group reads.
struct WeightColumns {
    Column gpnum, type, name1, name2, name3;
    std::vector<Column> values;   // the analysis variables
    bool match_group = false;     // rows are selected by _GPNUM_
    bool diagonal_names = false;  // DWLS rows name their diagonal element by _NAME_ alone
    bool failed = false;
    bool character_analysis = false;  // an analysis variable is character
    int name_count() const { return 1 + (name2.number > 0) + (name3.number > 0); }
};

// Looks up the variables of the layout; failed after the messages of the
// missing ones and of those of the wrong type.
WeightColumns weight_columns(const PROCSTATE* ps, const GROUPREC* g, HOSTDS* ds,
                             WeightLayout layout) {
    WeightColumns c;
    c.gpnum = look_up(ds, "_GPNUM_", 7);
    c.match_group = c.gpnum.number > 0 && g->number != 0 && ps->by_count == 0;
    if (c.match_group && !c.gpnum.numeric) {
        name_message(g, msg::kVariableType, "_GPNUM_", 7);
        c.failed = true;
    }
    auto required_text = [&](const char* name) {
        const Column col = look_up(ds, name, static_cast<int>(std::strlen(name)));
        if (col.number <= 0) {
            name_message(g, msg::kVariableMissing, name, static_cast<int>(std::strlen(name)));
            c.failed = true;
        } else if (col.numeric) {
            name_message(g, msg::kVariableType, name, static_cast<int>(std::strlen(name)));
            c.failed = true;
        }
        return col;
    };
    c.type = required_text("_TYPE_");
    c.name1 = required_text("_NAME_");
    c.diagonal_names = layout == WLAYOUT_DIAGONAL;
    if (layout == WLAYOUT_FULL) {
        c.name2 = required_text("_NAM2_");
        c.name3 = required_text("_NAM3_");
    } else {
        c.name2 = look_up(ds, "_NAM2_", 6);
        c.name3 = look_up(ds, "_NAM3_", 6);
        if (layout == WLAYOUT_DIAGONAL && c.name2.number > 0 && c.name3.number > 0 &&
            !c.name2.numeric && !c.name3.numeric) {
            c.diagonal_names = false;
        } else {
            if (c.name2.number > 0) name_message(g, msg::kNameUnused, "_NAM2_", 6);
            if (c.name3.number > 0) name_message(g, msg::kNameUnused, "_NAM3_", 6);
            c.name2 = c.name3 = Column{};
        }
    }
    c.values.resize(static_cast<size_t>(g->nvar));
    for (int l = 0; l < g->nvar; ++l) {
        const NAMEREF& nm = g->var_list[l];
        c.values[l] = look_up(ds, nm.name, nm.length);
        if (c.values[l].number <= 0) {
            name_message(g, msg::kVariableMissing, nm.name, nm.length);
            c.failed = true;
        } else if (!c.values[l].numeric) {
            name_message(g, msg::kVariableType, nm.name, nm.length);
            c.failed = c.character_analysis = true;
        }
    }
    return c;
}

// The cells a row of the weight data set is read into.
struct WeightRowCells {
    char type[kTypeWidth];
    char names[3][kNameWidth];
    double group_number = 0.0;
    std::vector<double> values;
};

// Binds the columns to the cells and positions the pass at the group's
// rows: the BY group synchronised with the data (a failure stops the
// step), else the start.
void bind_weight_rows(ReadingPass& pass, PROCSTATE* ps, const GROUPREC* g, HOSTDS* ds,
                      const WeightColumns& c, WeightRowCells* cells) {
    const int p = g->nvar;
    cells->values.resize(static_cast<size_t>(p));
    if (pass.open(ds, p + 5) != 0) stop_step(ps, RC_MODEL_DATA);
    if (c.match_group) pass.bind(c.gpnum.number, &cells->group_number, 8);
    pass.bind(c.type.number, cells->type, kTypeWidth);
    pass.bind(c.name1.number, cells->names[0], kNameWidth);
    if (c.name2.number > 0) pass.bind(c.name2.number, cells->names[1], kNameWidth);
    if (c.name3.number > 0) pass.bind(c.name3.number, cells->names[2], kNameWidth);
    for (int l = 0; l < p; ++l) pass.bind(c.values[l].number, &cells->values[l], 8);
    pass.end_binding();
    if (ps->by_count > 0) {
        auto* data = static_cast<HOSTDS*>(g->node->values[procopt::kSlotData].value.dataset);
        if (zbysync(data, ds, ps->inwgt_by_status) != 0) {
            host_emit_message(msg::kCatalogue, msg::kInWgtBySync, g->title_len, g->title);
            stop_step(ps, RC_GROUP_DATA);
        }
    } else {
        pass.rewind();
    }
}

// What the rows of the group gave.
struct WeightRowCounts {
    int64_t weight_rows = 0;  // rows of the weight (and, in full, the mean) kinds
    bool any_row = false;     // rows of the group at all
};

// Applies the group's rows in order; a row repeated with the same names
// stops the step (message 8413).
WeightRowCounts apply_weight_rows(ReadingPass& pass, PROCSTATE* ps, Reader& reader,
                                  const WeightColumns& c, WeightRowCells& cells) {
    const GROUPREC* g = reader.g;
    WeightRowCounts counts;
    std::set<std::pair<RowKind, int64_t>> filled;
    while (pass.next()) {
        std::memset(cells.type, ' ', kTypeWidth);
        for (auto& n : cells.names) std::memset(n, ' ', kNameWidth);
        for (double& v : cells.values) v = missing_value();
        pass.fetch();
        if (c.match_group && (is_missing(cells.group_number) || cells.group_number != g->number))
            continue;
        counts.any_row = true;
        const RowKind kind = row_kind(cells.type);
        if (kind == ROW_WEIGHT || (reader.layout == WLAYOUT_FULL && reader.means &&
                                   (kind == ROW_MEAN || kind == ROW_COVMEAN)))
            ++counts.weight_rows;
        // Each row kind reads only the names it uses: a mean row names no
        // variable in the places that stand for means.
        const int k = analysis_index(g, cells.names[0]);
        const int a = c.name2.number > 0 ? analysis_index(g, cells.names[1]) : kNotFound;
        const int col = c.name3.number > 0 ? analysis_index(g, cells.names[2]) : kNotFound;
        const int64_t place = reader.apply(kind, k, a, col, cells.values.data(), c.diagonal_names);
        if (place != kNotFound && !filled.emplace(kind, place).second) {
            report_repeated_row(g, cells.type, cells.names, c.name_count());
            stop_step(ps, RC_GROUP_DATA);
        }
    }
    return counts;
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
        host_emit_message(msg::kCatalogue, message, g->title_len, g->title);
        return 1;
    }
    return 0;
}

int read_weight_dataset(PROCSTATE* ps, GROUPREC* g, bool means, WeightLayout layout, double* w) {
    auto* ds = static_cast<HOSTDS*>(g->node->values[procopt::kSlotInWgt].value.dataset);
    const bool mean_part = means && layout != WLAYOUT_MATRIX;
    const bool tolerated = layout == WLAYOUT_MATRIX &&
                           stmt_bit(g->node, kGroupByteInherited, kGroupInWgtInherited) &&
                           ps->group_count > 1;
    if (ds == nullptr) return 1;
    const WeightColumns columns = weight_columns(ps, g, ds, layout);
    if (columns.failed) {
        if (!tolerated || columns.character_analysis) raise_rc(ps, RC_MODEL_DATA);
        if (ps->rc > RC_OTHER) host_stop_step(ps->rc, 0);
        return 1;
    }
    WeightRowCells cells;
    ReadingPass pass;
    bind_weight_rows(pass, ps, g, ds, columns, &cells);
    Reader reader{g, mean_part, layout, w, g->nvar, packed_size(g->nvar)};
    const WeightRowCounts counts = apply_weight_rows(pass, ps, reader, columns, cells);
    pass.close();
    if (counts.weight_rows == 0) {
        const int message =
            !counts.any_row
                ? msg::kNoGroupRows
                : (mean_part && layout != WLAYOUT_MATRIX ? msg::kNoMeanRows : msg::kNoWeightRows);
        host_emit_message(msg::kCatalogue, message, g->title_len, g->title);
        if (!tolerated) stop_step(ps, RC_GROUP_DATA);
        return 1;
    }
    return check_weight_complete(g, means, layout, w, msg::kReadIncomplete);
}

}  // namespace pelox::data
