// Records handed out from blocks of a pool, each block twice the last.
#include "core/memory/record_batch.h"

#include "core/memory/memory_pools.h"

namespace pelox::core {

namespace {

constexpr int32_t kFirstRecords = 64;
// Past this size a block grows no more: what it wastes at the end of a
// batch stays small beside what the records take.
constexpr int32_t kMaxBlockBytes = 1 << 22;

}  // namespace

void* batch_record(RECORDBATCH* batch, int32_t site) {
    if (batch->left == 0) {
        int32_t records = batch->block_records > 0 ? 2 * batch->block_records : kFirstRecords;
        const int32_t cap = kMaxBlockBytes / batch->record_size;
        if (records > cap) records = cap > 0 ? cap : 1;
        batch->next = static_cast<char*>(
            pmemzer(0, batch->pool, records * batch->record_size, nullptr, site));
        batch->left = records;
        batch->block_records = records;
    }
    void* record = batch->next;
    batch->next += batch->record_size;
    batch->left -= 1;
    return record;
}

}  // namespace pelox::core
