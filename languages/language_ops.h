// The operations every model language offers the model builder and the
// group set-up.  The table itself belongs to the languages library.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "modelrec.h"

namespace pelox::languages {

// Called for each parameter list of a language record, in the record's order.
using ParmListVisitor = void (*)(NAMEREF* list, int32_t count, void* context);
// Called for each list of variable names of a language record.
using NameListVisitor = void (*)(const NAMEREF* list, int32_t count, void* context);
// Called for each block of variance entries: entry i names variables[i], with
// parameter parms[i] and fixed or start value values[i] (values may be null).
using VarianceBlockVisitor = void (*)(const NAMEREF* variables, const NAMEREF* parms,
                                      const double* values, int32_t count, void* context);

// Receives the variables a language record names and the directed paths
// among them.  `statement` is the 8-character keyword of the statement that
// names the variable; `may_be_latent` tells that the language takes the name
// for a latent variable when it is no analysis variable (a name it checks
// otherwise, such as a FACTOR indicator or a LISMOD x variable, is not).  A
// path's ends are named to `variable` (or `unnamed`) as well.  A latent
// variable the language has no name for (a COSAN column that VARNAMES does
// not name) goes to `unnamed`: column `column` (from 0) of `matrix`, which
// `statement` gives its shape, with a `key` that stands for it in paths, a
// text no variable name can take.  A variable is named to `variable` (or
// `unnamed`) before `scale_set` names it.
// The visitor copies the texts it keeps.
struct ModelGraphVisitor {
    void (*variable)(const NAMEREF& variable, bool may_be_latent, const char* statement,
                     void* context);
    void (*path)(const NAMEREF& cause, const NAMEREF& effect, void* context);
    // A column of a matrix that stands for a latent variable of its own:
    // one without a name, or a named one that only its term knows (term
    // from 0 and its name; term -1 and no name else).
    void (*unnamed)(const NAMEREF& key, const NAMEREF& matrix, int32_t column, int32_t term,
                    const NAMEREF& name, const char* statement, void* context);
    // Whether the parameter of this name is held at 0 by a constraint: an
    // element that holds it leads nowhere.  Null while the constraints are
    // not read yet.
    bool (*held_at_zero)(const NAMEREF& parameter, void* context);
    // A variable whose scale the statements set: a path from it or into
    // it, or its variance, fixed at a value other than 0.  Named after the
    // variable itself (or its key); null where nobody asks.
    void (*scale_set)(const NAMEREF& variable, void* context);
    void* context;
};

// Whether an entry fixes its element at a value other than 0, as a fixed
// loading of 1 or a variance fixed at 1 does.
inline bool fixed_nonzero(const NAMEREF& parm, double value) {
    return parm.index == PARM_UNIT || (parm.index == PARM_FIXED && value != 0.0);
}

// Tells the visitor that the statements set the variable's scale.
inline void visit_scale_set(const ModelGraphVisitor& visit, const NAMEREF& variable) {
    if (visit.scale_set != nullptr && variable.name != nullptr)
        visit.scale_set(variable, visit.context);
}

struct LanguageOps {
    int32_t code;
    const char* keyword;
    // First phase: the model's statements into its language record.
    void (*first_phase)(MODELREC* model);
    // Second phase of a REFMODEL model: merge with the referenced record.
    void (*merge)(MODELREC* model);
    // The parameter lists that receive automatic names, in hand-out order.
    void (*automatic_name_lists)(MODELREC* model, ParmListVisitor visit, void* context);
    // The lists of default parameters, in "_Add" naming order.
    void (*default_parameter_lists)(MODELREC* model, ParmListVisitor visit, void* context);
    // Sorts the record's variable lists by name (null: not sorted).
    void (*sort_variable_lists)(MODELREC* model);
    // Fills map[i] with the model position of the group's VAR variable i;
    // returns 1 at the first variable the model does not have, else 0.
    int (*map_group_variables)(int32_t* map, const GROUPREC* group, const MODELREC* model);
    // Whether PARMNAME is set for the model only on request (exploratory
    // FACTOR, MSTRUCT without matrices); null means never.
    bool (*parmname_on_request)(const MODELREC* model);
    // The names the model takes as latent variables only because they are
    // not analysis variables (PATH: its latent endogenous, then exogenous
    // variables); null when the language names its latent variables itself.
    void (*implicit_latent_lists)(const MODELREC* model, NameListVisitor visit, void* context);
    // The variables whose variance estimates the admissibility checks
    // examine (PATH: the endogenous variables, observed then latent); null:
    // none are examined.
    void (*examined_variables)(const MODELREC* model, const NAMEREF** list, int32_t* count);
    // The blocks of variance entries in deciding order: the first entry that
    // names an examined variable decides its variance.
    void (*variance_blocks)(const MODELREC* model, VarianceBlockVisitor visit, void* context);
    // The variables of the record and the directed paths among them, as
    // the build has checked them (before it adds the default parameters);
    // null for a language that names no latent variable.
    void (*model_graph)(const MODELREC* model, const ModelGraphVisitor& visit);
};

// The operations of a language code (LANG_REFMODEL models are asked with
// their effective language); null for codes that have no language.
const LanguageOps* language_ops(int32_t code);

// The first phase as the languages run it: a model read from a model data
// set (INMODEL) keeps the record the data set gave it, any other reads its
// statements into a new record (read_statements); then a model that is not
// defined by REFMODEL (any longer) and has groups is checked and completed
// (finish, with 1 for a record from a data set).
void run_language_first_phase(MODELREC* model, void (*read_statements)(MODELREC* model),
                              void (*finish)(MODELREC* model, int from_data_set));

// The usual variable map of a language whose form lists the dependent
// variables first: a group variable found among the observed dependents
// takes its place there, one found among the observed independents its place
// after `independent_offset`; returns 1 at the first variable in neither
// list, else 0.
int map_dependents_then_independents(int32_t* map, const GROUPREC* group, const NAMEREF* dependents,
                                     int32_t observed_dependents, const NAMEREF* independents,
                                     int32_t observed_independents, int32_t independent_offset);

// The variable map of a language whose form lists its variables in one
// list: a group variable takes its position there; returns 1 at the first
// variable not in the list, else 0.
int map_listed_variables(int32_t* map, const GROUPREC* group, const NAMEREF* variables,
                         int32_t count);

}  // namespace pelox::languages
