// Entry points of the effects and derived results, which the results driver
// calls per model and phase.
#pragma once

#include <cstdint>

struct MODELREC;
struct STDSOLEVAL;
struct STDSOLITEM;

// The mixture table of a phase.
void print_mixture_summary(int phase);
// The table SqMultCorr of one model (error variance, total variance and
// R-square of every dependent variable) at the current estimates.  0, also
// when the model lists no dependent variable; kAllocFailed (-1999) when the
// variances could not be had for lack of memory (nothing printed).
int32_t print_sq_mult_corr(MODELREC* model);
// The Determination table of one model; kAllocFailed (-1999) when its
// covariance matrices do not fit in memory (no table), else 0.
int32_t print_determination(MODELREC* model);
void print_latent_moments_and_scores(MODELREC* model, int stat_request, int no_print);
// 3 when effects cannot be computed for the model.
int print_stability(MODELREC* model, int no_print);
// The effects of a model: plain (item kind 3, estimates phase) or
// standardized (kind 4, standardized phase).
void report_effects(STDSOLEVAL* ev, STDSOLITEM* item, int method, int stat_request, int no_print);
void report_effpart(STDSOLEVAL* ev, STDSOLITEM* item, int method, int phase);
