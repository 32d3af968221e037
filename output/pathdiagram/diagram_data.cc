// The "PathDiagramData" data object: node rows, then link rows.
#include "output/pathdiagram/diagram_data.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "grouprec.h"
#include "host/message_numbers.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Writes the table a path diagram is drawn from: node rows first, then link rows, each filling its
// own part of one common set of columns. The constructor of DiagramRows settles the switches for
// labels, means and emphasis, and write() then defines the columns, binds the template, writes the
// rows and renders them. The columns are tied to the buffers text_ and number_, so a row is made
// by reset(), filling cells and t.row(). Link rows refer to nodes by id, with a reserved id for
// the constant.
constexpr const char* kConstantId = "_ConstantOne_";

// Node priorities: structural and latent nodes lead the layout, error
// nodes follow it.
constexpr double kPriorityLeading = 1.0;
// Given to the constant and to observed nodes outside the structural part, but only when the
// diagram has a latent node; without one they take the leading priority.
constexpr double kPriorityOther = 2.0;
constexpr double kPriorityError = 3.0;
// A node's drawn size is twice its size option; plain nodes have size 2.
constexpr double kPlainSize = 2.0;
// Used as the drawn size without doubling, so an error node is half as large as a plain node under
// emphasis.
constexpr double kEmphasisErrorSize = 1.0;

// Row numbers in text_, with the last entry giving the array size. The order of the columns is set
// by define_columns, not here.
enum TextCell {
    NODE_ID,
    NODE_SHAPE,
    NODE_LABEL,
    VARLABEL,
    MEAN_PARM,
    VAR_PARM,
    NODE_OUTLABEL,
    LINK_ID,
    FROM_ID,
    TO_ID,
    LINK_DIR,
    PATH_PARM,
    LINK_LABEL,
    TEXT_CELLS
};
// Indexes into number_, closed by the array size. A cell that a row does not set goes out as
// missing.
enum NumberCell {
    NODE_SIZE,
    MEAN_VAL,
    MEAN_SE,
    VAR_VAL,
    VAR_SE,
    MEAN_FLAG,
    VAR_FLAG,
    NODE_PRIORITY,
    PATH_VAL,
    PATH_SE,
    PATH_FLAG,
    LINK_PRIORITY,
    NUMBER_CELLS
};

// The cut of text to at most width bytes that splits no UTF-8 sequence.
size_t bounded_length(const std::string& text, int width) {
    size_t n = text.size();
    if (n <= static_cast<size_t>(width)) return n;
    // The text is longer than width here, so text[n] is the first byte cut off. If it is a
    // continuation byte, the cut moves back to the start of its character: three ASCII letters and
    // a two-byte character at width 4 are cut to 3 bytes.
    n = static_cast<size_t>(width);
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Serves one diagram. It keeps references to the context, graph and options, which must outlive
// it, and its link numbers run on across the lists.
class DiagramRows {
  public:
    DiagramRows(PROCSTATE* ps, PdLabelContext* c, bool structural)
        : ps_(ps), c_(*c), g_(*c->graph), o_(*c->options), structural_(structural) {
        const MODELREC& m = *c_.model;
        labels_ = pd_labels_apply(c_);
        as_links_ = pd_variances_as_links(o_, m);
        constant_ = pd_constant_drawn(o_, m, c_.kind);
        // Means appear in node labels only when they are not drawn as links from the constant.
        const bool means_shown = m.mean_structure && o_.means && !o_.edges_with_means;
        // Depends on labels_ and as_links_, which must be set before it. It decides whether the
        // NodeOutlabel column exists.
        outlabels_ =
            labels_ &&
            (o_.variances || (o_.error_nodes && o_.error_variances && !as_links_) || means_shown);
        // A standardized diagram shows no means, so its labels have no place for one even when the
        // column exists.
        means_in_outlabels_ = means_shown && c_.kind != PDKIND_STANDARDIZED;
        latent_ = g_.has_latent();
        // A structural diagram has no other part to set back, so emphasis applies to the full one
        // only.
        emphasis_ = o_.emphasize_structural && !structural_;
    }

    void write(OUTDATAREF* ref) {
        // Opens the scope that the last call closes by sending no attributes; the table has to be
        // built and rendered between the two.
        OUTATTR scope[] = {out_attr_counted(OUTATTR_DATA_OBJECT_TYPE, "DS", 2)};
        send_output(ps_->output_manager, OUT_DATA_OBJECT_SCOPE, 1, scope);
        ResultsTable table(ps_, "PathDiagramData",
                           host_make_message_text(msg::kCatalogue, msg::kTextDataObjectLabel));
        define_columns(table);
        OUTATTR bind[] = {out_attr_handle_out(OUTATTR_POSITIONAL),
                          out_attr_handle(OUTATTR_DATA_OBJECT, table.handle()),
                          out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.PathDiagramData"),
                          out_attr_pointer(OUTATTR_DATA_REF_OUT, ref)};
        send_output(ps_->output_manager, OUT_BIND_TEMPLATE, 4, bind);
        // The first attribute is an output, so the handle can be read only after the send. The
        // same call fills ref for the graph.
        OUTOBJ* bound = out_attr_handle_value(bind[0]);
        write_node_rows(table);
        write_link_rows(table);
        end_rows_and_render(ps_->output_manager, table.handle(), bound);
        send_output(ps_->output_manager, OUT_DATA_OBJECT_SCOPE, 0, nullptr);
    }

  private:
    // The width given here must agree with the one put() uses for the same cell.
    void text_column(ResultsTable& t, const char* name, TextCell cell, int width) {
        t.column({out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_CHARS),
                  out_attr_literal(OUTATTR_NAME, name), out_attr_literal(OUTATTR_LABEL, name),
                  out_attr_int(OUTATTR_DISPLAY_WIDTH, width), out_attr_int(OUTATTR_WIDTH, width)},
                 text_[cell]);
    }
    void number_column(ResultsTable& t, const char* name, NumberCell cell) {
        t.column({out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                  out_attr_literal(OUTATTR_NAME, name), out_attr_literal(OUTATTR_LABEL, name)},
                 &number_[cell]);
    }

    // NodeOutlabel and LinkLabel exist only under the flags that also guard filling their cells.
    void define_columns(ResultsTable& t) {
        text_column(t, "NodeId", NODE_ID, kPdIdWidth);
        text_column(t, "NodeShape", NODE_SHAPE, kPdIdWidth);
        text_column(t, "NodeLabel", NODE_LABEL, kPdIdWidth);
        text_column(t, "Varlabel", VARLABEL, kPdIdWidth);
        text_column(t, "MeanParm", MEAN_PARM, kPdIdWidth);
        text_column(t, "VarParm", VAR_PARM, kPdIdWidth);
        if (outlabels_) text_column(t, "NodeOutlabel", NODE_OUTLABEL, kPdLabelWidth);
        number_column(t, "NodeSize", NODE_SIZE);
        number_column(t, "MeanVal", MEAN_VAL);
        number_column(t, "MeanSe", MEAN_SE);
        number_column(t, "VarVal", VAR_VAL);
        number_column(t, "VarSe", VAR_SE);
        number_column(t, "MeanFlag", MEAN_FLAG);
        number_column(t, "VarFlag", VAR_FLAG);
        number_column(t, "NodePriority", NODE_PRIORITY);
        text_column(t, "LinkId", LINK_ID, kPdIdWidth);
        text_column(t, "FromId", FROM_ID, kPdIdWidth);
        text_column(t, "ToId", TO_ID, kPdIdWidth);
        text_column(t, "LinkDir", LINK_DIR, kPdIdWidth);
        text_column(t, "Pathparm", PATH_PARM, kPdIdWidth);
        if (labels_) text_column(t, "LinkLabel", LINK_LABEL, kPdLabelWidth);
        number_column(t, "PathVal", PATH_VAL);
        number_column(t, "PathSe", PATH_SE);
        number_column(t, "Pathflag", PATH_FLAG);
        number_column(t, "LinkPriority", LINK_PRIORITY);
        t.end_columns();
    }

    // Clears what the previous row left in the shared buffers; otherwise a link row would repeat
    // the id and label of the last node.
    void reset() {
        for (auto& cell : text_) std::memset(cell, ' ', sizeof cell);
        for (double& v : number_) v = missing_value();
    }
    void put(TextCell cell, const std::string& text) {
        const int width = cell == NODE_OUTLABEL || cell == LINK_LABEL ? kPdLabelWidth : kPdIdWidth;
        fill_fixed_cell(text_[cell], width, text.data(),
                        static_cast<int>(bounded_length(text, width)));
    }

    // Positions from node_count() on are error nodes. The result of at() is dereferenced
    // unchecked, so the -1 of the constant must be handled by the caller.
    const PdNode& node(int32_t position) const { return *g_.at(position); }

    // The ends must match in this order. A variance has both ends equal and a mean has end_b = -1;
    // the first match wins, and null means none.
    const PDLINK* find_link(int list, int32_t end_a, int32_t end_b) const {
        for (const PDLINK& l : g_.lists[list]) {
            if (l.end_a == end_a && l.end_b == end_b) return &l;
        }
        return nullptr;
    }

    // "(mean,variance)" with either part where the node's label shows means,
    // "(variance)" where it shows none; blank when no part has label text.
    std::string outlabel(int32_t position, const PdNode& n, bool error_node) {
        const bool exogenous = n.kind == PDNODE_OBS_EXO || n.kind == PDNODE_LAT_EXO;
        const bool mean_slot = !error_node && means_in_outlabels_;
        std::string text;
        // opened tracks the parenthesis and any tracks real label text. A mean of 0.5 and a
        // variance of 1.2 give (0.5,1.2), and a mean alone gives (0.5,); when both parts are empty
        // the brackets are dropped.
        bool opened = false, any = false;
        if (mean_slot) {
            const PDLINK* mean =
                find_link(exogenous ? PDLIST_EXO_MEANS : PDLIST_ENDO_MEANS, position, -1);
            if (mean != nullptr) {
                text = "(";
                const size_t before = text.size();
                append_parameter_label(&text, *mean, exogenous ? PDITEM_EXO_MEAN : PDITEM_ENDO_MEAN,
                                       &c_);
                any |= text.size() > before;
                text += ",";
                opened = true;
            } else if (c_.kind == PDKIND_UNSTANDARDIZED) {
                // A mean that no parameter sets is fixed at 0, and labelled
                // as one that a MEAN statement fixes at 0.
                PDLINK zero;
                zero.end_a = position;
                zero.end_b = -1;
                text = "(";
                append_parameter_label(&text, zero, exogenous ? PDITEM_EXO_MEAN : PDITEM_ENDO_MEAN,
                                       &c_);
                any |= text.size() > 1;
                text += ",";
                opened = true;
            }
        }
        // Variances drawn as links are left out here so that they do not appear twice.
        const bool variances = (error_node ? o_.error_variances : o_.variances) && !as_links_;
        if (variances) {
            // An error node searches with its own position beyond the regular nodes, and takes the
            // endogenous list whatever its kind.
            const int list = exogenous && !error_node ? PDLIST_EXO_COV : PDLIST_ENDO_COV;
            const PDLINK* variance = find_link(list, position, position);
            if (variance != nullptr) {
                // Without a mean the comma is still written where a mean has its place, so the
                // variance stays second, as in (,1.2).
                if (!opened) text = mean_slot ? "(," : "(";
                opened = true;
                const size_t before = text.size();
                append_parameter_label(&text, *variance,
                                       list == PDLIST_EXO_COV ? PDITEM_EXO_COV : PDITEM_ENDO_COV,
                                       &c_);
                any |= text.size() > before;
            }
        }
        if (opened) text += ")";
        return any ? text : std::string();
    }

    double node_size(const PdNode& n, bool error_node) const {
        // Under emphasis only structural nodes grow: an emphasis size of 3 draws them at 6 while
        // other regular nodes stay at 2. Without a latent node the ordinary sizes apply.
        if (emphasis_ && latent_) {
            if (error_node) return kEmphasisErrorSize;
            return n.structural ? 2.0 * o_.emphasis_size : kPlainSize;
        }
        if (error_node) return 2.0 * o_.error_size;
        // In a structural diagram each regular node is sized like a factor, including observed
        // ones that were added.
        if (structural_ || pd_node_is_latent(n.kind) || n.structural) return 2.0 * o_.factor_size;
        return kPlainSize;
    }

    // Error nodes are tested first, so they come last even when the diagram has no latent node.
    double node_priority(const PdNode& n, bool error_node) const {
        if (error_node) return kPriorityError;
        if (pd_node_is_latent(n.kind) || n.structural || !latent_) return kPriorityLeading;
        return kPriorityOther;
    }

    void write_node(ResultsTable& t, int32_t position, bool error_node) {
        const PdNode& n = node(position);
        reset();
        put(NODE_ID, n.id);
        const bool observed = n.kind == PDNODE_OBS_ENDO || n.kind == PDNODE_OBS_EXO;
        put(NODE_SHAPE, observed ? "rectangle" : "oval");
        number_[NODE_PRIORITY] = node_priority(n, error_node);
        number_[NODE_SIZE] = node_size(n, error_node);
        // A hidden node still gets its row with id, shape and size, because links refer to it;
        // only its texts are left blank.
        const bool hidden = emphasis_ && (error_node || !n.structural);
        if (!hidden) {
            put(NODE_LABEL, n.label);
            if (outlabels_) put(NODE_OUTLABEL, outlabel(position, n, error_node));
        }
        t.row();
    }

    // The regular nodes in the order their rows are written: the observed
    // nodes in the order of the analysed variables (the data set's, or the
    // VAR statement's), each in the place of one observed node of the
    // graph's order, the latent nodes where the graph has them.  The layout
    // stacks the observed nodes of a rank in the order of their rows.
    std::vector<int32_t> regular_row_order() const {
        std::unordered_map<std::string, int> analysed;
        // Stops at the first group that uses this model and yields names. A repeated name keeps
        // its first index, since emplace does not overwrite.
        for (int gi = 0; gi < ps_->group_count && analysed.empty(); ++gi) {
            const GROUPREC& g = ps_->groups[gi];
            if (g.model != c_.model || g.var_list == nullptr) continue;
            for (int i = 0; i < g.nvar; ++i)
                analysed.emplace(name_key(g.var_list[i].name, g.var_list[i].length), i);
        }
        std::vector<int32_t> order, observed;
        for (int32_t k = 0; k < g_.node_count(); ++k) {
            order.push_back(k);
            if (!pd_node_is_latent(g_.nodes[k].kind)) observed.push_back(k);
        }
        const auto place = [&](int32_t k) {
            const auto found = analysed.find(
                name_key(g_.nodes[k].id.data(), static_cast<int>(g_.nodes[k].id.size())));
            // Nodes missing from the analysed variables sort last, and the stable sort keeps them
            // in graph order.
            return found == analysed.end() ? INT_MAX : found->second;
        };
        std::vector<int32_t> sorted = observed;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](int32_t a, int32_t b) { return place(a) < place(b); });
        // Only the places of observed nodes are refilled. For graph order x3, F, x1 and data order
        // x1, x3, observed is {0, 2} and sorted is {2, 0}, so the rows are x1, F, x3.
        for (size_t j = 0; j < observed.size(); ++j) order[observed[j]] = sorted[j];
        return order;
    }

    // Trimmed and upper-cased so that names match regardless of case. The cast to unsigned char is
    // needed because toupper is undefined for negative values.
    static std::string name_key(const char* name, int length) {
        std::string key(name, static_cast<size_t>(trimmed_length(name, length)));
        for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return key;
    }

    void write_node_rows(ResultsTable& t) {
        // Links with end_b below 0 name this id as their origin, so the row must exist whenever
        // the mean lists are written.
        if (constant_) {
            reset();
            put(NODE_ID, kConstantId);
            put(NODE_SHAPE, "triangle");
            put(NODE_LABEL, "1");
            number_[NODE_PRIORITY] = latent_ ? kPriorityOther : kPriorityLeading;
            number_[NODE_SIZE] = (structural_ || o_.emphasize_structural) && latent_
                                     ? 2.0 * o_.factor_size
                                     : kPlainSize;
            t.row();
        }
        for (int32_t k : regular_row_order()) write_node(t, k, false);
        if (o_.error_nodes) {
            // Error nodes are addressed after the regular ones: with 5 regular nodes the first
            // error node has position 5.
            for (size_t h = 0; h < g_.errors.size(); ++h)
                write_node(t, g_.node_count() + static_cast<int32_t>(h), true);
        }
    }

    // The constant at -1 and the error nodes fall outside the range and count as not structural.
    bool flagged(int32_t position) const {
        return position >= 0 && position < g_.node_count() && g_.nodes[position].structural;
    }

    // Whether a variance or covariance of a list is written.
    bool passes_filter(int list, const PDLINK& l) const {
        const bool variance = l.end_a == l.end_b;
        if (list == PDLIST_EXO_COV) {
            // A variance becomes a link row only when variances are drawn as links; otherwise
            // outlabel() shows it.
            if (variance) return as_links_ && o_.variances;
            // FACTOR models answer to their own switch, which turns covariances off instead of on.
            return effective_language(c_.model) == LANG_FACTOR ? !o_.factor_covariances_off
                                                               : o_.exogenous_covariances;
        }
        if (list == PDLIST_ENDO_COV)
            return variance ? as_links_ && o_.error_variances : o_.error_covariances;
        return true;
    }

    void write_list(ResultsTable& t, int list, int item_code, const char* direction) {
        for (const PDLINK& l : g_.lists[list]) {
            // Counted before filtering, so an id does not depend on which links are dropped: if
            // the second of three is filtered out, the rows are Link1 and Link3.
            ++link_number_;
            if (!passes_filter(list, l)) continue;
            bool labelled = true;
            if (emphasis_) {
                // Links between structural nodes keep their labels, links
                // touching one lose them, the others are left out.
                const int flags = (flagged(l.end_a) ? 1 : 0) + (flagged(l.end_b) ? 1 : 0);
                // Tested first because an error node is never flagged; judged by flags, these
                // links could vanish instead of just losing their labels.
                if (list == PDLIST_ERROR_LINKS) {
                    labelled = false;
                } else if (flags == 0) {
                    continue;
                } else if (flags == 1) {
                    // A mean link has the constant at one end, so it reaches at most one flag and
                    // loses its label, while a variance of a structural node counts its one node
                    // twice and keeps it.
                    labelled = false;
                }
            }
            reset();
            put(LINK_ID, "Link" + std::to_string(link_number_));
            put(TO_ID, node(l.end_a).id);
            // The sign is tested before node() is called, since -1 is no valid position.
            put(FROM_ID, l.end_b < 0 ? std::string(kConstantId) : node(l.end_b).id);
            put(LINK_DIR, direction);
            // Omitted and secondary links are written too; this number carries their mark.
            number_[LINK_PRIORITY] = l.kind;
            // A link without a parameter keeps a blank label.
            if (labelled && labels_ && l.parameter != kPdNone) {
                std::string text;
                append_parameter_label(&text, l, item_code, &c_);
                put(LINK_LABEL, text);
            }
            t.row();
        }
    }

    void write_link_rows(ResultsTable& t) {
        write_list(t, PDLIST_EXO_PATHS, PDITEM_EXO_PATH, "To");
        write_list(t, PDLIST_ENDO_PATHS, PDITEM_ENDO_PATH, "To");
        write_list(t, PDLIST_ERROR_LINKS, PDITEM_ERROR_LINK, "To");
        // Without the constant node these links would start from an id that has no row.
        if (constant_) {
            write_list(t, PDLIST_EXO_MEANS, PDITEM_EXO_MEAN, "To");
            write_list(t, PDLIST_ENDO_MEANS, PDITEM_ENDO_MEAN, "To");
        }
        write_list(t, PDLIST_EXO_COV, PDITEM_EXO_COV, "Both");
        // Skips the whole list when neither switch is on; passes_filter then separates variances
        // from covariances link by link. A skipped list does not advance the link numbers.
        if ((as_links_ && o_.error_variances) || o_.error_covariances)
            write_list(t, PDLIST_ENDO_COV, PDITEM_ENDO_COV, "Both");
        if (o_.exo_endo_covariances)
            write_list(t, PDLIST_EXO_ENDO_COV, PDITEM_EXO_ENDO_COV, "Both");
    }

    PROCSTATE* ps_;
    PdLabelContext& c_;
    const PDGRAPH& g_;
    const PDOPTIONS& o_;
    bool structural_;
    bool labels_ = false, as_links_ = false, constant_ = false, outlabels_ = false;
    bool means_in_outlabels_ = false, latent_ = false, emphasis_ = false;
    int link_number_ = 0;
    // Each row has the larger label width although most columns use kPdIdWidth, so that width must
    // not exceed kPdLabelWidth.
    char text_[TEXT_CELLS][kPdLabelWidth];
    double number_[NUMBER_CELLS];
};

}  // namespace

// The choice between the two edge options depends on whether means are really shown: a model
// without a mean structure uses edges_without_means even when the means option is on.
bool pd_variances_as_links(const PDOPTIONS& o, const MODELREC& model) {
    return model.mean_structure && o.means ? o.edges_with_means : o.edges_without_means;
}

// Standardized diagrams have no constant, even when means are requested as links.
bool pd_constant_drawn(const PDOPTIONS& o, const MODELREC& model, int kind) {
    return model.mean_structure && o.means && o.edges_with_means && kind != PDKIND_STANDARDIZED;
}

// The rows object lives until rendering is done, which the column buffers inside it need.
int write_diagram_data(PROCSTATE* ps, PdLabelContext* c, bool structural, OUTDATAREF* ref) {
    DiagramRows rows(ps, c, structural);
    rows.write(ref);
    return 0;
}

}  // namespace pelox::output
