// Asking the processor again (CPUID) would trap to the hypervisor on a
// virtual machine, several microseconds a query; the compiler's CPU model
// probes every feature in a constructor each time the module is loaded.
#include "numeric/vector_unit.h"

#include <sys/platform/x86.h>

namespace pelox::numeric {

namespace {

VectorUnit detect_vector_unit() {
    if (CPU_FEATURE_ACTIVE(AVX512F)) return VectorUnit::Avx512;
    if (CPU_FEATURE_ACTIVE(AVX2)) return VectorUnit::Avx2;
    return VectorUnit::Plain;
}

}  // namespace

VectorUnit vector_unit() {
    static const VectorUnit unit = detect_vector_unit();
    return unit;
}

}  // namespace pelox::numeric
