// Titles and descriptions of path diagrams.
#include "output/pathdiagram/diagram_titles.h"

#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "grouprec.h"
#include "host/message_numbers.h"

using pelox::core::host_make_message_text;
using pelox::core::host_release_text;
using pelox::core::host_text_content;
using pelox::core::trimmed_length;

namespace pelox::output {

namespace {

// Indexed by kind_index, as are kTextKindShort and the two kBuiltin tables below. All four must
// keep the order initial, unstandardized, standardized.
constexpr int kTextKindTitle[] = {msg::kInitialSpecification, msg::kUnstandardizedSolution,
                                  msg::kStandardizedSolution};
constexpr int kTextKindShort[] = {msg::kInitialShort, msg::kUnstandardizedShort,
                                  msg::kStandardizedShort};

// The kind codes 0, 1 and 3 have a gap, so they are mapped to the positions 0, 1 and 2. Any other
// code falls to 1, which keeps the index inside the tables.
int kind_index(int kind) {
    return kind == PDKIND_INITIAL ? 0 : kind == PDKIND_STANDARDIZED ? 2 : 1;
}

// A catalogue text, or the built-in one when the catalogue has none.
std::string catalogue_text(int number, const char* builtin) {
    HOSTTEXT* t = host_make_message_text(msg::kCatalogue, number);
    std::string s;
    if (t != nullptr) {
        int length = 0;
        const char* text = host_text_content(t, &length);
        // The text is copied here because the pointer comes from t, which is released just below.
        if (text != nullptr && length > 0) s.assign(text, static_cast<size_t>(length));
        host_release_text(t);
    }
    return s.empty() ? std::string(builtin) : s;
}

std::string model_label(const MODELREC& m) {
    return m.label != nullptr && m.label_length > 0
               ? std::string(m.label, static_cast<size_t>(m.label_length))
               : std::string();
}

bool names_model(const MODELREC& m) { return m.number > 0 || !model_label(m).empty(); }

std::string model_prefix(const MODELREC& m) {
    return m.number > 0 ? "Model " + std::to_string(m.number) : std::string("Model");
}

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

}  // namespace

std::string pd_group_names(const PROCSTATE& ps, const MODELREC& m) {
    if (ps.group_count < 2 || ps.groups == nullptr || m.group_indices == nullptr) return {};
    std::string names;
    for (int32_t k = 0; k < m.group_count; ++k) {
        const int32_t index = m.group_indices[k];
        // An index outside the procedure's groups is passed over, as is a group numbered below 1.
        // Neither leaves a stray separator, since ", " is added only once names holds something.
        if (index < 0 || index >= ps.group_count) continue;
        const GROUPREC& g = ps.groups[index];
        if (g.number < 1) continue;
        if (!names.empty()) names += ", ";
        names += "Group " + std::to_string(g.number);
        const int length = g.label != nullptr ? trimmed_length(g.label, g.label_len) : 0;
        // A label that trims to nothing leaves just "Group n".
        if (length > 0) names += " " + std::string(g.label, static_cast<size_t>(length));
    }
    return names;
}

std::string pd_long_title(const PDOPTIONS& o, const MODELREC& m, const std::string& groups,
                          int kind, bool structural) {
    // The test is on the pointer, so a title given with length zero yields an empty title and not
    // the composed one. No cut is needed, as read_pd_options has already limited the length.
    if (o.title != nullptr) return std::string(o.title, static_cast<size_t>(o.title_length));
    static const char* const kBuiltin[] = {"Initial Specification", "Unstandardized Solution",
                                           "Standardized Solution"};
    std::string title;
    // With number 2, label "Base" and groups "Group 1 A", named becomes "Base, Group 1 A" and the
    // title "Model 2. Base, Group 1 A---Unstandardized Solution" when the built-in text is used.
    std::string named = model_label(m);
    if (!named.empty() && !groups.empty()) named += ", ";
    named += groups;
    if (names_model(m)) title = model_prefix(m) + ". ";
    // The dashes follow a label or groups. A model with only a number gives "Model 2. Standardized
    // Solution" without them.
    if (!named.empty()) title += named + "---";
    const int k = kind_index(kind);
    title += catalogue_text(kTextKindTitle[k], kBuiltin[k]);
    if (structural) title += " " + catalogue_text(msg::kTextStructuralTitle, "(Structural Model)");
    return cut(title, kPdTitleMax);
}

std::string pd_description(const PDOPTIONS& o, const MODELREC& m, int kind, bool structural) {
    // A label text wins even when its content is empty; null content is turned into an empty
    // string of length 0.
    if (o.label_text != nullptr) {
        int length = 0;
        const char* text = host_text_content(o.label_text, &length);
        return cut(std::string(text != nullptr ? text : "", static_cast<size_t>(text ? length : 0)),
                   kPdLabelMax);
    }
    if (o.title != nullptr)
        return cut(std::string(o.title, static_cast<size_t>(o.title_length)), kPdLabelMax);
    static const char* const kBuiltin[] = {"Initial", "Unstandardized", "Standardized"};
    std::string text;
    if (names_model(m)) text = model_prefix(m) + " ";
    const int k = kind_index(kind);
    text += catalogue_text(kTextKindShort[k], kBuiltin[k]);
    if (structural) text += " " + catalogue_text(msg::kTextStructuralShort, "(Structural)");
    // The composed text stops at 39 characters, one less than a given label or title may have.
    // "Model 12 Unstandardized (Structural)" has 36 and stays whole.
    return cut(text, kPdLabelMax - 1);
}

}  // namespace pelox::output
