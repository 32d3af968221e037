// The matrix library's records: the per-step state ZMAPROC at the head of
// PROCSTATE (with its memory part ZMAMEM) and the per-number structure ZMAMAT.
#pragma once

#include <cstdint>

#include "host/hostctx.h"

extern "C" {

struct HOSTTEXT;

// One numbered matrix.  Lists run through the table by number: the memory
// list (circular through matrix 0), the lock list (head in matrix 0, ends
// with NOARG) and each root's chain of suballocated matrices.
struct ZMAMAT {
    double* ptr;        // stored doubles in memory; null when not in memory
    double diskindex;   // byte position of the disk copy (from 1); 0 when none
    int32_t memspace;   // doubles allocated; for lock s the offset in the root
    int32_t diskspace;  // doubles reserved on disk
    int32_t nrows;
    int32_t ncols;
    int32_t memnext;  // memory list; for lock s the root's number
    int32_t memprev;
    int32_t locknext;  // lock list; 0 when not in it
    int32_t subnext;   // next matrix suballocated in the same root
    int32_t rownames;  // numbers of the label matrices (0 = none)
    int32_t colnames;
    int32_t rowlabels;
    int32_t collabels;
    int32_t pool;       // ZmaPool
    int32_t worklevel;  // call depth owning a work matrix; 0 otherwise
    uint8_t current;    // the disk copy equals the memory copy
    uint8_t numused;    // the number is handed out
    char type;          // storage type letter, '.' when unallocated
    char lock;          // lock letter
    char name[12];      // at most 8 characters and a NUL
};

// The memory part of the state: zeroed whole when the library ends.
struct ZMAMEM {
    double staticzero;  // the shared zero handed out for structural zeros
    double diskend;     // next free byte position of the utility file (from 1)
    double fraction;    // memory percentage / 100
    double memspace;    // doubles held by matrices in the main and outside pools
    double limit;       // most doubles in the main pool; 0 = no limit
    void* mapbase;      // first block of the main pool (origin of the memory map)
    void* utilfile;     // the utility file (a host scratch file)
    HOSTALLOC* mainpool;
    HOSTALLOC* structpool;
    void* reserve;  // held from the context's allocator until the first pool failure
    int32_t matmax;
    int32_t depth;    // call depth of library routines
    uint8_t diskmes;  // the first-disk-use message has gone out
};

struct ZMAPROC {
    ZMAMAT* table;  // ZMAMAT(n) is table[n] for n = -3 .. matmax
    ZMAMEM mem;
    uint8_t check;    // validate arguments and state (off under nozma)
    uint8_t recent;   // eviction searches go newest first
    uint8_t keepmem;  // releasing a matrix keeps its memory block
    uint8_t detail;
    uint8_t nomem;        // never set by the library: keys needing memory fail
    uint8_t general;      // computational routines take their element paths
    uint8_t nofree;       // unlocking leaves outside-pool matrices in memory
    uint8_t junkfill;     // freed memory and released disk copies get the missing value
    int32_t comflow;      // trace level of calls from outside the library
    int32_t memflow;      // trace level of every call
    int32_t memuse;       // memory statistics level
    int32_t print;        // debug printing of inputs and results
    int32_t error_count;  // errors so far (cleared by the driver after start-up)
    int32_t abort;        // the step stops when error_count exceeds it
    int32_t base;         // 0 or 1: number of the first row and column
    int32_t map;
    int32_t sentinel;
    int32_t structsmax;
    int32_t ignoremem;   // while positive, memory errors are ignored
    int32_t ignoredisk;  // while nonzero, disk errors are ignored
    int32_t copyorder;   // 0, 'r' or 'c': line order of the general copy paths
    char type;           // default output type, 'r' or 'c'
    int32_t diskwrites;
    int32_t outside;
    int32_t leave;  // doubles kept free under the limit for the table
    double memmax;
    double diskmax;
    double abandoned;
    double singular;       // the numerical tolerance (singularity criterion)
    void* output_manager;  // the eigen notes' output target
    HOSTTEXT* eigen_note;  // text of the first eigen note of the run
};

}  // extern "C"

// Matrix numbers with a fixed meaning.
inline constexpr int kNoArg = -3;       // NOARG: no matrix
inline constexpr int kWorkStruct = -2;  // WORKSTRUCT: ask zmanum for a work matrix
inline constexpr int kTempMatrix = 0;   // TEMP-0: where results are built

// The library's numerical tolerance, bit pattern 0x3E46A09E667F3BCE.
inline constexpr double kZmaTolerance = 1.053671212772351e-08;

// Where a matrix's block lives (ZMAMAT.pool).
enum ZmaPool : int32_t {
    kPoolMain = 0,     // the main pool
    kPoolCaller = 1,   // the caller's own array (zmamake)
    kPoolOutside = 2,  // the structure pool, outside the main pool
};
const char* zma_pool_name(int pool);
