// A data-set file read on several threads, watched through this test
// program's own pthread_create and operator new: it starts no more threads
// than it is given (the calling thread among them), and an allocation that
// fails, whichever it is, ends in the table read all the same or in
// std::bad_alloc thrown to the caller, never in the end of the process (as a
// thread left unjoined when the failure unwinds would end it).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/data/csv_stamp.h"
#include "host/data/sidecar.h"
#include "host/data/table.h"
#include "tests/host/data/same_table.h"

namespace {

// The threads started through pthread_create that have not yet returned
// from their routine, each counted from its start (so that threads started
// before a count is taken have their part in it), and the most of them at
// once since the count was last set back.
std::atomic<int> g_live{0};
std::atomic<int> g_most{0};

void note_started() {
    const int now = g_live.fetch_add(1) + 1;
    int seen = g_most.load();
    while (now > seen && !g_most.compare_exchange_weak(seen, now)) {
    }
}

struct Start {
    void* (*routine)(void*);
    void* arg;
};

void* counted_routine(void* p) {
    const Start start = *static_cast<Start*>(p);
    std::free(p);
    void* result = start.routine(start.arg);
    g_live.fetch_sub(1);
    return result;
}

}  // namespace

// Every thread the program starts passes through here (std::thread calls
// it); its count falls when its routine returns, before it is joined.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
    if (start == nullptr) return EAGAIN;
    *start = {routine, arg};
    note_started();
    const int rc = real(thread, attr, counted_routine, start);
    if (rc != 0) {
        g_live.fetch_sub(1);
        std::free(start);
    }
    return rc;
}

namespace {

// Allocations counted while armed; the one numbered g_fail_at (from 1) fails.
std::atomic<bool> g_armed{false};
std::atomic<long> g_count{0};
std::atomic<long> g_fail_at{0};

}  // namespace

// The pair below allocates with malloc and frees with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (g_armed.load(std::memory_order_relaxed) && g_count.fetch_add(1) + 1 == g_fail_at.load())
        throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace pelox::host::data {
namespace {

// Four hundred records of three numbers after a header.
std::string numeric_text() {
    std::string csv = "a,b,c\n";
    for (int r = 0; r < 400; ++r)
        csv += std::to_string(r) + "," + std::to_string(r % 7) + ",0." + std::to_string(r) + "\n";
    return csv;
}

// A text is read on the threads it is given, the calling thread among them,
// and no more: also where the calling thread meanwhile reads the whole text
// for its stamp.
TEST(ReadingResources, ReadsOnNoMoreThreadsThanItIsGiven) {
    const std::string csv = numeric_text();
    for (bool stamped : {false, true}) {
        for (int threads : {2, 3, 5}) {
            const std::string what =
                std::to_string(threads) + " threads" + (stamped ? ", stamped" : "");
            MemoryText memory(csv, 64);
            StampedText stamp(memory);
            TextSource& text = stamped ? static_cast<TextSource&>(stamp) : memory;
            const int before = g_live.load();
            g_most = before;
            Table t;
            std::vector<std::string> warnings;
            ASSERT_EQ(load_table(text, Sidecar{}, &t, &warnings, {threads, 1, 64}), "") << what;
            EXPECT_EQ(t.rows, 400) << what;
            EXPECT_GT(g_most.load(), before) << what << ": no region read on a thread of its own";
            EXPECT_LE(g_most.load() - before, threads - 1) << what;
        }
    }
}

// The text read with allocation `fail_at` failing (0: none); `allocations`
// gets how many the reading made.
LoadedTable read_failing_at(const std::string& csv, int threads, long fail_at, long* allocations) {
    LoadedTable r;
    std::vector<std::string> warnings;
    MemoryText text(csv, 64);
    g_count = 0;
    g_fail_at = fail_at;
    g_armed = true;
    try {
        r.error = load_table(text, Sidecar{}, &r.table, &warnings, {threads, 1, 64});
    } catch (const std::bad_alloc&) {
        r.error = "bad_alloc";
    }
    g_armed = false;
    *allocations = g_count.load();
    return r;
}

TEST(ReadingResources, EachFailedAllocationIsThrownOrLeavesTheTableWhole) {
    const std::string csv = numeric_text();
    for (int threads : {2, 4}) {
        long allocations = 0;
        const LoadedTable whole = read_failing_at(csv, threads, 0, &allocations);
        ASSERT_EQ(whole.error, "");
        ASSERT_GT(allocations, 0);
        for (long n = 1; n <= allocations; ++n) {
            const std::string what =
                std::to_string(threads) + " threads, allocation " + std::to_string(n) + " fails";
            long made = 0;
            const LoadedTable got = read_failing_at(csv, threads, n, &made);
            if (got.error != "bad_alloc") expect_same_table(got, whole, what);
        }
    }
}

}  // namespace
}  // namespace pelox::host::data
