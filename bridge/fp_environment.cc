// Switching between the optimizer's masked arithmetic and the procedure's.
#include "bridge/fp_environment.h"

namespace pelox::bridge {

namespace {
// The outermost optimizer scope of this thread, and whether a call into the
// procedure is under way in it.  The bridge is a module loaded at run time;
// its few bytes of thread state sit in the static TLS block (initial-exec)
// rather than in one allocated on first use, which the leak checker's
// tracer cannot walk: a run under it then ends in the tracer's fault.
[[gnu::tls_model("initial-exec")]] thread_local OptimizerArithmetic* g_optimizer = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local bool g_in_procedure = false;
}  // namespace

OptimizerArithmetic::OptimizerArithmetic() {
    if (g_optimizer != nullptr) return;
    std::fegetenv(&procedure_);
    std::fesetenv(FE_DFL_ENV);
    g_optimizer = this;
    owner_ = true;
}

OptimizerArithmetic::~OptimizerArithmetic() {
    if (!owner_) return;
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&procedure_);
    g_optimizer = nullptr;
}

ProcedureArithmetic::ProcedureArithmetic() {
    if (g_optimizer == nullptr || g_in_procedure) return;
    std::fegetenv(&optimizer_);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&g_optimizer->procedure_);
    // The procedure's flags as they stood when the optimizer took over mean
    // nothing here.
    std::feclearexcept(FE_ALL_EXCEPT);
    g_in_procedure = true;
    switched_ = true;
}

ProcedureArithmetic::~ProcedureArithmetic() {
    if (!switched_) return;
    g_in_procedure = false;
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&optimizer_);
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace pelox::bridge
