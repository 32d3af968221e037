// RAM forms of LISMOD models: where each model form puts the twelve
// matrices (offsets, dependent and independent sets), the default entries
// the forms make, the positions of the groups' variables, and the forms
// whose order is kept.
#include "languages/lismod_language.h"
#include "tests/languages/parmtable/parmtable_fixture.h"

using namespace pelox::languages;

namespace pelox::test {
namespace {

using Entries = std::vector<std::vector<int>>;
using Ints = std::vector<int>;

class LismodFormTest : public ParmTableTest {
  protected:
    void SetUp() override {
        ParmTableTest::SetUp();
        raw_data_set("d", {"x1", "x2", "y1", "y2"});
    }
    static const LISMODSPEC* spec(const PROCSTATE* ps) {
        return static_cast<const LISMODSPEC*>(ps->models[0].language_record);
    }
    static std::vector<std::string> form_names(const RAMFORM* f) {
        std::vector<std::string> v;
        for (int i = 0; i < f->n_endo + f->n_exo; ++i) v.push_back(str(*f->variable_refs[i]));
        return v;
    }
};

// All four lists: the dependent set is y, x, eta, the independent one xi;
// _LAMBDAX_ and _GAMMA_ go to Gamma at the x and eta rows, _LAMBDAY_ and
// _BETA_ to B at the eta columns, the Theta and Psi diagonals to Pdd.  A
// cycle in _BETA_ keeps the language order.
TEST_F(LismodFormTest, AllListsPlaceTheMatricesAtTheirOffsets) {
    run_table_ok(
        "proc pelox data=d; lismod xvar = x1 x2, xivar = k, yvar = y1 y2, etavar = e1 e2;"
        " matrix _lambdax_ [1,1] = 1., [2,1] = lx2; matrix _lambday_ [1,1] = 1., [2,2] = 1.;"
        " matrix _gamma_ [1,1] = g1, [2,1] = g2; matrix _beta_ [1,2] = b12, [2,1] = b21; run;",
        [](PROCSTATE* ps) {
            EXPECT_EQ(spec(ps)->form, LISMOD_FORM_ALL);
            EXPECT_EQ(parameter_names(ps),
                      (std::vector<std::string>{"lx2", "g1", "g2", "b12", "b21", "_Add1", "_Add2",
                                                "_Add3", "_Add4", "_Add5", "_Add6", "_Add7"}));
            const RAMFORM* f = ram_form(ps);
            EXPECT_EQ(f->n_endo, 6);
            EXPECT_EQ(f->n_exo, 1);
            EXPECT_EQ(f->n_endo_obs, 4);
            EXPECT_EQ(f->n_exo_obs, 0);
            EXPECT_EQ(parm_entries(f->gamma), (Entries{{0, 3, 0}, {1, 4, 0}, {2, 5, 0}}));
            EXPECT_EQ(fixed_entries(f->gamma), (Entries{{2, 0}}));
            EXPECT_EQ(parm_entries(f->b), (Entries{{3, 4, 5}, {4, 5, 4}}));
            EXPECT_EQ(fixed_entries(f->b), (Entries{{0, 4}, {1, 5}}));
            // Theta-y (_Add3, _Add4), Theta-x (_Add1, _Add2), Psi (_Add5, _Add6).
            EXPECT_EQ(parm_entries(f->pdd),
                      (Entries{{7, 0, 0}, {8, 1, 1}, {5, 2, 2}, {6, 3, 3}, {9, 4, 4}, {10, 5, 5}}));
            EXPECT_EQ(parm_entries(f->pii), (Entries{{11, 0, 0}}));
            EXPECT_EQ(f->recursive, 0);
            EXPECT_EQ(form_names(f),
                      (std::vector<std::string>{"y1", "y2", "x1", "x2", "e1", "e2", "k"}));
            EXPECT_EQ(Ints(ps->groups[0].model_map, ps->groups[0].model_map + 4),
                      (Ints{2, 3, 0, 1}));
        });
}

// y on etas without _BETA_: the etas are the independent variables,
// _LAMBDAY_ is Gamma and _PSI_ is Pii.  A _PSI_ that sets (1,1) and (2,1)
// leaves only (2,2) to a default.
TEST_F(LismodFormTest, YOnIndependentEtas) {
    run_table_ok(
        "proc pelox data=d; lismod yvar = y1 y2 x1 x2, etavar = e1 e2;"
        " matrix _lambday_ [1,1] = 1., [2,1] = a2, [3,2] = 1., [4,2] = a4;"
        " matrix _psi_ [1,1] = p11, [2,1] = p21; run;",
        [](PROCSTATE* ps) {
            const LISMODSPEC* s = spec(ps);
            EXPECT_EQ(s->form, LISMOD_FORM_Y_ETA);
            EXPECT_EQ(s->default_counts[LISMOD_THETAY], 4);
            EXPECT_EQ(s->default_counts[LISMOD_PSI], 1);
            EXPECT_EQ(s->default_count, 5);
            const RAMFORM* f = ram_form(ps);
            EXPECT_EQ(f->n_endo, 4);
            EXPECT_EQ(f->n_exo, 2);
            EXPECT_EQ(parm_entries(f->gamma), (Entries{{0, 1, 0}, {1, 3, 1}}));
            EXPECT_EQ(fixed_entries(f->gamma), (Entries{{0, 0}, {2, 1}}));
            EXPECT_TRUE(block_is_empty(f->b));
            EXPECT_EQ(f->no_b, 1);
            // p11, p21, then the default (2,2) (_Add5).
            EXPECT_EQ(parm_entries(f->pii), (Entries{{2, 0, 0}, {3, 1, 0}, {8, 1, 1}}));
            EXPECT_EQ(form_names(f),
                      (std::vector<std::string>{"y1", "y2", "x1", "x2", "e1", "e2"}));
        });
    EXPECT_EQ(count(2315), 1);
}

// YVAR= and XVAR= only: the x variables are the observed independent
// variables, _GAMMA_ leads from them to the y, _PHI_ gets its whole lower
// triangle by default.  With a mean structure the eta (= y) intercepts are
// _ALPHA_ and the xi (= x) means _KAPPA_, one default each.
TEST_F(LismodFormTest, ObservedXAreIndependentWhenXiIsX) {
    for (const char* means : {"", " meanstr"}) {
        SCOPED_TRACE(means);
        run_table_ok(
            std::string("proc pelox data=d") + means +
                "; lismod yvar = y1 y2, xvar = x1 x2;"
                " matrix _gamma_ [1,1] = g11, [2,2] = g22; matrix _beta_ [2,1] = b; run;",
            [&](PROCSTATE* ps) {
                const LISMODSPEC* s = spec(ps);
                EXPECT_EQ(s->form, LISMOD_FORM_X_Y);
                EXPECT_EQ(s->xi_is_x, 1);
                EXPECT_EQ(s->eta_is_y, 1);
                const RAMFORM* f = ram_form(ps);
                EXPECT_EQ(f->n_endo, 2);
                EXPECT_EQ(f->n_exo, 2);
                EXPECT_EQ(f->n_exo_obs, 2);
                EXPECT_EQ(parm_entries(f->gamma), (Entries{{0, 0, 0}, {1, 1, 1}}));
                EXPECT_EQ(parm_entries(f->b), (Entries{{2, 1, 0}}));
                EXPECT_EQ(parm_entries(f->pdd), (Entries{{3, 0, 0}, {4, 1, 1}}));
                EXPECT_EQ(parm_entries(f->pii), (Entries{{5, 0, 0}, {6, 1, 0}, {7, 1, 1}}));
                EXPECT_EQ(f->recursive, 1);
                if (*means != '\0') {
                    EXPECT_EQ(s->default_counts[LISMOD_ALPHA], 2);
                    EXPECT_EQ(s->default_counts[LISMOD_KAPPA], 2);
                    EXPECT_EQ(parm_entries(f->wd), (Entries{{8, 0, 0}, {9, 1, 0}}));
                    EXPECT_EQ(parm_entries(f->wi), (Entries{{10, 0, 0}, {11, 1, 0}}));
                } else {
                    EXPECT_TRUE(block_is_empty(f->wd));
                }
                EXPECT_EQ(form_names(f), (std::vector<std::string>{"y1", "y2", "x1", "x2"}));
                EXPECT_EQ(Ints(ps->groups[0].model_map, ps->groups[0].model_map + 4),
                          (Ints{2, 3, 0, 1}));
            });
        EXPECT_EQ(count(2313), 2);
    }
}

// y on xi: a recursive _BETA_ whose order is not the language's keeps the
// language's order, where the same paths among y alone are reordered.
TEST_F(LismodFormTest, YOnXiKeepsItsOrder) {
    run_table_ok(
        "proc pelox data=d; var y1 y2; lismod yvar = y1 y2, xivar = k;"
        " matrix _gamma_ [2,1] = g; matrix _beta_ [1,2] = b; run;",
        [](PROCSTATE* ps) {
            EXPECT_EQ(spec(ps)->form, LISMOD_FORM_Y_XI);
            const RAMFORM* f = ram_form(ps);
            EXPECT_EQ(f->recursive, 0);
            EXPECT_EQ(f->endo_order, nullptr);
            EXPECT_EQ(parm_entries(f->b), (Entries{{1, 0, 1}}));
        });
    run_table_ok("proc pelox data=d; var y1 y2; lismod yvar = y1 y2; matrix _beta_ [1,2] = b; run;",
                 [](PROCSTATE* ps) {
                     EXPECT_EQ(spec(ps)->form, LISMOD_FORM_Y_ONLY);
                     const RAMFORM* f = ram_form(ps);
                     EXPECT_EQ(f->recursive, 1);
                     ASSERT_NE(f->endo_order, nullptr);
                     EXPECT_EQ(Ints(f->endo_order, f->endo_order + 2), (Ints{1, 0}));
                 });
}

}  // namespace
}  // namespace pelox::test
