// Loading a group's incomplete observations by missing-data pattern.
#include "data/case_data.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/data/miss_patterns.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "data/group_columns.h"
#include "host/data_records.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::data {

using namespace procopt;

namespace {

constexpr int kSite = 3523;

struct LoadedPattern {
    std::vector<uint8_t> present;
    std::vector<double> records;  // record after record
    double freq_sum = 0.0;
    int32_t record_count = 0;
};

// Moves the loaded patterns into the group's pool blocks in chain order.
void store_patterns(GROUPREC* g, std::vector<LoadedPattern>& loaded) {
    const int32_t p = g->nvar, step = p + 1;
    std::vector<std::vector<uint8_t>> present;
    int64_t records = 0;
    for (const LoadedPattern& l : loaded) {
        present.push_back(l.present);
        records += l.record_count;
    }
    const std::vector<ChainedPattern> chain = chain_patterns(present, p);
    int64_t list_entries = 0;
    for (const ChainedPattern& c : chain) list_entries += static_cast<int64_t>(c.list.size());
    // Every block must be met (message 2029 and RC_MEMORY otherwise): without
    // its records the FIML value would silently leave the incomplete
    // observations out.
    PoolArena group(kPoolGroupMoments, kSite);
    g->case_data = group.take<double>(records * step);
    auto* nodes = group.take<MISSPATTERN>(static_cast<int64_t>(chain.size()));
    g->pattern_list_block = group.take<int32_t>(list_entries);
    // The records stay in the patterns' creation order; the chain links the
    // nodes in its own order.
    std::vector<const double*> first(loaded.size());
    double* at = g->case_data;
    for (size_t k = 0; k < loaded.size(); ++k) {
        first[k] = at;
        std::memcpy(at, loaded[k].records.data(), loaded[k].records.size() * sizeof(double));
        at += loaded[k].records.size();
    }
    int32_t* list_at = g->pattern_list_block;
    for (size_t k = 0; k < chain.size(); ++k) {
        const ChainedPattern& c = chain[k];
        const LoadedPattern& l = loaded[c.source];
        MISSPATTERN& m = nodes[k];
        m.freq_sum = l.freq_sum;
        m.record_count = l.record_count;
        m.list_kind = c.kind;
        m.list_length = static_cast<int32_t>(c.list.size());
        m.first_record = first[c.source];
        std::memcpy(list_at, c.list.data(), c.list.size() * sizeof(int32_t));
        m.list = list_at;
        list_at += c.list.size();
        m.next = k + 1 < chain.size() ? &nodes[k + 1] : nullptr;
    }
    g->pattern_list = nodes;
    g->pattern_count = static_cast<int32_t>(chain.size());
    g->case_record_step = step;
}

}  // namespace

void clear_case_data(GROUPREC* g) {
    g->case_data = g->single_complete_record = nullptr;
    g->pattern_list = nullptr;
    g->pattern_list_block = nullptr;
    g->pattern_count = 0;
}

int load_case_data(GROUPREC* g) {
    clear_case_data(g);
    g->case_record_step = g->nvar + 1;
    const int32_t p = g->nvar;
    auto* ds = static_cast<HOSTDS*>(g->node->values[kSlotData].value.dataset);
    if (ds == nullptr || p <= 0) return 0;
    const bool want_single = stmt_bit(g->node, kGroupByteData, kGroupOneCompleteBit);
    if (want_single)
        g->single_complete_record = pool_array<double>(kPoolGroupMoments, p + 1, kSite);
    ReadingPass pass;
    std::vector<double> x(static_cast<size_t>(p) + 1);
    if (open_group_columns(pass, ds, g, {p, x.data(), &x[p]}) != 0) return 1;
    pass.rewind();
    std::vector<LoadedPattern> loaded;
    std::vector<uint8_t> present(static_cast<size_t>(p));
    bool single_taken = false;
    while (pass.next()) {
        x[p] = 1.0;
        pass.fetch();
        if (is_missing(x[p]) || x[p] < 1.0) continue;
        int32_t j = 0;
        for (int k = 0; k < p; ++k) {
            present[k] = is_missing(x[k]) ? 0 : 1;
            j += present[k];
        }
        if (j == 0) continue;
        if (j == p) {
            if (want_single && !single_taken) {
                std::memcpy(g->single_complete_record, x.data(), (p + 1) * sizeof(double));
                single_taken = true;
            }
            continue;
        }
        LoadedPattern* at = nullptr;
        for (LoadedPattern& l : loaded)
            if (l.present == present) at = &l;
        if (at == nullptr) {
            loaded.push_back(LoadedPattern{present, {}, 0.0, 0});
            at = &loaded.back();
        }
        at->records.insert(at->records.end(), x.begin(), x.end());
        at->record_count += 1;
        // Every count of the group floors the frequency; so do the patterns.
        at->freq_sum += std::floor(x[p]);
    }
    if (pass.read_status() != hostdata::kReadEndOfData) return 1;
    if (!loaded.empty()) store_patterns(g, loaded);
    return 0;
}

}  // namespace pelox::data
