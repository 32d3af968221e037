// The BLAS and LAPACK routines the wrappers call, reached through one table
// of function pointers.  The procedure module does not carry the library:
// it is a module of its own (qelblas.so, next to the procedure module),
// loaded at the first call, so that a run that needs no BLAS does not pay
// for mapping and relocating it.  A program that has the routines already
// (the tests and benchmarks link the shared library) uses its own.
#pragma once

#include <string>

#include "numeric/blas_fortran.h"

namespace pelox::numeric {

// The file name of the BLAS module.
inline constexpr const char* kBlasModuleName = "qelblas.so";

// One pointer a routine, each of the type of its declaration in
// blas_fortran.h, so that every call through the table is type-checked.
struct BlasRoutines {
    decltype(&ddot_) ddot = nullptr;
    decltype(&dasum_) dasum = nullptr;
    decltype(&daxpy_) daxpy = nullptr;
    decltype(&dgemv_) dgemv = nullptr;
    decltype(&dspmv_) dspmv = nullptr;
    decltype(&dgemm_) dgemm = nullptr;
    decltype(&dsymm_) dsymm = nullptr;
    decltype(&dsyrk_) dsyrk = nullptr;
    decltype(&dpotrf_) dpotrf = nullptr;
    decltype(&dpotrs_) dpotrs = nullptr;
    decltype(&dpotri_) dpotri = nullptr;
    decltype(&dtrtri_) dtrtri = nullptr;
    decltype(&gotoblas_init) init = nullptr;
    decltype(&openblas_set_num_threads) set_num_threads = nullptr;
};

// Fills `table` from the routines the process has already (the global
// scope); false, with `table` untouched, unless it has them all.
bool find_blas_in_process(BlasRoutines* table);

// Loads the library file `path` (kept loaded, its symbols to itself) and
// fills `table` from it.  False, with the reason in `reason`, when the file
// cannot be loaded or lacks a routine (the library is then unloaded).
bool load_blas_library(const std::string& path, BlasRoutines* table, std::string* reason);

// The BLAS module's path: the directory of the file that holds this code
// (the procedure module), then kBlasModuleName.
std::string blas_module_path();

// Why the BLAS module could not be loaded: the file is missing or is no
// usable library, or the address space the process may use has no room
// for the library's segments (a memory limit, as `ulimit -v` sets it).
enum class BlasLoadFailure { unusable, no_address_space };
const char* blas_load_failure_name(BlasLoadFailure failure);

// What a failed load of the library file `path`, for the loader's `reason`,
// comes from (library_lacked_address_space in address_space.h).
BlasLoadFailure blas_load_failure_of(const std::string& path, const std::string& reason);

// Called when the BLAS module cannot be loaded, with its path, the
// loader's reason and what it comes from; it must not return (it stops the
// step).  The procedure module installs one at its entry.
using BlasLoadFailureHandler = void (*)(const char* path, const char* reason,
                                        BlasLoadFailure failure);
void set_blas_load_failure_handler(BlasLoadFailureHandler handler);

// Called when a routine cannot get its work memory (the library's
// allocator threw std::bad_alloc); it must not return.  The procedure
// module installs one at its entry.
using BlasMemoryFailureHandler = void (*)();
void set_blas_memory_failure_handler(BlasMemoryFailureHandler handler);

// The routines, found or loaded at the first call (once, whatever the
// number of threads calling) and the library started single-threaded.  A
// failure to load goes to the handler; with none installed, the message
// goes to the standard error and the process ends.
const BlasRoutines& blas_routines();

}  // namespace pelox::numeric
