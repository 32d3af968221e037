// The start-up memory tests (debug words zmamemtest1 .. zmamemtest21): they
// exercise the host's pool services and report what they observe, without
// touching the library's state.
#include <cstdio>
#include <vector>

#include "core/host/debug_word.h"
#include "core/host/host_bindings.h"
#include "debug_words.h"
#include "zma/zma_internal.h"

using namespace pelox::core;

namespace pelox::zma {

namespace {

// Runs the start-up memory tests that are switched on by debug words. zma_run_memory_tests looks
// up one word per test number and takes a nonzero value as the pool size in kilobytes. Test 19
// repeats allocate and free cycles, the others fill a pool once and empty it. A test creates its
// own pool and destroys it before the next one starts, and results go to the host log.
constexpr int kTestCount = debugwords::kMemoryTests;
constexpr int kRepeatTest = 19;
constexpr int kBlockBytes = 1024;

// Fills a pool of `kilobytes` with 1 KB blocks and frees them again.
void fill_pool(int test, int64_t kilobytes) {
    HOSTALLOC* pool = host_create_pool(kilobytes * 1024, 0, 0);
    if (pool == nullptr) {
        host_log_printf("zmainit: memory test %d: no pool of %ld KB.", test,
                        static_cast<long>(kilobytes));
        return;
    }
    const int64_t start = host_get_clock_ticks();
    std::vector<void*> blocks;
    for (int64_t k = 0; k < kilobytes; ++k) {
        void* b = pool->allocate(pool, kBlockBytes, kAllocPool);
        // The first refusal ends the filling, so the number of blocks held shows how much of the
        // pool was usable.
        if (b == nullptr) break;
        blocks.push_back(b);
    }
    const int64_t filled = host_get_clock_ticks();
    // Blocks are released one by one although the pool is destroyed next, so the releases are part
    // of the measured time. The closing clock reading follows host_destroy_pool and includes it
    // too.
    for (void* b : blocks) pool->release(pool, b, 0, 4);
    host_destroy_pool(pool);
    host_log_printf(
        "zmainit: memory test %d: %ld of %ld blocks of 1 KB, %ld ticks to fill, %ld to free.", test,
        static_cast<long>(blocks.size()), static_cast<long>(kilobytes),
        static_cast<long>(filled - start), static_cast<long>(host_get_clock_ticks() - filled));
}

// Repeated allocate/free cycles of `count` blocks.
void cycle_pool(int test, int64_t kilobytes, int reps, int count) {
    HOSTALLOC* pool = host_create_pool(kilobytes * 1024, 0, 0);
    if (pool == nullptr) {
        host_log_printf("zmainit: memory test %d: no pool of %ld KB.", test,
                        static_cast<long>(kilobytes));
        return;
    }
    int failed = 0;
    // A negative count becomes an empty list; converted directly to size_t it would ask for an
    // enormous one.
    std::vector<void*> blocks(static_cast<size_t>(count > 0 ? count : 0));
    for (int r = 0; r < reps; ++r) {
        for (void*& b : blocks) {
            b = pool->allocate(pool, kBlockBytes, kAllocPool);
            // A failure adds 1 and the cycle goes on. If 8 of 10 blocks succeed in each of 3
            // cycles, the total reported is 6.
            failed += b == nullptr;
        }
        for (void* b : blocks) {
            // Failed slots hold null and are skipped. The others are given back before the next
            // cycle overwrites the pointers.
            if (b != nullptr) pool->release(pool, b, 0, 4);
        }
    }
    host_destroy_pool(pool);
    host_log_printf("zmainit: memory test %d: %d cycles of %d blocks, %d failed allocations.", test,
                    reps, count, failed);
}

}  // namespace

void zma_run_memory_tests() {
    int64_t real_kb = 0;
    host_get_real_memory(&real_kb, 0);
    for (int test = 1; test <= kTestCount; ++test) {
        char word[24];
        // The precision takes the length from the word itself, so no terminating null is needed.
        // Test 7 looks up zmamemtest7.
        std::snprintf(word, sizeof word, "%.*s%d",
                      static_cast<int>(debugwords::kMemoryTestWord.size()),
                      debugwords::kMemoryTestWord.data(), test);
        const int kilobytes = get_debug_word(word);
        if (kilobytes == 0) continue;
        host_log_printf("zmainit: memory test %d: %d KB, real memory %ld KB.", test, kilobytes,
                        static_cast<long>(real_kb));
        if (test == kRepeatTest) {
            // The repeat and block counts come from two further words, read for this test alone.
            // If either is zero, the pool is still created and destroyed but nothing is allocated
            // from it.
            cycle_pool(test, kilobytes, get_debug_word("zmamemreps"), get_debug_word("zmamemnums"));
        } else {
            fill_pool(test, kilobytes);
        }
        host_log_printf("zmainit: end test %d.", test);
    }
}

}  // namespace pelox::zma
