// Statistics rows of the result phases, sent as request records: effects
// with their standard errors, predicted moments and factor results, laid
// out over the set's observed and latent variables.
#include <cmath>
#include <fstream>
#include <sstream>

#include "datasets/datasets_phase.h"
#include "host/missing_values.h"
#include "tests/frame/model_setup_fixture.h"

using pelox::datasets::define_output_datasets;
using pelox::datasets::write_statistics_rows;

namespace pelox::test {
namespace {

class StatisticsRowsTest : public ModelSetupTest {
  protected:
    std::vector<std::vector<std::string>> read_rows(const std::string& name) {
        std::ifstream in(work_ + "/" + name, std::ios::binary);
        std::vector<std::vector<std::string>> rows;
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            std::stringstream ss(line);
            std::string cell;
            while (std::getline(ss, cell, ',')) cells.push_back(cell);
            if (!line.empty() && line.back() == ',') cells.emplace_back();
            rows.push_back(cells);
        }
        return rows;
    }
};

TEST_F(StatisticsRowsTest, EffectPredictedAndFactorRows) {
    raw_data_set("raw", {"y1", "y2", "y3"});
    // Names in fixed fields of width 4.
    const char observed[] = "y1  y2  y3  ";
    const char latent[] = "f   ";
    run_ok("proc pelox data=raw outstat=os; path f ===> y1 y2 y3 = 1.0 a2 a3; run;",
           [&](PROCSTATE* ps) {
               define_output_datasets(ps);
               GROUPREC* g = &ps->groups[0];
               // Effects of f on y2 and y3 (rows y2 y3, column f).
               const double effects[2] = {0.8, 0.6};
               const double errors[2] = {0.1, NAN};
               STATROWREQ e{};
               e.count_a = 2;
               e.count_b = 1;
               e.width_a = e.width_b = 4;
               e.names_a = observed + 4;
               e.names_b = latent;
               e.form = -1;
               e.matrix2 = effects;
               e.matrix3 = errors;
               write_statistics_rows(ps, g, &e, STATROWS_EFFECTS);
               // Predicted moments: observed packed 3x3, latent 1x1.
               const double obs[6] = {1, 2, 3, 4, 5, 6}, lat[1] = {9}, cross[3] = {7, 8, 10};
               STATROWREQ p{};
               p.count_a = 3;
               p.count_b = 1;
               p.width_a = p.width_b = 4;
               p.names_a = observed;
               p.names_b = latent;
               p.method = METHOD_FIML;
               p.matrix1 = obs;
               p.matrix2 = cross;
               p.matrix3 = lat;
               write_statistics_rows(ps, g, &p, STATROWS_PREDICTED);
               // Unrotated standardized loadings (observed by latent), error variances.
               const double loadings[3] = {0.7, 0.5, 0.4}, errvar[3] = {0.51, 0.75, 0.84};
               STATROWREQ f{};
               f.count_a = 3;
               f.count_b = 1;
               f.width_a = f.width_b = 4;
               f.names_a = observed;
               f.names_b = latent;
               f.standardized = 1;
               f.matrix2 = loadings;
               f.vector1 = errvar;
               write_statistics_rows(ps, g, &f, STATROWS_LOADINGS);
               write_statistics_rows(ps, g, &f, STATROWS_ERRVAR);
               // Score coefficients (latent by observed), rotation matrix and
               // rotated factor correlations of the one factor.
               const double scores[3] = {0.3, 0.2, 0.1}, rotation[1] = {1}, fcov[1] = {1};
               f.method = METHOD_ULS;
               f.matrix2 = scores;
               f.matrix3 = rotation;
               write_statistics_rows(ps, g, &f, STATROWS_SCORES);
               write_statistics_rows(ps, g, &f, STATROWS_ROTATION);
               f.matrix3 = fcov;
               f.rotated = 1;
               write_statistics_rows(ps, g, &f, STATROWS_FACTORCOV);
               write_statistics_rows(ps, g, &f, 99);  // no such kind: nothing
           });
    const auto rows = read_rows("os.csv");
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"_TYPE_", "_NAME_", "y1", "y2", "y3", "f"}));
    // Indirect effects: estimates hold 0 outside the column variables,
    // standard errors missing there and where they are not finite.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"IEFFECT", "y2", "0", "0", "0", "0.8"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"IEFFECT", "y3", "0", "0", "0", "0.6"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"IEFF_SE", "y2", ".", ".", ".", "0.1"}));
    EXPECT_EQ(rows[4], (std::vector<std::string>{"IEFF_SE", "y3", ".", ".", ".", "."}));
    // FIML writes the ML types.
    EXPECT_EQ(rows[5], (std::vector<std::string>{"MAXPRED", "y1", "1", "2", "4", "7"}));
    EXPECT_EQ(rows[7], (std::vector<std::string>{"MAXPRED", "y3", "4", "5", "6", "10"}));
    EXPECT_EQ(rows[8], (std::vector<std::string>{"MAXPRED", "f", "7", "8", "10", "9"}));
    EXPECT_EQ(rows[9], (std::vector<std::string>{"STDLOAD", "f", "0.7", "0.5", "0.4", "."}));
    EXPECT_EQ(rows[10], (std::vector<std::string>{"STDERVAR", "", "0.51", "0.75", "0.84", "."}));
    EXPECT_EQ(rows[11], (std::vector<std::string>{"LSSCORE", "f", "0.3", "0.2", "0.1", "."}));
    EXPECT_EQ(rows[12], (std::vector<std::string>{"ROTMAT", "f", ".", ".", ".", "1"}));
    EXPECT_EQ(rows[13], (std::vector<std::string>{"STDRFCOV", "f", ".", ".", ".", "1"}));
}

}  // namespace
}  // namespace pelox::test
