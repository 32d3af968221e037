// Option defaults of a new module state and the settings of the NLOPTIONS
// statement, read from its node as the grammar lays them out.
#include <cmath>
#include <cstring>

#include "bridge/bridge_state.h"
#include "bridge/fp_guard.h"
#include "grammar/value_blocks.h"

namespace pelox::bridge {

namespace {

namespace nl = pelox::grammar::nloptblock;

// Largest integer setting that is kept as an int32.
constexpr double kIntLimit = 2147483647.0;

// Reads settings from one NLOPTIONS node by their index k. The reading methods that can fail
// record the error in the state and set bad_, so a caller may ignore their results and ask bad()
// once at the end. It keeps a reference to the state and the bare node pointer, so both must
// outlive it.
class NodeReader {
  public:
    NodeReader(BridgeState& st, STMTNODE* node) : st_(st), node_(node) {}

    // A node without a value array, or with one too short to reach k, counts as not giving setting
    // k. Both tests come before the element is read.
    bool given(int k) const {
        return node_->values != nullptr && k < node_->nvalues && node_->values[k].given != 0;
    }
    // Reads the array unchecked, so given(k) must have returned true first.
    double value(int k) const { return node_->values[k].value.number; }
    bool flag(OptFlag f) const { return stmt_bit(node_, f.byte, f.bit); }

    // A number that must be present and at least lo (and, when hi is a
    // number, at most hi).  Returns false after recording the error.
    bool number(int k, const char* name, double lo, double hi, double* out) {
        // A setting that is not given is a success and leaves *out alone, so the value already in
        // the copy stays in force.
        if (!given(k)) return true;
        const double v = value(k);
        // A missing hi means no upper limit and is tested before the comparison with it.
        // SINGULAR=1.5 fails because hi is 1, while MAXFUNC=1e9 passes because its hi is missing.
        if (is_special(v) || v < lo || (!is_special(hi) && v > hi)) {
            bad_ = true;
            set_error(st_, BRIDGE_E_BAD_OPTION,
                      "NLOPTIONS %s= has the value %s; it must be a number %s", name,
                      is_special(v) ? "missing" : std::to_string(v).c_str(),
                      range_text(lo, hi).c_str());
            return false;
        }
        *out = v;
        return true;
    }
    // Reads into a local double first, so *out changes only once the value has passed both the
    // range and the whole-number test. UPDATE=2.5 lies within 1 to 14 but is refused here, and the
    // old update stays.
    bool integer(int k, const char* name, double lo, double hi, int32_t* out) {
        double v = 0.0;
        if (!given(k)) return true;
        if (!number(k, name, lo, hi, &v)) return false;
        // The magnitude test must precede the cast below, since converting a double outside the
        // int32 range is undefined.
        if (v != std::floor(v) || std::fabs(v) > kIntLimit) {
            bad_ = true;
            set_error(st_, BRIDGE_E_BAD_OPTION, "NLOPTIONS %s= must be a whole number", name);
            return false;
        }
        *out = static_cast<int32_t>(v);
        return true;
    }
    // Tolerance at index k, count of successive iterations at index kn. Either may be given alone;
    // a refused tolerance leaves the count unread.
    bool criterion(int k, int kn, const char* name, BRIDGECRITERION* c) {
        if (!number(k, name, 0.0, missing_value(), &c->tol)) return false;
        return integer(kn, name, 0.0, kIntLimit, &c->successive);
    }
    bool bad() const { return bad_; }

  private:
    // Completes the message in number(). For the range 1 to 14 it gives "of at least 1.000000 and
    // at most 14.000000", as std::to_string prints six decimals.
    static std::string range_text(double lo, double hi) {
        std::string s = "of at least " + std::to_string(lo);
        if (!is_special(hi)) s += " and at most " + std::to_string(hi);
        return s;
    }
    BridgeState& st_;
    STMTNODE* node_;
    // Never reset, so one refused setting marks the whole statement however many valid ones
    // follow.
    bool bad_ = false;
};

// TECH_NONE counts as known, so a statement may name it explicitly.
bool technique_known(int32_t t) {
    switch (t) {
        case TECH_NONE:
        case TECH_TRUREG:
        case TECH_NEWRAP:
        case TECH_NRRIDG:
        case TECH_OLDRAP:
        case TECH_LEVMAR:
        case TECH_DBLDOG:
        case TECH_QUANEW:
        case TECH_QUANEW_ALT:
        case TECH_HYQUAN:
        case TECH_CONGRA:
        case TECH_NMSIMP:
        case TECH_NMSIM2:
        case TECH_QUADAS:
        case TECH_LICOMP:
        case TECH_VMCWD:
            return true;
        default:
            return false;
    }
}

// TECHNIQUE=, a known code; BRIDGE_OK or the error code.
int32_t read_technique(NodeReader& rd, BridgeState& st, BRIDGEOPTIONS* w) {
    if (!rd.given(nl::kTechnique)) return BRIDGE_OK;
    int32_t t = 0;
    if (!rd.integer(nl::kTechnique, "TECHNIQUE", 0.0, kIntLimit, &t)) return BRIDGE_E_BAD_OPTION;
    // This error does not set the reader's bad_, so the caller has to test the returned code as
    // well as bad().
    if (!technique_known(t))
        return set_error(st, BRIDGE_E_BAD_OPTION, "NLOPTIONS TECHNIQUE= has the unknown code %d",
                         t);
    w->technique = t;
    return BRIDGE_OK;
}

// The settings that are a whole number or a number in a range.
void read_numbers(NodeReader& rd, BRIDGEOPTIONS* w) {
    // Passed as hi below, where it means that there is no upper limit.
    const double miss = missing_value();
    rd.integer(nl::kUpdate, "UPDATE", 1.0, 14.0, &w->update);
    rd.integer(nl::kLineSearch, "LINESEARCH", 1.0, 8.0, &w->line_search);
    rd.integer(nl::kVersion, "VERSION", 1.0, 3.0, &w->version);
    rd.integer(nl::kHesCal, "HESCAL", 0.0, 3.0, &w->hescal);
    rd.integer(nl::kMinIter, "MINITER", 0.0, kIntLimit, &w->miniter);
    rd.integer(nl::kRandom, "RANDOM", 1.0, kIntLimit, &w->random_seed);
    rd.number(nl::kInStep, "INSTEP", 0.0, miss, &w->instep);
    rd.number(nl::kLsPrecision, "LSPRECISION", 0.0, miss, &w->lsprecision);
    rd.number(nl::kInfStep, "INFSTEP", 0.0, miss, &w->infstep);
    rd.number(nl::kMaxFunc, "MAXFUNC", 0.0, miss, &w->max_func);
    rd.number(nl::kMaxTime, "MAXTIME", 0.0, miss, &w->max_time);
    rd.number(nl::kFSize, "FSIZE", 0.0, miss, &w->fsize);
    rd.number(nl::kXSize, "XSIZE", 0.0, miss, &w->xsize);
    rd.number(nl::kRestart, "RESTART", 1.0, miss, &w->restart);
    rd.number(nl::kSingular, "SINGULAR", 0.0, 1.0, &w->singular);
    rd.number(nl::kASingular, "ASINGULAR", 0.0, miss, &w->asingular);
    rd.number(nl::kMSingular, "MSINGULAR", 0.0, miss, &w->msingular);
    rd.number(nl::kVSingular, "VSINGULAR", 0.0, miss, &w->vsingular);
    rd.number(nl::kLcEpsilon, "LCEPSILON", 0.0, miss, &w->lcepsilon);
    rd.number(nl::kLcSingular, "LCSINGULAR", 0.0, miss, &w->lcsingular);
    rd.number(nl::kCovFuzz, "COVFUZZ", 0.0, miss, &w->covfuzz);
    // LCDEACT and ABSCONV may be negative, so their lower limit is -kHuge instead of 0.
    rd.number(nl::kLcDeact, "LCDEACT", -kHuge, miss, &w->lcdeact);
    rd.number(nl::kAbsConv, "ABSCONV", -kHuge, miss, &w->absconv);
}

// The convergence criteria with their counts of successive iterations, and
// MAXSTEP= with the iterations it holds for.
void read_criteria(NodeReader& rd, BRIDGEOPTIONS* w) {
    const double miss = missing_value();
    rd.criterion(nl::kAbsFConv, nl::kAbsFConvN, "ABSFCONV", &w->absfconv);
    rd.criterion(nl::kAbsGConv, nl::kAbsGConvN, "ABSGCONV", &w->absgconv);
    rd.criterion(nl::kAbsXConv, nl::kAbsXConvN, "ABSXCONV", &w->absxconv);
    rd.criterion(nl::kFConv2, nl::kFConv2N, "FCONV2", &w->fconv2);
    rd.criterion(nl::kGConv2, nl::kGConv2N, "GCONV2", &w->gconv2);
    // FCONV, GCONV and XCONV keep their tolerance in the field that the
    // procedure's own options also feed, their counts beside.
    rd.number(nl::kFConv, "FCONV", 0.0, miss, &w->fconv);
    // Only the count goes into fconv_n; its tol is not written here, and the tolerance to use is
    // w->fconv. GCONV and XCONV follow the same pattern.
    rd.integer(nl::kFConvN, "FCONV", 0.0, kIntLimit, &w->fconv_n.successive);
    rd.number(nl::kGConv, "GCONV", 0.0, miss, &w->gconv);
    rd.integer(nl::kGConvN, "GCONV", 0.0, kIntLimit, &w->gconv_n.successive);
    rd.number(nl::kXConv, "XCONV", 0.0, miss, &w->xconv);
    rd.integer(nl::kXConvN, "XCONV", 0.0, kIntLimit, &w->xconv_n.successive);
    rd.number(nl::kMaxStep, "MAXSTEP", 0.0, miss, &w->maxstep);
    rd.integer(nl::kMaxStepN, "MAXSTEP", 0.0, kIntLimit, &w->maxstep_iterations);
}

// MAXITER= and its second limit may be missing: no limit of their own, the
// default applies.
void read_max_iter(NodeReader& rd, BRIDGEOPTIONS* w) {
    const double miss = missing_value();
    for (int k : {nl::kMaxIter, nl::kMaxIter2}) {
        if (!rd.given(k)) continue;
        const double v = rd.value(k);
        double* dst = k == nl::kMaxIter ? &w->max_iter : &w->max_iter2;
        // Handled before number() is called, because that method refuses a missing value as an
        // error.
        if (is_special(v)) {
            *dst = miss;
        } else if (!rd.number(k, "MAXITER", 0.0, miss, dst)) {
            // The error is already recorded in the reader, so the second limit need not be read.
            break;
        }
    }
}

// DAMPSTEP and INHESSIAN, which may be given without a value.
void read_values_after_flags(NodeReader& rd, BRIDGEOPTIONS* w) {
    const double miss = missing_value();
    // DAMPSTEP alone gives 2, DAMPSTEP=0.5 gives 0.5. The 2 has to be stored first, as number()
    // leaves it in place when no value is given.
    if (rd.flag(nl::kDampStepGiven)) {
        w->dampstep_given = 1;
        w->dampstep = 2.0;
        rd.number(nl::kDampStep, "DAMPSTEP", 0.0, miss, &w->dampstep);
    }
    // Without a value only the flag is set, and inhessian keeps what it held, which is missing
    // after set_option_defaults.
    if (rd.flag(nl::kInHessianGiven)) {
        w->inhessian_given = 1;
        rd.number(nl::kInHessian, "INHESSIAN", 0.0, miss, &w->inhessian);
    }
}

// The switches, and the print level: the most detailed request wins,
// NOPRINT overrides all.
void read_switches(const NodeReader& rd, BRIDGEOPTIONS* w) {
    // A switch can only be turned on here; a statement without it keeps the earlier setting.
    w->diahes = rd.flag(nl::kDiaHes) ? 1 : w->diahes;
    w->nomiss = rd.flag(nl::kNoMiss) ? 1 : w->nomiss;
    w->print_history_parms = rd.flag(nl::kPHistParms) ? 1 : w->print_history_parms;
    // The tests run from least to most detailed and the last match stays: PSHORT with PALL gives
    // 4, and adding NOPRINT gives 0. With none of them the level is unchanged.
    if (rd.flag(nl::kPSummary)) w->print_level = 1;
    if (rd.flag(nl::kPShort)) w->print_level = 2;
    if (rd.flag(nl::kPLong) || rd.flag(nl::kPHistory)) w->print_level = 3;
    if (rd.flag(nl::kPAll)) w->print_level = 4;
    if (rd.flag(nl::kNoPrint)) w->print_level = 0;
}

}  // namespace

void set_option_defaults(BRIDGEOPTIONS& o) {
    const double miss = missing_value();
    // Must come first, as it wipes the whole structure; the assignments below then replace the
    // zeros that would not do as defaults.
    std::memset(&o, 0, sizeof o);
    o.print_level = 2;
    o.objective_kind = 1;
    o.max_iter = o.max_iter2 = o.max_func = o.max_time = miss;
    // Missing marks a setting as not given, which 0 could not do since 0 is a valid tolerance. For
    // example, run_nonlinear uses its own kDefaultFtol while fconv is missing.
    o.fconv = o.gconv = o.xconv = o.instep = o.lsprecision = o.singular = miss;
    o.covsing = o.vsingular = o.asingular = o.msingular = miss;
    o.g4_threshold = 60;
    o.g4_kind = 1;
    o.absconv = miss;
    for (BRIDGECRITERION* c : {&o.absfconv, &o.absgconv, &o.absxconv, &o.fconv_n, &o.gconv_n,
                               &o.xconv_n, &o.fconv2, &o.gconv2}) {
        c->tol = miss;
        c->successive = 0;
    }
    o.maxstep = o.dampstep = o.infstep = o.fsize = o.xsize = o.restart = o.inhessian = miss;
    o.lcepsilon = o.lcdeact = o.lcsingular = o.covfuzz = miss;
}

// Applies the statement to *options, or to the state's own options when that is null. Any error
// return leaves the target as it was.
int32_t bridge_apply_nloptions(BRIDGEIFACE* iface, BRIDGEOPTIONS* options, STMTNODE* node) {
    BridgeState* st = state_of(iface);
    if (st == nullptr) return BRIDGE_E_NO_STATE;
    clear_error(*st);
    if (node == nullptr)
        return set_error(*st, BRIDGE_E_BAD_OPTION, "no NLOPTIONS statement was passed");
    BRIDGEOPTIONS& o = options != nullptr ? *options : st->options;
    // Settings are collected in a copy and stored only when all are valid.
    BRIDGEOPTIONS w = o;
    NodeReader rd(*st, node);
    // Returns at once on a bad technique, before the other settings are read.
    if (const int32_t rc = read_technique(rd, *st, &w); rc != BRIDGE_OK) return rc;
    read_numbers(rd, &w);
    read_criteria(rd, &w);
    read_max_iter(rd, &w);
    read_values_after_flags(rd, &w);
    // Collects the failures of the four readers above, whose results are not returned. The
    // switches that follow cannot fail.
    if (rd.bad()) return BRIDGE_E_BAD_OPTION;
    read_switches(rd, &w);
    // The value of SOCKET= is not examined: giving it sets the flag and a note, and the call still
    // succeeds.
    if (rd.given(nl::kSocket)) {
        w.socket_given = 1;
        set_note(*st, BRIDGE_NOTE_SOCKET_IGNORED,
                 "NLOPTIONS SOCKET= is ignored: the optimizer runs in this process");
    }
    // The only write to the target. As the copy began as the current options, successive
    // statements add up, a later one replacing just the settings it gives.
    o = w;
    return BRIDGE_OK;
}

}  // namespace pelox::bridge
