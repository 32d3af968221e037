// Pieces shared by the two latent-variable start methods of RAM-form
// models: the walk over the path entries, the pass-record file with its
// offsets, the pools of a call and the level kernels (loadings, unique
// variances, factor covariances).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "core/memory/pool_arena.h"
#include "evaluate/ram_access.h"
#include "model_forms.h"
#include "start/start_methods.h"

struct SCRATCHFILE;

namespace pelox::start {

// Outcome of the loadings of one primary level.
enum class LoadingOutcome : int {
    kDone = 0,
    kTooFewIndicators = -1,         // no instrument, or fewer equations than parameters
    kNoReferenceOfItsOwn = -2,      // a later factor has no reference indicator of its own
    kMoreFreeThanInstruments = -3,  // an indicator with more free loadings than instruments
    kNotPositiveDefinite = -4,      // the normal equations are not positive definite
    kSolveFailed = -5,
    kNoMemory = kStartNoMemory,   // (slot 9 set)
    kSingularCrossProducts = 99,  // L'L cannot be inverted
};
const char* loading_outcome_name(LoadingOutcome outcome);

// Outcome of the least-squares unique variances of one level.
enum class UniqueVarianceOutcome : int {
    kDone = 0,
    kIndefiniteFailed = 1,  // the indefinite factorization of the system failed
    kCholeskyFailed = 2,    // the normal equations of the free ones are not positive definite
    kSolveFailed = 3,
    kNoMemory = kStartNoMemory,  // (slot 9 set)
};
const char* unique_variance_outcome_name(UniqueVarianceOutcome outcome);

namespace latent {

// Allocation-site tag of every block of the latent-variable methods.
inline constexpr int32_t kSite = 19;
// Smallest magnitude of a proposed loading, in the loading's units.
inline constexpr double kSmallestLoading = 0.01;
// Variance given to a factor whose estimated variance is not positive, as a
// share of the variance its loadings give it at unit indicator variances.
inline constexpr double kRepairedFactorVariance = 0.1;
// Bounds of the scaling steps.
inline constexpr double kTinyRatio = 1.110223024625157e-16;
inline constexpr double kTinyProduct = 1.491668147e-154;
// Flag word of the pass-record file's parameter block, and its place.
inline constexpr uint32_t kScratchFlagWord = 0x84000008u;
inline constexpr int kScratchBlockBytes = 240;
inline constexpr int kScratchFlagOffset = 80;

// The singularity tolerance of the run (the PROC option, else the default).
double singularity_tolerance();
// Whether the model analyses covariances (unique variances are then not
// bounded by 1); a form without a model counts as covariance analysis.
bool analyses_covariances(const RAMFORM& form);

// One entry of the path lists with its matrix positions.
struct PathEntry {
    int32_t list;   // RAM_B or RAM_GAMMA
    int32_t index;  // within the free or the fixed entries of the list
    bool free;
    int32_t parm;    // parameter index (free entries)
    int32_t target;  // matrix position of the dependent variable
    int32_t source;  // matrix position of the predicting variable
    double value;    // the fixed value (fixed entries)
    bool negated;    // a free entry whose sign byte is in force and set
};

// Visits list 0's free, list 0's fixed, list 1's free and list 1's fixed
// entries, each in list order.
template <class Fn>
void for_each_path_entry(const RAMFORM& f, const int32_t* positions, Fn&& fn) {
    for (int32_t list : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, list);
        const int32_t shift = list == RAM_GAMMA ? f.n_endo : 0;
        const bool signed_block = pelox::evaluate::ram_block_signed(f, list) && b.signs != nullptr;
        for (int32_t i = 0; i < b.parm_count; ++i) {
            const PARMENTRY& e = b.parm_entries[i];
            fn(PathEntry{list, i, true, e.parm, positions[e.row], positions[shift + e.column], 0.0,
                         signed_block && b.signs[i] != 0});
        }
        for (int32_t i = 0; i < b.fixed_count; ++i) {
            const FIXEDENTRY& e = b.fixed_entries[i];
            fn(PathEntry{list, i, false, -1, positions[e.row], positions[shift + e.column], e.value,
                         false});
        }
    }
}

// Position pair of a covariance entry of list 2 (endogenous) or list 3
// (exogenous, shifted by the endogenous count).
inline void covariance_positions(const RAMFORM& f, int32_t list, int32_t row, int32_t column,
                                 const int32_t* positions, int32_t* a, int32_t* b) {
    const int32_t shift = list == RAM_PII ? f.n_endo : 0;
    *a = positions[shift + row];
    *b = positions[shift + column];
}

// Indicator selection of one level over the row flags (nonzero: the row's
// moments are known): a position with a known row all of whose incoming
// paths come from positions with unknown rows is the next indicator (k + 1);
// any other known position becomes -1.  Returns the number of indicators.
int32_t select_indicators(const RAMFORM& f, const int32_t* positions, int32_t n, int32_t* flags);
// Numbers the sources of the paths into indicators 1, 2, ... in the order of
// for_each_path_entry; returns their count.
int32_t number_factors(const RAMFORM& f, const int32_t* positions, int32_t n,
                       const int32_t* indicators, int32_t* factors);
// The value a loading estimate is proposed as: at least kSmallestLoading in
// the loading's units (0 gives the positive floor), negated for a negated
// entry.  The units are those of the indicator at matrix position `target`
// over those of factor f, whose variance is phi(f, f) (phi packed).
double proposed_loading(double estimate, bool negated, const double* moments, int32_t target,
                        const double* phi, int32_t f);

// Byte offset of the pass record of `level`, after the records of the
// earlier levels with their indicator and factor counts.  64-bit: records
// of large models pass 2^31 bytes.
int64_t pass_record_offset(int32_t n, const int32_t* indicator_counts, const int32_t* factor_counts,
                           int32_t level);

// The pass-record file of one call: opened at construction, closed and
// deleted by close() or, when a stop unwinds the call, by the destructor.
// A failed service reports its status and ends the step with 1020.
class PassFile {
  public:
    PassFile();
    ~PassFile();
    PassFile(const PassFile&) = delete;
    PassFile& operator=(const PassFile&) = delete;
    void seek(int64_t offset);
    void write(const void* buffer, int64_t bytes);
    void read(void* buffer, int64_t bytes);
    void close();

  private:
    SCRATCHFILE* file_ = nullptr;
};

// Writes the pass record of a level at `offset`: the indicator and factor
// numbers (n ints each), then the k x m loadings row by row (indicator k,
// factor f at L[k * row_stride + f * column_stride]); row is m doubles of
// work.
void write_pass_record(PassFile& file, int64_t offset, int32_t n, const int32_t* indicators,
                       const int32_t* factors, const double* L, int32_t k, int32_t m,
                       int32_t row_stride, int32_t column_stride, double* row);
// Reads a pass record: numbers into the two int arrays, k x m loadings
// (row-major) into L.
void read_pass_record(PassFile& file, int64_t offset, int32_t n, int32_t* indicators,
                      int32_t* factors, double* L, int32_t k, int32_t m);

// Covariances of a level's factors with its indicators (Lambda Phi) and
// among themselves (Phi, packed order m) into the working moment matrix.
void fill_level_moments(int32_t n, const int32_t* indicators, const int32_t* factors,
                        const double* L, int32_t row_stride, int32_t column_stride, int32_t m,
                        const double* phi, double* moments);

// Buffers of the back-substitution through the pass records: C, X and Lq
// each of the level-0 size k0 x m0 doubles; four arrays of n ints.
struct BackSubstitution {
    double* C;
    double* X;
    double* Lq;
    int32_t* upper;
    int32_t* read_indicators;
    int32_t* read_factors;
    int32_t* map;
};
// Relates the indicators of every level below `level` to the factors of
// `level`: C starts as the covariances of the level's indicators with its
// factors, and each lower level's loadings carry it one level down
// (C_q = L_q C, the upper indicators being factors of level q); every
// product is written into the working moment matrix.  False when an upper
// indicator is no factor of the level below (an inconsistent record).
bool back_substitute(PassFile& file, int32_t n, int32_t level, const int32_t* indicator_counts,
                     const int32_t* factor_counts, const int32_t* indicators,
                     const int32_t* factors, int32_t k, int32_t m, double* moments,
                     const BackSubstitution& w);

// A temporary or task pool of a call, released when it goes out of scope.
// Once a request is refused every later one is refused too, without
// asking the allocator again: a run of requests needs one check, of its
// last block.  An empty request still gets a block, so that a null means
// no memory.
class Pool : public pelox::core::PoolArena {
  public:
    explicit Pool(int32_t kind)
        : pelox::core::PoolArena(kind, kSite, {Refusal::kNullFromThenOn, Empty::kEightBytes}) {}
};

// Unique variances of one level by least squares (the computation behind
// estimate_unique_variances_ls) with the loading of indicator k on factor f
// at L[k * row_stride + f * column_stride].
UniqueVarianceOutcome unique_variances_kernel(const double* moments, int32_t n, int32_t I,
                                              int32_t F, const int32_t* indicator_numbers,
                                              const double* L, int32_t row_stride,
                                              int32_t column_stride, double* theta,
                                              double tolerance, STARTRESULT* result);

// Factor covariances of a level by the method of moments in the metric of
// unit indicator variances (W = diag(1 / S(i,i))),
// Phi = M L'W(S - Theta)WL M with M = (L'WL)^-1 (packed order m), so that
// Phi does not depend on the indicators' units; a factor whose variance is
// not positive is set uncorrelated with kRepairedFactorVariance times the
// variance its loadings give it at unit indicator variances.  The identity
// when memory is short (slot 9 set), a moment among the indicators is
// missing or L'WL is singular at the tolerance.
void factor_covariances_by_moments(const double* moments, int32_t n, int32_t k, int32_t m,
                                   const int32_t* indicators, const double* L, int32_t row_stride,
                                   int32_t column_stride, const double* theta, double tolerance,
                                   double* phi, STARTRESULT* result);
void set_identity_packed(double* phi, int32_t m);

// Loading matrix of one fallback level (I x F, factor by factor) by
// principal axes turned towards the model's pattern; 0 or -4.
int estimate_level_loadings(const RAMFORM& f, const double* moments, const int32_t* positions,
                            int32_t n, int32_t I, int32_t F, const int32_t* indicators,
                            const int32_t* factors, double* lambda, double tolerance);
// Unique variances, factor covariances (packed, order F) and rescaling of
// one fallback level; 0 or -5.
int estimate_level_covariances(const RAMFORM& f, const double* moments, const int32_t* positions,
                               int32_t n, int32_t I, int32_t F, const int32_t* indicators,
                               const int32_t* factors, double* lambda, double* phi,
                               double tolerance, STARTRESULT* result);

// The unique variances of a level's k indicators as the model gives them:
// missing for a free error variance, the value of a fixed one; the others
// are left as they are.  Returns the number of free ones.
int32_t unique_variance_pattern(const RAMFORM& form, const int32_t* positions,
                                const int32_t* indicators, int32_t k, double* theta);
// Unique variances as proposals: a missing or negative one becomes 0, and
// none exceeds 1 when correlations are analysed.
void bound_unique_variances(const RAMFORM& form, int32_t k, double* theta);

// Parameter pattern of a primary level (k x m, row-major): parameter index
// + 1 at a free loading, 0 elsewhere.
void loading_parameter_pattern(const RAMFORM& f, const int32_t* positions, int32_t k, int32_t m,
                               const int32_t* indicators, const int32_t* factors, int32_t* P);
// Reference indicators of a primary level with loadings L (k x m,
// row-major, missing = free): reference_number[i] is 0 or the factor
// (1..m) indicator i fixes the scale of, reference_of[r] the indicator of
// factor r + 1.  zero_count and free_count receive the counts of each row;
// z is m ints of work.  kDone, kTooFewIndicators (none for the first
// factor, k < 1) or kNoReferenceOfItsOwn.
LoadingOutcome choose_reference_indicators(int32_t k, int32_t m, const double* L,
                                           int32_t* zero_count, int32_t* free_count,
                                           int32_t* reference_number, int32_t* reference_of,
                                           int32_t* z);
// The arrays of a primary level's reference choice, in the pool of the
// loading routine.
struct LevelReferences {
    int32_t* pattern = nullptr;  // k x m: parameter index + 1 at a free loading, else 0
    int32_t* zero_count = nullptr;
    int32_t* free_count = nullptr;
    int32_t* reference_number = nullptr;
    int32_t* reference_of = nullptr;
    int32_t* work = nullptr;      // m ints
    int32_t* position = nullptr;  // matrix position of indicator i (k ints)
};
// The arrays but the positions, in this order; false when memory is short.
bool allocate_level_references(Pool& pool, int32_t k, int32_t m, LevelReferences* refs);
// The references fix the scale of their factors: a free loading (missing
// in L, k x m row-major) of a reference indicator becomes 1, its pattern
// cell cleared with clear_pattern; R (m x m) receives the references'
// rows of L.
void fix_reference_scales(int32_t m, const LevelReferences& refs, double* L, bool clear_pattern,
                          double* R);
// The positions of the level's k indicators, its loading pattern and its
// reference indicators (choose_reference_indicators).
LoadingOutcome choose_level_references(const RAMFORM& f, const int32_t* positions, int32_t n,
                                       int32_t k, int32_t m, const int32_t* indicators,
                                       const int32_t* factors, const double* L,
                                       const LevelReferences& refs);
// M = (L'L)^-1 packed for L k x m row-major; false when not invertible.
bool invert_loading_cross_products(int32_t k, int32_t m, const double* L, double* M,
                                   double tolerance);

// The instruments of each non-reference indicator t are all the other
// non-reference indicators.  With H the inverse of the covariances among
// all of them, inverted once, the inverse of t's instrument block is
// H(-t, -t) - h h' / h_tt (h the column of t), and its product with the
// instruments' covariances with the references follows from Y = H S(., refs)
// as Y(-t) - h Y(t) / h_tt: O(k m) per indicator instead of a block of order
// k - m - 1 inverted for each.
class NonReferenceInverse {
  public:
    // False when the whole block could not be inverted (or had no memory):
    // each indicator then inverts its own block.
    bool valid() const { return h_ != nullptr; }
    // Ar (m x v, row-major) = G_t S(instruments, references) for indicator
    // t and its v instruments.
    void weighted_references(int32_t t, const int32_t* instruments, int32_t v, double* ar) const;

  private:
    friend NonReferenceInverse invert_non_references(
        Pool& pool, int32_t k, int32_t m, const int32_t* refnum, const int32_t* refof,
        const std::function<double(int32_t, int32_t)>& S, double tolerance);
    int32_t m_ = 0;
    const int32_t* position_ = nullptr;  // indicator -> row of H, -1 for a reference
    const double* h_ = nullptr;          // H, packed, in the pool
    const double* y_ = nullptr;          // Y, rows of m
};
// H and Y of the k - m non-reference indicators (refnum[j] == 0) of a level
// whose indicator covariances are S(i, j), in the pool.
NonReferenceInverse invert_non_references(Pool& pool, int32_t k, int32_t m, const int32_t* refnum,
                                          const int32_t* refof,
                                          const std::function<double(int32_t, int32_t)>& S,
                                          double tolerance);

}  // namespace latent

// Least-squares unique variances of one level: loadings L factor by factor
// (indicator k, factor f at f*I + k).
UniqueVarianceOutcome estimate_unique_variances_ls(const double* moments, int32_t n, int32_t I,
                                                   int32_t F, const int32_t* indicator_numbers,
                                                   const double* L, double* theta, double tolerance,
                                                   STARTRESULT* result);
// Loadings of one primary level (L k x m row-major) by reference indicators
// and instrumental variables; M receives (L'L)^-1 packed.
LoadingOutcome estimate_loadings_per_indicator(const RAMFORM* form, int32_t n, int32_t k, int32_t m,
                                               const int32_t* indicators, const int32_t* factors,
                                               const double* moments, const int32_t* positions,
                                               double* L, double* M, double tolerance,
                                               STARTRESULT* result);
// The same with D distinct loading parameters shared among the loadings:
// one pooled least-squares system over every instrument equation.
LoadingOutcome estimate_loadings_pooled(const RAMFORM* form, int32_t n, int32_t k, int32_t m,
                                        int32_t D, const int32_t* indicators,
                                        const int32_t* factors, const double* moments,
                                        const int32_t* positions, double* L, double* M,
                                        double tolerance, STARTRESULT* result);

}  // namespace pelox::start
