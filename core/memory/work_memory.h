// Working memory of the result tables and of the other requests a step can
// do without (the standard error of a standardized estimate, the implied
// moments the admissibility checks read, the copy of the parameter values
// before a preliminary robust fit): vectors whose blocks come from the
// step's task allocator (the one the numbered pools draw on), so that the
// host can refuse them and frees what a stopped step still holds.
#pragma once

#include <memory_resource>
#include <vector>

namespace pelox::core {

// A refused request throws std::bad_alloc like the heap; each table catches
// it where it has its message and takes its short path.
std::pmr::memory_resource* work_memory();

template <class T>
using WorkVector = std::pmr::vector<T>;

// n copies of value in work memory.
template <class T>
WorkVector<T> work_vector(size_t n, const T& value = T()) {
    return WorkVector<T>(n, value, work_memory());
}

}  // namespace pelox::core
