// Opening NLopt and binding its functions by name.
#include "bridge/nlopt_library.h"

#include <dlfcn.h>

namespace pelox::bridge {

namespace {

// Binds the functions of an open library by name, and keeps the first name
// the library lacks.
class Binder {
  public:
    explicit Binder(void* handle) : handle_(handle) {}
    template <typename F>
    void operator()(const char* name, F* out) {
        *out = reinterpret_cast<F>(dlsym(handle_, name));
        if (*out == nullptr && missing_ == nullptr) missing_ = name;
    }
    // nullptr when every function was found.
    const char* missing() const { return missing_; }

  private:
    void* handle_;
    const char* missing_ = nullptr;
};

// The first function of the table the library lacks, or nullptr when it has
// them all.
const char* bind_all(void* handle, NloptApi* api) {
    Binder bind(handle);
    bind("nlopt_create", &api->create);
    bind("nlopt_destroy", &api->destroy);
    bind("nlopt_optimize", &api->optimize);
    bind("nlopt_force_stop", &api->force_stop);
    bind("nlopt_set_min_objective", &api->set_min_objective);
    bind("nlopt_set_lower_bounds", &api->set_lower_bounds);
    bind("nlopt_set_upper_bounds", &api->set_upper_bounds);
    bind("nlopt_set_maxeval", &api->set_maxeval);
    bind("nlopt_set_maxtime", &api->set_maxtime);
    bind("nlopt_set_ftol_rel", &api->set_ftol_rel);
    bind("nlopt_set_xtol_rel", &api->set_xtol_rel);
    bind("nlopt_set_stopval", &api->set_stopval);
    bind("nlopt_add_equality_constraint", &api->add_equality_constraint);
    bind("nlopt_add_inequality_constraint", &api->add_inequality_constraint);
    bind("nlopt_add_equality_mconstraint", &api->add_equality_mconstraint);
    bind("nlopt_add_inequality_mconstraint", &api->add_inequality_mconstraint);
    return bind.missing();
}

}  // namespace

void NloptLibrary::Close::operator()(void* handle) const { dlclose(handle); }

NloptLibrary::NloptLibrary(const char* file) : file_(file) {
    std::unique_ptr<void, Close> h(dlopen(file, RTLD_NOW | RTLD_LOCAL));
    if (h == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "the file cannot be opened";
        return;
    }
    if (const char* missing = bind_all(h.get(), &api_)) {
        error_ = std::string("it has no function ") + missing;
        api_ = NloptApi{};
        return;
    }
    handle_ = std::move(h);
}

const NloptLibrary& nlopt_library() {
    // Destroyed with the code that opened it: when the host unloads the
    // optimizer module after a run, the library goes too (as it did when it
    // was linked in), and nothing of it is left behind that no one can reach.
    static const NloptLibrary lib(kNloptLibraryFile);
    return lib;
}

}  // namespace pelox::bridge
