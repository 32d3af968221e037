// The stand-in host's state and the host context it builds.
#include "host/step/host.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "host/data/data_state.h"
#include "host/lex/ascii.h"
#include "host/output/output_system.h"
#include "host/services/matrix_services.h"

namespace pelox::host {

namespace {

// Non-owning: the constructor points it at the new host, and the destructor clears it only if it
// still names that host, so destroying an older host leaves a newer one current.
Host* g_current = nullptr;

// Exactly `length` characters are read, so the text needs no terminator. The log holds narrow
// text, so a character from 128 up becomes a single "?".
int writer_write(KWRITER* self, int severity, const wchar_t* text, int length) {
    std::string narrow;
    for (int i = 0; i < length; ++i) narrow += static_cast<char>(text[i] < 128 ? text[i] : '?');
    // The error test comes first and is a threshold, so a severity above kWriterError is still an
    // error. Warning and note must match exactly, and other values below the error level are plain
    // text.
    const Severity s = severity >= kWriterError     ? Severity::Error
                       : severity == kWriterWarning ? Severity::Warning
                       : severity == kWriterNote    ? Severity::Note
                                                    : Severity::Text;
    static_cast<Host*>(self->impl)->log().line(s, narrow);
    return 0;
}

int writer_status(KWRITER* self, int severity, uint32_t status, const wchar_t* text) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "status 0x%08X", status);
    std::string line = buf;
    if (text != nullptr) {
        for (const wchar_t* p = text; *p != 0; ++p) line += static_cast<char>(*p < 128 ? *p : '?');
    }
    static_cast<Host*>(self->impl)
        ->log()
        .line(severity >= kWriterError ? Severity::Error : Severity::Warning, line);
    return 0;
}

// `impl` is the host's kernel_arena_, so a block never handed back through kernel_pool_free still
// goes when free_step_memory releases that arena.
void* kernel_pool_alloc(KERNELSVC* self, size_t size, const char*) {
    return static_cast<Arena*>(self->impl)->allocate(size);
}
void kernel_pool_free(KERNELSVC* self, void* block) {
    static_cast<Arena*>(self->impl)->release(block);
}

}  // namespace

Host& Host::current() {
    if (g_current == nullptr) {
        std::fprintf(stderr, "pelox: internal error: no host\n");
        std::abort();
    }
    return *g_current;
}

Host* Host::current_if_any() { return g_current; }

Host::Host() {
    // Set before the installers below run, so code they reach can already use Host::current().
    g_current = this;
    // A group gets its own slots at its first service; until then it reads
    // as the one empty group (most of the groups stay empty).
    groups_.resize(hostsvc::kGroupCount);
    // Each entry points at a full-sized array of nulls, so looking up a slot in a group without
    // services yields null, not a read through a bad pointer.
    group_ptrs_.assign(hostsvc::kGroupCount, kNoServices.data());
    used_.assign(hostsvc::kGroupCount, 0);

    // Bytes from 128 up map to themselves and get no class. For example "a" (97) becomes 65 with
    // class 0x01, and "7" stays as it is with class 0x02.
    for (int c = 0; c < 256; ++c) {
        upcase_[c] = static_cast<uint8_t>(c < 128 ? std::toupper(c) : c);
        uint8_t cls = 0;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            cls |= kClassBlank;
        if (c < 128 && std::isalpha(c)) cls |= 0x01;
        if (c < 128 && std::isdigit(c)) cls |= 0x02;
        charclass_[c] = cls;
    }

    writer_ = KWRITER{&writer_write, &writer_status, this};
    kernel_.default_writer = &writer_;
    kernel_.pool_alloc = &kernel_pool_alloc;
    kernel_.pool_free = &kernel_pool_free;
    kernel_.impl = &kernel_arena_;

    task_.self_or_parent = reinterpret_cast<HOSTTASK*>(1);
    task_.instance = &instance_;
    task_.print_handle = this;
    task_.allocator = task_arena_.alloc();

    // The context holds raw pointers into this object's vectors and arrays. install() changes
    // elements of group_ptrs_ but never its size, which keeps this pointer valid.
    ctx_.vector = group_ptrs_.data();
    ctx_.used = used_.data();
    ctx_.task = &task_;
    ctx_.allocator = arena_.alloc();
    ctx_.upcase = upcase_;
    ctx_.charclass = charclass_;
    ctx_.locale = &locale_;
    ctx_.matrix_allocator = matrix_arena_.alloc();
    ctx_.current_task = &current_task_;
    ctx_.kernel = &kernel_;

    install_step_services(*this);
    install_env_services(*this);
    install_text_services(*this);
    install_print_services(*this);
    install_parse_services(*this);
    output_ = std::make_unique<output::OutputSystem>(*this);
    install_output_services(*this);
    data_ = std::make_unique<data::DataState>();
    install_data_services(*this);
    install_scratch_services(*this);
    install_kernel_services(*this);
    install_module_services(*this);
    install_matrix_services(*this);
    install_program_services(*this);
    catalog_.use_builtin(builtin_catalog());
}

// The step's memory goes first, while the host is still current and its members are alive, because
// ending the data step takes the host.
Host::~Host() {
    free_step_memory();
    if (g_current == this) g_current = nullptr;
}

// A group is sized once, at its first service, so the pointer published in group_ptrs_ stays good.
// Installing into a filled slot replaces the earlier function, which makes the installers' order
// matter; a group or slot out of range throws.
void Host::install(int group, int slot, void* fn) {
    std::vector<void*>& slots = groups_.at(static_cast<size_t>(group));
    if (slots.empty()) {
        slots.assign(hostsvc::kSlotsPerGroup, nullptr);
        group_ptrs_[static_cast<size_t>(group)] = slots.data();
    }
    slots.at(static_cast<size_t>(slot)) = fn;
}

void Host::set_option(const std::string& name, const std::string& value) {
    options_[upper(name)] = value;
}

const std::string* Host::option(const std::string& name) const {
    auto it = options_.find(upper(name));
    return it == options_.end() ? nullptr : &it->second;
}

bool Host::debug_word(const std::string& word) const {
    const std::string* text = option("DEBUG");
    if (text == nullptr) return false;
    const std::string words = upper(*text);
    size_t start = 0;
    while (start < words.size()) {
        // Adjacent separators give an empty word, which matches no real one: "A, B" is tried as
        // "A", "" and "B". After the last word `start` passes the end and the loop stops.
        const size_t end = words.find_first_of(" ,\t", start);
        const size_t stop = end == std::string::npos ? words.size() : end;
        if (words.compare(start, stop - start, word) == 0) return true;
        start = stop + 1;
    }
    return false;
}

void Host::set_macro(const std::string& name, const std::string& value) {
    macros_[upper(name)] = value;
}

const std::string* Host::macro(const std::string& name) const {
    auto it = macros_.find(upper(name));
    return it == macros_.end() ? nullptr : &it->second;
}

bool Host::should_fail(std::string_view service) {
    // Asked once per observation read: a run without injected failures
    // answers without a look-up.
    if (fail_at_.empty()) return false;
    auto it = fail_at_.find(service);
    if (it == fail_at_.end()) return false;
    InjectedFailure& f = it->second;
    // With nth 3 and times 2, two calls pass, the third fails and resets the countdown to 1, and
    // the fourth fails and removes the entry. An nth of 0 drops to -1 here and so does not fire.
    if (--f.countdown != 0) return false;
    if (--f.times > 0) {
        f.countdown = 1;
        f.begun = true;
    } else {
        fail_at_.erase(it);
    }
    return true;
}

// A negative stop code, the initial state, is passed on as 0. The result is stored in
// step_.output_lost, where it can be read after the memory is gone.
void Host::free_step_memory() {
    // Threads and data sets end before the memory the module gave them goes.
    step_.output_lost =
        data_ != nullptr && !data::end_data_step(*this, step_.stop_code > 0 ? step_.stop_code : 0);
    arena_.release_all();
    task_arena_.release_all();
    forget_pools();
    matrix_arena_.release_all();
    kernel_arena_.release_all();
    // The step's output objects end with it; its document is kept for the reports.
    if (output_ != nullptr) output_->end_step();
    step_.texts.clear();
    // The instance outlives the step, so its slots are cleared to keep no pointer into the arenas
    // just released.
    for (void*& slot : instance_.slots) slot = nullptr;
}

}  // namespace pelox::host
