// The INEST= reader: start values from the PARMS rows of an estimates data
// set.
#pragma once

#include "host/data_records.h"
#include "modelrec.h"

// Results of read_inest_data_set.
enum InestResult : int {
    INEST_READ = 0,
    INEST_CHECK_FAILED = 1,
    INEST_NO_MEMORY = -1999,
};
const char* inest_result_name(int code);

// Checks and reads one INEST= data set (model: the MODEL statement's
// record, null for the PROC statement's data set).
int read_inest_data_set(HOSTDS* ds, const MODELREC* model, int first_pass);
