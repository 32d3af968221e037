// The default saturated model: a model without specification statements
// while COVPATTERN= or MEANPATTERN= is in force becomes an MSTRUCT model
// whose covariance matrix and mean vector follow those patterns, with
// generated parameter names.
#include <cstring>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/language_ops.h"
#include "languages/model_pool.h"
#include "languages/mstruct_language.h"
#include "packed_index.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

namespace {

constexpr int kSite = 1143;
constexpr int32_t kNamedParm = -10;

template <class T>
T* zeroed(int64_t count) {
    return model_zeroed<T>(count, kSite);
}

// A name kept for the step.
NAMEREF kept_name(const std::string& text) {
    char* at = zeroed<char>(static_cast<int64_t>(text.size()));
    std::memcpy(at, text.data(), text.size());
    return NAMEREF{at, static_cast<int32_t>(text.size()), kNamedParm};
}

std::string numbered(int64_t number, int digits) {
    char out[32];
    host_make_numbered_name(0, "", 0, number, digits, out, digits);
    return std::string(out, static_cast<size_t>(digits));
}

int digits_of(int p) {
    int d = 1;
    for (int v = p; v >= 10; v /= 10) ++d;
    return d;
}

std::string suffix_of(const MODELREC* m) {
    if (m->number < 1) return "";
    char digits[16];
    const int n = host_format_integer(m->number, -4, digits, static_cast<int>(sizeof digits));
    return "_mdl" + std::string(digits, static_cast<size_t>(trimmed_length(digits, n)));
}

// The first default model of the step built before m: the holder whose
// names the equal-matrix patterns share.
const MODELREC* first_default_model(const PROCSTATE* ps, const MODELREC* m) {
    for (int k = 0; k < ps->model_count; ++k) {
        const MODELREC* other = &ps->models[k];
        if (other == m) return nullptr;
        if (other->default_groups && other->language == LANG_MSTRUCT &&
            other->language_record != nullptr)
            return other;
    }
    return nullptr;
}

void take_variables(PROCSTATE* ps, MODELREC* m, MSTRUCTSPEC* s) {
    const DataVariables data = data_variables(m);
    if (data.count == 0) {
        host_emit_message(msg::kCatalogue, msg::kDefaultModelNoVariables, m->display_name_length,
                          m->display_name);
        stop_with(ps, RC_SPECIFICATION);
    }
    s->p = data.count;
    s->variables = zeroed<NAMEREF>(data.count);
    int at = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        NAMEREF& v = m->variables[i];
        if (!data.takes(v)) continue;
        v.index = data.listed ? 2 : 1;
        s->variables[at++] = v;
    }
}

// The holder's positions of this model's variables; a variable the holder
// lacks is reported with message, and the step stops after all of them.
std::vector<int> holder_positions(PROCSTATE* ps, const MODELREC* m, const MSTRUCTSPEC* s,
                                  const MODELREC* holder, int message) {
    const auto* h = static_cast<const MSTRUCTSPEC*>(holder->language_record);
    std::vector<int> at(static_cast<size_t>(s->p), -1);
    bool missing = false;
    for (int i = 0; i < s->p; ++i) {
        const NAMEREF& v = s->variables[i];
        int k = 0;
        if (find_name_in_list(v.name, v.length, h->variables, h->p, &k)) {
            at[static_cast<size_t>(i)] = k;
        } else {
            host_emit_message(msg::kCatalogue, message, m->display_name_length, m->display_name,
                              v.length, v.name, holder->number);
            missing = true;
        }
    }
    if (missing) stop_with(ps, RC_SPECIFICATION);
    return at;
}

// The mean-structure request of the model's statement counts as it does
// for an MSTRUCT model written out; a correlation analysis drops it.
void settle_default_mean_structure(MODELREC* m) {
    const STMTNODE* node = m->statement;
    if (opt_on(node, procopt::kMeanStr)) m->mean_structure = 1;
    if (m->mean_structure && !m->covariance_analysis) {
        if (stmt_bit(node, kModelByteMeans, kModelMeansRequested))
            host_emit_message(msg::kCatalogue, msg::kMeansWithoutCovariances,
                              m->display_name_length, m->display_name);
        m->mean_structure = 0;
    }
}

// The COVPATTERN= and MEANPATTERN= of the PROC statement.
struct Patterns {
    bool compsym, eqcov, uncorr, spher;
    bool eqmean, uniform, zero;
};

Patterns patterns_of(const STMTNODE* proc) {
    return Patterns{
        opt_on(proc, procopt::kCovPatCompSym),    opt_on(proc, procopt::kCovPatEqCovMat),
        opt_on(proc, procopt::kCovPatUncorr),     opt_on(proc, procopt::kCovPatSphericity),
        opt_on(proc, procopt::kMeanPatEqMeanVec), opt_on(proc, procopt::kMeanPatUniform),
        opt_on(proc, procopt::kMeanPatZero)};
}

// The named parameter entries of the default model's _COV_ and then its
// _MEAN_, in one run of entries with their names.
class PatternEntries {
  public:
    PatternEntries(PROCSTATE* ps, const MODELREC* m, MSTRUCTSPEC* s, const Patterns& pattern,
                   PARMENTRY* entries)
        : ps_(ps),
          m_(m),
          s_(s),
          pattern_(pattern),
          entries_(entries),
          holder_(first_default_model(ps, m)),
          p_(s->p),
          d_(digits_of(s->p)),
          sfx_(suffix_of(m)) {}

    void covariances() {
        const int p = p_;
        if (pattern_.compsym) {
            const NAMEREF var = kept_name("_varparm" + sfx_), cov = kept_name("_covparm" + sfx_);
            for (int i = 0; i < p; ++i)
                for (int j = 0; j <= i; ++j) put(i, j, i == j ? var : cov);
        } else if (pattern_.eqcov && holder_ != nullptr) {
            // The holder's names, element by element.
            const MSTRUCTSPEC& h = holder_spec(msg::kEqCovCount);
            const std::vector<int> at = holder_positions(ps_, m_, s_, holder_, msg::kEqCovVariable);
            for (int i = 0; i < p; ++i)
                for (int j = 0; j <= i; ++j)
                    put(i, j,
                        h.parms[pelox::packed_index(at[static_cast<size_t>(i)],
                                                    at[static_cast<size_t>(j)])]);
        } else if (pattern_.uncorr) {
            for (int i = 0; i < p; ++i)
                put(i, i, kept_name("_varparm_" + numbered(i + 1, d_) + sfx_));
        } else if (pattern_.spher) {
            const NAMEREF var = kept_name("_varparm" + sfx_);
            for (int i = 0; i < p; ++i) put(i, i, var);
        } else {
            // Saturated; the first model of EQCOVMAT names its elements
            // without the model's suffix.
            const std::string own = pattern_.eqcov ? "" : sfx_;
            for (int i = 0; i < p; ++i)
                for (int j = 0; j <= i; ++j)
                    put(i, j,
                        kept_name("_cov_" + numbered(i + 1, d_) + "_" + numbered(j + 1, d_) + own));
        }
    }

    void means() {
        const int p = p_;
        if (pattern_.eqmean && holder_ != nullptr) {
            const MSTRUCTSPEC& h = holder_spec(msg::kEqMeanCount);
            const std::vector<int> at =
                holder_positions(ps_, m_, s_, holder_, msg::kEqMeanVariable);
            for (int i = 0; i < p; ++i)
                put(i, 0, h.parms[h.cov.parm_count + at[static_cast<size_t>(i)]]);
        } else if (pattern_.uniform) {
            const NAMEREF mean = kept_name("_meanparm" + sfx_);
            for (int i = 0; i < p; ++i) put(i, 0, mean);
        } else {
            const std::string own = pattern_.eqmean ? "" : sfx_;
            for (int i = 0; i < p; ++i) put(i, 0, kept_name("_mean_" + numbered(i + 1, d_) + own));
        }
    }

  private:
    // The next entry: element (row, column) with a named parameter.
    void put(int row, int column, NAMEREF name) {
        name.index = kNamedParm;
        entries_[k_] = PARMENTRY{kNamedParm, row, column};
        s_->parms[k_] = name;
        ++k_;
    }

    // The holder's record, which must have as many variables.
    const MSTRUCTSPEC& holder_spec(int count_message) const {
        const auto* h = static_cast<const MSTRUCTSPEC*>(holder_->language_record);
        if (h->p != p_) {
            host_emit_message(msg::kCatalogue, count_message, m_->number, holder_->number);
            stop_with(ps_, RC_SPECIFICATION);
        }
        return *h;
    }

    PROCSTATE* ps_;
    const MODELREC* m_;
    MSTRUCTSPEC* s_;
    Patterns pattern_;
    PARMENTRY* entries_;
    const MODELREC* holder_;
    int p_, d_;
    std::string sfx_;
    int k_ = 0;
};

void build_default_saturated_model(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    settle_default_mean_structure(m);
    if (m->language == LANG_REFMODEL) {
        // The copy of a referenced model is not built yet.
        const char* what = "MSTRUCT by REFMODEL";
        host_emit_message(msg::kCatalogue, msg::kLanguageUnavailable, m->display_name_length,
                          m->display_name, static_cast<int>(std::strlen(what)), what);
        stop_with(ps, RC_SPECIFICATION);
    }
    m->default_groups = 1;
    auto* s = zeroed<MSTRUCTSPEC>(1);
    s->matrix_count = 1 + m->mean_structure;
    take_variables(ps, m, s);
    m->language = LANG_MSTRUCT;
    m->language_record = s;
    const int p = s->p;
    const Patterns pattern = patterns_of(ps->options);
    const int full = static_cast<int>(pelox::packed_size(p));
    const int c =
        pattern.compsym || pattern.eqcov ? full : (pattern.uncorr || pattern.spher ? p : full);
    const int nm =
        pattern.eqmean || pattern.uniform ? p : (!pattern.zero && m->mean_structure ? p : 0);

    auto* entries = zeroed<PARMENTRY>(c + nm);
    s->parms = zeroed<NAMEREF>(c + nm);
    s->values = zeroed<double>(c + nm);
    for (int k = 0; k < c + nm; ++k) s->values[k] = missing_value();
    s->cov_given = 1;
    s->cov.parm_count = c;
    s->cov.parm_entries = entries;
    PatternEntries named(ps, m, s, pattern, entries);
    named.covariances();

    s->mean_given = 1;
    if (pattern.zero) {
        auto* fixed = zeroed<FIXEDENTRY>(p);
        for (int i = 0; i < p; ++i) fixed[i] = FIXEDENTRY{i, 0, 0.0};
        s->mean.fixed_entries = fixed;
        s->mean.fixed_count = p;
        return;
    }
    if (nm == 0) {
        s->mean_given = 0;
        return;
    }
    s->mean.parm_entries = entries + c;
    s->mean.parm_count = nm;
    named.means();
}

}  // namespace

// A default model becomes an MSTRUCT model: from then on the MSTRUCT
// operations serve it.
extern const LanguageOps kDefaultModelOperations{
    LANG_DEFAULT, "DEFAULT", &build_default_saturated_model,
    nullptr,      nullptr,   nullptr,
    nullptr,      nullptr,   nullptr,
    nullptr,      nullptr,   nullptr,
    nullptr};

}  // namespace pelox::languages
