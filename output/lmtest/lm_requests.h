// The LM sets that LMTESTS statements ask of a model, and which regions of
// the RAM form a set covers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modelrec.h"
#include "output/lmtest/lm_records.h"
#include "procstate.h"

namespace pelox::output {

// Set numbers besides the running numbers (0 and above) of statement sets.
inline constexpr int32_t LMSETID_DEFAULT = -9;
inline constexpr int32_t LMSETID_DROPPED = -10000;
inline constexpr int32_t LMSETID_DUPLICATE = -10001;

struct LmRequest {
    std::string name;  // empty for the default request
    std::vector<int32_t> codes;
    std::vector<std::string> matrix_names;  // MATRIX= names (COSAN matrices)
    int32_t rank = 10;
    bool matrices = false;  // LMMAT
    int32_t number = 0;
};

struct LmRequests {
    bool no_statement = true;
    std::vector<LmRequest> proc;   // PROC-level statements
    std::vector<LmRequest> model;  // the model's MODEL scope
};

// Reads the LMTESTS statements that apply to the model; drops a PROC-level
// set that a MODEL-scope set of the same name replaces (message 2215).
void collect_lm_test_requests(PROCSTATE* ps, const MODELREC& model, LmRequests& out);

// Marks the RAM-form regions that a region code covers (never clears one).
void mark_ramform_regions(uint8_t* mask, bool means, int32_t language, int32_t code);

// Marks the MSTRUCT regions (0 covariances, 1 means) that a region code
// covers.
void mark_mstruct_regions(uint8_t* mask, bool means, int32_t code);
// The regions of the model's language (MSTRUCT or a RAM-form language).
void mark_model_regions(uint8_t* mask, bool means, int32_t language, int32_t code);

// Which RAM-form variables lie in the leading group of their list (the
// observed ones), by form position.
struct LmVariableGroups {
    std::vector<uint8_t> dependent_leading;
    std::vector<uint8_t> independent_leading;
};

// Message 2206: the statement set covers no region of the model.
void report_empty_lm_set(const MODELREC& model, const LmRequest& request);

// Fills mask for a statement set and hides the candidates outside its
// variable blocks; 0, or 1 when it covers no region (message 2206 written).
int select_lm_set_regions(const MODELREC& model, int32_t language, const LmRequest& request,
                          const LmVariableGroups& groups, LmSet& set, uint8_t* mask);
// Puts back what select_lm_set_regions hid.
void restore_masked_regions(LmSet& set, const uint8_t* mask);

}  // namespace pelox::output
