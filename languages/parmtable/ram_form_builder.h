// The steps every RAM-form builder shares: the recursive order of the
// dependent variables and its permutation, the parameter-use maps, the
// variable-names array, and the update of the fitted groups' variable
// positions.
#pragma once

#include <cstdint>

#include "languages/parmtable/parameter_registration.h"
#include "model_forms.h"

namespace pelox::languages {

// Writes into order (nE int32) the position of every dependent variable and
// returns 1 when the paths of B (parameter entries and fixed entries with a
// nonzero value; a missing value counts as nonzero) admit an order in which
// every path leads from an earlier to a later position; returns 0 when they
// form a cycle, a variable on itself included.  Sources (variables no path
// enters) come first.
int order_dependent_variables(int32_t* order, int32_t nE, const SPARSEBLOCK& b);

// Applies order to the dependent indices of B (row, column), Pdd (row,
// column), Gamma (row), Wd (row) and Pid (column).
void permute_ram_blocks(RAMFORM* form, const int32_t* order);

// The variable counts of a RAM form: observed ones first among the
// dependent and among the independent variables.
struct RamFormCounts {
    int32_t observed_dependents;
    int32_t dependents;
    int32_t observed_independents;
    int32_t independents;
};
// A new, empty RAM form of the model with its counts, in the form pool
// (allocation site `site`), made the model's internal form.
RAMFORM* attach_ram_form(MODELREC* model, const RamFormCounts& counts, int32_t site);
// The first pass of a language that collects its entries straight into
// the seven blocks: attach_ram_form with the entries of list as its blocks.
void attach_collected_ram_form(const PARMLIST* list, MODELREC* model, const RamFormCounts& counts);
// The second pass of such a form: its blocks renumbered through index_map
// and PARMUSE built; the form is returned for the finish.
RAMFORM* renumber_collected_ram_form(MODELREC* model, const int32_t* index_map);

// Fills the model's PARMUSE from the form's blocks (nparm = N parameters).
void build_ram_parameter_maps(MODELREC* model, RAMFORM* form, int32_t nparm);

// Stable partition of parameter entries (and their sign bytes when carry is
// set): entries whose column (which = 1) or row (which = 2) is below bound
// stay in front in their order, the others go to the back in reverse order.
// Returns the number in front.
int partition_parameter_entries(PARMENTRY* entries, uint8_t* signs, int count, int32_t bound,
                                int which, bool carry);

// The finish shared by every RAM-form builder, after the blocks are filled
// and PARMUSE is built: the no-Gamma and no-B flags, the recursive order (with
// own arrays for the blocks in own_blocks, a mask of 1 << RamBlock, whose
// arrays still belong to the language record), the permutation, the fitted
// groups' positions, and the names array.  dependents and independents are
// the language's variable lists (nE and nX entries, then error_terms more
// independents that have no position in the form).  Without may_reorder
// the form keeps its order even when B is recursive.
void finish_ram_form(MODELREC* model, RAMFORM* form, uint32_t own_blocks, NAMEREF* dependents,
                     NAMEREF* independents, int32_t error_terms, bool may_reorder = true);

}  // namespace pelox::languages
