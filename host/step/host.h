// The stand-in host: its state for one process (options, macro variables,
// log, catalogues, allocators, the running step) and the host context it
// hands to the procedure module.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/catalog/catalog.h"
#include "host/hostctx.h"
#include "host/program/statement_text.h"
#include "host/services.h"
#include "host/services/arena.h"
#include "host/services/text_pool.h"
#include "host/step/log.h"

namespace pelox::host {

namespace output {
class OutputSystem;
}
namespace data {
struct DataState;
}

// Thrown by the stop service; caught around the procedure entry.
struct StepStop {
    int rc;
};

// A floating-point fault turned into a step stop.
struct FloatFault {
    const char* operation;
};

// Per-step state of the host.
struct StepState {
    int number = 0;
    bool running = false;
    int stop_code = -1;
    void (*end_callback)() = nullptr;
    int error_status = 0;
    int errors_at_start = 0;
    // An output data set of the step was not written (see end_data_step).
    bool output_lost = false;
    bool compiler_attached = false;
    std::string submission;  // the statements of the step, for the parser
    int first_line = 1;
    TextPool texts;
    // Programming statements of the submission, handed to the statement
    // session by the parser.
    std::vector<program::StatementText> program_statements;
};

class Host {
  public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The one host of the process (the services reach it through this).
    static Host& current();
    // The same, or null before the host is made (the checks of the command
    // line) and after it ends.
    static Host* current_if_any();

    HOSTCTX* ctx() { return &ctx_; }
    Log& log() { return log_; }
    const Log& log() const { return log_; }
    Catalog& catalog() { return catalog_; }
    Arena& arena() { return arena_; }
    Arena& matrix_arena() { return matrix_arena_; }
    StepState& step() { return step_; }
    // The output manager and the documents of the steps.
    output::OutputSystem& output() { return *output_; }
    const output::OutputSystem& output() const { return *output_; }

    // Host system options (names upper case) and macro variables (names upper case).
    void set_option(const std::string& name, const std::string& value);
    const std::string* option(const std::string& name) const;
    // Whether the DEBUG option holds `word` (upper case) among its blank- or
    // comma-separated words, for the host's own debug trace.
    bool debug_word(const std::string& word) const;
    void set_macro(const std::string& name, const std::string& value);
    const std::string* macro(const std::string& name) const;
    const std::map<std::string, std::string>& macros() const { return macros_; }

    // Fault injection: the nth call (1-based, from now) of the named service
    // fails, and the times - 1 calls that follow it too (nth 0: none).
    void fail_service(const std::string& service, int64_t nth, int64_t times = 1) {
        fail_at_[service] = InjectedFailure{nth, times, false};
    }
    bool should_fail(std::string_view service);
    // Whether any failure is set: callers that must build a service's name
    // first can skip it in an ordinary run.
    bool injects_failures() const { return !fail_at_.empty(); }
    // Whether the first failure set with fail_service is still to come.
    bool failure_pending(const std::string& service) const {
        auto it = fail_at_.find(service);
        return it != fail_at_.end() && it->second.countdown > 0 && !it->second.begun;
    }

    void install(int group, int slot, void* fn);
    template <class S>
    void install(typename S::Fn* fn) {
        install(S::group, S::slot, reinterpret_cast<void*>(fn));
    }

    PROCINSTANCE* instance() { return &instance_; }

    // Libraries for two-level data-set names (names upper case); WORK is the
    // option WORK unless set here.
    void set_library(const std::string& name, const std::string& dir);
    const std::string* library(const std::string& name) const;
    const std::map<std::string, std::string>& libraries() const { return libraries_; }
    // Data sets, scratch files and kernel objects of the step.
    data::DataState& data_state() { return *data_; }
    // The program files of the run, as the command line names them: files
    // the run reads, which no output data set may replace.
    void set_programs(std::vector<std::string> files) { programs_ = std::move(files); }
    const std::vector<std::string>& programs() const { return programs_; }

  private:
    HOSTCTX ctx_{};
    // The slots of a group with no service yet: read, never written.
    static constexpr std::array<void*, hostsvc::kSlotsPerGroup> kNoServices{};
    std::vector<std::vector<void*>> groups_;
    std::vector<void* const*> group_ptrs_;
    std::vector<uint8_t> used_;
    HOSTTASK task_{};
    PROCINSTANCE instance_{};
    HOSTTASK* current_task_ = nullptr;
    HOSTLOCALE locale_{0};
    uint8_t upcase_[256];
    uint8_t charclass_[256];
    KERNELSVC kernel_{};
    KWRITER writer_{};
    Log log_;
    Catalog catalog_;
    Arena arena_;
    Arena matrix_arena_;
    Arena task_arena_;
    Arena kernel_arena_;
    StepState step_;
    std::map<std::string, std::string> options_;
    std::map<std::string, std::string> macros_;
    struct InjectedFailure {
        int64_t countdown;  // calls up to the next failure; 0 or less: none
        int64_t times;      // failures from the next one on
        bool begun;         // the first of them has happened
    };
    std::map<std::string, InjectedFailure, std::less<>> fail_at_;
    std::unique_ptr<output::OutputSystem> output_;
    std::map<std::string, std::string> libraries_;
    std::vector<std::string> programs_;
    std::unique_ptr<data::DataState> data_;

    friend struct HostAccess;
    friend class StepRunner;
    void free_step_memory();
};

// Installers of each service group (one file each).
void install_step_services(Host& h);
void install_env_services(Host& h);
void install_text_services(Host& h);
void install_print_services(Host& h);
void install_parse_services(Host& h);
void install_output_services(Host& h);
void install_data_services(Host& h);
void install_scratch_services(Host& h);
void install_kernel_services(Host& h);
// Loading and unloading of the sibling modules (the optimizer module).
void install_module_services(Host& h);
// The statement session and the programming-statement compiler (group 139);
// installed after the parse services, whose session slots it takes over.
void install_program_services(Host& h);

}  // namespace pelox::host
