// The BLAS's start and the names of the wrappers' argument enums.
#include "numeric/blas_calls.h"

#include "numeric/blas_library.h"

namespace pelox::numeric {

void numeric_init() { (void)blas_routines(); }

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
