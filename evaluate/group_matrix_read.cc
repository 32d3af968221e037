// A group's matrix in memory or on the utility file, as one vector.
#include "evaluate/group_matrix_read.h"

#include "zma/zma.h"

using namespace pelox::zma;

namespace pelox::evaluate {

std::vector<double> read_group_matrix(int matrix, int64_t first, int64_t count) {
    int nrows = 0, ncols = 0;
    const char type = zmagord(matrix, &nrows, &ncols);
    const int64_t stored = type == kTypeNone ? 0 : zmanele(nrows, ncols, type);
    if (first < 0 || count < 0 || first + count > stored) return {};
    std::vector<double> v(static_cast<size_t>(count));
    auto copy_from = [&](const double* p) {
        for (int64_t k = 0; k < count; ++k) v[k] = p[first + k];
    };
    // A matrix its owner holds in memory (locked or bolted) is read in place
    // and keeps its lock.
    const int lock = zmatabl(matrix, 'l');
    if ((lock == kLockLocked || lock == kLockBolted) && zmatabl(matrix, 'm') == 'm') {
        if (const double* p = zmaread(matrix)) {
            copy_from(p);
            return v;
        }
    }
    // An unlocked one is fastened for the copy when the library finds room
    // for it, and unlocked again either way.
    if (lock == kLockUnlocked) {
        const bool fastened = zmakey(matrix, kKeyFasten) == 0;
        const double* p = fastened ? zmaread(matrix) : nullptr;
        if (p != nullptr) copy_from(p);
        zmakey(matrix, kKeyUnlock);
        if (p != nullptr) return v;
    }
    // Otherwise element by element from wherever the library keeps it.
    for (int64_t k = 0; k < count; ++k)
        v[k] = zma_get_stored_element(matrix, static_cast<int>(first + k));
    return v;
}

}  // namespace pelox::evaluate
