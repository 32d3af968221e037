// The step's output manager and its title lines.
#include <cstring>

#include "core/host/host_bindings.h"
#include "core/host/host_rc.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "host/message_numbers.h"
#include "proc_options.h"

namespace pelox::core {

namespace {

// Shared by all steps of the process; while it is null, title_format_number behaves as if no group
// had means.
GroupMeansProbe g_means_probe = nullptr;

void check(int32_t status) {
    if (status < 0) host_rc_check(status);
}

}  // namespace

int open_output_manager(PROCSTATE* ps) {
    // Cleared first, so that both early returns below leave graphics off.
    ps->graphics_enabled = 0;
    PROCINSTANCE* instance = g_hostctx->task->instance;
    check(host_get_object_root(&ps->output_root, 0, g_hostctx->task, instance));
    // Without a root there is no object to ask for a manager. The result is 0 here as well, so it
    // does not tell a caller whether a manager was made.
    if (ps->output_root == nullptr) return 0;

    OUTATTR a[4] = {
        out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
        out_attr_counted(OUTATTR_OBJECT_KIND, "manager", 7),
        out_attr_handle_out(),
        out_attr_int(OUTATTR_CATALOG, msg::kCatalogue),
    };
    check(call_object_method(ps->output_root, nullptr, OUT_NEW_OBJECT, 4, a));
    // Index 2 is the handle attribute of the array above; the two must be changed together.
    ps->output_manager = out_attr_handle_value(a[2]);
    if (ps->output_manager == nullptr) return 0;

    // The flag starts as false, so a query that leaves it untouched reads as graphics off.
    OUTATTR q = out_attr_bool(OUTATTR_GRAPHICS_ENABLED, false);
    check(query_output_object(ps->output_manager, 1, &q));
    ps->graphics_enabled = q.v.w.flag != 0 ? 1 : 0;
    return 0;
}

// The handle is kept in a local while the fields are cleared, so they are already empty when the
// host runs the release. A second call finds a null manager and sends nothing.
void release_output_manager(PROCSTATE* ps) {
    OUTOBJ* manager = ps->output_manager;
    // The host closes what is still open with the manager; the slots only forget.
    ps->output_manager = nullptr;
    // The reference to the pointer is needed; a plain copy would leave the array unchanged.
    for (OUTOBJ*& f : ps->folders) f = nullptr;
    if (manager == nullptr) return;
    check(release_output_object(manager));
}

void set_group_means_probe(GroupMeansProbe probe) { g_means_probe = probe; }

// The tests run in order of precedence: a correlation analysis gets its own title whether or not
// groups have means, and the probe is not called for it. Missing options count as correlation.
int title_format_number(const PROCSTATE* ps) {
    // COVARIANCE (47.0x40) is cleared when correlations are analysed.
    const bool covariance = ps->options != nullptr && opt_on(ps->options, procopt::kCovariance);
    if (!covariance) return msg::kTitleCorrelation;
    if (g_means_probe != nullptr && g_means_probe(ps) != 0) return msg::kTitleWithMeans;
    return msg::kTitleCovariance;
}

void set_output_title_line(int kind, int position, int text_number) {
    PROCSTATE* ps = current_procstate();
    // Title requests outside a step, or before a manager exists, are dropped silently.
    if (ps == nullptr || ps->output_manager == nullptr) return;
    if (kind == 1) {
        OUTATTR a[4] = {
            out_attr_int(OUTATTR_LINE_KIND, 1),
            out_attr_bool(OUTATTR_OPTION_2558, true),
            out_attr_int(OUTATTR_POSITION, position),
            out_attr_message(OUTATTR_TEXT, text_number),
        };
        send_output(ps->output_manager, OUT_SET_TITLE, 4, a);
    } else if (kind == 2) {
        // The subtitle takes two passes: the numbered text is made first, then its characters are
        // inserted into the format chosen by title_format_number. They are passed as a length and
        // a pointer, with the length widened to 64 bits.
        int length = 0;
        const char* inner =
            host_text_content(host_make_message_text(msg::kCatalogue, text_number), &length);
        HOSTTEXT* text = host_make_message_text(msg::kCatalogue, title_format_number(ps),
                                                static_cast<int64_t>(length), inner);
        OUTATTR a[3] = {
            out_attr_int(OUTATTR_LINE_KIND, 2),
            out_attr_int(OUTATTR_POSITION, position),
            out_attr_text(OUTATTR_TEXT, text),
        };
        send_output(ps->output_manager, OUT_SET_TITLE, 3, a);
    }
}

// The length alone decides how much of the text is used, so no terminating NUL is needed. A length
// of 0 is still sent, since that is what ends the line.
void set_output_by_line(int length, const char* text) {
    PROCSTATE* ps = current_procstate();
    if (ps == nullptr || ps->output_manager == nullptr) return;
    OUTATTR a[2] = {
        out_attr_int(OUTATTR_LINE_KIND, 3),
        out_attr_counted(OUTATTR_TEXT, text, length),
    };
    send_output(ps->output_manager, OUT_SET_TITLE, 2, a);
}

}  // namespace pelox::core
