// Shared test helpers.
#include "tests/test_util.h"

#include <fstream>
#include <sstream>

namespace pelox::test {

::testing::AssertionResult near_rel(double got, double want, double tol) {
    if (std::isnan(got) != std::isnan(want)) {
        return ::testing::AssertionFailure() << "got " << got << ", want " << want;
    }
    if (std::isnan(got) || rel_diff(got, want) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (rel diff "
                                         << rel_diff(got, want) << " > " << tol << ")";
}

std::vector<double> fd_gradient(const std::function<double(const std::vector<double>&)>& f,
                                std::vector<double> x, double h) {
    std::vector<double> g(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double xi = x[i];
        const double step = h * (std::fabs(xi) > 1.0 ? std::fabs(xi) : 1.0);
        x[i] = xi + step;
        const double fp = f(x);
        x[i] = xi - step;
        const double fm = f(x);
        x[i] = xi;
        g[i] = (fp - fm) / (2 * step);
    }
    return g;
}

std::vector<double> fd_hessian(const std::function<double(const std::vector<double>&)>& f,
                               std::vector<double> x, double h) {
    const size_t n = x.size();
    std::vector<double> hess(n * n);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j <= i; ++j) {
            const double hi = h * (std::fabs(x[i]) > 1.0 ? std::fabs(x[i]) : 1.0);
            const double hj = h * (std::fabs(x[j]) > 1.0 ? std::fabs(x[j]) : 1.0);
            auto at = [&](double di, double dj) {
                std::vector<double> y = x;
                y[i] += di;
                y[j] += dj;
                return f(y);
            };
            const double v =
                (at(hi, hj) - at(hi, -hj) - at(-hi, hj) + at(-hi, -hj)) / (4 * hi * hj);
            hess[i * n + j] = hess[j * n + i] = v;
        }
    }
    return hess;
}

std::string source_path(const std::string& rel) {
    return std::string(PELOX_SOURCE_DIR) + "/" + rel;
}
std::string binary_path(const std::string& rel) {
    return std::string(PELOX_BINARY_DIR) + "/" + rel;
}

std::string read_source_file(const std::string& rel) {
    std::ifstream in(source_path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::vector<double>> read_source_csv_rows(const std::string& rel) {
    std::stringstream text(read_source_file(rel));
    std::string line;
    std::getline(text, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(text, line)) {
        std::stringstream cells(line);
        std::string cell;
        std::vector<double> row;
        while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace pelox::test
