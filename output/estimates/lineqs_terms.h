// What the LINEQS equations and effects tables read of a model's terms:
// whether a coefficient is a parameter or a fixed value, which variables are
// error terms, and the default intercept of an equation.
#pragma once

#include <cstdint>

#include "core/data/missing.h"
#include "languages/lineqs_language.h"
#include "modelrec.h"
#include "output/estimates/lineqs_tables.h"
#include "procstate.h"

namespace pelox::output {

class LineqsTerms {
  protected:
    LineqsTerms(MODELREC* m, const LINEQSSPEC* s)
        : m_(m),
          s_(s),
          ps_(current_procstate()),
          intercepts_(m->mean_structure != 0 && s->ndef_intercept > 0) {}

    bool free_parm(const NAMEREF& p) const { return p.index >= 0 && p.index < ps_->parm_count; }
    static bool fixed_parm(const NAMEREF& p) {
        return p.index == PARM_UNIT || p.index == PARM_FIXED;
    }
    // A variable numbered past the dependent and exogenous ones is an error
    // or disturbance term.
    bool is_error(const NAMEREF& v) const { return v.index >= lineqs_non_error_count(s_); }
    NAMEREF parm_name(int32_t index) const {
        return ps_->parm_names != nullptr ? ps_->parm_names[index] : NAMEREF{nullptr, 0, 0};
    }
    // Equation k has a default intercept: the model has a mean structure and
    // the equation no intercept of its own.
    bool has_default_intercept(int k) const {
        return intercepts_ && s_->intercept_slot != nullptr && s_->intercept_slot[k] >= 0;
    }
    const NAMEREF& intercept_parm(int k) const {
        return s_->def_intercept.parms[s_->intercept_slot[k]];
    }
    // A fixed coefficient as stored, with its sign; 1 for a unit one without
    // a value.
    static double fixed_value(const LINEQSEQ& eq, int t) {
        return eq.parm[t].index == PARM_UNIT && is_missing(eq.value[t]) ? 1.0 : eq.value[t];
    }

    MODELREC* m_;
    const LINEQSSPEC* s_;
    PROCSTATE* ps_;
    bool intercepts_;
};

}  // namespace pelox::output
