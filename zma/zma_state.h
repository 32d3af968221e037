// The matrix library's per-step state kept at the head of PROCSTATE.  The
// matrix library fills in its members; the frame uses only the ones below.
#pragma once

#include <cstdint>

extern "C" {

struct ZMAPROC {
    int32_t error_count;   // cleared by the driver after the library starts
    int32_t filler;
    double singular;       // singularity criterion (PROC option SINGULAR=)
    void* output_manager;  // where the library writes its notes
    void* impl;            // the library's own state
};

}  // extern "C"
