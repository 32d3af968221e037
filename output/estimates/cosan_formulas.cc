// The COSAN model's formulas as text and the codes of its matrices' types.
#include "output/estimates/cosan_formulas.h"

#include "host/message_numbers.h"
#include "languages/matrix_statement.h"

using namespace pelox::languages;

namespace pelox::output {

namespace {

// Any transform other than the two inverse forms gives the bare name. The name is taken by its
// stored length, so it need not be null-terminated.
std::string factor_text(const COSANMATRIX& x, int32_t transform) {
    const std::string name(x.name, static_cast<size_t>(x.name_length));
    if (transform == COSAN_INV) return "inv(" + name + ")";
    if (transform == COSAN_IMI) return "inv(_I_-" + name + ")";
    return name;
}

std::string mirrored_text(const COSANMATRIX& x, int32_t transform) {
    if (transform == COSAN_PLAIN) return factor_text(x, transform) + "`";
    return "(" + factor_text(x, transform) + ")`";
}

// Shared by both formulas, which differ only in the term function passed in. A model without terms
// gives an empty string, and print_cosan_model then leaves out the mean row.
std::string joined(const COSANSPEC& s, std::string (*term_text)(const COSANSPEC&, int)) {
    std::string out;
    for (int t = 0; t < s.nterm; ++t) {
        if (t > 0) out += " + ";
        out += term_text(s, t);
    }
    return out;
}

// Writes the factors left to right, then mirrors them right to left. With factors F and P the text
// is "F*P*F`", or "F*P*P`*F`" when no_central is set. The early return for no factors also
// protects the m - 1 indexing below.
std::string covariance_term(const COSANSPEC& s, int t) {
    const COSANTERM& term = s.terms[t];
    const int m = term.nfactor;
    if (m == 0) return "_0_";
    auto matrix = [&](int k) -> const COSANMATRIX& { return s.matrices[term.factors[k]]; };
    std::string out;
    for (int k = 0; k + 1 < m; ++k) out += factor_text(matrix(k), term.transforms[k]) + "*";
    out += factor_text(matrix(m - 1), term.transforms[m - 1]);
    if (term.no_central) out += "*" + mirrored_text(matrix(m - 1), term.transforms[m - 1]);
    // Starts at m - 2 because the last factor is either the central matrix, which is not mirrored,
    // or was mirrored on the line above. For m = 1 the loop does nothing.
    for (int k = m - 2; k >= 0; --k) out += "*" + mirrored_text(matrix(k), term.transforms[k]);
    return out;
}

std::string mean_term(const COSANSPEC& s, int t) {
    const COSANTERM& term = s.terms[t];
    if (term.mean_matrix < 0) return "_0_";
    std::string out;
    // Stops before the last factor, whose place the mean matrix takes; with a single factor the
    // term is just the name of the mean matrix.
    for (int k = 0; k + 1 < term.nfactor; ++k)
        out += factor_text(s.matrices[term.factors[k]], term.transforms[k]) + "*";
    const COSANMATRIX& v = s.matrices[term.mean_matrix];
    return out + std::string(v.name, static_cast<size_t>(v.name_length));
}

// One of three codes by shape: square, wide (rows < columns), tall.
int32_t by_shape(int32_t rows, int32_t columns, int32_t square, int32_t wide, int32_t tall) {
    if (rows == columns) return square;
    return rows < columns ? wide : tall;
}

}  // namespace

std::string cosan_covariance_formula(const COSANSPEC& s) { return joined(s, &covariance_term); }

std::string cosan_mean_formula(const COSANSPEC& s) { return joined(s, &mean_term); }

int32_t cosan_summary_type(int32_t type, int32_t rows, int32_t columns) {
    // A square matrix keeps its code, and each other code gets its own pair: a code of 3 would
    // become 25 when wide and 26 when tall, and 4 would become 27 and 28, so no two overlap.
    if (type >= COSAN_IDE && type <= COSAN_UPP)
        return by_shape(rows, columns, type, 19 + 2 * type, 20 + 2 * type);
    if (type == COSAN_SYM) return type;
    // The order of the tests matters: a 1 x 1 matrix also has one column and is square, so the
    // scalar case comes first. A single row with several columns ends up as rectangular, code 34.
    if (rows == 1 && columns == 1) return 35;
    if (columns == 1) return 9;
    return rows == columns ? 33 : 34;
}

int cosan_type_text(int32_t type, int32_t rows, int32_t columns) {
    // The two diagonal types share one text when square, since the position of the zero block only
    // matters for other shapes. The default branch tests shapes in the same order as
    // cosan_summary_type.
    switch (type) {
        case COSAN_DIA:
            return by_shape(rows, columns, msg::kDiagonalType, msg::kDiagonalZeroColumnsType,
                            msg::kDiagonalZeroRowsType);
        case COSAN_ZDI:
            return by_shape(rows, columns, msg::kDiagonalType, msg::kZeroColumnsDiagonalType,
                            msg::kZeroRowsDiagonalType);
        case COSAN_LOW:
            return by_shape(rows, columns, msg::kLowerTriangularType,
                            msg::kLowerTriangularZeroColumnsType, msg::kLowerTriangularRowsType);
        case COSAN_UPP:
            return by_shape(rows, columns, msg::kUpperTriangularType,
                            msg::kUpperTriangularColumnsType, msg::kUpperTriangularZeroRowsType);
        case COSAN_SYM:
            return msg::kSymmetricType;
        default:
            if (rows == 1 && columns == 1) return msg::kScalarType;
            if (columns == 1) return msg::kColumnVectorType;
            return rows == columns ? msg::kSquareType : msg::kRectangularType;
    }
}

// Any type other than COSAN_IDE is worded with the zero block first. For a square matrix the type
// makes no difference.
int cosan_identity_shape_text(int32_t type, int32_t rows, int32_t columns) {
    const bool identity = type == COSAN_IDE;
    return by_shape(rows, columns, msg::kIdentityShape,
                    identity ? msg::kIdentityZeroColumnsShape : msg::kZeroColumnsIdentityShape,
                    identity ? msg::kIdentityZeroRowsShape : msg::kZeroRowsIdentityShape);
}

}  // namespace pelox::output
