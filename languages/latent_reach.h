// Latent variables that reach no observed variable.  A latent variable
// enters the moments of the observed variables only through a directed
// path to one of them (Bollen 1989, ch. 8): one that has none, such as a
// misspelt indicator or a word read into a statement that lacks its
// semicolon, leaves its variance, its covariances and its paths without
// identification.  Each language's build refuses such a model after its
// own checks and before it adds its default parameters, so that its own
// messages come first and a mistyped range of thousands of names makes no
// parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modelrec.h"
#include "procstate.h"

namespace pelox::languages {

// A model's variables as a directed graph: per variable whether it is a
// target (an observed variable, or a name the language checks itself) and
// the variables with a directed path into it.
struct VariableGraph {
    std::vector<uint8_t> target;
    std::vector<std::vector<int32_t>> causes;  // causes[v]: every u with a path u -> v
};

// The variables, in index order, that are no target and from which no
// chain of directed paths leads to a target.
std::vector<int32_t> variables_reaching_no_target(const VariableGraph& graph);

// Names in an error each variable of the model's language record that the
// language would take as latent (it is no analysis variable of the model's
// groups) and that is a variable of their data sets all the same, unless
// it is a factor with indicators and a scale of its own (it leads to
// observed variables, and a path from it or into it, or its variance, is
// fixed): that one is a latent variable, and a note names the variables of
// the data not used.  A variable with a role in the
// group (BY, FREQ, WEIGHT, PARTIAL) or a text variable is never a latent
// variable.  Else names each that reaches no observed variable, with its
// statement and line.  Stops the step with an error when there is one.  A
// record none of whose names is an analysis variable is left to the
// language, which says so itself.  Languages that name no latent variable
// (no model graph) are passed over.
void require_latent_reach(PROCSTATE* ps, const MODELREC* model);

// Stops the step where a name of a model's statements would mean one
// thing in one group and another in a second: a latent variable of one
// model and an analysis variable of another, or an analysis variable of a
// model that a group without a VAR statement lacks (the column is in one
// group's data set and not in another's, and no VAR statement leaves it
// out).  Runs once every model is built.
void require_one_meaning_in_every_group(PROCSTATE* ps);

// Names in an error (8593) a variable with a role in the model's group
// (BY, FREQ, WEIGHT, PARTIAL) that the model's statements name, with the
// statement and line that name it; false, with nothing said, where the
// statements do not name it.
bool report_role_variable_named(const PROCSTATE* ps, const MODELREC* model, const NAMEREF& name);

// Notes the names of a model that stand for latent variables only because
// they are no analysis variable of its groups: a misspelt variable name
// shows there as well as a factor's name.  A variable of the raw data that
// is taken as a factor is left to require_latent_reach's note.
void note_names_taken_as_latent(const MODELREC* model);

// The error for a latent variable whose scale nothing sets and that no
// observed variable measures (every observed variable it reaches has an
// observed predictor as well, such as `outcome` and its `predictor`): when
// `name` is a name of the model's statements that is no variable of its
// data sets, taken as latent only for that, it is named with its statement,
// line and data set as a probable misspelling, and true is returned.  False,
// with nothing said, for a name the language takes as latent itself or a
// variable of the data that the model does not analyse.
bool report_latent_without_indicator(const PROCSTATE* ps, const MODELREC* model,
                                     const NAMEREF& name, const NAMEREF& outcome,
                                     const NAMEREF& predictor);

// The error for a latent variable whose scale nothing sets and that
// measures no observed variable directly (it points into `effect`, and to
// no observed variable that it predicts alone but one at most): a name of
// the model's statements that is no variable of its data sets is named as
// report_latent_without_indicator names it, with the data set's variable
// nearest to it in spelling; false, with nothing said, for any other name.
bool report_latent_measuring_nothing(const PROCSTATE* ps, const MODELREC* model,
                                     const NAMEREF& name, const NAMEREF& effect);

// The same for a latent variable whose scale nothing sets that alone
// predicts observed variables (`effects`, the first few): a name of the
// model's statements that is no variable of its data sets, and that a
// variable of the data that the statements nowhere name is spelt like,
// its first letter kept (xx4 for x4), is named as a misspelling; false,
// with nothing said, for any other name (f2 beside x2 is a factor whose
// scale was forgotten).
bool report_misspelt_unscaled(const PROCSTATE* ps, const MODELREC* model, const NAMEREF& name,
                              const NAMEREF& effects);

// Whether a name is a variable of a data set of the model's groups.
bool is_data_variable(const PROCSTATE* ps, const MODELREC* model, const NAMEREF& name);

// The variable of the model's first data set nearest to a name in spelling,
// as a misspelling goes (a few letters typed wrong, left out, added or
// swapped); empty when none is that near.
std::string nearest_data_variable(const PROCSTATE* ps, const MODELREC* model, const NAMEREF& name);

// The error for a latent variable whose scale nothing sets and whose paths
// lead into the latent variables `into` (two or more) and no observed one:
// a factor of factors, named with its statement and line and the way to set
// its scale.  False, with nothing said, for a name the language takes as
// latent itself or a variable of the data.
bool report_second_order_unscaled(const PROCSTATE* ps, const MODELREC* model, const NAMEREF& name,
                                  const std::vector<NAMEREF>& into);

// The error for a name of a list of observed variables (`list`, as VAR= or
// YVAR=) that is no analysis variable of the model: a variable of the data
// that the model does not analyze, or a misspelt one with the data's
// variable spelt like it.  False, with nothing said, for a name that is
// neither; the language says so in its own words.
bool report_list_name_not_observed(const PROCSTATE* ps, const MODELREC* model, const NAMEREF& name,
                                   std::string_view list);

// The same check of the COSAN models once the BOUNDS and LINCON names are
// resolved: an element whose parameter equal bounds at 0 or a one-term
// LINCON equality with right-hand side 0 hold at 0 leads nowhere, as a
// fixed 0 does.
void require_latent_reach_under_constraints(PROCSTATE* ps);

}  // namespace pelox::languages
