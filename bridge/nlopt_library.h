// NLopt, loaded when a run first needs it.  Only the derivative-free
// techniques and the runs with nonlinear constraint rows go through it;
// linking it into the module would cost every run of the module its loading
// and relocation, also the (far more common) runs that never call it.
//
// <nlopt.h> is included for its types and for the signatures of the
// functions, so that every call through the table is checked as a direct
// call would be.
#pragma once

#include <nlopt.h>

#include <memory>
#include <string>

namespace pelox::bridge {

// The file the library is loaded from, by its versioned name.
inline constexpr const char* kNloptLibraryFile = "libnlopt.so.0";

// The NLopt functions the bridge calls.
struct NloptApi {
    decltype(&nlopt_create) create = nullptr;
    decltype(&nlopt_destroy) destroy = nullptr;
    decltype(&nlopt_optimize) optimize = nullptr;
    decltype(&nlopt_force_stop) force_stop = nullptr;
    decltype(&nlopt_set_min_objective) set_min_objective = nullptr;
    decltype(&nlopt_set_lower_bounds) set_lower_bounds = nullptr;
    decltype(&nlopt_set_upper_bounds) set_upper_bounds = nullptr;
    decltype(&nlopt_set_maxeval) set_maxeval = nullptr;
    decltype(&nlopt_set_maxtime) set_maxtime = nullptr;
    decltype(&nlopt_set_ftol_rel) set_ftol_rel = nullptr;
    decltype(&nlopt_set_xtol_rel) set_xtol_rel = nullptr;
    decltype(&nlopt_set_stopval) set_stopval = nullptr;
    decltype(&nlopt_add_equality_constraint) add_equality_constraint = nullptr;
    decltype(&nlopt_add_inequality_constraint) add_inequality_constraint = nullptr;
    decltype(&nlopt_add_equality_mconstraint) add_equality_mconstraint = nullptr;
    decltype(&nlopt_add_inequality_mconstraint) add_inequality_mconstraint = nullptr;
};

// The library opened from one file, with every function of NloptApi bound,
// or the reason it could not be: the file cannot be opened, or it lacks
// one of the functions.  Closes the file when destroyed.
class NloptLibrary {
  public:
    explicit NloptLibrary(const char* file);

    bool loaded() const { return handle_ != nullptr; }
    // Every entry is set when loaded().
    const NloptApi& api() const { return api_; }
    const std::string& file() const { return file_; }
    // Empty when loaded().
    const std::string& error() const { return error_; }

  private:
    struct Close {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Close> handle_;
    NloptApi api_;
    std::string file_;
    std::string error_;
};

// The one load of kNloptLibraryFile, tried at the first call (also from
// several threads at once) and kept, loaded or not, for as long as the code
// that calls it stays loaded: the rest of the process, or until the host
// unloads the optimizer module.
const NloptLibrary& nlopt_library();

}  // namespace pelox::bridge
