// The label texts of a diagram's parameters: estimates with significance
// marks, parameter names, and the initial specification's names and fixed
// values.
#pragma once

#include <cstdint>
#include <string>

#include "evaluate/standardized_solution.h"
#include "modelrec.h"
#include "output/pathdiagram/diagram_graph.h"
#include "output/pathdiagram/diagram_options.h"

namespace pelox::output {

// Item codes of the link lists, which decide how a value standardizes.
enum PdItemCode : int32_t {
    PDITEM_ERROR_LINK = -1,
    PDITEM_ENDO_PATH = 0,
    PDITEM_EXO_PATH = 1,
    PDITEM_ENDO_COV = 2,
    PDITEM_EXO_COV = 3,
    PDITEM_EXO_ENDO_COV = 4,
    PDITEM_ENDO_MEAN = 5,
    PDITEM_EXO_MEAN = 6,
};

// A fixed value this close to 1 shows as "1".
inline constexpr double kPdUnitTol = 1e-12;

// What the labels of one diagram share.
struct PdLabelContext {
    const PDOPTIONS* options = nullptr;
    int kind = PDKIND_UNSTANDARDIZED;
    const PDGRAPH* graph = nullptr;
    const RAMFORM* form = nullptr;
    const MODELREC* model = nullptr;
    const NAMEREF* parameter_names = nullptr;             // by parameter index
    bool has_stderrs = false;                             // the parameter table has standard errors
    pelox::evaluate::STDSOLEVAL* standardized = nullptr;  // the standardized kind only
    bool warned_missing_estimate = false;                 // once per diagram
    bool warned_missing_stderr = false;
};

// Whether a label composition can add text at all: estimates, marks or
// names are on, or the kind is initial.
bool pd_labels_apply(const PdLabelContext& c);

// Appends the label of a link to out: in the estimate kinds the parameter
// name ("= " before an estimate), the estimate and its mark ("**" beyond the
// 0.995 normal quantile, "*" beyond the 0.975 one, "(fixed)" for a fixed
// value, "?" once without a standard error); in the initial kind the
// parameter's name or the fixed value.  An exploratory factor model shows
// no parameter names, and no labels at all in the initial kind.
void append_parameter_label(std::string* out, const PDLINK& link, int item_code, PdLabelContext* c);

}  // namespace pelox::output
