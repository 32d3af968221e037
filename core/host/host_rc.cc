// Checks of failed host calls and the internal-error report.
#include "core/host/host_rc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "core/host/host_bindings.h"
#include "host/data_records.h"
#include "host/output.h"
#include "pelox_codes.h"

namespace pelox::core {

// Must be called only with a failed status: rc is not tested for success, so 0 would stop the step
// too. The status is reported first, even when it is then tolerated.
void host_rc_check(int rc) {
    host_report_status(0, rc);
    const unsigned u = static_cast<unsigned>(rc);
    // Bits 22 and up are ignored, so 0x8001F835 matches: masking gives 0x1F800, and its low 11
    // bits give 0x35.
    if ((u & kToleratedStatusMaskBits) == kToleratedStatusFacility &&
        (u & 0x7FF) == kToleratedStatusCode) {
        return;
    }
    host_stop_step(host_status_is_memory(rc) ? RC_MEMORY : RC_HOST_FAILURE, 0);
}

bool host_status_is_memory(int rc) {
    // The module's own code for memory that ran out, besides the host's.
    constexpr int kModuleNoMemory = -1999;
    return rc == hostdata::kNoMemory || rc == OUT_E_HOST || rc == kModuleNoMemory;
}

namespace {

constexpr int kBugBufferChars = 100;
constexpr uint32_t kBugNoMemoryStatus = 0x82ffc80c;
constexpr wchar_t kBugBanner[] =
    L"A bug in QEL was encountered. Please include the following information if you contact "
    L"Technical Support.";

}  // namespace

// Writes the banner, then the formatted text, measuring the text first so that only a long one
// needs pool memory. A failed banner write is reported to the writer, but its status is
// overwritten and not returned.
int report_internal_bug(KWRITER* writer, const char* format, ...) {
    if (writer == nullptr) writer = g_kernelsvc->default_writer;
    int status =
        writer->write(writer, kWriterError, kBugBanner, static_cast<int>(std::wcslen(kBugBanner)));
    if (status != 0) writer->status(writer, kWriterError, static_cast<uint32_t>(status), nullptr);

    // "%1z", "%2z", "%3z" give the severity and are not written.
    int severity = 0;
    const char* fmt = format;
    // The prefix is skipped before formatting because "%1z" is no valid printf conversion. Without
    // a prefix the severity stays 0.
    if (fmt[0] == '%' && fmt[1] >= '1' && fmt[1] <= '3' && fmt[2] == 'z') {
        severity = fmt[1] == '1' ? kWriterError : fmt[1] == '2' ? kWriterWarning : kWriterNote;
        fmt += 3;
    }

    va_list ap;
    va_start(ap, format);
    char narrow[kBugBufferChars];
    va_list ap2;
    // The first vsnprintf uses up ap, so a second pass over the arguments needs its own copy.
    va_copy(ap2, ap);
    const int need = std::vsnprintf(narrow, sizeof narrow, fmt, ap);
    va_end(ap);
    if (need < 0) {
        va_end(ap2);
        writer->status(writer, kWriterWarning, 0, L" formatting");
        return -1;
    }
    char* text = narrow;
    void* big = nullptr;
    // The count excludes the NUL: 99 characters still fit in narrow, 100 do not.
    if (need >= kBugBufferChars) {
        big = g_kernelsvc->pool_alloc(g_kernelsvc, static_cast<size_t>(need) + 1, " for zhvj");
        if (big == nullptr) {
            va_end(ap2);
            return writer->status(writer, kWriterError, kBugNoMemoryStatus, L" in zhvj");
        }
        text = static_cast<char*>(big);
        std::vsnprintf(text, static_cast<size_t>(need) + 1, fmt, ap2);
    }
    va_end(ap2);

    wchar_t wide[4096];
    int len = 0;
    // Text beyond 4095 characters is cut, which leaves room for the terminator.
    for (const char* p = text; *p != '\0' && len < 4095; ++p)
        wide[len++] = static_cast<unsigned char>(*p);
    wide[len] = L'\0';
    status = writer->write(writer, severity, wide, len);
    if (status != 0) writer->status(writer, kWriterError, static_cast<uint32_t>(status), nullptr);
    // Released only after the write, since text may point into this block.
    if (big != nullptr) g_kernelsvc->pool_free(g_kernelsvc, big);
    return status;
}

}  // namespace pelox::core
