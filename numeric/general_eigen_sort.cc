// Ordering of general eigenvalues with their conjugate pairs kept together.
#include "numeric/general_eigen_sort.h"

#include <cmath>
#include <utility>

namespace pelox::numeric {
namespace {

struct Eigenvalues {
    double* wr;
    double* wi;
    int* tags;

    bool precedes(int x, int y) const {
        if (wr[x] > wr[y]) return true;
        return std::fabs(wr[x] - wr[y]) < kEigenTieTolerance && std::fabs(wi[x]) > std::fabs(wi[y]);
    }
    void exchange(int x, int y) const {
        std::swap(wr[x], wr[y]);
        std::swap(wi[x], wi[y]);
        std::swap(tags[x], tags[y]);
    }
};

// A stable insertion sort: members of a pair, which never precede one
// another, keep the order the iterations gave them.
void insertion_sort(const Eigenvalues& e, int n) {
    for (int p = 1; p < n; ++p)
        for (int q = p; q > 0 && e.precedes(q, q - 1); --q) e.exchange(q, q - 1);
}

bool same_run(const Eigenvalues& e, int j, int t) {
    return std::fabs(e.wr[j] - e.wr[t]) < kEigenTieTolerance &&
           std::fabs(std::fabs(e.wi[j]) - std::fabs(e.wi[t])) < kEigenTieTolerance;
}

// Puts the members of the tied complex run [j, end) into pairs.
void arrange_run(const Eigenvalues& e, int j, int end) {
    for (int h = j; h + 1 < end; h += 2) {
        if (e.wi[h] < 0.0) {
            for (int t = h + 1; t < end; ++t)
                if (e.wi[t] > 0.0) {
                    e.exchange(h, t);
                    break;
                }
        }
        if (e.tags[h + 1] != e.tags[h] - 1) {
            for (int t = h + 2; t < end; ++t)
                if (e.tags[t] == e.tags[h] - 1) {
                    e.exchange(h + 1, t);
                    break;
                }
        }
    }
}

}  // namespace

int sort_general_eigenvalues(int n, double* wr, double* wi, int* tags) {
    const Eigenvalues e{wr, wi, tags};
    for (int i = 0; i < n; ++i) tags[i] = wi[i] == 0.0 ? i + 1 : -(i + 1);
    insertion_sort(e, n);
    for (int j = 0; j < n;) {
        if (std::fabs(wi[j]) < kEigenTieTolerance) {
            ++j;
            continue;
        }
        int end = j + 1;
        while (end < n && same_run(e, j, end)) ++end;
        const int length = end - j;
        if (length > 1) {
            if (length % 2 != 0) return -1;
            arrange_run(e, j, end);
        }
        j = end;
    }
    return 0;
}

}  // namespace pelox::numeric
