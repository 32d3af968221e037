// The labels a hand-typed or exported matrix data set may give its rows in
// place of the _TYPE_ values the reader takes.
#include "data/row_type_alias.h"

#include <string>

namespace pelox::data {

namespace {

struct Alias {
    std::string_view label;  // upper case, letters and digits only
    RowTypeAlias alias;
};

// The labels compared after their marks are dropped: "STD." is STD, "S.D."
// is SD.  Every label here is one the reader does not take as it stands.
constexpr Alias kAliases[] = {
    {"STD", RowTypeAlias::kStd},
    {"SD", RowTypeAlias::kStd},
    {"SDS", RowTypeAlias::kStd},
    {"SDEV", RowTypeAlias::kStd},
    {"STDS", RowTypeAlias::kStd},
    {"STDEV", RowTypeAlias::kStd},
    {"STDEVS", RowTypeAlias::kStd},
    {"STDDEV", RowTypeAlias::kStd},
    {"STDDEVS", RowTypeAlias::kStd},
    {"STDDEVIATION", RowTypeAlias::kStd},
    {"STANDARDDEVIATION", RowTypeAlias::kStd},
    {"STANDARDDEVIATIONS", RowTypeAlias::kStd},
    {"N", RowTypeAlias::kN},
    {"NOBS", RowTypeAlias::kN},
    {"NUMOBS", RowTypeAlias::kN},
    {"OBS", RowTypeAlias::kN},
    {"COUNT", RowTypeAlias::kN},
    {"COUNTS", RowTypeAlias::kN},
    {"NCASES", RowTypeAlias::kN},
    {"CASES", RowTypeAlias::kN},
    {"SAMPLESIZE", RowTypeAlias::kN},
    {"MEAN", RowTypeAlias::kMean},
    {"MEANS", RowTypeAlias::kMean},
    {"AVG", RowTypeAlias::kMean},
    {"AVERAGE", RowTypeAlias::kMean},
    {"AVERAGES", RowTypeAlias::kMean},
    {"CORR", RowTypeAlias::kCorr},
    {"COR", RowTypeAlias::kCorr},
    {"CORRS", RowTypeAlias::kCorr},
    {"CORRELATION", RowTypeAlias::kCorr},
    {"CORRELATIONS", RowTypeAlias::kCorr},
    {"COV", RowTypeAlias::kCov},
    {"COVS", RowTypeAlias::kCov},
    {"COVAR", RowTypeAlias::kCov},
    {"COVARIANCE", RowTypeAlias::kCov},
    {"COVARIANCES", RowTypeAlias::kCov},
    {"VAR", RowTypeAlias::kVariances},
    {"VARS", RowTypeAlias::kVariances},
    {"VARIANCE", RowTypeAlias::kVariances},
    {"VARIANCES", RowTypeAlias::kVariances},
};

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

RowTypeAlias row_type_alias(std::string_view type) {
    std::string label;
    for (char c : type) {
        if (letter_or_digit(c)) label += upper_ascii(c);
    }
    for (const Alias& a : kAliases) {
        if (a.label == label) return a.alias;
    }
    return RowTypeAlias::kNone;
}

std::string_view row_type_for_alias(RowTypeAlias alias) {
    switch (alias) {
        case RowTypeAlias::kStd:
            return "STD";
        case RowTypeAlias::kN:
            return "N";
        case RowTypeAlias::kMean:
            return "MEAN";
        case RowTypeAlias::kCorr:
            return "CORR";
        case RowTypeAlias::kCov:
            return "COV";
        case RowTypeAlias::kNone:
        case RowTypeAlias::kVariances:
            break;
    }
    return {};
}

}  // namespace pelox::data
