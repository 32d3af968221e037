// Eigenvalue checks of the model-implied covariance matrices.
#include "estimate/eigenvalue_checks.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "numeric/symmetric_eigen.h"
#include "packed_index.h"

using pelox::core::host_emit_message;
using pelox::core::host_get_message_text;
using pelox::core::PoolArena;
using pelox::core::TASKMEM;

namespace pelox::estimate {

namespace {

constexpr int32_t kAllocationSite = 76;
// Both callers of eigen_count_text below size their stack buffer with this and pass the same
// constant as its cap, so the blank fill there stays inside the array.
constexpr int kCountTextBytes = 512;

struct KindText {
    const char* text;
    int length;
};
// Each length is counted by hand and goes into the messages beside the text, so the two must
// change together. A kind outside the enumeration gives an empty text of length 0 rather than a
// null pointer.
KindText kind_text(int32_t kind) {
    switch (kind) {
        case EIGENCHECK_OBSERVED:
            return {"observed", 8};
        case EIGENCHECK_LATENT:
            return {"latent", 6};
        case EIGENCHECK_JOINT:
            return {"observed and latent", 19};
        default:
            return {"", 0};
    }
}

}  // namespace

// The condition here is the same as in display_title_text, so length and text agree: a null model
// or a null name gives 0 with "".
int display_title_length(const MODELREC* m) {
    return m != nullptr && m->display_name != nullptr ? m->display_name_length : 0;
}
const char* display_title_text(const MODELREC* m) {
    return m != nullptr && m->display_name != nullptr ? m->display_name : "";
}

// The pointers stay null when n is not positive or the pool refuses the room; matrix() then
// returns null and count() returns false, so callers have to test matrix() before filling it.
PackedEigenvalues::PackedEigenvalues(int32_t n)
    : n_(n), room_(TASKMEM, kAllocationSite, PoolArena::kMayRefuse) {
    if (n <= 0) return;
    // The eigenvalues (n), the solver's work (9 n) and the matrix.
    values_ = room_.take<double>(10 * static_cast<int64_t>(n) + pelox::packed_size(n));
    if (values_ == nullptr) return;
    work_ = values_ + n;
    copy_ = work_ + 9 * static_cast<int64_t>(n);
}

bool PackedEigenvalues::count(double tolerance, EigenCounts* counts) {
    // The null test comes first so that the solver never runs without room. On failure *counts is
    // left as it was.
    if (copy_ == nullptr ||
        pelox::numeric::compute_symmetric_eigen_packed(n_, copy_, values_, 0, nullptr, work_) > 0)
        return false;
    *counts = count_nonpositive_eigenvalues(values_, n_, tolerance);
    return true;
}

// With tolerance 0.01, the values 0.005 and -0.005 count as zero, -0.5 as negative and 0.02 as
// neither. A NaN fails the quiet comparison and is not counted.
EigenCounts count_nonpositive_eigenvalues(const double* values, int32_t n, double tolerance) {
    EigenCounts c;
    for (int32_t i = 0; i < n; ++i) {
        const double x = values[i];
        if (std::islessequal(x, tolerance)) {
            if (std::islessequal(std::fabs(x), tolerance))
                ++c.zero;
            else
                ++c.negative;
        }
    }
    return c;
}

int eigen_count_text(const EigenCounts& c, double tolerance, char* buffer, int cap) {
    std::memset(buffer, ' ', static_cast<size_t>(cap));
    int n = -1;
    const int32_t z = c.zero;
    const int32_t g = c.negative;
    const double t = tolerance;
    // The choice assumes at least one count is positive. A count of one is worded by the message
    // itself and not passed; larger counts are passed, zeros before negatives, and the tolerance
    // comes last wherever there are zeros. So z = 2 and g = 3 pass 2, 3, t.
    if (z == 0) {
        n = g == 1 ? host_get_message_text(msg::kCatalogue, msg::kOneNegative, buffer, cap)
                   : host_get_message_text(msg::kCatalogue, msg::kSeveralNegative, buffer, cap, g);
    } else if (z == 1) {
        if (g == 0)
            n = host_get_message_text(msg::kCatalogue, msg::kOneZero, buffer, cap, t);
        else if (g == 1)
            n = host_get_message_text(msg::kCatalogue, msg::kOneZeroOneNegative, buffer, cap, t);
        else
            n = host_get_message_text(msg::kCatalogue, msg::kOneZeroSeveralNegative, buffer, cap, g,
                                      t);
    } else {
        if (g == 0)
            n = host_get_message_text(msg::kCatalogue, msg::kSeveralZero, buffer, cap, z, t);
        else if (g == 1)
            n = host_get_message_text(msg::kCatalogue, msg::kSeveralZeroOneNegative, buffer, cap, z,
                                      t);
        else
            n = host_get_message_text(msg::kCatalogue, msg::kSeveralZeroSeveralNegative, buffer,
                                      cap, z, g, t);
    }
    // A negative result from the message lookup becomes length 0, so callers can pass it on as a
    // text length.
    return n < 0 ? 0 : n;
}

bool count_covariance_eigenvalues(int32_t first_order, int32_t second_order, const double* a,
                                  const double* cross, const double* b, double tolerance,
                                  int32_t kind, EigenCounts* counts) {
    // For the other kinds second_order, cross and b are not used, and a alone fills the matrix.
    const int32_t n = kind == EIGENCHECK_JOINT ? first_order + second_order : first_order;
    PackedEigenvalues eigen(n);
    double* copy = eigen.matrix();
    if (copy == nullptr) return false;
    const int64_t first_packed = pelox::packed_size(first_order);
    std::memcpy(copy, a, static_cast<size_t>(first_packed) * sizeof(double));
    if (kind == EIGENCHECK_JOINT) {
        // The joint matrix is packed by rows of its lower triangle, so each latent row is its
        // first_order covariances followed by i + 1 elements of b, whose row i starts at
        // packed_size(i). With orders 2 and 2, the 3 elements of a are followed by rows of 2 + 1
        // and 2 + 2, 10 in all.
        double* at = copy + first_packed;
        for (int32_t i = 0; i < second_order; ++i) {
            std::memcpy(at, cross + static_cast<int64_t>(i) * first_order,
                        static_cast<size_t>(first_order) * sizeof(double));
            at += first_order;
            std::memcpy(at, b + pelox::packed_size(i), static_cast<size_t>(i + 1) * sizeof(double));
            at += i + 1;
        }
    }
    return eigen.count(tolerance, counts);
}

int check_covariance_eigenvalues(int32_t first_order, int32_t second_order, const double* a,
                                 const double* cross, const double* b, int32_t* flag,
                                 const MODELREC* model, double tolerance, int32_t kind) {
    const KindText kt = kind_text(kind);
    EigenCounts c;
    // Refused memory and a failed solver both arrive here as false and share one flag value and
    // message.
    if (!count_covariance_eigenvalues(first_order, second_order, a, cross, b, tolerance, kind,
                                      &c)) {
        *flag = kEigenFlagNotComputed;
        host_emit_message(msg::kCatalogue, msg::kEigenNotComputed, display_title_length(model),
                          display_title_text(model), kt.length, kt.text);
    } else if (c.zero > 0 || c.negative > 0) {
        *flag = kEigenFlagNotPositiveDefinite;
        char text[kCountTextBytes];
        const int len = eigen_count_text(c, tolerance, text, kCountTextBytes);
        host_emit_message(msg::kCatalogue, msg::kImpliedNotPositiveDefinite,
                          display_title_length(model), display_title_text(model), kt.length,
                          kt.text, len, static_cast<const char*>(text));
    }
    return 0;
}

// Neither tests the counts nor sets a flag: the caller decides that this note applies.
void note_singular_by_design(const MODELREC* model, const std::string& names, int32_t kind,
                             const EigenCounts& counts, double tolerance) {
    const KindText kt = kind_text(kind);
    char text[kCountTextBytes];
    const int len = eigen_count_text(counts, tolerance, text, kCountTextBytes);
    host_emit_message(msg::kCatalogue, msg::kSingularByFixedZeros, display_title_length(model),
                      display_title_text(model), std::string_view(names), kt.length, kt.text, len,
                      static_cast<const char*>(text));
}

}  // namespace pelox::estimate
