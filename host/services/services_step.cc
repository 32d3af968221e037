// Host services: messages, the log, step control and component attachment.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/data_records.h"
#include "host/message_numbers.h"
#include "host/output.h"
#include "host/step/host.h"

namespace pelox::host {

namespace {

Host& H() { return Host::current(); }

int emit_message(int catalogue, int number, const MSGARG* args, int nargs) {
    LoggedMessage m;
    if (!catalogue_message(H().catalog(), H().step().number, catalogue, number, args, nargs, &m)) {
        // A message without a catalogue text is a fault of the build: say so
        // and keep the arguments so that nothing is lost.
        m.text = "Message " + std::to_string(catalogue) + "-" + std::to_string(number) +
                 " has no catalogue text; arguments:";
        for (const std::string& a : m.args) m.text += " [" + a + "]";
    }
    H().log().message(std::move(m));
    return 0;
}

void stop_step(int rc, int) {
    H().step().stop_code = rc;
    throw StepStop{rc};
}

// The message that says, in words, why a failed host call stopped the
// step: the statuses of the data-set and scratch-file services by what
// failed (the service's own error, logged before, says where and why), any
// other status as a fault of pelox with its name.
struct StatusStop {
    int number;
    std::string what;  // the status's name, for a fault
};

StatusStop status_stop(int32_t status) {
    switch (status) {
        case hostdata::kScratchFailed:
            return {msg::host::kStopScratchFile, {}};
        case hostdata::kWriteFailed:
            return {msg::host::kStopDataWrite, {}};
        case hostdata::kReadFailed:
            return {msg::host::kStopDataRead, {}};
        case hostdata::kNoMemory:
        case OUT_E_HOST:
            return {msg::host::kStopNoMemory, {}};
        default:
            break;
    }
    const char* data = hostdata::status_name(status);
    const char* output = out_status_name(status);
    if (std::strcmp(data, "unknown status") != 0) return {msg::host::kStopServiceFault, data};
    if (std::strncmp(output, "OUT_", 4) == 0) return {msg::host::kStopServiceFault, output};
    char code[32];
    std::snprintf(code, sizeof code, "status 0x%08X", static_cast<unsigned>(status));
    return {msg::host::kStopServiceFault, code};
}

int report_status(int, int status) {
    if (status >= 0) return 0;
    // The one tolerated status (facility 0x3F, code 0x35) is a warning: the
    // request was carried out and the step goes on.
    const unsigned u = static_cast<unsigned>(status);
    if ((u & 0x3FF800u) == 0x1F800u && (u & 0x7FFu) == 0x35u) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "A host service completed with a warning (status 0x%08X, %s).", u,
                      out_status_name(status));
        H().log().line(Severity::Warning, buf);
        return 0;
    }
    const StatusStop stop = status_stop(status);
    const MSGARG what{MSGARG_TEXT, static_cast<int32_t>(stop.what.size()), 0, 0.0,
                      stop.what.c_str()};
    LoggedMessage m;
    catalogue_message(H().catalog(), H().step().number, msg::host::kCatalogue, stop.number, &what,
                      stop.what.empty() ? 0 : 1, &m);
    H().log().message(std::move(m));
    return 0;
}

int get_error_count() { return H().log().errors() - H().step().errors_at_start; }
void set_error_status(int n) { H().step().error_status = n; }
int register_end_callback(void (*routine)()) {
    H().step().end_callback = routine;
    return 0;
}

int log_vprintf(const char* format, va_list args) {
    Severity s;
    va_list copy;
    va_copy(copy, args);
    const std::string line = format_log_line(format, copy, &s);
    va_end(copy);
    H().log().line(s, line);
    return 0;
}

int get_message_text(int catalogue, int number, const MSGARG* args, int nargs, char* buf, int cap) {
    const std::optional<CatalogEntry> e = H().catalog().find(catalogue, number);
    if (!e) return -1;
    std::string problem;
    const std::string text = format_entry(*e, args, nargs, &problem);
    const int n = static_cast<int>(text.size()) < cap ? static_cast<int>(text.size()) : cap;
    if (n > 0) text.copy(buf, static_cast<size_t>(n));
    return n;
}

int attach_component(int32_t, const char* tag, int, HOSTTASK*) {
    H().step().compiler_attached = true;
    return 0;
}

int report_internal_error(const char* text, int length) {
    H().log().line(Severity::Error,
                   "Internal error: " + std::string(text, static_cast<size_t>(length)));
    return 0;
}

int get_stop_code() { return H().step().stop_code; }

}  // namespace

void install_step_services(Host& h) {
    using namespace hostsvc;
    h.install<EmitMessage>(&emit_message);
    h.install<StopStep>(&stop_step);
    h.install<ReportStatus>(&report_status);
    h.install<GetErrorCount>(&get_error_count);
    h.install<SetErrorStatus>(&set_error_status);
    h.install<RegisterEndCallback>(&register_end_callback);
    h.install<LogVPrintf>(&log_vprintf);
    h.install<GetMessageText>(&get_message_text);
    h.install<AttachComponent>(&attach_component);
    h.install<ReportInternalError>(&report_internal_error);
    h.install<GetStopCode>(&get_stop_code);
}

}  // namespace pelox::host
