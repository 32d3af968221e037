// The statement session and the sessions of the host.
#include "host/program/session.h"

#include <map>
#include <new>

#include "host/program/fp_guard.h"
#include "host/step/host.h"

namespace pelox::host::program {

namespace {

// Keeps the open sessions by module address and does their delayed work. The map owns each
// session, so closing or replacing one also ends its symbols, lists and relations. Compilation
// happens once, on first access to the symbols or program, and the dependence analysis builds on
// its result.
std::map<void*, std::unique_ptr<Session>>& registry() {
    static std::map<void*, std::unique_ptr<Session>> sessions;
    return sessions;
}

}  // namespace

void Session::ensure_compiled() {
    if (compiled_) return;
    // Set before compiling, so a failed attempt is not repeated and its errors are not logged
    // twice.
    compiled_ = true;
    // Converting number texts may raise flags; they must not trap here.
    FpMaskGuard guard;
    std::vector<Diagnostic> diagnostics;
    try {
        compile_program(Host::current().step().program_statements, symbols_, program_, diagnostics);
    } catch (const std::bad_alloc&) {
        // A program compiled in part must never run.
        program_.top.clear();
        // Keeps compiled_cleanly false, which bars preparing and running.
        program_.errors += 1;
        set_failure();
        return;
    }
    for (const Diagnostic& d : diagnostics) emit(d.msg, d.args);
    if (program_.errors > 0) emit(Msg::CompileSummary, {mi(program_.errors)});
}

const Dependencies& Session::dependencies() {
    ensure_compiled();
    if (!deps_.built()) deps_.build(program_, symbols_.statement_count());
    return deps_;
}

PGMSYMLIST Session::make_list(std::vector<PGMSYMBOL*> symbols) {
    auto storage = std::make_unique<std::vector<PGMSYMBOL*>>(std::move(symbols));
    // The vector's address serves as the owner key. It is read before the move into lists_, which
    // leaves the vector itself in place.
    PGMSYMLIST list{static_cast<int32_t>(storage->size()), storage->data(), storage.get()};
    lists_.push_back(std::move(storage));
    return list;
}

bool Session::free_list(PGMSYMLIST* list) {
    for (auto it = lists_.begin(); it != lists_.end(); ++it) {
        // Only a list this session handed out and still holds matches; otherwise the caller's list
        // is left untouched.
        if (it->get() == list->owner) {
            lists_.erase(it);
            *list = PGMSYMLIST{};
            return true;
        }
    }
    return false;
}

void Session::set_failure() {
    if (failure_ != nullptr) *failure_ = 1;
    if (errors_ != nullptr) *errors_ += 1;
    emit(Msg::OutOfMemory, {});
}

Session* open_session(void* key, int32_t* failure, int32_t* errors) {
    if (key == nullptr) return nullptr;
    auto& slot = registry()[key];
    slot = std::make_unique<Session>(failure, errors);
    return slot.get();
}

Session* find_session(void* key) {
    auto it = registry().find(key);
    return it == registry().end() ? nullptr : it->second.get();
}

void close_session(void* key) { registry().erase(key); }

}  // namespace pelox::host::program
