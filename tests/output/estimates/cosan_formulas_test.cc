// What the COSAN tables show, computed apart from the output: the formulas
// of a model's terms and the codes of its matrices' types by shape.
#include "output/estimates/cosan_formulas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/matrix_statement.h"

using namespace pelox::languages;
using namespace pelox::output;

namespace {

// Owns every string, index and matrix that the finished COSANSPEC points into. The pointers are
// raw, so call term() for all terms, then build(), and keep the object alive and uncopied while
// the result is used.
struct Spec {
    std::vector<std::string> names;
    std::vector<COSANMATRIX> matrices;
    std::vector<std::vector<int32_t>> factors, transforms;
    std::vector<COSANTERM> terms;
    COSANSPEC spec{};

    // Terms of matrix indices, transforms, the no-central flag and a mean.
    void term(std::vector<int32_t> f, std::vector<int32_t> t, bool no_central, int32_t mean) {
        factors.push_back(std::move(f));
        transforms.push_back(std::move(t));
        COSANTERM c{};
        c.no_central = no_central ? 1 : 0;
        c.mean_matrix = mean;
        // The factor count and both pointers stay zero here; a later push_back could move whatever
        // they pointed at, so build() sets them.
        terms.push_back(c);
    }
    const COSANSPEC& build() {
        // Sized in one go, so the array no longer moves once spec.matrices points at it. The name
        // pointers refer to the strings in names.
        matrices.assign(names.size(), COSANMATRIX{});
        for (size_t k = 0; k < names.size(); ++k) {
            matrices[k].name = names[k].c_str();
            matrices[k].name_length = static_cast<int32_t>(names[k].size());
        }
        for (size_t t = 0; t < terms.size(); ++t) {
            terms[t].nfactor = static_cast<int32_t>(factors[t].size());
            terms[t].factors = factors[t].data();
            terms[t].transforms = transforms[t].data();
        }
        spec.nterm = static_cast<int32_t>(terms.size());
        spec.terms = terms.data();
        spec.nmat = static_cast<int32_t>(matrices.size());
        spec.matrices = matrices.data();
        return spec;
    }
};

TEST(CosanFormulas, TermsMirrorTheirFactors) {
    Spec s;
    s.names = {"A", "B", "P", "D", "F", "v"};
    // Indices select from names: 0, 1, 2 is A*B*P. The last factor stands once in the middle, the
    // others return transposed in reverse, and the mean formula puts v in place of P, giving
    // A*B*v.
    s.term({0, 1, 2}, {0, 0, 0}, false, 5);
    s.term({3}, {0}, false, -10000);
    // Without a central matrix the last factor is mirrored too, so F becomes F*F` where D above
    // stays alone.
    s.term({4}, {0}, true, -10000);
    s.term({1, 2}, {COSAN_IMI, 0}, false, -10000);
    s.term({0, 2}, {COSAN_INV, 0}, false, 5);
    // With no factors the covariance part is _0_ and the mean part is v by itself.
    s.term({}, {}, true, 5);
    const COSANSPEC& spec = s.build();
    EXPECT_EQ(cosan_covariance_formula(spec),
              "A*B*P*B`*A` + D + F*F` + inv(_I_-B)*P*(inv(_I_-B))` + inv(A)*P*(inv(A))` + _0_");
    EXPECT_EQ(cosan_mean_formula(spec), "A*B*v + _0_ + _0_ + _0_ + inv(A)*v + v");
}

// One type changes code with its shape: COSAN_DIA is 3 when square, 25 at 3x5 and 26 at 5x3. A
// single column turns MATTYPE_GENERAL into 9, the code COSAN_MEANVEC gets.
TEST(CosanFormulas, TypeCodesByShape) {
    struct Case {
        int32_t type, rows, columns, summary, text;
    } cases[] = {
        {COSAN_IDE, 4, 4, 1, 5165},  {COSAN_IDE, 2, 4, 21, 5166},
        {COSAN_ZID, 4, 2, 24, 5166}, {COSAN_DIA, 3, 5, 25, 5155},
        {COSAN_DIA, 5, 3, 26, 5156}, {COSAN_DIA, 3, 3, 3, 5154},
        {COSAN_ZDI, 2, 3, 27, 5157}, {COSAN_LOW, 4, 3, 30, 5161},
        {COSAN_UPP, 3, 3, 6, 5162},  {COSAN_SYM, 3, 3, 7, 5168},
        {COSAN_GEN, 1, 1, 35, 5169}, {MATTYPE_GENERAL, 5, 1, 9, 5167},
        {COSAN_GEN, 4, 4, 33, 5165}, {COSAN_MEANVEC, 5, 1, 9, 5167},
        {COSAN_GEN, 3, 4, 34, 5166},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.rows) + "x" +
                     std::to_string(c.columns));
        EXPECT_EQ(cosan_summary_type(c.type, c.rows, c.columns), c.summary);
        // Identity types get their wording from cosan_identity_shape_text, checked after the loop.
        if (c.type != COSAN_IDE && c.type != COSAN_ZID) {
            EXPECT_EQ(cosan_type_text(c.type, c.rows, c.columns), c.text);
        }
    }
    EXPECT_EQ(cosan_identity_shape_text(COSAN_IDE, 3, 3), 6064);
    EXPECT_EQ(cosan_identity_shape_text(COSAN_IDE, 2, 3), 6060);
    EXPECT_EQ(cosan_identity_shape_text(COSAN_ZID, 3, 2), 6063);
}

}  // namespace
