// Whole reports in other units.  A set of programs (the three-factor model
// by ML with the expected and the observed information, FIML with missing
// values and a mean structure, an equality of two error variances as a
// linear constraint, residuals of every standardized form, modification
// indices and Wald tests, latent score coefficients, effects) runs on the
// data as they are and on the same data in other units: uniform changes
// by a power of two and by factors that are not, a unit of its own for
// every variable (a power of two each, or not), and a shifted origin; and,
// as families of their own, FIML with a Heywood variance held at its bound
// in uniform units, a unit for every variable and shifted origins, and a
// growth curve with time-varying covariates and a MIMIC model with
// covariates far from zero; a change score model, and growth with a
// time-varying covariate and correlated residuals of adjacent waves by FIML;
// FIML on a growth curve from zero starts and on a MIMIC model in COSAN;
// the three-factor model in MSTRUCT built from PARAMETERS names by ML and GLS;
// the three-factor model by NRRIDG under ULS and under FIML.
// At powers of two every number is the own one, or the own one times a
// power of two, to a few units in the last place.  Both JSON reports are walked
// together, and every number is judged by the table and the column it
// stands in:
//  - a number that does not depend on the units (t and p values,
//    standardized estimates and residuals, fit indices, LM and Wald
//    statistics, rankings) is the same, to a tolerance relative to it;
//  - one that carries the units (estimates, standard errors, moments, raw
//    residuals) is, under a uniform change by c, the own-units number times
//    an integer power of c; under a change by variable or of the origin it
//    keeps its sign, its zero and its missingness;
//  - one that moves with the logarithm of the units (a log-likelihood and
//    what is formed from it) moves by a whole multiple of ln c;
//  - words (status words, labels, names, messages) are the same.
// Where a number depends on the units in a way the test cannot derive, the
// table below says which and why.  Any other number, in a table the list
// does not know, must not depend on the units: a later fault of this family
// shows up here without a test of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/change_score_model.h"
#include "tests/cosan_three_factor_model.h"
#include "tests/estimate/growth_covariates_model.h"
#include "tests/estimate/small_sample_models.h"
#include "tests/estimate/start_scale_models.h"
#include "tests/host/pelox_run.h"
#include "tests/mstruct_three_factor_model.h"

namespace pelox::test {
namespace {

// How a number depends on the units.
enum class UnitRule {
    free,     // not at all
    scaled,   // as a power of the units
    logged,   // additively, by a multiple of the logarithm of the units
    origin,   // a free number that depends on the origin (changes of it only)
    uniform,  // free under a uniform change, not under one by variable
    ignored,  // in a way the test does not derive (why: in the table)
};

// Object (table or matrix) and column names, "*" for any; the first entry
// that matches a number decides.
struct UnitClass {
    const char* object;
    const char* column;
    UnitRule rule;
};
const UnitClass kUnitClasses[] = {
    // Parameter estimates and what is in their units.  The t value, its p
    // value and the standardized estimates are free (the default).
    {"*", "Estimate", UnitRule::scaled},
    {"*", "StdErr", UnitRule::scaled},
    {"*", "StdErrEstimate", UnitRule::scaled},
    {"*", "LowerCL", UnitRule::scaled},
    {"*", "UpperCL", UnitRule::scaled},
    // The gradient at the solution is what convergence left of it, and at
    // start values a regression gives exactly it is rounding: neither
    // follows the units.
    {"*", "Gradient", UnitRule::ignored},
    {"*", "Grad", UnitRule::ignored},
    {"*", "Change", UnitRule::scaled},
    {"*", "ErrorVar", UnitRule::scaled},
    {"*", "TotalVar", UnitRule::scaled},
    {"*", "ParmChange", UnitRule::scaled},
    {"*", "NewParmVal", UnitRule::scaled},
    {"*", "Start", UnitRule::scaled},
    {"*", "StartValue", UnitRule::scaled},
    {"*", "Multiplier", UnitRule::scaled},
    {"*", "LagrangeMultiplier", UnitRule::scaled},
    // Moments, raw residuals and the matrices of the estimates (the
    // covariance of the estimates, the information), all elements in the
    // units of their rows and columns.
    // Determinants of covariance matrices, c^2p, and their logarithms.
    {"*Det", "Determinant", UnitRule::scaled},
    {"*Det", "LogDet", UnitRule::logged},
    {"*Det", "CharDet", UnitRule::ignored},
    {"CovParm", "*", UnitRule::scaled},
    {"InCov", "*", UnitRule::scaled},
    {"RidgedInCov", "*", UnitRule::scaled},
    {"PredCov", "*", UnitRule::scaled},
    {"Information", "*", UnitRule::scaled},
    {"InvInformation", "*", UnitRule::scaled},
    {"RawRes", "*", UnitRule::scaled},
    {"PredCov*", "*", UnitRule::scaled},
    {"PredMean*", "*", UnitRule::scaled},
    {"CovMat", "*", UnitRule::scaled},
    {"Cov*", "*", UnitRule::scaled},
    {"Mean*", "*", UnitRule::scaled},
    {"SimpleStatistics", "*", UnitRule::scaled},
    {"LatentScoresRegCoef", "*", UnitRule::scaled},
    {"FACTORScoresRegCoef", "*", UnitRule::scaled},
    {"MissPatternsMeans", "*", UnitRule::scaled},
    // The average raw residual over covariances (units c^2) and means
    // (units c) together is no power of c.
    {"AveRawRes", "*", UnitRule::ignored},
    // Effects of one variable on another: in the ratio of their units.
    {"*Effects*", "*", UnitRule::scaled},
    {"SimTest", "FuncVal", UnitRule::scaled},
    // The loadings of an exploratory model, at the start, estimated and
    // rotated, in the units of their variables: the layers of the
    // estimates, their standard errors and confidence limits.  Their t and
    // p values, the standardized loadings, the rotation matrix and the
    // factor correlations are free.
    {"FACTORLoadings", "", UnitRule::scaled},
    {"FACTORLoadings", "S", UnitRule::scaled},
    {"FACTORLoadings", "L*", UnitRule::scaled},
    {"FACTORLoadings", "U*", UnitRule::scaled},
    {"FACTORLoadingsInit", "*", UnitRule::scaled},
    {"FACTORRotLoadings", "*", UnitRule::scaled},
    // COSAN's matrices: the layers of the estimates, their standard errors
    // and confidence limits are in the units of their elements; their t
    // and p values are free but, as the matrices are not told apart by
    // name, those of a mean vector move with the origin.
    {"COSANMatrix", "", UnitRule::scaled},
    {"COSANMatrix", "S", UnitRule::scaled},
    {"COSANMatrix", "L*", UnitRule::scaled},
    {"COSANMatrix", "U*", UnitRule::scaled},
    // MSTRUCT's covariance matrix, its layers as COSAN's (no means).
    {"MSTRUCTCov", "", UnitRule::scaled},
    {"MSTRUCTCov", "S", UnitRule::scaled},
    {"MSTRUCTCov", "L*", UnitRule::scaled},
    {"MSTRUCTCov", "U*", UnitRule::scaled},
    {"COSANMatrix", "T", UnitRule::origin},
    {"COSANMatrix", "P", UnitRule::origin},
    // The least-squares fit of the kappas weighs the moments by their
    // units, as ULS does.
    {"Kurtosis", "Least-Squares Kappa Estimate", UnitRule::uniform},
    // The raw residuals' ranking puts covariances (units c^2) and means
    // (units c) in one list, whose order a change of units moves; their
    // bins (a preferred width of 0.25 in the data's units) depend on the
    // units in a way only a change by 1 would keep.
    {"RankRaw*", "*", UnitRule::ignored},
    {"DistRaw*", "*", UnitRule::ignored},
    // Under FIML the fit function is -2 log L, which moves with the
    // logarithm of the units, and so do the information criteria formed
    // from it (rows of the fit table, by their codes below).
    // The iteration history follows the optimizer's path, which at units
    // that are not a power of two rounds otherwise: its values, counts and
    // steps may differ in their last digits, and the path is checked by
    // where it ends.
    {"IterHist", "*", UnitRule::ignored},
    // The objective's value at the start, as a footnote (-2 log L / N under
    // FIML; see the fit table's rows).
    {"ParameterEstimates*", "footnotes", UnitRule::ignored},
    // The optimizer's tables of the estimates (shown where a bound is
    // active) list the means among the parameters: their t values move
    // with the origin.  The model's tables compare the others.
    {"ParameterEstimates*", "tValue", UnitRule::origin},
    {"ParameterEstimates*", "Probt", UnitRule::origin},
    {"*", "FunctionValueText", UnitRule::ignored},
    {"ProblemDescription", "*", UnitRule::ignored},
    {"IterStart", "*", UnitRule::ignored},
    {"IterStop", "*", UnitRule::ignored},
    {"ConvergenceStatus", "*", UnitRule::ignored},
    {"Optimization*", "*", UnitRule::ignored},
};

const int kUnitMessages[] = {1990, 1994};
// Messages whose arguments count the steps of a path (the robust
// iteration's), which a change of the origin may shorten or lengthen: the
// path is checked by where it ends.
const int kPathMessages[] = {2637};

bool name_matches(const char* pattern, const std::string& name) {
    const std::string p(pattern);
    if (p == "*") return true;
    if (p.size() > 1 && p.front() == '*' && p.back() != '*')
        return name.size() >= p.size() - 1 &&
               name.compare(name.size() - (p.size() - 1), p.size() - 1, p.substr(1)) == 0;
    if (!p.empty() && p.back() == '*') return name.rfind(p.substr(0, p.size() - 1), 0) == 0;
    if (!p.empty() && p.front() == '*' && p.back() == '*' && p.size() > 1)
        return name.find(p.substr(1, p.size() - 2)) != std::string::npos;
    return name == p;
}

UnitRule unit_rule(const std::string& object, const std::string& column) {
    for (const UnitClass& c : kUnitClasses) {
        const std::string o(c.object);
        const bool object_ok = o.size() > 2 && o.front() == '*' && o.back() == '*'
                                   ? object.find(o.substr(1, o.size() - 2)) != std::string::npos
                                   : name_matches(c.object, object);
        if (object_ok && name_matches(c.column, column)) return c.rule;
    }
    return UnitRule::free;
}

// The fit table's rows by IndexCode: the log-likelihood forms and the
// information criteria move with ln c under FIML; GFI and AGFI (and their
// parsimonious form) depend on the origin where the model has a mean
// structure, as their formula does.
UnitRule fit_row_rule(double code) {
    switch (static_cast<int>(code)) {
        // The saturated and the baseline models' function values and the
        // fit function, -2 log L / N under FIML: their shift is a count of
        // observed values over N.
        case 108:
        case 111:
        case 201:
            return UnitRule::ignored;
        // -2 log L of the saturated, the baseline and the fitted model, and
        // Akaike's, the consistent Akaike and Schwarz's criteria.
        case 109:
        case 112:
        case 202:
        case 310:
        case 311:
        case 312:
            return UnitRule::logged;
        // The root mean square residual, in the units; with a mean
        // structure over covariances and means, of different powers.
        case 213:
            return UnitRule::ignored;
        // GFI, AGFI and the parsimonious GFI.
        case 215:
        case 301:
        case 302:
            return UnitRule::origin;
        default:
            return UnitRule::free;
    }
}

// A formatted number without the blanks that pad it to its column.
std::string trimmed(const nlohmann::json& word) {
    const std::string w = word.get<std::string>();
    const size_t first = w.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return w.substr(first, w.find_last_not_of(' ') - first + 1);
}

// The widths a listing gives a column follow the digits of its numbers.
bool is_layout(const std::string& key) {
    return key == "width" || key == "display_width" || key == "field_width";
}

// Messages whose arguments the walk leaves alone: those that carry a value
// in the units (kUnitMessages) or count a path's steps (kPathMessages).
bool unit_message(int number) {
    for (const int n : kUnitMessages)
        if (n == number) return true;
    for (const int n : kPathMessages)
        if (n == number) return true;
    return false;
}

struct UnitChange {
    const char* name;
    std::function<double(int)> factor;
    std::function<double(int)> shift;
    double uniform = 0.0;  // every variable's factor, or 0
    // A change by a power of two (of every variable alike or each by its
    // own) transforms every number exactly: the optimizer takes the same
    // path, free numbers are the same and numbers in the units the same
    // times a power of two, to a few units in the last place.
    bool exact = false;
    // The tolerance of a number that is not transformed exactly, where it
    // is not kConvergedRel (why: at the change); 0 for that.
    double converged_rel = 0.0;
};

// Tolerances relative to the number compared (with 1 as the least size of
// a free number, which is of the order of a t value or a correlation).
// At a power of two every operation sees its own-units operands times
// powers of two, in the same order, and the numbers agree to the bit; the
// products and sums of the BLAS are allowed a few units in the last place
// for a kernel that orders a sum by the operands' addresses.  Runs converge
// at GCONV=1e-12; where the units are not a power of two the optimizer's
// path rounds otherwise and the estimates agree to about the square root
// of that.
constexpr double kExactRel = 4.0 * 2.220446049250313e-16;
// Determinants are formed as a mantissa and a power of ten, whose rounding
// does not follow a power of two, and so is what is formed from them (the
// determination coefficients).
constexpr double kDeterminantRel = 1e-12;
// The largest power of the units a number carries: the determinant of the
// covariances of nine variables, c^18.
constexpr double kLargestPower = 18.0;
constexpr double kConvergedRel = 2e-5;

struct Mismatch {
    std::string path;
    std::string own, changed;
};

class ReportWalk {
  public:
    ReportWalk(const UnitChange& u, bool means_shifted) : u_(u), shifted_(means_shifted) {}
    void walk(const nlohmann::json& a, const nlohmann::json& b, const std::string& path,
              const std::string& object, const std::string& column, UnitRule row_rule);
    std::vector<Mismatch> mismatches;

  private:
    void number(double a, double b, const std::string& path, const std::string& object,
                UnitRule rule);
    void fail(const std::string& path, const nlohmann::json& a, const nlohmann::json& b) {
        mismatches.push_back({path, a.dump(), b.dump()});
    }
    void table(const nlohmann::json& a, const nlohmann::json& b, const std::string& path,
               const std::string& name);
    const UnitChange& u_;
    bool shifted_;
};

void ReportWalk::number(double a, double b, const std::string& path, const std::string& object,
                        UnitRule rule) {
    const bool determinant = name_matches("*Det", object) || object.starts_with("Determination");
    const double converged = u_.converged_rel > 0.0 ? u_.converged_rel : kConvergedRel;
    const double tol = !u_.exact ? converged : determinant ? kDeterminantRel : kExactRel;
    const auto same = [&](double x, double y, double size) {
        return std::fabs(x - y) <= tol * std::fmax(size, std::fmax(std::fabs(x), std::fabs(y)));
    };
    if (rule == UnitRule::ignored) return;
    // The same data (a change by 1, under another technique): every number
    // the same, one in the units to its own size.
    if (u_.uniform == 1.0 && !shifted_) {
        if (!same(a, b, rule == UnitRule::free ? 1.0 : 0.0)) fail(path, a, b);
        return;
    }
    const bool by_variable = u_.uniform == 0.0 || shifted_;
    if (rule == UnitRule::origin) rule = shifted_ ? UnitRule::ignored : UnitRule::free;
    if (rule == UnitRule::uniform) rule = by_variable ? UnitRule::ignored : UnitRule::free;
    // Under a shifted origin a number in the units moves by it, to any
    // sign: only the free numbers are compared.
    if (shifted_ && rule != UnitRule::free) return;
    if (rule == UnitRule::ignored) return;
    if (rule == UnitRule::free) {
        if (!same(a, b, 1.0)) fail(path, a, b);
        return;
    }
    if (rule == UnitRule::logged) {
        if (by_variable) return;
        const double q = (b - a) / std::log(u_.uniform);
        // The multiple is a count of observed values; a is the size the
        // difference is rounded on.
        const double slack = tol * std::fmax(std::fabs(a), std::fabs(b)) / std::log(u_.uniform);
        if (!(std::fabs(q - std::round(q)) <= std::fmax(std::fabs(slack), 1e-6))) fail(path, a, b);
        return;
    }
    // Scaled: zero stays zero, and the sign stays.
    if ((a == 0.0) != (b == 0.0) || std::signbit(a) != std::signbit(b)) {
        if (!(same(a, 0.0, 0.0) && same(b, 0.0, 0.0))) fail(path, a, b);
        return;
    }
    if (a == 0.0) return;
    if (by_variable) {
        // Each variable's own power of two: the number's is one too.
        if (u_.exact && !shifted_ && !same(b, a * std::exp2(std::round(std::log2(b / a))), 0.0))
            fail(path, a, b);
        return;
    }
    const double k = std::log(b / a) / std::log(u_.uniform);
    const double whole = std::round(k);
    if (std::fabs(whole) > kLargestPower || !same(b, a * std::pow(u_.uniform, whole), 0.0))
        fail(path, a, b);
}

void ReportWalk::table(const nlohmann::json& a, const nlohmann::json& b, const std::string& path,
                       const std::string& name) {
    for (const auto& [key, value] : a.items()) {
        if (!b.contains(key)) {
            fail(path + "." + key, value, nullptr);
            continue;
        }
        if (key != "rows") walk(value, b[key], path + "." + key, name, key, UnitRule::free);
    }
    for (const auto& [key, value] : b.items())
        if (!a.contains(key)) fail(path + "." + key, nullptr, value);
    if (!a.contains("rows") || !b.contains("rows")) return;
    const auto& ra = a["rows"];
    const auto& rb = b["rows"];
    if (ra.size() != rb.size()) {
        if (unit_rule(name, "*") != UnitRule::ignored)
            fail(path + ".rows (count)", ra.size(), rb.size());
        return;
    }
    std::vector<std::string> columns;
    int code_column = -1;
    for (const auto& c : a["columns"]) {
        columns.push_back(c.value("name", ""));
        if (columns.back() == "IndexCode") code_column = static_cast<int>(columns.size()) - 1;
    }
    for (size_t r = 0; r < ra.size(); ++r) {
        UnitRule row_rule = UnitRule::free;
        if (name == "Fit" && code_column >= 0 && ra[r][code_column].is_number())
            row_rule = fit_row_rule(ra[r][code_column].get<double>());
        for (size_t c = 0; c < ra[r].size() && c < rb[r].size(); ++c) {
            const std::string column = c < columns.size() ? columns[c] : "";
            const std::string code = code_column >= 0 && ra[r][code_column].is_number()
                                         ? "(" + std::to_string(ra[r][code_column].get<int>()) + ")"
                                         : "";
            walk(ra[r][c], rb[r][c],
                 path + ".rows[" + std::to_string(r) + "]" + code + "." + column, name, column,
                 row_rule);
        }
        if (ra[r].size() != rb[r].size())
            fail(path + ".rows[" + std::to_string(r) + "]", ra[r], rb[r]);
    }
}

void ReportWalk::walk(const nlohmann::json& a, const nlohmann::json& b, const std::string& path,
                      const std::string& object, const std::string& column, UnitRule row_rule) {
    if (a.is_number() && b.is_number()) {
        const UnitRule rule = row_rule != UnitRule::free ? row_rule : unit_rule(object, column);
        number(a.get<double>(), b.get<double>(), path, object, rule);
        return;
    }
    if (a.type() != b.type()) {
        if (unit_rule(object, column) != UnitRule::ignored) fail(path, a, b);
        return;
    }
    if (a.is_object()) {
        const std::string name = a.value("name", object);
        // Means and intercepts, and their t values, move with the origin.
        if (shifted_ && name.find("Mean") != std::string::npos) return;
        if (a.contains("columns") && a.contains("rows")) {
            table(a, b, path + "{" + name + "}", name);
            return;
        }
        for (const auto& [key, value] : a.items()) {
            if (!b.contains(key)) {
                fail(path + "." + key, value, nullptr);
                continue;
            }
            if (is_layout(key)) continue;
            if (key == "args" || key == "text") {
                if (unit_message(a.value("number", 0))) continue;
            }
            // A labelled value (a factoid's entry) goes by its label, a
            // matrix layer's values by the layer's id ("" the estimates,
            // "S" their standard errors, "T" the t values, ...).
            const std::string col =
                key == "values" ? (a.contains("id") ? a.value("id", "") : std::string("*"))
                : key == "value" && a.value("label", "") != "" ? a.value("label", "")
                                                               : key;
            const std::string named = a.contains("name") ? "{" + name + "}" : "";
            walk(value, b[key], path + named + "." + key, name, col, row_rule);
        }
        for (const auto& [key, value] : b.items())
            if (!a.contains(key)) fail(path + "." + key, nullptr, value);
        return;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            if (unit_rule(object, column) != UnitRule::ignored)
                fail(path + " (size)", a.size(), b.size());
            return;
        }
        for (size_t i = 0; i < a.size(); ++i)
            walk(a[i], b[i], path + "[" + std::to_string(i) + "]", object, column, row_rule);
        return;
    }
    // Words: a formatted number (PrintChar) follows its row's rule; any other
    // word is the same.
    const UnitRule rule = row_rule != UnitRule::free ? row_rule : unit_rule(object, column);
    const bool compared = rule == UnitRule::free || (rule == UnitRule::origin && !shifted_);
    if (compared && a.is_string() && trimmed(a) != trimmed(b)) fail(path, a, b);
    if (compared && !a.is_string() && a != b) fail(path, a, b);
}

// The programs, each a step of one file; `hs` the complete data, `hsm`
// the data with missing values.
const char* const kUnitReportModel =
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n";
struct UnitReportStep {
    std::string text;
    // An equality of parameters in the units of two different variables
    // means something else where they change apart: compared only under
    // uniform changes.
    bool uniform_only = false;
    // Compared only under changes of scale, not of the origin (why: at the
    // step).
    bool scale_only = false;
};
std::vector<UnitReportStep> unit_report_steps() {
    const std::string m = kUnitReportModel;
    const std::string v = "   var x1-x9;\n   nloptions absgconv=1e-10;\n";
    return {
        // Expected information, with every standardized form of the residuals.
        {"proc pelox data=hs method=ml gconv=1e-12 pall residual;\n" + v + m + "run;\n"},
        {"proc pelox data=hs method=ml gconv=1e-12 residual=norm;\n" + v + m + "run;\n"},
        // The observed information on complete data and under FIML with
        // means (-2 log L / N is taken in reference units of powers of two,
        // so that GCONV judges the same |F| at a power of two; elsewhere F
        // differs in its last digits).
        {"proc pelox data=hs method=ml information=observed gconv=1e-12 stderr;\n" + v + m +
         "run;\n"},
        {"proc pelox data=hsm method=fiml gconv=1e-16 stderr residual;\n" + v + m +
         "   pvar x9 = th9;\n   mean x1 = m1, x5 = m5;\nrun;\n"},
        // FIML with the expected information and quasi-Newton steps.
        {"proc pelox data=hsm method=fiml technique=quanew information=expected gconv=1e-12 "
         "stderr;\n" +
         v + m + "run;\n"},
        // GLS and WLS, with the normalized and the asymptotically
        // standardized residuals.
        {"proc pelox data=hs method=gls gconv=1e-12 stderr residual=norm;\n" + v + m + "run;\n"},
        {"proc pelox data=hs method=wls gconv=1e-12 stderr residual;\n" + v + m + "run;\n"},
        // ML with a mean structure: the intercepts move with the origin,
        // GFI and AGFI too (their formula does).
        {"proc pelox data=hs method=ml gconv=1e-12 stderr meanstr residual;\n" + v + m + "run;\n"},
        // The model in COSAN with a mean vector, whose elements start at
        // the observed means (at 0.5 deviations from 0 in any origin, they
        // ended OPT_FAIL 1e3 deviations away).
        {"proc pelox data=hs method=ml gconv=1e-12 stderr meanstr;\n"
         "   nloptions absgconv=1e-10;\n" +
         kCosanThreeFactorsWithIntercepts + "run;\n"},
        // An equality of two error variances as a linear constraint.
        {"proc pelox data=hs method=ml gconv=1e-12 stderr;\n" + v + m +
             "   pvar x1 = th1, x9 = th9;\n   lincon th1 = th9;\nrun;\n",
         true},
        // Modification indices, the latent moments and scores.
        {"proc pelox data=hs method=ml gconv=1e-12 modification platcov pdeterm;\n" + v + m +
         "run;\n"},
        // The ridged matrix the model is fitted to, printed with its
        // determinant.
        {"proc pelox data=hs method=ml gconv=1e-12 pcorr ridge=0.1;\n" + v + m + "run;\n"},
        // Effects along a chain of observed variables, with a Wald test of
        // two of them.
        {"proc pelox data=hs method=ml gconv=1e-12 effpart;\n"
         "   nloptions absgconv=1e-10;\n"
         "   path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95, x1 ===> x9 = b91;\n"
         "   parameters ind;\n   ind = b41*b54*b95;\n   i15 = b41*b54;\n   i49 = b54*b95;\n"
         "   testfunc ind;\n   simtests joint = [i15 i49];\n"
         "run;\n"},
    };
}

const UnitChange kUnitReportChanges[] = {
    {"pow2", [](int) { return std::ldexp(1.0, -20); }, nullptr, std::ldexp(1.0, -20), true},
    {"pow2_p12", [](int) { return 4096.0; }, nullptr, 4096.0, true},
    {"pow2_mix",
     [](int k) {
         const double f[9] = {0x1p-9, 128, 1024, 4096, 256, 16, 0x1p-5, 0x1p-4, 2048};
         return f[k];
     },
     nullptr, 0.0, true},
    {"c0073", [](int) { return 0.0073; }, nullptr, 0.0073},
    {"c41000", [](int) { return 41000.0; }, nullptr, 41000.0},
    {"mix",
     [](int k) {
         const double f[9] = {0.05, 2.3, 0.41, 3.7, 0.27, 6.1, 30.0, 0.16, 12.0};
         return f[k];
     },
     nullptr},
    {"origin", [](int) { return 1.0; }, [](int k) { return k % 2 == 0 ? 1000.0 : -50.0; }, 0.0},
};

// A data set of the source tree and the member the programs read it as.
struct UnitReportData {
    const char* source;
    const char* member;
};

// Runs the steps on the data in the directory of this change, every data
// set changed by it, and returns the report.
PeloxRun run_steps_in_units(const std::string& dir_name, const UnitChange* u,
                            const std::vector<UnitReportData>& data,
                            const std::vector<UnitReportStep>& steps) {
    namespace fs = std::filesystem;
    const fs::path dir = scratch_dir() / dir_name;
    fs::create_directories(dir);
    auto change = [u](int k, double v) {
        if (u == nullptr) return v;
        return v * u->factor(k) + (u->shift ? u->shift(k) : 0.0);
    };
    const std::string tag = "unitrep_" + dir_name;
    for (const UnitReportData& d : data) {
        write_changed_csv(d.source, tag + "_" + d.member, change);
        fs::rename(scratch_dir() / (tag + "_" + d.member + ".csv"),
                   dir / (std::string(d.member) + ".csv"));
    }
    std::string text;
    for (const UnitReportStep& step : steps) text += step.text;
    const std::string program = write_program(tag + ".pelox", text);
    return run_pelox("--work " + dir.string() + " " + program);
}

PeloxRun run_in_units(const std::string& dir_name, const UnitChange* u) {
    return run_steps_in_units(dir_name, u,
                              {{"examples/data/holzinger_swineford_1939.csv", "hs"},
                               {"examples/data/holzinger_swineford_missing.csv", "hsm"}},
                              unit_report_steps());
}

// Both reports of the steps walked together: every step of the own units
// converged, and no number differs but as its rule allows.
void expect_same_reports(const PeloxRun& own, const PeloxRun& changed,
                         const std::vector<UnitReportStep>& steps, const UnitChange& u) {
    EXPECT_EQ(own.exit_code, changed.exit_code);
    ASSERT_EQ(own.json["steps"].size(), steps.size()) << own.log;
    ASSERT_EQ(changed.json["steps"].size(), steps.size()) << changed.log;
    for (size_t s = 0; s < steps.size(); ++s) {
        EXPECT_EQ(own.json["steps"][s]["status"]["PELOX_RC"], "NO_PROBLEM") << "step " << s;
        EXPECT_EQ(own.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << "step " << s;
    }
    ReportWalk w(u, static_cast<bool>(u.shift));
    for (size_t s = 0; s < steps.size(); ++s) {
        if (steps[s].uniform_only && u.uniform == 0.0) continue;
        if (steps[s].scale_only && u.shift) continue;
        w.walk(own.json["steps"][s], changed.json["steps"][s], "steps[" + std::to_string(s) + "]",
               "", "", UnitRule::free);
    }
    std::ostringstream list;
    for (const Mismatch& m : w.mismatches)
        list << m.path << ": " << m.own << " -> " << m.changed << "\n";
    EXPECT_TRUE(w.mismatches.empty())
        << w.mismatches.size() << " numbers differ in " << u.name << ":\n"
        << list.str();
}

class UnitReports : public ::testing::TestWithParam<UnitChange> {};
void PrintTo(const UnitChange& u, std::ostream* os) { *os << u.name; }

TEST_P(UnitReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    // The data in their own units, run once for every change.
    static const PeloxRun own = run_in_units("own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    const PeloxRun changed = run_in_units(u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, unit_report_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, UnitReports, ::testing::ValuesIn(kUnitReportChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// The family of FIML with a bounded Heywood variance: two factors on
// y1-y6 with missing values, where y1's error variance, bounded at 0, ends
// on the bound (tests/estimate/data/heywood.csv).  The bound is held in the
// covariance of the estimates under the observed information (FIML's
// default) and the expected one, in the modification indices and in the
// degrees of freedom, and none of it may depend on the units.
constexpr int kActiveConstraintsCode = 106;

std::vector<UnitReportStep> heywood_report_steps() {
    const std::string m =
        "   path F1 ===> y1-y3 = 1.0 l2 l3, F2 ===> y4-y6 = 1.0 l5 l6;\n"
        "   pvar y1-y6 = th1-th6, F1 = p1, F2 = p2;\n   pcov F1 F2 = p12;\n"
        "   bounds 0 <= th1-th6;\n   nloptions absgconv=1e-10;\n";
    return {
        {"proc pelox data=heywood method=fiml gconv=1e-16 stderr residual;\n" + m + "run;\n"},
        {"proc pelox data=heywood method=fiml information=expected gconv=1e-16 stderr;\n" + m +
         "run;\n"},
        // The LM test of releasing the bound and the stepwise Wald test (the
        // default LM sets rank equivalent candidates, y2 -> y3 and y3 -> y2,
        // whose one statistic rounding orders).  Not compared under a
        // shifted origin: the Wald test tests the means against 0, which the
        // origin decides.
        {"proc pelox data=heywood method=fiml gconv=1e-16 modification;\n" + m +
             "   lmtests nodefault;\nrun;\n",
         false, true},
    };
}

const UnitChange kHeywoodChanges[] = {
    {"heywood_c0_1", [](int) { return 0.1; }, nullptr, 0.1},
    {"heywood_c0_001", [](int) { return 0.001; }, nullptr, 0.001},
    {"heywood_spread",
     [](int k) {
         const double f[6] = {0.05, 2.3, 0.41, 3.7, 0.27, 6.1};
         return f[k];
     },
     nullptr},
    {"heywood_origin_1e3", [](int) { return 1.0; }, [](int k) { return k % 2 == 0 ? 1e3 : -1e3; },
     0.0},
    {"heywood_origin_1e5", [](int) { return 1.0; }, [](int k) { return k % 2 == 0 ? 1e5 : -1e5; },
     0.0},
};

PeloxRun run_heywood_in_units(const std::string& dir_name, const UnitChange* u) {
    return run_steps_in_units(dir_name, u, {{"tests/estimate/data/heywood.csv", "heywood"}},
                              heywood_report_steps());
}

class HeywoodUnitReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(HeywoodUnitReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    static const PeloxRun own = run_heywood_in_units("heywood_own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    // The family's point: y1's error variance is held at its bound, the
    // one active constraint of each step.
    for (size_t s = 0; s < heywood_report_steps().size(); ++s)
        ASSERT_EQ(fit_value(own, kActiveConstraintsCode, s), 1.0) << own.log;
    const PeloxRun changed = run_heywood_in_units(u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, heywood_report_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, HeywoodUnitReports, ::testing::ValuesIn(kHeywoodChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// Exploratory factor analysis with one variable rescaled, and the other
// changes of a rotated solution: three factors of the nine tests by ML,
// rotated orthogonally (VARIMAX) and obliquely (QUARTIMIN), both with
// Kaiser's row normalization, and QUARTIMIN without it.  The standardized
// rotated loadings, the factor correlations, the rotation matrix and every
// other unit-free number are the same in any units and origin, in the same
// order and with the same signs of the factors (the order and the signs
// once followed the unstandardized loadings, and x1 in units 100 times
// smaller put the visual factor first), and the rotated loadings in the
// units keep their signs.  The unrotated factors, which the exploratory
// model knows only up to their signs, keep those of their start.  Without the normalization each
// variable weighs in the criterion by its variance: that rotation is compared under changes of all
// the units alike, which once stopped it at its start at x 0.001 (its stop test was absolute).  The
// rotations converge at RCONV=1e-14, so that their estimates agree as the fit's do.
std::vector<UnitReportStep> efa_report_steps() {
    const std::string proc =
        "proc pelox data=hs method=ml gconv=1e-12;\n   var x1-x9;\n   nloptions absgconv=1e-10;\n";
    return {
        {proc + "   factor n=3 rotate=varimax rconv=1e-14;\nrun;\n"},
        {proc + "   factor n=3 rotate=quartimin rconv=1e-14;\nrun;\n"},
        {proc + "   factor n=3 rotate=quartimin norm=none rconv=1e-14;\nrun;\n", true},
    };
}

// A unit for each of nine variables, from 0.001 to 2500 times the usual.
double wide_spread(int k) {
    const double f[9] = {0.001, 35.0, 0.6, 120.0, 0.02, 7.0, 0.3, 2500.0, 0.08};
    return f[k];
}

const UnitChange kEfaReportChanges[] = {
    {"efa_x4_x01", [](int k) { return k == 3 ? 0.1 : 1.0; }, nullptr},
    {"efa_x5_x0001", [](int k) { return k == 4 ? 0.001 : 1.0; }, nullptr},
    {"efa_x1_x100", [](int k) { return k == 0 ? 100.0 : 1.0; }, nullptr},
    {"efa_x01", [](int) { return 0.1; }, nullptr, 0.1},
    {"efa_x0001", [](int) { return 0.001; }, nullptr, 0.001},
    {"efa_spread", wide_spread, nullptr},
    {"efa_origin_e3", [](int) { return 1.0; }, [](int k) { return k % 2 == 0 ? 1e3 : -1e3; }},
    {"efa_origin_e5", [](int) { return 1.0; }, [](int k) { return k % 2 == 0 ? 1e5 : -1e5; }},
};

// Runs the steps on the tests changed by u (none: as they are), as data
// set hs of a directory of their own.
PeloxRun run_efa_in_units(const std::string& name, const UnitChange* u) {
    return run_steps_in_units(name, u, {{"examples/data/holzinger_swineford_1939.csv", "hs"}},
                              efa_report_steps());
}

class EfaReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(EfaReports, RotatedSolutionsAreTheSameInAnyUnits) {
    const UnitChange& u = GetParam();
    static const PeloxRun own = run_efa_in_units("efa_own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    ASSERT_EQ(own.exit_code, 0) << own.log;
    const PeloxRun changed = run_efa_in_units(u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    EXPECT_EQ(changed.exit_code, 0) << changed.log;
    expect_same_reports(own, changed, efa_report_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, EfaReports, ::testing::ValuesIn(kEfaReportChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// Families of models whose start values and intercepts once followed
// neither the units nor the origin: a growth curve of the tests x4-x6 with
// x1 and x2 as covariates of its factors and x7-x9 as time-varying
// covariates of the tests (by ML with the expected information and by
// GLS), and a factor of x4-x6 predicted by x1-x3 (a MIMIC model: FIML with
// the observed information, ML with a mean structure and its effects,
// direct robust ML).  The LM tests, the stepwise Wald test and the
// asymptotically standardized residuals take the information in the
// parameters' own terms and keep fewer digits the farther the origin
// (docs/conventions.md): they are left out here.  The changes are those
// the models carry: units 0.1 and 0.001 times the usual, a unit for every
// variable with one common to the growth curve's tests, and the origins
// of x1, x2 and x4-x6 moved 1e3 and 1e5 deviations from 0 (a shift of
// x7-x9 would move the means the growth curve fixes at 0).
std::vector<UnitReportStep> origin_family_steps() {
    const std::string growth =
        "   var x1 x2 x4-x9;\n"
        "   path Fi ===> x4-x6 = 1.0 1.0 1.0, Fs ===> x4-x6 = 0.0 1.0 2.0,\n"
        "        Fi <=== x1 x2 = gi1 gi2, Fs <=== x1 x2 = gs1 gs2,\n"
        "        x4 <=== x7 = b4, x5 <=== x8 = b5, x6 <=== x9 = b6;\n"
        "   pvar x4-x6 = e4-e6, Fi = zi, Fs = zs;\n   pcov Fi Fs = zis;\n"
        "   mean x4-x6 = 0.0 0.0 0.0, Fi Fs = ai as;\n";
    const std::string mimic =
        "   var x1-x6;\n   path F ===> x4-x6 = 1.0 l5 l6, F <=== x1 x2 x3 = g1 g2 g3;\n";
    return {
        {"proc pelox data=hs method=ml gconv=1e-12 stderr residual=norm;\n" + growth + "run;\n"},
        {"proc pelox data=hs method=gls gconv=1e-12 stderr;\n" + growth + "run;\n"},
        {"proc pelox data=hs method=fiml gconv=1e-12 stderr residual;\n" + mimic + "run;\n"},
        {"proc pelox data=hs method=ml meanstr gconv=1e-12 stderr effpart;\n" + mimic + "run;\n"},
        {"proc pelox data=hs method=ml robust;\n" + mimic + "run;\n"},
    };
}

double origin_spread(int k) {
    const double f[9] = {40.0, 0.02, 7.0, 0.3, 0.3, 0.3, 5e3, 0.5, 2e-4};
    return f[k];
}
double shifted_columns(int k, double by) { return k == 0 || k == 1 || (k >= 3 && k <= 5) ? by : 0; }

const UnitChange kOriginFamilyChanges[] = {
    {"tenth", [](int) { return 0.1; }, nullptr, 0.1},
    {"thousandth", [](int) { return 0.001; }, nullptr, 0.001},
    {"spread", origin_spread, nullptr},
    {"origin_e3", [](int) { return 1.0; }, [](int k) { return shifted_columns(k, 1e3); }, 0.0},
    {"origin_e5", [](int) { return 1.0; }, [](int k) { return shifted_columns(k, 1e5); }, 0.0},
};

class OriginFamilyReports : public ::testing::TestWithParam<UnitChange> {};

PeloxRun run_origin_family_in_units(const std::string& dir_name, const UnitChange* u) {
    return run_steps_in_units(dir_name, u, {{"examples/data/holzinger_swineford_1939.csv", "hs"}},
                              origin_family_steps());
}

TEST_P(OriginFamilyReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    static const PeloxRun own = run_origin_family_in_units("origin_own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    const PeloxRun changed = run_origin_family_in_units(std::string("origin_") + u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, origin_family_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, OriginFamilyReports, ::testing::ValuesIn(kOriginFamilyChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// ULS with a mean structure on lavaan's growth data with time-varying
// covariates, in units 0.001 times the usual, where its covariances' part
// is 1e-6 of its means': every technique that reaches the minimum gives one
// report, estimates, fit and all (every technique once ended OPT_OK above
// it, QUANEW 17% and the default technique 0.6%).  Not across units: ULS
// weighs the two parts otherwise in every unit, by its criterion.  The
// secant techniques take the iterations the ill-conditioned problem needs.
TEST(TechniqueReports, UlsWithMeansInSmallUnitsIsOneReportUnderEveryTechnique) {
    const char* const techniques[] = {"nrridg", "levmar", "newrap", "trureg", "dbldog", "quanew"};
    const std::string model = kGrowthCovariatesModel;
    std::vector<UnitReportStep> steps;
    for (const char* t : techniques)
        steps.push_back({std::string("proc pelox data=growth method=uls technique=") + t +
                         " gconv=1e-12 maxiter=1000;\n   nloptions absgconv=1e-10;\n" + model +
                         "run;\n"});
    const UnitChange thousandth{"uls_means_em3", [](int) { return 0.001; }, nullptr, 0.001};
    const PeloxRun r = run_steps_in_units("uls_means_em3", &thousandth,
                                          {{kGrowthCovariatesData, "growth"}}, steps);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), steps.size());
    const UnitChange same{"another technique", [](int) { return 1.0; }, nullptr, 1.0};
    ReportWalk w(same, false);
    // A step as another technique's: its number, and without the path the
    // technique took (its iteration history, whose columns it names).
    auto as_reference = [&r](size_t s) {
        nlohmann::json step = r.json["steps"][s];
        step["number"] = r.json["steps"][0]["number"];
        step["output"]["step"] = r.json["steps"][0]["output"]["step"];
        nlohmann::json& objects = step["output"]["objects"];
        for (auto o = objects.begin(); o != objects.end();)
            o = o->value("name", "") == "IterHist" ? objects.erase(o) : o + 1;
        return step;
    };
    const nlohmann::json reference = as_reference(0);
    for (size_t s = 1; s < steps.size(); ++s)
        w.walk(reference, as_reference(s), std::string(techniques[s]) + ":", "", "",
               UnitRule::free);
    std::ostringstream list;
    for (const Mismatch& m : w.mismatches)
        list << m.path << ": " << m.own << " -> " << m.changed << "\n";
    EXPECT_TRUE(w.mismatches.empty()) << w.mismatches.size() << " numbers differ:\n" << list.str();
}

// FIML on small samples with missing values: a growth curve on 15
// observations by the default technique (which once crawled to its
// iteration limit there), and a second-order factor model on 32
// observations whose saturated model has no maximum (its chi-square once
// moved with the units by up to 1.6%: now missing in every unit).  The
// growth curve fixes its loadings and means, so it carries only a change
// of every variable alike.
std::vector<UnitReportStep> small_sample_steps() {
    return {
        {"proc pelox data=growth15 method=fiml gconv=1e-16 stderr;\n   nloptions "
         "absgconv=1e-10;\n" +
             std::string(kGrowthModel) + "run;\n",
         true},
        {"proc pelox data=so32 method=fiml gconv=1e-16 stderr;\n   nloptions absgconv=1e-10;\n" +
         std::string(kSecondOrderModel) + "run;\n"},
    };
}

const UnitChange kSmallSampleChanges[] = {
    {"small_pow2", [](int) { return std::ldexp(1.0, -10); }, nullptr, std::ldexp(1.0, -10), true},
    {"small_c0001", [](int) { return 0.001; }, nullptr, 0.001},
    {"small_c3", [](int) { return 3.0; }, nullptr, 3.0},
    {"small_c41000", [](int) { return 41000.0; }, nullptr, 41000.0},
    {"small_mix",
     [](int k) {
         const double f[12] = {0.05, 2.3,  0.41, 3.7, 0.27,  6.1,
                               30.0, 0.16, 12.0, 0.7, 450.0, 0.002};
         return f[k];
     },
     nullptr},
};

PeloxRun run_small_sample_in_units(const std::string& dir_name, const UnitChange* u) {
    return run_steps_in_units(dir_name, u,
                              {{"tests/estimate/data/fiml_growth15.csv", "growth15"},
                               {"tests/estimate/data/fiml_so32.csv", "so32"}},
                              small_sample_steps());
}

class SmallSampleReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(SmallSampleReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    static const PeloxRun own = run_small_sample_in_units("small_own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    // The family's point: the second model's saturated fit fails.
    ASSERT_EQ(fit_value(own, 107, 1), -1.0) << own.log;
    const PeloxRun changed = run_small_sample_in_units(u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, small_sample_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, SmallSampleReports, ::testing::ValuesIn(kSmallSampleChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// Direct robust estimation of the MIMIC model with the origins of x1, x2
// and x4-x6 a million of their deviations from 0, the farthest the
// conventions promise: its iteration once formed its information in the
// parameters' own terms and judged its stop by their relative change
// alone.  Every number but the intercepts is the own-origin one; the
// standard errors from the expected information keep about 16 - 2 log10(m)
// digits at m deviations (docs/conventions.md), four here, and so do the
// t values and what is formed from them.
TEST(OriginFamilyReports, RobustFitAMillionDeviationsFromZero) {
    const std::vector<UnitReportStep> steps = {origin_family_steps().back()};
    ASSERT_NE(steps[0].text.find("robust"), std::string::npos);
    const UnitChange u = {"robust_origin_e6",
                          [](int) { return 1.0; },
                          [](int k) { return shifted_columns(k, 1e6); },
                          0.0,
                          false,
                          1e-3};
    const std::vector<UnitReportData> data = {{"examples/data/holzinger_swineford_1939.csv", "hs"}};
    const PeloxRun own = run_steps_in_units("robust_origin_own", nullptr, data, steps);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    const PeloxRun changed = run_steps_in_units(u.name, &u, data, steps);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    EXPECT_EQ(changed.json["steps"][0]["status"]["PELOX_HESS"], "HESS_OK") << changed.log;
    expect_same_reports(own, changed, steps, u);
}

// Families whose start values were not admissible or not in the data's
// units: a dual change score model (the proportional change beta between
// latent variables of one metric, a constant-change factor that points
// only to change factors whose variances are fixed at 0), whose every fit
// ended OPT_FAIL at 0.1 and 0.001 times the units; and linear growth with
// a time-varying covariate and the residual covariances of adjacent waves
// by FIML, refused at its start values in every unit (its start error
// covariances made an indefinite band).  The growth curve's tests t1-t4
// share a unit (its loadings tie them), and so do c1-c4 (one path g from
// each to its wave); the origins of x1 and x2, which only predict the
// growth factors, move 1e3 deviations from 0.  (The asymptotically
// standardized residuals keep fewer digits the farther the origin, as in
// the family above: the normalized ones are compared.)
std::vector<UnitReportStep> change_score_steps() {
    const std::string m = std::string(kChangeScoreModel) + "   nloptions absgconv=1e-10;\n";
    return {
        {"proc pelox data=lcs method=ml meanstr gconv=1e-12 stderr residual;\n" + m + "run;\n"},
        {"proc pelox data=lcs method=fiml gconv=1e-12 stderr;\n" + m + "run;\n"},
    };
}

const UnitChange kChangeScoreChanges[] = {
    {"lcs_tenth", [](int) { return 0.1; }, nullptr, 0.1},
    {"lcs_thousandth", [](int) { return 0.001; }, nullptr, 0.001},
};

PeloxRun run_change_scores_in_units(const std::string& dir_name, const UnitChange* u) {
    return run_steps_in_units(dir_name, u, {{"tests/estimate/data/change_scores.csv", "lcs"}},
                              change_score_steps());
}

class ChangeScoreReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(ChangeScoreReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    static const PeloxRun own = run_change_scores_in_units("lcs_own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    const PeloxRun changed = run_change_scores_in_units(u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, change_score_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeScoreReports, ::testing::ValuesIn(kChangeScoreChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// Robust estimation of the three-factor model: two-stage (the robust
// means and covariances first, then ML on them), whose moment iteration
// once judged its stop by the changes of the moments in the numbers' own
// units and stopped after one iteration in units 0.001 and 1e-6 times the
// usual (five in their own), the chi-square 0.3% off; and direct robust ML
// from start values of 0 for the loadings, factor variances and
// covariances and three error variances, whose stop was judged in sizes
// taken at those starts, 1e6 to 1e8 times too large for the factor
// variances in units 1000 times the usual, and refused at the minimum.
std::vector<UnitReportStep> robust_steps() {
    const std::string zero_starts =
        "   path visual ===> x1-x3 = 1.0 l2(0.0) l3(0.0), textual ===> x4-x6 = 1.0 l5(0.0) "
        "l6(0.0),\n"
        "        speed ===> x7-x9 = 1.0 l8(0.0) l9(0.0);\n"
        "   pvar visual = vv(0.0), textual = vt(0.0), speed = vs(0.0), x1 = e1(0.0), "
        "x2 = e2(0.0), x3 = e3(0.0);\n"
        "   pcov visual textual = cvt(0.0), visual speed = cvs(0.0), textual speed = "
        "cts(0.0);\n";
    return {
        {"proc pelox data=hs method=ml robust=twostage gconv=1e-12 stderr;\n   nloptions "
         "absgconv=1e-10;\n" +
         std::string(kUnitReportModel) + "run;\n"},
        {"proc pelox data=hs method=ml robust stderr;\n" + zero_starts + "run;\n"},
    };
}

const UnitChange kRobustChanges[] = {
    {"robust_em3", [](int) { return 0.001; }, nullptr, 0.001},
    {"robust_em6", [](int) { return 1e-6; }, nullptr, 1e-6},
    {"robust_e3", [](int) { return 1000.0; }, nullptr, 1000.0},
};

PeloxRun run_robust_in_units(const std::string& dir_name, const UnitChange* u) {
    return run_steps_in_units(dir_name, u, {{"examples/data/holzinger_swineford_1939.csv", "hs"}},
                              robust_steps());
}

class RobustReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(RobustReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    static const PeloxRun own = run_robust_in_units("robust_own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    for (size_t s = 0; s < 2; ++s)
        ASSERT_EQ(own.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << own.log;
    const PeloxRun changed = run_robust_in_units(u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, robust_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, RobustReports, ::testing::ValuesIn(kRobustChanges),
                         [](const auto& change) { return std::string(change.param.name); });

std::vector<UnitReportStep> growth_covariate_steps() {
    return {{"proc pelox data=growth method=fiml gconv=1e-12 stderr residual=norm;\n" +
             std::string(kGrowthAdjacentResidualsModel) + "   nloptions absgconv=1e-10;\nrun;\n"}};
}

// Columns t1-t4, x1, x2, c1-c4.
double growth_spread(int k) { return k < 4 ? 0.3 : k == 4 ? 40.0 : k == 5 ? 0.02 : 7.0; }

const UnitChange kGrowthCovariateChanges[] = {
    {"tvc_hundredth", [](int) { return 0.01; }, nullptr, 0.01},
    {"tvc_thousand", [](int) { return 1000.0; }, nullptr, 1000.0},
    {"tvc_spread", growth_spread, nullptr},
    {"tvc_origin", [](int) { return 1.0; }, [](int k) { return k == 4 || k == 5 ? 1e3 : 0.0; },
     0.0},
};

PeloxRun run_growth_covariates_in_units(const std::string& dir_name, const UnitChange* u) {
    return run_steps_in_units(dir_name, u, {{"docs/manual/data/demo_growth.csv", "growth"}},
                              growth_covariate_steps());
}

class GrowthCovariateReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(GrowthCovariateReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    static const PeloxRun own = run_growth_covariates_in_units("tvc_own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    const PeloxRun changed = run_growth_covariates_in_units(u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, growth_covariate_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, GrowthCovariateReports,
                         ::testing::ValuesIn(kGrowthCovariateChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// FIML on the growth curve from start values of 0, whose variances are
// raised along their sizes while the objective falls, and whose fit takes
// FIML's exact Hessian near the minimum (the curve's tests t1-t4 share a
// unit: its loadings tie them); and the MIMIC model in COSAN, whose default
// variances are scaled along their sizes while the objective falls.
std::vector<UnitReportStep> start_scale_steps() {
    return {
        {std::string("proc pelox data=growth method=fiml gconv=1e-12 stderr;\n") +
         kZeroStartGrowthModel + "run;\n"},
        {std::string("proc pelox data=mimic method=fiml gconv=1e-12 stderr;\n") + kCosanMimicModel +
         "run;\n"},
    };
}

const UnitChange kStartScaleChanges[] = {
    {"scale_thousandth", [](int) { return 0.001; }, nullptr, 0.001},
    {"scale_spread", growth_spread, nullptr},
};

PeloxRun run_start_scale_in_units(const std::string& dir_name, const UnitChange* u) {
    return run_steps_in_units(dir_name, u,
                              {{"docs/manual/data/demo_growth.csv", "growth"},
                               {"tests/estimate/data/hs_mimic.csv", "mimic"}},
                              start_scale_steps());
}

class StartScaleReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(StartScaleReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    static const PeloxRun own = run_start_scale_in_units("scale_own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    for (size_t s = 0; s < start_scale_steps().size(); ++s)
        ASSERT_EQ(own.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << own.log;
    const PeloxRun changed = run_start_scale_in_units(u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, start_scale_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, StartScaleReports, ::testing::ValuesIn(kStartScaleChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// The three-factor model in MSTRUCT, every covariance a programming
// statement of PARAMETERS names without values, by ML and GLS: the names
// start in the data's units, so the fits take the same path (by GLS on the
// data x1000 they ended OPT_OK at 3.2 times the minimum when the names
// started at 0.5 whatever the units).
std::vector<UnitReportStep> mstruct_parameters_steps() {
    const std::string m = mstruct_three_factor_model() + "   nloptions absgconv=1e-10;\n";
    return {
        {"proc pelox data=hs method=ml gconv=1e-12 stderr;\n" + m + "run;\n"},
        {"proc pelox data=hs method=gls gconv=1e-12 stderr;\n" + m + "run;\n"},
    };
}

const UnitChange kMstructParametersChanges[] = {
    {"mstruct_thousandth", [](int) { return 0.001; }, nullptr, 0.001},
    {"mstruct_thousand", [](int) { return 1000.0; }, nullptr, 1000.0},
};

PeloxRun run_mstruct_parameters_in_units(const std::string& dir_name, const UnitChange* u) {
    return run_steps_in_units(dir_name, u, {{"examples/data/holzinger_swineford_1939.csv", "hs"}},
                              mstruct_parameters_steps());
}

class MstructParametersReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(MstructParametersReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    static const PeloxRun own = run_mstruct_parameters_in_units("mstruct_own", nullptr);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    const PeloxRun changed = run_mstruct_parameters_in_units(u.name, &u);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, mstruct_parameters_steps(), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, MstructParametersReports,
                         ::testing::ValuesIn(kMstructParametersChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// NRRIDG's family: the three-factor model by ULS on the tests and by FIML
// on the tests with missing values and a mean structure, each by NRRIDG
// (FIML's default).  Its ridge, carried from one iteration to the next,
// once crawled to the iteration limit under ULS in a unit for every
// variable and under FIML in changed units, or grew without bound at the
// minimum.  ULS weighs the moments by their units, so that its solution is
// another one where the variables change apart (on these data one with an
// implied variance at 0, which no technique reaches in 200 iterations): it
// is compared under uniform changes.
std::vector<UnitReportStep> newton_ridge_steps(const char* method, const char* data) {
    const bool fiml = std::string(method) == "fiml";
    return {{std::string("proc pelox data=") + data + " method=" + method +
             " technique=nrridg gconv=1e-12" + (fiml ? " stderr" : "") +
             ";\n   var x1-x9;\n"
             "   nloptions absgconv=1e-10;\n" +
             kUnitReportModel + "run;\n"}};
}

const UnitChange kNewtonRidgeUniformChanges[] = {
    {"nrridg_c0001", [](int) { return 0.001; }, nullptr, 0.001},
    {"nrridg_c1000", [](int) { return 1000.0; }, nullptr, 1000.0},
};
const UnitChange kNewtonRidgeChanges[] = {
    {"nrridg_fiml_c0001", [](int) { return 0.001; }, nullptr, 0.001},
    {"nrridg_fiml_spread", wide_spread, nullptr},
    {"nrridg_fiml_origin_e3", [](int) { return 1.0; },
     [](int k) { return k % 2 == 0 ? 1e3 : -1e3; }, 0.0},
};

// Runs the step of `method` on data set `member` (the tests, or the tests
// with missing values) in the units of u.
PeloxRun run_newton_ridge_in_units(const std::string& dir_name, const UnitChange* u,
                                   const char* method, const char* source) {
    return run_steps_in_units(dir_name, u, {{source, "tests"}},
                              newton_ridge_steps(method, "tests"));
}

class NewtonRidgeUlsReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(NewtonRidgeUlsReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    const char* const source = "examples/data/holzinger_swineford_1939.csv";
    static const PeloxRun own = run_newton_ridge_in_units("nrridg_uls_own", nullptr, "uls", source);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    const PeloxRun changed = run_newton_ridge_in_units(u.name, &u, "uls", source);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, newton_ridge_steps("uls", "tests"), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, NewtonRidgeUlsReports,
                         ::testing::ValuesIn(kNewtonRidgeUniformChanges),
                         [](const auto& change) { return std::string(change.param.name); });

class NewtonRidgeFimlReports : public ::testing::TestWithParam<UnitChange> {};

TEST_P(NewtonRidgeFimlReports, EveryNumberIsTheSameOrTransformedWithTheUnits) {
    const UnitChange& u = GetParam();
    const char* const source = "examples/data/holzinger_swineford_missing.csv";
    static const PeloxRun own =
        run_newton_ridge_in_units("nrridg_fiml_own", nullptr, "fiml", source);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    const PeloxRun changed = run_newton_ridge_in_units(u.name, &u, "fiml", source);
    ASSERT_TRUE(changed.json.is_object()) << changed.log;
    expect_same_reports(own, changed, newton_ridge_steps("fiml", "tests"), u);
}

INSTANTIATE_TEST_SUITE_P(Changes, NewtonRidgeFimlReports, ::testing::ValuesIn(kNewtonRidgeChanges),
                         [](const auto& change) { return std::string(change.param.name); });

}  // namespace
}  // namespace pelox::test
