// The widest vector unit the kernels may use on this processor.
#pragma once

namespace pelox::numeric {

enum class VectorUnit { Plain, Avx2, Avx512 };

// The widest unit that the processor has and the system saves the
// registers of, as the C library found it when it started the program.
VectorUnit vector_unit();

}  // namespace pelox::numeric
