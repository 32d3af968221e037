// The BLAS's thread setting and the names of the wrappers' argument enums.
#include "numeric/blas_calls.h"

#include "numeric/blas_fortran.h"

namespace pelox::numeric {

void numeric_init() {
    static const bool once = [] {
        // The module's copy of the library starts here, at its first call,
        // not when the module is loaded (its start asks the processor what
        // it is; a run that needs no BLAS need not pay for that).
        gotoblas_init();
        openblas_set_num_threads(1);
        return true;
    }();
    (void)once;
}

const char* transpose_name(Transpose t) {
    switch (t) {
        case Transpose::kNo:
            return "as stored";
        case Transpose::kYes:
            return "transposed";
    }
    return "unknown";
}

const char* triangle_name(Triangle t) {
    switch (t) {
        case Triangle::kLower:
            return "lower";
        case Triangle::kUpper:
            return "upper";
    }
    return "unknown";
}

}  // namespace pelox::numeric
