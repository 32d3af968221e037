// The reader of covariance-type data sets: matrix rows by _TYPE_ and _NAME_,
// MEAN, STD, N and SUMWGT rows, symmetry and range checks, alternative
// kinds, and the conversion to the requested form.
#include "data/covariance_input.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/host_bindings.h"
#include "core/missing.h"
#include "core/text_utils.h"
#include "data/vardef_divisor.h"
#include "datasets/reading_pass.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "procstate.h"

using namespace pelox;

namespace {

constexpr int kCat = 230;
constexpr int kMsgNoObservations = 5;
constexpr int kMsgNoType = 9;
constexpr int kMsgNoName = 10;
constexpr int kMsgNRowsDiffer = 11;
constexpr int kMsgSumwgtRowsDiffer = 12;
constexpr int kMsgBadName = 13;
constexpr int kMsgNameRejected = 14;
constexpr int kMsgNoMatrixRows = 15;
constexpr int kMsgMissingElement = 16;
constexpr int kMsgNoN = 17;
constexpr int kMsgRescaled = 18;
constexpr int kMsgTooManyRows = 21;
constexpr int kMsgDiagonalNotOne = 22;
constexpr int kMsgNotSymmetric = 23;
constexpr int kMsgNegativeCorrected = 24;
constexpr int kMsgCorrelationAboveOne = 25;
constexpr int kMsgZeroVarianceCovariance = 26;
constexpr int kMsgNegativeVariance = 27;
constexpr int kMsgAlternativeKind = 28;
constexpr int kMsgNoIntercept = 31;
constexpr int kMsgInterceptNotNumeric = 32;
constexpr int kMsgNotCharacter = 33;
constexpr int kMsgInterceptNoMeans = 34;
constexpr int kMsgEstNoMeans = 35;
constexpr int kMsgNoMeansForCorrection = 36;
constexpr int kMsgMeansZero = 38;
constexpr int kMsgStdOne = 39;
constexpr int kMsgNoDiagonal = 40;
constexpr int kCatSteps = 352;
constexpr int kMsgNegativeStd = 8100;
constexpr int kMsgTooFewN = 8101;
constexpr int kMsgRepeatedRow = 8414;
constexpr int kMsgNoElement = 8415;
constexpr int kMsgNoDiagonalElement = 8416;
constexpr int kMsgUnknownName = 8417;
constexpr double kFewestN = 2.0;
constexpr int kWarn = 4;
constexpr double kNoise = 1.110223024625157e-13;
constexpr double kCorrectionNoise = 1.110223024625157e-12;
constexpr double kUnitLow = 0.999999999999889;
constexpr double kUnitHigh = 1.000000000000111;
constexpr double kSymmetryTolerance = 0.0001;
constexpr double kDefaultN = 10000.0;
constexpr int kNameWidth = 32;
// _TYPE_ is read wider than its 8-character key words so that a longer value
// (CORRELATION, N_EXTRA) is seen whole and taken for none of them.
constexpr int kTypeRead = 64;

struct Names {
    std::string library;
    int16_t member_length = 0;
    char member[hostdata::kMaxNameLength + 1] = {};
};

struct Kind {
    char text[8];
    int compare = 8;
    char letter = MATRIX_COVARIANCE;
    bool uncorrected = false;
    bool est = false;
};

constexpr const char* kAlternatives[] = {"CORR    ", "COV     ", "UCORR   ", "UCOV    "};

Kind kind_of(const char* type) {
    Kind k{};
    char up[8];
    std::memcpy(up, type, 8);
    host_upcase(up, 8);
    if (std::memcmp(up, "EST     ", 8) == 0) {
        std::memcpy(k.text, "COV     ", 8);
        k.compare = 3;
        k.est = true;
        return k;
    }
    if (std::memcmp(up, "FACTOR  ", 8) == 0) {
        std::memcpy(k.text, "CORR    ", 8);
        k.letter = MATRIX_CORRELATION;
        return k;
    }
    std::memcpy(k.text, type, 8);
    if (std::memcmp(type, "CORR    ", 8) == 0) {
        k.letter = MATRIX_CORRELATION;
    } else if (std::memcmp(type, "UCORR   ", 8) == 0) {
        k.letter = MATRIX_CORRELATION;
        k.uncorrected = true;
    } else if (std::memcmp(type, "COV     ", 8) == 0) {
    } else if (std::memcmp(type, "SSCP    ", 8) == 0) {
        k.letter = MATRIX_SSCP;
        k.uncorrected = true;
    } else {
        k.uncorrected = type[0] == 'U';
    }
    return k;
}

std::string kind_name(const Kind& k) {
    return std::string(k.text, static_cast<size_t>(trimmed_length(k.text, 8)));
}

bool is_one_of_four(const char* t) {
    for (const char* a : kAlternatives) {
        if (std::memcmp(t, a, 8) == 0) return true;
    }
    return false;
}

// The state of one reading pass.
struct Reader {
    CorrRequest* req;
    Names names;
    int n = 0;
    const int32_t* vars = nullptr;
    std::vector<std::string> var_names;
    int32_t type_var = 0, name_var = 0, intercept_var = 0;
    bool sums_from_intercept = false;
    int result = 0;
    std::vector<std::string> alternatives;

    void emit_kind(int msg, const Kind& k) {
        host_emit_message(kCat, msg, kind_name(k), names.library, names.member_length,
                          names.member);
    }
    void emit_names(int msg) {
        host_emit_message(kCat, msg, names.library, names.member_length, names.member);
    }
    void raise(int r) { result = result > r ? result : r; }
};

Names data_set_names(HOSTDS* ds) {
    DataSetNames raw{};
    get_data_set_names(ds, &raw);
    Names n;
    n.library.assign(raw.library,
                     static_cast<size_t>(trimmed_length(raw.library, hostdata::kLibraryNameWidth)));
    n.member_length = raw.member_length;
    std::memcpy(n.member, raw.member, static_cast<size_t>(raw.member_length));
    return n;
}

// Settles N or SUMWGT from a row: all present values should agree; the
// smallest is kept and a negative value becomes 0.
void take_count_row(Reader& rd, const double* x, double* target, int msg) {
    double best = missing_value();
    bool differ = false;
    for (int k = 0; k < rd.n; ++k) {
        if (is_missing(x[k])) continue;
        if (!is_missing(best) && x[k] != best) differ = true;
        if (is_missing(best) || x[k] < best) best = x[k];
    }
    if (differ) rd.emit_names(msg);
    if (!is_missing(best)) *target = best < 0.0 ? 0.0 : best;
}

// Whether a _NAME_ value names a variable of the data set (analysed or not).
bool is_data_set_variable(Reader& rd, const char* name, int len) {
    int32_t number = 0;
    return host_find_variable(rd.req->data_set, name, len, &number, 0) != 0 && number > 0;
}

// Index of the requested variable named by a _NAME_ value, -1 when none.
int find_requested(Reader& rd, const char* name, int len) {
    for (int pass = 0; pass < 2; ++pass) {
        std::string probe(name, static_cast<size_t>(len));
        if (pass == 1) host_upcase(probe.data(), len);
        for (int k = 0; k < rd.n; ++k) {
            const std::string& v = rd.var_names[k];
            if (compare_names(probe.data(), len, v.data(), static_cast<int>(v.size())) == 0)
                return k;
        }
    }
    return -1;
}

struct PassOutcome {
    bool any_observation = false;
    bool any_matrix_row = false;
    bool fatal = false;
};

// One reading pass over the current BY group for one kind of matrix row.
PassOutcome read_pass(Reader& rd, ReadingPass& pass, const Kind& kind, bool collect, double* w,
                      double* nobs, const char* typeraw, char* namebuf, double* icpt) {
    char typebuf[8];
    CorrRequest* req = rd.req;
    const int n = rd.n;
    PassOutcome out;
    double* x = req->work;
    *w = missing_value();
    fill_doubles(missing_value(), req->moments, packed_size(n));
    fill_doubles(missing_value(), req->means, n);
    fill_doubles(missing_value(), req->std_devs, n);
    int q = rd.intercept_var > 0 ? -1 : 0;
    bool bad_name_noted = false;
    std::vector<char> seen(static_cast<size_t>(n), 0);
    pass.rewind();
    while (pass.next()) {
        out.any_observation = true;
        std::memset(namebuf, ' ', kNameWidth);
        *icpt = missing_value();
        pass.fetch();
        bool whole = true;
        if (rd.type_var > 0)
            whole = type_key(typeraw, kTypeRead, typebuf);
        else
            std::memcpy(typebuf, kind.text, 8);
        // Only EST compares a prefix ("COV..."); every other kind the whole value.
        if ((whole || kind.compare < 8) &&
            std::memcmp(typebuf, kind.text, static_cast<size_t>(kind.compare)) == 0) {
            out.any_matrix_row = true;
            int row;
            if (rd.name_var > 0) {
                const int len = trimmed_length(namebuf, kNameWidth);
                char up[kNameWidth];
                std::memcpy(up, namebuf, kNameWidth);
                host_upcase(up, kNameWidth);
                if (rd.intercept_var > 0 && ((len == 8 && std::memcmp(up, "INTERCEP", 8) == 0) ||
                                             (len == 9 && std::memcmp(up, "INTERCEPT", 9) == 0))) {
                    row = -1;
                } else {
                    const int valid = host_validate_name(namebuf, len);
                    if (valid == 1) {
                        if (!bad_name_noted) {
                            host_emit_message(kCat, kMsgBadName, std::string(typebuf, 8),
                                              rd.names.library, rd.names.member_length,
                                              rd.names.member);
                            bad_name_noted = true;
                        }
                        rd.raise(kWarn);
                        continue;
                    }
                    if (valid > 1) {
                        host_emit_message(
                            kCat, kMsgNameRejected, std::string(namebuf, static_cast<size_t>(len)),
                            rd.names.library, rd.names.member_length, rd.names.member);
                        rd.raise(RC_GROUP_DATA);
                        out.fatal = true;
                        return out;
                    }
                    row = find_requested(rd, namebuf, len);
                    if (row < 0) {
                        // A variable that is not analysed is passed over; a
                        // name of no variable is most likely a misspelling.
                        if (collect && !is_data_set_variable(rd, namebuf, len)) {
                            host_emit_message(kCatSteps, kMsgUnknownName, kind_name(kind),
                                              std::string(namebuf, static_cast<size_t>(len)),
                                              rd.names.library, rd.names.member_length,
                                              rd.names.member);
                            rd.raise(kWarn);
                        }
                        continue;
                    }
                    // A second row of the variable would silently replace
                    // the first.
                    if (seen[row]) {
                        host_emit_message(kCatSteps, kMsgRepeatedRow, kind_name(kind),
                                          rd.names.library, rd.names.member_length, rd.names.member,
                                          rd.var_names[row]);
                        rd.raise(RC_GROUP_DATA);
                        out.fatal = true;
                        return out;
                    }
                    seen[row] = 1;
                }
            } else {
                if (q >= n) {
                    host_emit_message(kCat, kMsgTooManyRows, kind_name(kind), rd.names.library,
                                      rd.names.member_length, rd.names.member);
                    rd.raise(RC_GROUP_DATA);
                    out.fatal = true;
                    return out;
                }
                row = q;
            }
            ++q;
            if (row == -1) {
                // The intercept row: its intercept value is W, the others the sums.
                if (!is_missing(*icpt)) {
                    *w = *icpt;
                    if (is_missing(*nobs)) *nobs = *icpt;
                }
                for (int k = 0; k < n; ++k) {
                    if (!is_missing(x[k])) req->means[k] = x[k];
                }
                continue;
            }
            const double own = x[row];
            const double big_x = !is_missing(own) && own > kNoise ? std::sqrt(own) : own;
            for (int m = 0; m < n; ++m) {
                const double v = x[m];
                if (is_missing(v)) continue;
                double& e = req->moments[packed_index(row, m)];
                if (is_missing(e) || m == row) {
                    e = v;
                    continue;
                }
                const double dm = req->moments[packed_index(m, m)];
                if (is_missing(big_x) || is_missing(dm)) {
                    host_emit_message(kCat, kMsgNoDiagonal, kind_name(kind), rd.names.library,
                                      rd.names.member_length, rd.names.member, rd.var_names[row]);
                    rd.raise(RC_GROUP_DATA);
                    out.fatal = true;
                    return out;
                }
                if (big_x > kNoise && dm > kNoise) {
                    if (std::fabs(e - v) >= kSymmetryTolerance * big_x * std::sqrt(dm)) {
                        host_emit_message(kCat, kMsgNotSymmetric, kind_name(kind), rd.names.library,
                                          rd.names.member_length, rd.names.member,
                                          rd.var_names[row], rd.var_names[m]);
                        rd.raise(RC_GROUP_DATA);
                        out.fatal = true;
                        return out;
                    }
                    e = v;
                }
            }
            if (rd.intercept_var > 0 && !is_missing(*icpt)) req->means[row] = *icpt;
            continue;
        }
        const bool est_parm = kind.est && std::memcmp(typebuf, "PARM", 4) == 0;
        if (!est_parm && !whole) continue;
        if (est_parm ||
            (std::memcmp(typebuf, "MEAN    ", 8) == 0 && rd.intercept_var <= 0 && !kind.est)) {
            for (int k = 0; k < n; ++k) req->means[k] = x[k];
        } else if (kind.letter == MATRIX_CORRELATION &&
                   std::memcmp(typebuf, kind.uncorrected ? "USTD    " : "STD     ", 8) == 0) {
            for (int k = 0; k < n; ++k) req->std_devs[k] = x[k];
        } else if (std::memcmp(typebuf, "N       ", 8) == 0) {
            take_count_row(rd, x, nobs, kMsgNRowsDiffer);
        } else if (std::memcmp(typebuf, "SUMWGT  ", 8) == 0) {
            take_count_row(rd, x, w, kMsgSumwgtRowsDiffer);
        } else if (collect && is_one_of_four(kind.text) && is_one_of_four(typebuf)) {
            const std::string t(typebuf, 8);
            bool known = false;
            for (const std::string& a : rd.alternatives) known |= a == t;
            if (!known) rd.alternatives.push_back(t);
        }
    }
    return out;
}

// Moments about the means from moments about zero, or the reverse.
void correct_for_means(Reader& rd, bool to_zero, double w, const Kind& kind) {
    CorrRequest* req = rd.req;
    const int n = rd.n;
    double* d = req->moments;
    const double* mu = req->means;
    auto term = [&](int i, int j) {
        return rd.sums_from_intercept ? mu[i] * mu[j] / w : mu[i] * mu[j] * w;
    };
    if (to_zero) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) d[packed_index(i, j)] += term(i, j);
        return;
    }
    std::vector<char> dead(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const double t = term(i, i);
        double r = d[packed_index(i, i)] - t;
        if (std::fabs(r) < std::fabs(t) * kCorrectionNoise) r = 0.0;
        if (r < 0.0) {
            host_emit_message(kCat, kMsgNegativeCorrected, kind_name(kind), rd.names.library,
                              rd.names.member_length, rd.names.member, rd.var_names[i]);
            rd.raise(kWarn);
        }
        d[packed_index(i, i)] = r;
        if (r <= 0.0) dead[i] = 1;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            const double t = term(i, j);
            double r = d[packed_index(i, j)] - t;
            if (std::fabs(r) < std::fabs(t) * kCorrectionNoise) r = 0.0;
            const double lim =
                std::sqrt(std::fabs(d[packed_index(i, i)] * d[packed_index(j, j)])) * kNoise;
            if (std::fabs(r) < lim) r = 0.0;
            d[packed_index(i, j)] = r;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!dead[i]) continue;
        for (int j = 0; j < n; ++j) d[packed_index(i, j)] = 0.0;
    }
}

// The first element (row i >= column j) that no row gave; false when none.
bool find_missing_element(const Reader& rd, int* i, int* j) {
    for (int r = 0; r < rd.n; ++r)
        for (int c = 0; c <= r; ++c) {
            if (!is_missing(rd.req->moments[packed_index(r, c)])) continue;
            *i = r;
            *j = c;
            return true;
        }
    return false;
}

// The element (i, j) that no row gave, when no other kind of row is left to
// try: an error that names it.
void report_missing_element(Reader& rd, const Kind& kind, int i, int j) {
    if (i == j) {
        host_emit_message(kCatSteps, kMsgNoDiagonalElement, kind_name(kind), rd.names.library,
                          rd.names.member_length, rd.names.member, rd.var_names[i]);
    } else {
        host_emit_message(kCatSteps, kMsgNoElement, kind_name(kind), rd.names.library,
                          rd.names.member_length, rd.names.member, rd.var_names[i],
                          rd.var_names[j]);
    }
}

// Matrix checks of a complete matrix.
void check_matrix(Reader& rd, const Kind& kind, bool* fatal) {
    CorrRequest* req = rd.req;
    const int n = rd.n;
    const double* d = req->moments;
    *fatal = false;
    bool diag_off = false, above_one = false;
    for (int i = 0; i < n; ++i) {
        const double di = d[packed_index(i, i)];
        if (di < 0.0) {
            host_emit_message(kCat, kMsgNegativeVariance, kind_name(kind), rd.names.library,
                              rd.names.member_length, rd.names.member, rd.var_names[i]);
            rd.raise(RC_GROUP_DATA);
            *fatal = true;
            return;
        }
        if (di == 0.0) {
            for (int j = 0; j < n; ++j) {
                if (j != i && d[packed_index(i, j)] != 0.0) {
                    rd.emit_kind(kMsgZeroVarianceCovariance, kind);
                    rd.raise(RC_GROUP_DATA);
                    *fatal = true;
                    return;
                }
            }
        }
        if (kind.letter == MATRIX_CORRELATION) {
            if (di < kUnitLow || di > kUnitHigh) {
                host_emit_message(kCat, kMsgDiagonalNotOne, kind_name(kind), rd.names.library,
                                  rd.names.member_length, rd.names.member, di, rd.var_names[i]);
                diag_off = true;
            }
            for (int j = 0; j < i && !above_one; ++j) {
                if (std::fabs(d[packed_index(i, j)]) > kUnitHigh) {
                    rd.emit_kind(kMsgCorrelationAboveOne, kind);
                    above_one = true;
                    rd.raise(kWarn);
                }
            }
        }
    }
    if (diag_off) {
        rd.raise(kWarn);
        if (req->form == MATRIX_CORRELATION) {
            rd.emit_kind(kMsgRescaled, kind);
            std::vector<double> sd(static_cast<size_t>(n));
            convert_cov_to_corr_packed(n, req->moments, sd.data());
        }
    }
}

bool is_character(HOSTDS* ds, int number) {
    VARINFO info{};
    host_get_variable_info(ds, number, &info);
    return info.type == kVarCharacter;
}

}  // namespace

const char* matrix_letter_name(char letter) {
    switch (letter) {
        case MATRIX_CORRELATION:
            return "correlations";
        case MATRIX_COVARIANCE:
            return "covariances";
        case MATRIX_SSCP:
            return "sums of squares and crossproducts";
        default:
            return "unknown";
    }
}

int read_type_corr_data(CorrRequest* req) {
    Reader rd;
    rd.req = req;
    HOSTDS* ds = req->data_set;
    rd.names = data_set_names(ds);
    const OPTSLOT* slot = stmt_slot(req->options, req->var_slot);
    rd.n = slot->value.count;
    rd.vars = static_cast<const int32_t*>(slot->extra);
    const int n = rd.n;
    for (int k = 0; k < n; ++k) {
        VARINFO info{};
        host_get_variable_info(ds, rd.vars[k], &info);
        rd.var_names.emplace_back(info.name, static_cast<size_t>(info.name_length));
    }
    Kind kind = kind_of(req->type);
    bool want_unc = req->uncorrected != 0;
    const std::string type_text(req->type, static_cast<size_t>(trimmed_length(req->type, 8)));

    PROCSTATE* ps = current_procstate();
    int32_t number = 0;
    if (host_find_variable(ds, "_TYPE_", 6, &number, 0) != 0 && number > 0) {
        rd.type_var = number;
        if (!is_character(ds, number)) {
            host_emit_message(kCat, kMsgNotCharacter, "_TYPE_", rd.names.library,
                              rd.names.member_length, rd.names.member);
            raise_rc(ps, RC_MODEL_DATA);
        }
    } else {
        host_emit_message(kCat, kMsgNoType, type_text, rd.names.library, rd.names.member_length,
                          rd.names.member);
    }
    number = 0;
    if (host_find_variable(ds, "_NAME_", 6, &number, 0) != 0 && number > 0) {
        rd.name_var = number;
        if (!is_character(ds, number)) {
            host_emit_message(kCat, kMsgNotCharacter, "_NAME_", rd.names.library,
                              rd.names.member_length, rd.names.member);
            raise_rc(ps, RC_MODEL_DATA);
        }
    } else {
        host_emit_message(kCat, kMsgNoName, type_text, rd.names.library, rd.names.member_length,
                          rd.names.member);
    }
    if (kind.letter == MATRIX_SSCP) {
        number = 0;
        const char* found = nullptr;
        if (host_find_variable(ds, "INTERCEP", 8, &number, 0) != 0 && number > 0)
            found = "INTERCEP";
        else if (host_find_variable(ds, "INTERCEPT", 9, &number, 0) != 0 && number > 0)
            found = "INTERCEPT";
        if (found == nullptr) {
            host_emit_message(kCat, kMsgNoIntercept, type_text, rd.names.library,
                              rd.names.member_length, rd.names.member);
        } else if (is_character(ds, number)) {
            host_emit_message(kCat, kMsgInterceptNotNumeric, found, rd.names.library,
                              rd.names.member_length, rd.names.member);
            raise_rc(ps, RC_MODEL_DATA);
        } else {
            bool requested = false;
            for (int k = 0; k < n; ++k) requested |= rd.vars[k] == number;
            if (requested)
                want_unc = true;
            else
                rd.intercept_var = number;
        }
    }
    if (ps->rc > RC_OTHER) host_stop_step(ps->rc, 0);
    rd.sums_from_intercept = rd.intercept_var > 0;

    char typeraw[kTypeRead];
    char namebuf[kNameWidth];
    double icpt = missing_value();
    ReadingPass pass;
    pass.open(ds, n + 3);
    for (int k = 0; k < n; ++k) pass.bind(rd.vars[k], &req->work[k], 8);
    if (rd.type_var > 0) pass.bind(rd.type_var, typeraw, kTypeRead);
    if (rd.name_var > 0) pass.bind(rd.name_var, namebuf, kNameWidth);
    if (rd.intercept_var > 0) pass.bind(rd.intercept_var, &icpt, 8);
    pass.end_binding();

    double w = missing_value();
    double nobs = *req->nobs;
    const double given_w = *req->sum_weights;
    bool collect = true;
    size_t next_alternative = 0;
    for (;;) {
        double w_row = missing_value();
        nobs = *req->nobs;
        const PassOutcome out =
            read_pass(rd, pass, kind, collect, &w_row, &nobs, typeraw, namebuf, &icpt);
        collect = false;
        if (out.fatal) return rd.result;
        if (!out.any_observation) {
            rd.emit_names(kMsgNoObservations);
            return RC_GROUP_DATA;
        }
        int mi = 0, mj = 0;
        const bool incomplete = out.any_matrix_row && find_missing_element(rd, &mi, &mj);
        if (out.any_matrix_row && !incomplete) {
            bool fatal = false;
            check_matrix(rd, kind, &fatal);
            if (fatal) return rd.result;
            w = is_missing(w_row) ? given_w : w_row;
            break;
        }
        const bool alternative = next_alternative < rd.alternatives.size();
        // Incomplete rows are only a warning while another kind of row may
        // still give the matrix.
        if (incomplete && alternative) rd.emit_kind(kMsgMissingElement, kind);
        if (incomplete && !alternative) report_missing_element(rd, kind, mi, mj);
        if (alternative) {
            const Kind next = kind_of(rd.alternatives[next_alternative++].c_str());
            host_emit_message(kCat, kMsgAlternativeKind, rd.names.library, rd.names.member_length,
                              rd.names.member, kind_name(kind), kind_name(next));
            kind = next;
            continue;
        }
        if (!out.any_matrix_row) rd.emit_kind(kMsgNoMatrixRows, kind);
        rd.raise(RC_GROUP_DATA);
        return rd.result;
    }

    // Means and standard deviations that the data set does not give.
    bool means_missing = false;
    for (int k = 0; k < n; ++k) means_missing |= is_missing(req->means[k]) != 0;
    const bool data_unc = kind.uncorrected;
    if (means_missing) {
        if (kind.est) {
            rd.emit_names(kMsgEstNoMeans);
            return RC_GROUP_DATA;
        }
        if (data_unc && !want_unc) {
            rd.emit_names(rd.intercept_var > 0 ? kMsgInterceptNoMeans : kMsgNoMeansForCorrection);
            return RC_GROUP_DATA;
        }
        for (int k = 0; k < n; ++k) {
            if (is_missing(req->means[k])) req->means[k] = 0.0;
        }
        rd.emit_names(kMsgMeansZero);
    }
    if (kind.letter == MATRIX_CORRELATION) {
        // A negative standard deviation would flip the sign of every
        // covariance of its variable, which no correlation matrix can mean.
        for (int k = 0; k < n; ++k) {
            if (is_missing(req->std_devs[k]) || !(req->std_devs[k] < 0.0)) continue;
            host_emit_message(kCatSteps, kMsgNegativeStd, kind.uncorrected ? "USTD" : "STD",
                              rd.names.library, rd.names.member_length, rd.names.member,
                              req->std_devs[k], rd.var_names[k]);
            return RC_GROUP_DATA;
        }
        bool noted = false;
        for (int k = 0; k < n; ++k) {
            if (!is_missing(req->std_devs[k])) continue;
            req->std_devs[k] = 1.0;
            if (!noted) rd.emit_names(kMsgStdOne);
            noted = true;
        }
    }
    if (is_missing(nobs)) {
        nobs = kDefaultN;
        if (!kind.est)
            host_emit_message(kCat, kMsgNoN, rd.names.library, rd.names.member_length,
                              rd.names.member, kind_name(kind), kDefaultN);
    }
    // With fewer than two observations no variance can be estimated; the
    // divisor N - 1 would turn every moment into 0 (or a division by 0).
    if (nobs < kFewestN) {
        host_emit_message(kCatSteps, kMsgTooFewN, kind_name(kind), rd.names.library,
                          rd.names.member_length, rd.names.member, nobs);
        return RC_GROUP_DATA;
    }
    if (is_missing(w)) w = nobs;

    const char want_letter = req->form;
    const bool convert = data_unc != want_unc || kind.letter != want_letter;
    double* d = req->moments;
    if (convert && kind.letter != MATRIX_SSCP) {
        const double d1 = compute_vardef_divisor(req->vardef, nobs, data_unc ? 0.0 : 1.0, w);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                double v = d[packed_index(i, j)] * d1;
                if (kind.letter == MATRIX_CORRELATION) v *= req->std_devs[i] * req->std_devs[j];
                d[packed_index(i, j)] = v;
            }
    }
    if (data_unc != want_unc && w > 0.0) correct_for_means(rd, want_unc, w, kind);
    double d2 = compute_vardef_divisor(req->vardef, nobs, want_unc ? 0.0 : 1.0, w);
    *req->divisor = d2;

    if (want_letter == MATRIX_SSCP) {
        const double div = d2 > 0.0 ? d2 : 1.0;
        for (int i = 0; i < n; ++i) {
            const double v = d[packed_index(i, i)] / div;
            req->std_devs[i] = v > 0.0 ? std::sqrt(v) : 0.0;
        }
    } else if (!convert && want_letter == MATRIX_COVARIANCE) {
        for (int i = 0; i < n; ++i) {
            const double v = d[packed_index(i, i)];
            req->std_devs[i] = v > 0.0 ? std::sqrt(v) : 0.0;
        }
    } else if (convert) {
        if (d2 > 0.0) {
            for (int k = 0; k < packed_size(n); ++k) d[k] /= d2;
        }
        for (int i = 0; i < n; ++i) {
            const double v = d[packed_index(i, i)];
            req->std_devs[i] = v > 0.0 ? std::sqrt(v) : 0.0;
        }
        if (want_letter == MATRIX_CORRELATION) {
            std::vector<double> sd(static_cast<size_t>(n));
            convert_cov_to_corr_packed(n, d, sd.data());
        }
    }
    if (rd.intercept_var > 0 && w > 0.0) {
        for (int k = 0; k < n; ++k) req->means[k] /= w;
    }
    *req->sum_weights = w;
    *req->nobs = nobs;
    return rd.result;
}
