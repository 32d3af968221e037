// Finding or loading the BLAS routines and starting the library.
#include "numeric/blas_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "address_space.h"
#include "numeric/blas_calls.h"

namespace pelox::numeric {

namespace {

std::atomic<BlasLoadFailureHandler> g_failure_handler{nullptr};
std::atomic<BlasMemoryFailureHandler> g_memory_handler{nullptr};

// Each table entry with the routine's symbol name.
template <class Visit>
void for_each_routine(BlasRoutines& t, Visit&& visit) {
    visit(t.ddot, "ddot_");
    visit(t.dasum, "dasum_");
    visit(t.daxpy, "daxpy_");
    visit(t.dgemv, "dgemv_");
    visit(t.dspmv, "dspmv_");
    visit(t.dgemm, "dgemm_");
    visit(t.dsymm, "dsymm_");
    visit(t.dsyrk, "dsyrk_");
    visit(t.dpotrf, "dpotrf_");
    visit(t.dpotrs, "dpotrs_");
    visit(t.dpotri, "dpotri_");
    visit(t.dtrtri, "dtrtri_");
    visit(t.init, "gotoblas_init");
    visit(t.set_num_threads, "openblas_set_num_threads");
}

// Fills `table` by dlsym on `handle`; the name of the first routine
// missing, or nullptr when all are there.
const char* resolve_all(void* handle, BlasRoutines* table) {
    BlasRoutines found;
    const char* missing = nullptr;
    for_each_routine(found, [&](auto& slot, const char* name) {
        if (missing != nullptr) return;
        void* symbol = dlsym(handle, name);
        if (symbol == nullptr) {
            missing = name;
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    });
    if (missing == nullptr) *table = found;
    return missing;
}

BlasRoutines start_library() {
    BlasRoutines table;
    if (!find_blas_in_process(&table)) {
        const std::string path = blas_module_path();
        std::string reason;
        if (!load_blas_library(path, &table, &reason)) {
            if (BlasLoadFailureHandler handler = g_failure_handler.load()) {
                handler(path.c_str(), reason.c_str(), blas_load_failure_of(path, reason));
            }
            std::fprintf(stderr, "The BLAS library %s could not be loaded: %s.\n", path.c_str(),
                         reason.c_str());
            std::abort();
        }
    }
    // The library starts here, at its first call, not when it is loaded
    // (its start asks the processor what it is).
    table.init();
    table.set_num_threads(1);
    return table;
}

}  // namespace

const char* blas_load_failure_name(BlasLoadFailure failure) {
    switch (failure) {
        case BlasLoadFailure::unusable:
            return "unusable";
        case BlasLoadFailure::no_address_space:
            return "no address space";
    }
    return "unknown";
}

BlasLoadFailure blas_load_failure_of(const std::string& path, const std::string& reason) {
    return library_lacked_address_space(path, reason) ? BlasLoadFailure::no_address_space
                                                      : BlasLoadFailure::unusable;
}

bool find_blas_in_process(BlasRoutines* table) {
    return resolve_all(RTLD_DEFAULT, table) == nullptr;
}

bool load_blas_library(const std::string& path, BlasRoutines* table, std::string* reason) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // The loader's text names the file first, which the caller's
        // message does already.
        const char* error = dlerror();
        std::string text = error != nullptr ? error : "the file could not be opened";
        const std::string prefix = path + ": ";
        if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
        *reason = std::move(text);
        return false;
    }
    if (const char* missing = resolve_all(handle, table)) {
        *reason = std::string("it has no routine ") + missing;
        dlclose(handle);
        return false;
    }
    // Kept loaded for the rest of the process: the table points into it.
    return true;
}

std::string blas_module_path() {
    Dl_info info{};
    std::string dir;
    if (dladdr(reinterpret_cast<void*>(&blas_module_path), &info) != 0 &&
        info.dli_fname != nullptr) {
        const std::string self = info.dli_fname;
        const size_t slash = self.rfind('/');
        if (slash != std::string::npos) dir = self.substr(0, slash + 1);
    }
    return dir + kBlasModuleName;
}

void set_blas_load_failure_handler(BlasLoadFailureHandler handler) {
    g_failure_handler.store(handler);
}

void set_blas_memory_failure_handler(BlasMemoryFailureHandler handler) {
    g_memory_handler.store(handler);
}

void blas_memory_exhausted() {
    if (BlasMemoryFailureHandler handler = g_memory_handler.load()) handler();
    throw std::bad_alloc();
}

const BlasRoutines& blas_routines() {
    // A handler that stops the step leaves by an exception: the table is
    // then not made, and the next call tries again.
    static const BlasRoutines table = start_library();
    return table;
}

}  // namespace pelox::numeric
