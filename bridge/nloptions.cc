// Option defaults of a new module state and the settings of the NLOPTIONS
// statement, read from its node as the grammar lays them out.
#include <cmath>
#include <cstring>

#include "bridge/bridge_state.h"
#include "bridge/fp_guard.h"

namespace pelox::bridge {

namespace {

// Value slots of the NLOPTIONS statement.
enum NlSlot : int {
    NL_ABSCONV = 1,
    NL_ABSFCONV = 2,
    NL_ABSGCONV = 3,
    NL_ABSXCONV = 4,
    NL_ASINGULAR = 5,
    NL_DAMPSTEP = 10,
    NL_FCONV2 = 11,
    NL_FCONV = 12,
    NL_FSIZE = 17,
    NL_GCONV2 = 19,
    NL_GCONV = 20,
    NL_HESCAL = 22,
    NL_INFSTEP = 23,
    NL_INHESSIAN = 24,
    NL_INSTEP = 25,
    NL_LCDEACT = 26,
    NL_LCEPSILON = 27,
    NL_LCSINGULAR = 28,
    NL_LSPRECISION = 29,
    NL_MAXFUNC = 30,
    NL_MAXITER = 31,
    NL_MAXSTEP = 32,
    NL_MAXTIME = 33,
    NL_MINITER = 34,
    NL_MSINGULAR = 35,
    NL_RANDOM = 36,
    NL_RESTART = 37,
    NL_SINGULAR = 39,
    NL_LINESEARCH = 40,
    NL_TECHNIQUE = 41,
    NL_UPDATE = 42,
    NL_VERSION = 43,
    NL_VSINGULAR = 44,
    NL_XCONV = 45,
    NL_XSIZE = 46,
    NL_COVFUZZ = 47,
    NL_SOCKET = 48,
    NL_ABSFCONV_N = 70,
    NL_ABSGCONV_N = 71,
    NL_ABSXCONV_N = 72,
    NL_FCONV2_N = 73,
    NL_FCONV_N = 74,
    NL_GCONV2_N = 75,
    NL_GCONV_N = 76,
    NL_MAXITER2 = 77,
    NL_MAXSTEP_N = 78,
    NL_XCONV_N = 79,
    NL_SLOT_COUNT = 81,
};

// Flag bits of the NLOPTIONS node (byte, bit).
struct NlFlag {
    int byte;
    uint8_t bit;
};
constexpr NlFlag kNomiss{40, 0x01};
constexpr NlFlag kInhessian{40, 0x02};
constexpr NlFlag kDiahes{40, 0x20};
constexpr NlFlag kDampstep{40, 0x40};
constexpr NlFlag kPsummary{41, 0x02};
constexpr NlFlag kPshort{41, 0x04};
constexpr NlFlag kPlong{41, 0x08};
constexpr NlFlag kPhistory{41, 0x20};
constexpr NlFlag kPall{41, 0x40};
constexpr NlFlag kNoprint{41, 0x80};
constexpr NlFlag kPhistparms{42, 0x40};

// Largest integer setting that is kept as an int32.
constexpr double kIntLimit = 2147483647.0;

class NodeReader {
  public:
    NodeReader(BridgeState& st, STMTNODE* node) : st_(st), node_(node) {}

    bool given(int k) const {
        return node_->values != nullptr && k < node_->nvalues && node_->values[k].given != 0;
    }
    double value(int k) const { return node_->values[k].value.number; }
    bool flag(NlFlag f) const { return stmt_bit(node_, f.byte, f.bit); }

    // A number that must be present and at least lo (and, when hi is a
    // number, at most hi).  Returns false after recording the error.
    bool number(int k, const char* name, double lo, double hi, double* out) {
        if (!given(k)) return true;
        const double v = value(k);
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
    bool integer(int k, const char* name, double lo, double hi, int32_t* out) {
        double v = 0.0;
        if (!given(k)) return true;
        if (!number(k, name, lo, hi, &v)) return false;
        if (v != std::floor(v) || std::fabs(v) > kIntLimit) {
            bad_ = true;
            set_error(st_, BRIDGE_E_BAD_OPTION, "NLOPTIONS %s= must be a whole number", name);
            return false;
        }
        *out = static_cast<int32_t>(v);
        return true;
    }
    bool criterion(int k, int kn, const char* name, BRIDGECRITERION* c) {
        if (!number(k, name, 0.0, missing_value(), &c->tol)) return false;
        return integer(kn, name, 0.0, kIntLimit, &c->successive);
    }
    bool bad() const { return bad_; }

  private:
    static std::string range_text(double lo, double hi) {
        std::string s = "of at least " + std::to_string(lo);
        if (!is_special(hi)) s += " and at most " + std::to_string(hi);
        return s;
    }
    BridgeState& st_;
    STMTNODE* node_;
    bool bad_ = false;
};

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

}  // namespace

void set_option_defaults(BRIDGEOPTIONS& o) {
    const double miss = missing_value();
    std::memset(&o, 0, sizeof o);
    o.print_level = 2;
    o.objective_kind = 1;
    o.max_iter = o.max_iter2 = o.max_func = o.max_time = miss;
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
    const double miss = missing_value();

    if (rd.given(NL_TECHNIQUE)) {
        int32_t t = 0;
        if (!rd.integer(NL_TECHNIQUE, "TECHNIQUE", 0.0, kIntLimit, &t)) return BRIDGE_E_BAD_OPTION;
        if (!technique_known(t))
            return set_error(*st, BRIDGE_E_BAD_OPTION,
                             "NLOPTIONS TECHNIQUE= has the unknown code %d", t);
        w.technique = t;
    }
    rd.integer(NL_UPDATE, "UPDATE", 1.0, 14.0, &w.update);
    rd.integer(NL_LINESEARCH, "LINESEARCH", 1.0, 8.0, &w.line_search);
    rd.integer(NL_VERSION, "VERSION", 1.0, 3.0, &w.version);
    rd.integer(NL_HESCAL, "HESCAL", 0.0, 3.0, &w.hescal);
    rd.integer(NL_MINITER, "MINITER", 0.0, kIntLimit, &w.miniter);
    rd.integer(NL_RANDOM, "RANDOM", 1.0, kIntLimit, &w.random_seed);
    rd.number(NL_INSTEP, "INSTEP", 0.0, miss, &w.instep);
    rd.number(NL_LSPRECISION, "LSPRECISION", 0.0, miss, &w.lsprecision);
    rd.number(NL_INFSTEP, "INFSTEP", 0.0, miss, &w.infstep);
    rd.number(NL_MAXFUNC, "MAXFUNC", 0.0, miss, &w.max_func);
    rd.number(NL_MAXTIME, "MAXTIME", 0.0, miss, &w.max_time);
    rd.number(NL_FSIZE, "FSIZE", 0.0, miss, &w.fsize);
    rd.number(NL_XSIZE, "XSIZE", 0.0, miss, &w.xsize);
    rd.number(NL_RESTART, "RESTART", 1.0, miss, &w.restart);
    rd.number(NL_SINGULAR, "SINGULAR", 0.0, 1.0, &w.singular);
    rd.number(NL_ASINGULAR, "ASINGULAR", 0.0, miss, &w.asingular);
    rd.number(NL_MSINGULAR, "MSINGULAR", 0.0, miss, &w.msingular);
    rd.number(NL_VSINGULAR, "VSINGULAR", 0.0, miss, &w.vsingular);
    rd.number(NL_LCEPSILON, "LCEPSILON", 0.0, miss, &w.lcepsilon);
    rd.number(NL_LCSINGULAR, "LCSINGULAR", 0.0, miss, &w.lcsingular);
    rd.number(NL_COVFUZZ, "COVFUZZ", 0.0, miss, &w.covfuzz);
    rd.number(NL_LCDEACT, "LCDEACT", -kHuge, miss, &w.lcdeact);
    rd.number(NL_ABSCONV, "ABSCONV", -kHuge, miss, &w.absconv);
    rd.criterion(NL_ABSFCONV, NL_ABSFCONV_N, "ABSFCONV", &w.absfconv);
    rd.criterion(NL_ABSGCONV, NL_ABSGCONV_N, "ABSGCONV", &w.absgconv);
    rd.criterion(NL_ABSXCONV, NL_ABSXCONV_N, "ABSXCONV", &w.absxconv);
    rd.criterion(NL_FCONV2, NL_FCONV2_N, "FCONV2", &w.fconv2);
    rd.criterion(NL_GCONV2, NL_GCONV2_N, "GCONV2", &w.gconv2);
    // FCONV, GCONV and XCONV keep their tolerance in the field that the
    // procedure's own options also feed, their counts beside.
    rd.number(NL_FCONV, "FCONV", 0.0, miss, &w.fconv);
    rd.integer(NL_FCONV_N, "FCONV", 0.0, kIntLimit, &w.fconv_n.successive);
    rd.number(NL_GCONV, "GCONV", 0.0, miss, &w.gconv);
    rd.integer(NL_GCONV_N, "GCONV", 0.0, kIntLimit, &w.gconv_n.successive);
    rd.number(NL_XCONV, "XCONV", 0.0, miss, &w.xconv);
    rd.integer(NL_XCONV_N, "XCONV", 0.0, kIntLimit, &w.xconv_n.successive);
    rd.number(NL_MAXSTEP, "MAXSTEP", 0.0, miss, &w.maxstep);
    rd.integer(NL_MAXSTEP_N, "MAXSTEP", 0.0, kIntLimit, &w.maxstep_iterations);
    // MAXITER may be missing: no limit of its own, the default applies.
    for (int k : {static_cast<int>(NL_MAXITER), static_cast<int>(NL_MAXITER2)}) {
        if (!rd.given(k)) continue;
        const double v = rd.value(k);
        double* dst = k == NL_MAXITER ? &w.max_iter : &w.max_iter2;
        if (is_special(v)) {
            *dst = miss;
        } else if (!rd.number(k, "MAXITER", 0.0, miss, dst)) {
            break;
        }
    }
    if (rd.flag(kDampstep)) {
        w.dampstep_given = 1;
        w.dampstep = 2.0;
        rd.number(NL_DAMPSTEP, "DAMPSTEP", 0.0, miss, &w.dampstep);
    }
    if (rd.flag(kInhessian)) {
        w.inhessian_given = 1;
        rd.number(NL_INHESSIAN, "INHESSIAN", 0.0, miss, &w.inhessian);
    }
    if (rd.bad()) return BRIDGE_E_BAD_OPTION;
    w.diahes = rd.flag(kDiahes) ? 1 : w.diahes;
    w.nomiss = rd.flag(kNomiss) ? 1 : w.nomiss;
    w.print_history_parms = rd.flag(kPhistparms) ? 1 : w.print_history_parms;
    // Print level: the most detailed request wins, NOPRINT overrides all.
    if (rd.flag(kPsummary)) w.print_level = 1;
    if (rd.flag(kPshort)) w.print_level = 2;
    if (rd.flag(kPlong) || rd.flag(kPhistory)) w.print_level = 3;
    if (rd.flag(kPall)) w.print_level = 4;
    if (rd.flag(kNoprint)) w.print_level = 0;
    if (rd.given(NL_SOCKET)) {
        w.socket_given = 1;
        set_note(*st, BRIDGE_NOTE_SOCKET_IGNORED,
                 "NLOPTIONS SOCKET= is ignored: the optimizer runs in this process");
    }
    o = w;
    return BRIDGE_OK;
}

}  // namespace pelox::bridge
