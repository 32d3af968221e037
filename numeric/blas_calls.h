// The one convention every BLAS and LAPACK call of the library runs under,
// and the argument enums of the wrappers.  The BLAS runs single-threaded,
// so that the trap guard sees the status flags raised inside it and the
// results do not depend on the number of threads; each call runs under the
// trap guard of fp_guard.h, so that a fault inside a routine stops the step
// as it would in the procedure's own code, and a routine that cannot get its
// work memory ends as an allocation of the procedure's own would.  Matrices are stored by columns
// (element (i, j) at i + j·ld).
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "numeric/fp_guard.h"

namespace pelox::numeric {

// Finds or loads the BLAS and starts it single-threaded (blas_library.h).
// Idempotent; every call below makes it first.
void numeric_init();

// A routine could not get its work memory: the handler that the procedure
// installs (set_blas_memory_failure_handler, blas_library.h), or with none
// std::bad_alloc again.
[[noreturn]] void blas_memory_exhausted();

// Runs `call`; a routine that cannot get its work memory goes to
// blas_memory_exhausted, which does not return.
template <class Call>
inline auto with_blas_memory(Call&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        blas_memory_exhausted();
    }
}

// Runs `call` (a BLAS or LAPACK routine) under the trap guard and returns
// what it returns.
template <class Call>
inline auto run_blas(Call&& call) {
    numeric_init();
    if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
        with_blas_memory([&] {
            return run_trap_guarded([&] {
                call();
                return 0;
            });
        });
    } else {
        return with_blas_memory([&] { return run_trap_guarded(call); });
    }
}

// For a routine whose failure the caller detects and reports itself: runs
// `call` masked and returns the code of the first fault it flagged (0 when
// none), raising nothing (run_masked_for_flags).
template <class Call>
inline uint32_t run_blas_for_flags(Call&& call) {
    numeric_init();
    return with_blas_memory([&] { return run_masked_for_flags(call); });
}

// Whether a product takes a matrix as stored or its transpose.
enum class Transpose : int32_t { kNo = 0, kYes = 1 };
const char* transpose_name(Transpose t);

// The triangle of a symmetric or triangular matrix a routine reads or writes.
enum class Triangle : int32_t { kLower = 0, kUpper = 1 };
const char* triangle_name(Triangle t);

}  // namespace pelox::numeric
