// Records of one size handed out from a few large blocks of a pool instead of
// one pool allocation each.
#pragma once

#include <cstdint>

namespace pelox::core {

// Zero-initialise, then set the pool and the record size.  The blocks belong
// to the pool and go with it: when the pool is released, zero-initialise the
// batch again.  Records stay where they are for as long as the pool lives.
struct RECORDBATCH {
    int32_t pool;
    int32_t record_size;
    int32_t left;           // unused records in the current block
    int32_t block_records;  // records in the last block made
    char* next;             // the next unused record
};

// One zero-filled record.  Each block holds twice the records of the one
// before (up to a cap), so n records take O(log n) pool allocations.
void* batch_record(RECORDBATCH* batch, int32_t site);

}  // namespace pelox::core
