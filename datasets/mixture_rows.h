// The mixture reader of model data sets: the "MIXPROP " rows (one per
// component, naming its model or its component number), the "MIXVAR  "
// rows (the mixing variables) and the "COV"n and "MEAN"n rows (the
// covariance matrix and mean vector of component n over the mixing
// variables).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datasets/model_dataset_reader.h"

struct MIXREC;

namespace pelox::datasets {

// Kinds of numbered labels.
enum NumberedLabelKind : int {
    LABEL_COMPONENT = 1,  // "Model" n or "Comp" n (_VAR1_ of "MIXPROP ")
    LABEL_MOMENT = 2,     // "COV" n or "MEAN" n (_TYPE_)
};

// The length of the label's prefix ("Model" 5, "Comp" 4, "COV" 3, "MEAN" 4;
// 0 for kind 0, which takes no prefix) and the number after it; the text
// may start with blanks, the number must be an integer followed only by
// blanks.  -1 and 0 when the label is not one of the kind's.
struct NumberedLabel {
    int prefix = 0;
    int number = -1;
};
NumberedLabel parse_numbered_label(const std::string& field, int kind);

// One entry of a component's covariance or mean block (rows and columns
// from 0; the column of a mean entry is 0).
struct MixtureEntry {
    std::string name;  // empty for a fixed entry
    int row = 0;
    int column = 0;
    double value = 0.0;
};
struct MixtureComponentRows {
    std::vector<MixtureEntry> cov_parms, cov_fixed, mean_parms, mean_fixed;
};
struct MixtureProportion {
    bool given = false;
    std::string name;  // empty: the proportion is fixed
    double value = 0.0;
};

const char* mixture_message_name(int message);

// What the rows of one mixture say.  message is 0 when they were read,
// else the first failure with its arguments (value, and for 2433 and 2434
// the field "_VAR1_"/"_VAR2_", the block word "COV"/"MEAN" and its
// component number; for 2438 the name).
struct MixtureRows {
    int variable_count = 0;
    int component_count = 0;
    bool model_mixture = false;  // components are models (no "MIXVAR  " rows)
    std::vector<int> model_numbers;
    std::vector<MixtureProportion> proportions;  // by component
    std::vector<std::string> variables;          // by position
    std::vector<MixtureComponentRows> components;
    int message = 0;
    int value = 0;
    std::string field;
    std::string word;
    int component = 0;
};
MixtureRows parse_mixture_rows(const std::vector<MdlRow>& rows);

// Stores what the rows say in the mixture's record (model pool): counts,
// proportions and, with two components or more, the component models or
// the mixing variables and component records.
void store_mixture_rows(const MixtureRows& rows, MIXREC* mix);
// The message of a failure found by parse_mixture_rows.
void report_mixture_rows_failure(const MixtureRows& rows, int mixture_number);

// Reads the rows of the mixture numbered mix->number into its record (model
// pool) and returns 0; on a failure it gives the failure's message and
// stops the step with return code 2000 (it does not return).
int read_mixture_rows(MDLREADER* reader, MIXREC* mix);

}  // namespace pelox::datasets
