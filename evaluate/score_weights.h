// Latent-score weights: the partition of a RAM-form model's variables into
// observed exogenous, observed endogenous and factor blocks, the weight
// matrices that judge an observation by the residual of its observed
// endogenous values after the exogenous values and the factors, and the
// residual kernel of one observation.
#pragma once

#include <cstdint>

extern "C" {

// The blocks of a model for the latent-score weights.  Matrices are row by
// row unless said otherwise.
struct SCOREPARTITION {
    int32_t n_exogenous_observed;   // nx
    int32_t n_endogenous_observed;  // ny
    int32_t n_latent_endogenous;    // u − ny when latent endogenous variables count, else 0
    int32_t n_factors;              // e = n_latent_endogenous + latent exogenous variables
    double* factor_effects;         // e × ny: row k the total effects of factor k (Λ')
    double* error_covariance;       // packed ny: Θ
    double* intercepts;             // ny
    double* exogenous_effects;      // nx × ny: total effects of the observed exogenous variables
    double* joint_covariance;       // packed nx + e (full record only); inverted in place
};

// The weights of one group's model.  kind 1 forms residual_weight only; kind
// 2 the full record.
struct SCOREWEIGHTS {
    int32_t kind;
    int32_t moment_request;             // 6 with latent endogenous variables, else 7
    int32_t include_latent_endogenous;  // 1 under residuals after all latent variables
    int32_t filler;
    double* score_coefficients;  // ny × e, column by column: Θ⁻¹Λ(Λ'Θ⁻¹Λ)⁻¹
    double* residual_projector;  // ny × ny: I − H
    double* residual_weight;     // packed ny: M, d² = r'·M·r
    double* joint_buffer;        // packed Q of order nx + ny, then the two above
    double* implied_means;
    double* leverage_intercepts;
    double* leverage_effects;
    double* residual_intercepts;
    double* residual_effects;
    SCOREPARTITION* partition;
};

}  // extern "C"

namespace pelox::evaluate {

// Result codes of build_score_weight_matrices.
enum ScoreWeightCode : int {
    SCORE_WEIGHTS_OK = 0,
    SCORE_WEIGHTS_SINGULAR = 1,        // Θ or Λ'Θ⁻¹Λ cannot be inverted
    SCORE_WEIGHTS_EIGEN_FAILED = 2,    // the residual covariance has no eigen decomposition
    SCORE_WEIGHTS_JOINT_SINGULAR = 3,  // the joint covariance cannot be inverted
};
const char* score_weight_code_name(int code);

// From the partition's Θ and Λ: M = R'·V·D⁻¹·V'·R over the ny − e largest
// eigenvalues D of Ω = R·Θ, R = I − H, H = Λ·G·Λ'·Θ⁻¹, G = (Λ'Θ⁻¹Λ)⁻¹ (M =
// Θ⁻¹ without factors).  Kind 2 with a joint buffer also forms Q (packed of
// order nx + ny: z'·Q·z over z = (x − centre, y) is the quadratic form of
// (x − centre, W·y) in the inverse of the joint covariance, which gains G in
// its factor block), and, when asked for, the score coefficients W' =
// Θ⁻¹·Λ·G and the projector R.  The partition's joint covariance is
// replaced by its inverse.  Returns a ScoreWeightCode.
int build_score_weight_matrices(double* residual_weight, double* joint_buffer,
                                double* score_coefficients, double* residual_projector,
                                SCOREPARTITION* partition, int unused, int kind);

// The residual distance of one observation: e = y − m2 − B2'·x and d1 =
// √(e'·M1·e) (0 under the distance floor).  With the second distance, y
// becomes y − m1 − B1'·x and x becomes x − x centre in place, and d2 is the
// distance of z in M2: z = x − x centre without factors, or x − x centre
// followed by the adjusted y (laid out after x by the caller) with factors.
// B1 and B2 are nx × ny, row by row.  Returns 0.
int compute_observation_residual(double* d1, double* d2, double* y, double* x,
                                 const double* x_centre, const double* b1, const double* m1,
                                 const double* b2, const double* m2, const double* m1_weight,
                                 const double* m2_weight, int ny, int nx, int factors_present,
                                 double* work, int second_distance);

}  // namespace pelox::evaluate
