// Whether a model-implied covariance matrix of the estimates is positive
// definite: its eigenvalues are counted as zero or negative within the
// singularity tolerance and the finding goes to the log.
#pragma once

#include <cstdint>
#include <string>

#include "core/memory/pool_arena.h"
#include "modelrec.h"

namespace pelox::estimate {

// Which matrix is checked (the text its messages name).
enum EigenCheckKind : int32_t {
    EIGENCHECK_OBSERVED = 1,  // observed variables, order first_order
    EIGENCHECK_LATENT = 2,    // latent variables, order first_order
    EIGENCHECK_JOINT = 3,     // observed then latent, order first_order + second_order
};

// Results written through the caller's flag (which the caller sets to 0).
inline constexpr int32_t kEigenFlagNotPositiveDefinite = 1;
inline constexpr int32_t kEigenFlagNotComputed = -1;

// The eigenvalue counts of one matrix.
struct EigenCounts {
    int32_t zero = 0;      // x <= t and |x| <= t
    int32_t negative = 0;  // x < -t
};
EigenCounts count_nonpositive_eigenvalues(const double* values, int32_t n, double tolerance);

// Task-pool room to find the eigenvalues of one packed symmetric matrix of
// order n: fill matrix(), then count its eigenvalues.  The room is given
// back when the object goes.
class PackedEigenvalues {
  public:
    explicit PackedEigenvalues(int32_t n);
    PackedEigenvalues(const PackedEigenvalues&) = delete;
    PackedEigenvalues& operator=(const PackedEigenvalues&) = delete;
    // The packed matrix to fill; null when no memory could be had.
    double* matrix() const { return copy_; }
    // False when the eigenvalues could not be computed; else true with the
    // counts of those within the tolerance.  The matrix is overwritten.
    bool count(double tolerance, EigenCounts* counts);

  private:
    int32_t n_;
    pelox::core::PoolArena room_;
    double* values_ = nullptr;
    double* work_ = nullptr;
    double* copy_ = nullptr;
};

// The model's title as a message argument pair; empty without a model.
int display_title_length(const MODELREC* model);
const char* display_title_text(const MODELREC* model);

// The count text ("one eigenvalue within the SINGULAR= criterion 0.3 of zero
// and 2 negative eigenvalues") into buffer (cap bytes, blank-filled first),
// naming the tolerance the counts were made with; returns its length.
int eigen_count_text(const EigenCounts& counts, double tolerance, char* buffer, int cap);

// Counts the eigenvalues of the matrix check_covariance_eigenvalues checks,
// without a message; false when they could not be computed.
bool count_covariance_eigenvalues(int32_t first_order, int32_t second_order, const double* a,
                                  const double* cross, const double* b, double tolerance,
                                  int32_t kind, EigenCounts* counts);

// a: packed observed (kind 1), latent (kind 2) or observed (kind 3) matrix;
// for kind 3, cross holds one row of first_order covariances per latent
// variable and b the packed latent matrix of order second_order.  Sets *flag
// to 1 (zero or negative eigenvalues, message 2614) or -1 (not computable,
// message 2612), leaves it alone for a positive definite matrix.  The inputs
// are not changed.  Returns 0.
int check_covariance_eigenvalues(int32_t first_order, int32_t second_order, const double* a,
                                 const double* cross, const double* b, int32_t* flag,
                                 const MODELREC* model, double tolerance, int32_t kind);

// The note (9080) that takes the place of message 2614 where the zero
// eigenvalues are all owed to variances fixed at zero: `names` lists those
// variances, `counts` are of the matrix of `kind` that is singular.
void note_singular_by_design(const MODELREC* model, const std::string& names, int32_t kind,
                             const EigenCounts& counts, double tolerance);

}  // namespace pelox::estimate
