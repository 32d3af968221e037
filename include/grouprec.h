// The group record: one set of observations analysed with one model, in
// PROCSTATE's group array.
#pragma once

#include <cstdint>

#include "procstate.h"

extern "C" {

struct VARLIST;
struct SCOREWEIGHTS;

// Label, label length and kind of a data-set variable.
struct GROUPVARINFO {
    const char* label;
    int32_t label_length;
    int32_t kind;  // 1 numeric, 2 character, 11 numeric not marked observed
};

// Where a group's N came from (GROUPREC nobs_source and nobs_given).
enum NobsSource : int32_t {
    NOBS_RAW = 1,      // the observations of raw data
    NOBS_OPTION = 2,   // NOBS= or EDF=
    NOBS_UNKNOWN = 3,  // a matrix data set without N, and no option: N is assumed
    NOBS_ROW = 4,      // the N row of a matrix data set
};

struct GROUPREC {
    STMTNODE* node;    // GROUP statement, or the PROC node for the default group
    NAMEREF* ds_vars;  // every variable of the input data set
    GROUPVARINFO* ds_var_info;
    NAMEREF* var_list;
    NAMEREF* partial_list;
    NAMEREF* freq_list;
    NAMEREF* weight_list;
    GROUPVARINFO* var_info;
    GROUPVARINFO* partial_info;
    GROUPVARINFO* freq_info;
    GROUPVARINFO* weight_info;
    NAMEREF* missvar_list;
    const char* label;
    int32_t label_len;      // at most 256
    uint8_t data_flags[2];  // data phase
    uint8_t raw_data;       // the data set holds observations
    uint8_t var_derived;    // VAR list made from the data set
    uint8_t model_linked;
    uint8_t filler[3];
    int32_t number;     // 0 for the default group
    int32_t title_len;  // text length plus one; 0 for the default group
    int32_t nds_vars;
    int32_t nvar;
    int32_t npartial;
    int32_t nweight;
    int32_t nfreq;
    int32_t nmissvar;
    int32_t data_counters[6];  // the third is the current-set flag (MomentSetFlag)
    int32_t max_name_len;
    int32_t max_label_len;
    int32_t intercept_var;
    int32_t name_var;
    int32_t type_var;
    int32_t filler2;
    void* data_phase;
    int32_t* var_numbers;  // VAR then PARTIAL data-set numbers
    int32_t* freq_numbers;
    int32_t* weight_numbers;
    char* title;  // message 1203 with the group number
    char* name_buffer;
    char* label_buffer;
    char ds_type[8];  // TYPE= of the input data set, blank-padded
    struct MODELREC* model;
    struct MIXREC* mixture;  // the mixture that fits the group, or null
    void* data_blocks[4];    // data phase: moment-derivative and case-data blocks
    int32_t data_value;
    int32_t filler3;
    int32_t* model_map;     // per VAR variable, its index in the model's variables
    int32_t moment_matrix;  // -10000 until numbered
    int32_t weight_matrix;
    int32_t extra_matrix;  // 0 when needed, -10000 otherwise; then its number
    // A group fitted through a mixture: its density row (unnumbered: the
    // objective keeps each mixture group's densities in memory, one double
    // per case) and the matrix of its cases, n_cases rows of its p
    // variables (-10000 until numbered).
    int32_t density_vector;
    int32_t case_matrix;
    int32_t filler4;
    // The data phase's members (sample moments, weights, counts, fit values,
    // variable lists) are laid out by the subsystems that fill them.
    void* moments;
    // Group data (pass 0 reads, pass 1 forms the analysed moments).
    double* std_devs_g;    // p+q standard deviations (pool 124)
    double nobs;           // N used for the group
    double data_nobs;      // N found in the data
    double sum_weights_g;  // sum of weights of the observations used
    double nobs_read_g;    // observations read
    double ncomplete;      // complete observations
    double n_incomplete_records;
    double n_incomplete;   // frequency sum of the incomplete observations
    double n_cases;        // N of a group that no model fits
    double weight_count;   // df-type count: nobs - 1 + adjustment (DF, WDF) or nobs + adjustment
    double log_det_s;      // ln|S|; .M when S is singular
    double df_adjustment;  // -(model df reduction + q), or 0
    int32_t nobs_source;   // a NobsSource: where data_nobs came from
    int32_t nobs_given;    // NOBS_OPTION when NOBS= or EDF= set nobs, else nobs_source
    int32_t s_singular;    // the covariance matrix is not invertible
    uint8_t has_model;     // a model fits the group
    uint8_t moments_apart;
    uint8_t alternate_pending;
    uint8_t ridged;  // RIDGE= changed the analysed moments
    // The data set gave no means (a matrix without a MEAN row): the means
    // analysed are 0 and none is shown as the data's.
    uint8_t means_not_given;
    // The data set gave correlations without standard deviations: they are
    // analysed as covariances of variances 1.
    uint8_t stds_not_given;
    // FIML: packed p×p counts; (i, j) is the frequency sum of the
    // observations in which variables i and j are both present (pool 124).
    double* pair_counts;
    // Kurtosis of the analysis variables, for the kurtosis tables and the
    // statistics data set: univariate skewness and excess kurtosis (p each,
    // pool 124, null when not computed); Mardia's sum of w·q² (q the squared
    // Mahalanobis distance in the divisor-W metric; missing when S is
    // singular); the five largest normalized contributions with the
    // ordinals of their observations among the used ones (0: empty); the
    // mean and least-squares estimates of the common kurtosis parameter.
    double* univ_skewness;
    double* univ_kurtosis;
    double* top_kurt_contrib;
    int32_t* top_kurt_obs;
    int32_t top_kurt_count;
    int32_t filler6;
    double mardia_sum;
    double kappa_mean;
    double kappa_ls;
    // Robust estimation: the other moment set (packed covariances and means),
    // its log-determinant and its singularity flag, exchanged with the
    // analysed set by swap_group_moment_sets; null while there is none.
    double* alt_cov;
    double* alt_mean;
    double alt_log_det;
    int32_t alt_flag;
    // The code of the last evaluation of the discrepancy at this group (0 =
    // its implied moment matrix was formed and inverted); a failed
    // optimization reports the groups where it is not 0.
    int32_t sigma_inverse_status;
    // FIML case data (load_case_data): the incomplete observations held in
    // memory pattern after pattern, each record `case_record_step` doubles
    // (the p analysis values in the group's order, then the frequency); the
    // record of the only complete observation when there is exactly one; the
    // chain of missing-data patterns and the block of their index lists
    // (pool 124).  pattern_count is 0 when no patterns are held.
    double* case_data;
    double* single_complete_record;
    struct MISSPATTERN* pattern_list;
    int32_t* pattern_list_block;
    int32_t pattern_count;
    int32_t case_record_step;
    // Sum over the evaluated incomplete observations of frequency times
    // present variables, from the last FIML evaluation.
    double observed_in_incomplete;
    // FIML reference fits: the saturated model's fitted covariances (packed)
    // then means, and the baseline model's p variances then p means (pool
    // 124; null until fitted), with the group's value of each fit (missing
    // until it succeeded).
    double* saturated_moments;
    double* baseline_moments;
    double saturated_fit_value;
    double baseline_fit_value;
    // Case-by-case reading (G_Read_Order_Residual_Weights): the variable
    // list in the group's order with its buffer (p analysis values, then
    // the frequency and the weight), and the list in the model form's order
    // (observed exogenous, then observed endogenous variables) with a
    // buffer of its own and the reading order: for each reading position
    // the data-set variable number, then the analysis-variable index
    // (pool 124; null until set up).
    VARLIST* case_var_list;
    double* case_buffer;
    VARLIST* reordered_var_list;
    double* reordered_buffer;
    int32_t* read_order;
    // Robust estimation: the latent-score weights of the preliminary fit of
    // the other robust kind, for a group fitted by a RAM-form model (pool
    // 124; null until that fit succeeded).  Its residual side comes from a
    // direct fit, its leverage side from a two-stage fit.
    SCOREWEIGHTS* score_weights;
    // FIML to case data whose complete observations are fewer than half of
    // the observations or give no positive-definite covariance matrix: the
    // available-case moments over every observation (packed p x p
    // covariances, then the p means) that the start values take in place of
    // the moment matrix (pool 124; null when the moment matrix serves).
    double* start_moments;
    // A group of a mixture: for each component k > 0 the model variable of
    // each of its variables (component 0 reads model_map); null while the
    // group belongs to no mixture of several models.
    int32_t** component_maps;
};

}  // extern "C"

// Group-node bytes.
inline constexpr int kGroupByteData = 68;
inline constexpr uint8_t kGroupExtraMatrixBit = 0x10;
inline constexpr uint8_t kGroupInWgtBit = 0x20;
inline constexpr uint8_t kGroupByteDataClearBit = 0x40;
inline constexpr int kGroupByteSpecial = 67;
inline constexpr uint8_t kGroupInterceptCharBit = 0x01;
inline constexpr uint8_t kGroupNameCharBit = 0x02;
inline constexpr uint8_t kGroupTypeCharBit = 0x04;
inline constexpr int kGroupByteInherited = 70;
inline constexpr uint8_t kGroupOutWgtInherited = 0x01;
inline constexpr uint8_t kGroupInWgtInherited = 0x02;
inline constexpr uint8_t kGroupOutStatInherited = 0x04;
inline constexpr uint8_t kGroupDataInherited = 0x08;

// Node status bits that the group data pass sets under FIML (byte 68): the
// group has exactly one complete observation, or none.
inline constexpr uint8_t kGroupOneCompleteBit = 0x08;
inline constexpr uint8_t kGroupNoCompleteBit = 0x80;

// Variable kinds of the info arrays.
enum GroupVarKind : int32_t {
    GVAR_NUMERIC = 1,
    GVAR_CHARACTER = 2,
    GVAR_NOT_OBSERVED = 11,
};
const char* group_var_kind_name(int32_t kind);

// Which of a group's two moment sets robust estimation analyses (the
// current-set flag, flipped at every exchange): the robust set, with the
// sample set in the alternate arrays, or the sample set, with the robust
// set waiting there for the preliminary fit of a direct robust kind.
enum MomentSetFlag : int32_t {
    MOMENTSET_ROBUST = 0,
    MOMENTSET_SAMPLE = 1,
};
const char* moment_set_flag_name(int32_t flag);
inline int32_t& current_moment_set(GROUPREC& g) { return g.data_counters[2]; }
inline bool has_alternate_set(const GROUPREC& g) { return g.alt_cov != nullptr; }
