// The COSAN form: implied moments against the products written out, and
// every kind of derivative (plain, INV and IMI factors, central and mean
// elements, symmetric and diagonal types, a parameter in several matrices)
// against central differences.
#include "evaluate/cosan_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "evaluate/cosan_matrices.h"
#include "evaluate/derivative_layout.h"
#include "evaluate/model_forms_eval.h"
#include "languages/matrix_statement.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"

using namespace pelox::evaluate;
using namespace pelox::languages;

using namespace evaltest;
using cosan_eval::Dense;

namespace {

// Central differences of smooth rational functions of O(1) values agree
// with the analytic derivative to about h^2 and 1e-10 / h.
constexpr double kDerivativeRel = 1e-6;

struct Matrix {
    std::string name;
    int32_t type = COSAN_GEN;
    int rows = 0, cols = 0;
    std::vector<PARMENTRY> parms;
    std::vector<FIXEDENTRY> fixed;
};

struct Term {
    std::vector<int32_t> factors, transforms;
    bool no_central = false;
    int32_t mean = -10000;
};

// A COSAN form over its own arrays, with a model whose maps put every
// parameter in both the covariance and the mean set.
struct CosanModel {
    int n = 0, nparm = 0;
    bool means = false;
    std::vector<Matrix> mats;
    std::vector<Term> terms;
    std::vector<COSANMATRIX> records;
    std::vector<COSANTERM> term_records;
    COSANSPEC form{};
    MODELREC model{};
    std::vector<int32_t> map;

    void build() {
        records.assign(mats.size(), COSANMATRIX{});
        for (size_t k = 0; k < mats.size(); ++k) {
            Matrix& m = mats[k];
            COSANMATRIX& r = records[k];
            r.name = m.name.c_str();
            r.name_length = static_cast<int32_t>(m.name.size());
            r.type = m.type;
            r.nrows = m.rows;
            r.ncols = m.cols;
            r.entries.parm_count = static_cast<int32_t>(m.parms.size());
            r.entries.parm_entries = m.parms.data();
            r.entries.fixed_count = static_cast<int32_t>(m.fixed.size());
            r.entries.fixed_entries = m.fixed.data();
        }
        term_records.assign(terms.size(), COSANTERM{});
        for (size_t t = 0; t < terms.size(); ++t) {
            COSANTERM& r = term_records[t];
            r.nfactor = static_cast<int32_t>(terms[t].factors.size());
            r.factors = terms[t].factors.data();
            r.transforms = terms[t].transforms.data();
            r.no_central = terms[t].no_central ? 1 : 0;
            r.mean_matrix = terms[t].mean;
        }
        form = COSANSPEC{};
        form.nvar = n;
        form.nterm = static_cast<int32_t>(terms.size());
        form.nmat = static_cast<int32_t>(mats.size());
        form.terms = term_records.data();
        form.matrices = records.data();
        model = MODELREC{};
        model.internal_form = FORM_COSAN;
        model.form_record = &form;
        model.mean_structure = means;
        form.model = &model;
        map.resize(nparm);
        for (int k = 0; k < nparm; ++k) map[k] = k;
        model.parm_use.maps[PSET_EXO_COV] = map.data();
        model.parm_use.exo_cov_count = nparm;
        if (means) {
            model.parm_use.maps[PSET_EXO_MEAN] = map.data();
            model.parm_use.exo_mean_count = nparm;
        }
    }
    FORMSIZES sizes() const { return FORMSIZES{0, n, 0, n, 0}; }

    // Sigma (packed) and, with means, mu at the parameter values.
    std::vector<double> moments(std::vector<double> pv) {
        Moments mo(model, sizes(), means, pv.data());
        mo.md.has_means = means;
        compute_cosan_moments(form, false, mo.md);
        const size_t c = static_cast<size_t>(n) * (n + 1) / 2 + (means ? n : 0);
        return std::vector<double>(mo.buffer.begin(), mo.buffer.begin() + c);
    }
};

// Every analytic derivative row equals the central difference of the
// moments, for covariances and means.
void expect_derivatives(CosanModel& cm, const std::vector<double>& pv) {
    std::vector<double> x = pv;
    Moments mo(cm.model, cm.sizes(), cm.means, x.data());
    mo.md.has_means = cm.means;
    ASSERT_EQ(compute_cosan_moments(cm.form, true, mo.md), 0);
    const size_t n = static_cast<size_t>(cm.n);
    const size_t ncov = n * (n + 1) / 2;
    ASSERT_EQ(pv.size(), static_cast<size_t>(cm.nparm));
    // The covariances, then the means: element i of the moments, parameter k.
    pelox::test::expect_jacobian(
        "COSAN moments", [&](const std::vector<double>& y) { return cm.moments(y); }, pv,
        [&](size_t i, size_t k) {
            return i < ncov ? mo.md.d_exo_cov[k * ncov + i] : mo.md.d_exo_mean[k * n + i - ncov];
        },
        {1e-5, pelox::test::StepScale::WithX, kDerivativeRel, pelox::test::Agreement::Relative});
}

Dense dense(int r, int c, std::vector<double> v) {
    Dense d(r, c);
    d.a = std::move(v);
    return d;
}

// Sigma = F P F' + U with F 3 x 2 (two fixed loadings), P symmetric, U
// diagonal: the moments are the product written out.
TEST(CosanForm, FactorModelMomentsAreTheProduct) {
    CosanModel cm;
    cm.n = 3;
    cm.nparm = 8;
    cm.mats = {{"F", COSAN_GEN, 3, 2, {{0, 1, 0}, {1, 2, 1}}, {{0, 0, 1.0}, {1, 1, 1.0}}},
               {"P", COSAN_SYM, 2, 2, {{2, 0, 0}, {3, 1, 0}, {4, 1, 1}}, {}},
               {"U", COSAN_DIA, 3, 3, {{5, 0, 0}, {6, 1, 1}, {7, 2, 2}}, {}}};
    cm.terms = {{{0, 1}, {0, 0}}, {{2}, {0}}};
    cm.build();
    const std::vector<double> pv = {0.7, 1.3, 2.0, 0.4, 1.5, 0.3, 0.5, 0.6};
    const Dense f = dense(3, 2, {1.0, 0.0, 0.7, 1.0, 0.0, 1.3});
    const Dense p = dense(2, 2, {2.0, 0.4, 0.4, 1.5});
    const Dense s = cosan_eval::multiply(cosan_eval::multiply(f, p), cosan_eval::transpose(f));
    const std::vector<double> got = cm.moments(pv);
    const double u[3] = {0.3, 0.5, 0.6};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j)
            EXPECT_NEAR_REL(got[i * (i + 1) / 2 + j], s.at(i, j) + (i == j ? u[i] : 0.0),
                            pelox::test::kKernelTol);
    expect_derivatives(cm, pv);
}

// INV and IMI factors, a transformed central matrix, symmetric and
// diagonal factors, and a parameter (0) in three matrices.
TEST(CosanForm, DerivativesOfTransformedFactorsMatchCentralDifferences) {
    CosanModel cm;
    cm.n = 3;
    cm.nparm = 12;
    cm.mats = {
        {"A", COSAN_GEN, 3, 3, {{0, 1, 0}, {1, 2, 1}, {2, 0, 2}}, {}},             // IMI
        {"S", COSAN_SYM, 3, 3, {{3, 0, 0}, {4, 1, 0}, {5, 1, 1}, {6, 2, 2}}, {}},  // INV
        {"D", COSAN_DIA, 3, 3, {{7, 0, 0}, {8, 1, 1}, {0, 2, 2}}, {}},             // plain
        {"C", COSAN_SYM, 3, 3, {{9, 0, 0}, {10, 1, 1}, {11, 2, 2}, {0, 2, 1}}, {}},
    };
    // (I - A)^-1 S^-1 D C D' S^-1' (I - A)^-1' with C central and inverted.
    cm.terms = {{{0, 1, 2, 3}, {COSAN_IMI, COSAN_INV, COSAN_PLAIN, COSAN_INV}}};
    cm.build();
    const std::vector<double> pv = {0.2, 0.3, -0.25, 2.0, 0.3, 1.5, 1.8, 0.9, 1.1, 1.2, 0.8, 1.4};
    expect_derivatives(cm, pv);
}

// Terms without central matrix (F F', with a general and a diagonal
// factor), an IMI central matrix, and mean vectors: with a central matrix
// the mean is F1 ... F(k-1) m, without one too (the last factor does not
// multiply it).
TEST(CosanForm, MeanAndNoCentralTermsMatchCentralDifferences) {
    CosanModel cm;
    cm.n = 3;
    cm.nparm = 11;
    cm.means = true;
    cm.mats = {
        {"F", COSAN_GEN, 3, 2, {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {3, 1, 1}}, {{0, 1, 0.5}}},
        {"G", COSAN_DIA, 2, 2, {{4, 0, 0}, {5, 1, 1}}, {}},
        {"m", COSAN_MEANVEC, 2, 1, {{6, 0, 0}, {0, 1, 0}}, {}},
        {"B", COSAN_GEN, 3, 3, {{7, 1, 0}, {8, 2, 1}}, {}},
        {"P", COSAN_DIA, 3, 3, {{9, 0, 0}, {10, 1, 1}}, {{2, 2, 0.7}}},
        {"v", COSAN_MEANVEC, 3, 1, {{2, 0, 0}}, {{1, 0, 1.0}, {2, 0, -0.5}}},
    };
    cm.terms = {{{0, 1}, {0, 0}, true, 2}, {{3, 4}, {COSAN_PLAIN, COSAN_IMI}, false, 5}};
    cm.build();
    const std::vector<double> pv = {0.9, 0.6, 1.2, 0.4, 1.3, 0.8, 2.0, 0.3, -0.2, 0.25, 0.1};
    expect_derivatives(cm, pv);
    // The first term's mean is F m, not F G m; the second's B v.
    const std::vector<double> got = cm.moments(pv);
    const Dense f = dense(3, 2, {0.9, 0.5, 0.6, 0.4, 0.0, 1.2});
    const Dense m = dense(2, 1, {2.0, 0.9});
    const Dense fm = cosan_eval::multiply(f, m);
    const Dense b = dense(3, 3, {0, 0, 0, 0.3, 0, 0, 0, -0.2, 0});
    const Dense v = dense(3, 1, {1.2, 1.0, -0.5});
    const Dense bv = cosan_eval::multiply(b, v);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR_REL(got[6 + i], fm.at(i, 0) + bv.at(i, 0), pelox::test::kKernelTol);
}

// Identity and zero-identity factors are placed, not multiplied; a term
// of identities alone adds the identity to Sigma; a term without factors
// adds only its mean.
TEST(CosanForm, IdentityBlocksAndEmptyTerms) {
    CosanModel cm;
    cm.n = 4;
    cm.nparm = 4;
    cm.means = true;
    cm.mats = {{"Z", COSAN_ZID, 4, 2, {}, {}},
               {"P", COSAN_SYM, 2, 2, {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}}, {}},
               {"I", COSAN_IDE, 4, 4, {}, {}},
               {"m", COSAN_MEANVEC, 4, 1, {{3, 2, 0}}, {}}};
    cm.terms = {{{0, 1}, {0, 0}}, {{2}, {0}, true}, {{}, {}, true, 3}};
    cm.build();
    const std::vector<double> pv = {2.0, 0.5, 3.0, 7.0};
    const std::vector<double> got = cm.moments(pv);
    // Z places P in the trailing 2 x 2 block; the identity adds 1 on the diagonal.
    const std::vector<double> want = {1, 0, 1, 0, 0, 3, 0, 0, 0.5, 4, 0, 0, 7, 0};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
    expect_derivatives(cm, pv);
}

// One element into a given row, for an element no parameter holds (as the
// LM tests ask), equals the matching column of a model where it is free.
TEST(CosanForm, SingleElementModeAddsOneElement) {
    CosanModel cm;
    cm.n = 3;
    cm.nparm = 4;
    cm.mats = {{"F", COSAN_GEN, 3, 1, {{0, 1, 0}, {1, 2, 0}}, {{0, 0, 1.0}}},
               {"P", COSAN_SYM, 1, 1, {{2, 0, 0}}, {}},
               {"U", COSAN_DIA, 3, 3, {{3, 0, 0}}, {{1, 1, 0.5}, {2, 2, 0.5}}}};
    cm.terms = {{{0, 1}, {0, 0}}, {{2}, {0}}};
    cm.build();
    std::vector<double> pv = {0.8, 1.1, 1.5, 0.4};
    Moments mo(cm.model, cm.sizes(), false, pv.data());
    ASSERT_EQ(compute_cosan_moments(cm.form, true, mo.md), 0);
    std::vector<double> row(6, 0.0);
    mo.md.d_exo_cov = row.data();
    // Element (1, 1) of U (fixed at 0.5): dSigma = E_11.
    ASSERT_EQ(compute_cosan_derivatives(cm.form, COSAN_ONE_ELEMENT, 1, 0, 1, 1, 0, pv.data()),
              EVAL_OK);
    const std::vector<double> want = {0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(row[i], want[i]) << i;
    // Element (0, 0) of F (fixed at 1): dSigma = e0 (F P)' + (F P) e0'.
    std::fill(row.begin(), row.end(), 0.0);
    ASSERT_EQ(compute_cosan_derivatives(cm.form, COSAN_ONE_ELEMENT, 0, 0, 0, 0, 0, pv.data()),
              EVAL_OK);
    const double fp[3] = {1.5, 0.8 * 1.5, 1.1 * 1.5};
    EXPECT_DOUBLE_EQ(row[0], 2 * fp[0]);
    EXPECT_DOUBLE_EQ(row[1], fp[1]);
    EXPECT_DOUBLE_EQ(row[3], fp[2]);
    EXPECT_DOUBLE_EQ(row[2], 0.0);
    EXPECT_EQ(compute_cosan_derivatives(cm.form, COSAN_ONE_ELEMENT, 0, 0, 3, 0, 0, pv.data()),
              EVAL_BAD_ELEMENT);
}

}  // namespace

namespace {

// Inverses of built matrices: a singular or a missing element gives none
// (also with the procedure's traps on); (I - X)^-1 at X = 0 is the identity.
TEST(CosanForm, TransformedMatricesAndTheirInverses) {
    TrapsOn traps;
    std::vector<PARMENTRY> parms = {{0, 0, 0}, {1, 1, 0}};
    std::vector<FIXEDENTRY> fixed = {{0, 1, 1.0}, {1, 1, 1.0}};
    COSANMATRIX x{};
    x.name = "A";
    x.name_length = 1;
    x.type = COSAN_GEN;
    x.nrows = x.ncols = 2;
    x.entries.parm_count = 2;
    x.entries.parm_entries = parms.data();
    x.entries.fixed_count = 2;
    x.entries.fixed_entries = fixed.data();
    cosan_eval::Factor f;
    const double ones[] = {1.0, 1.0};
    EXPECT_FALSE(cosan_eval::build_cosan_matrix(x, COSAN_INV, ones, &f));
    const double missing[] = {std::nan(""), 1.0};
    EXPECT_FALSE(cosan_eval::build_cosan_matrix(x, COSAN_INV, missing, &f));
    // [[2, 1], [1, 1]]^-1 = [[1, -1], [-1, 2]].
    const double values[] = {2.0, 1.0};
    ASSERT_TRUE(cosan_eval::build_cosan_matrix(x, COSAN_INV, values, &f));
    const double want[] = {1.0, -1.0, -1.0, 2.0};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(f.m.a[k], want[k], pelox::test::kKernelTol) << k;
    // X = 0: (I - X)^-1 = I.
    x.entries.fixed_count = 0;
    const double zeros[] = {0.0, 0.0};
    ASSERT_TRUE(cosan_eval::build_cosan_matrix(x, COSAN_IMI, zeros, &f));
    const double identity[] = {1.0, 0.0, 0.0, 1.0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f.m.a[k], identity[k]) << k;
}

}  // namespace
