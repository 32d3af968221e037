// Folders of the output manager: sections, model and method folders.
#include "core/output/output_folders.h"

#include <cstring>

#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"

namespace pelox::core {

namespace {

// Six characters for "Model " and four for the number.
constexpr int kModelFolderNameMax = 10;

struct MethodFolder {
    int method;
    const char* name;
    int label;
};

// Pairs each method with its folder name and label number; open_method_folder searches it by
// value, so the order of entries does not matter.
constexpr MethodFolder kMethodFolders[] = {
    {METHOD_ML, "ML", msg::kMlEstimatesFolder},
    {METHOD_ULS, "ULS", msg::kUlsEstimatesFolder},
    {METHOD_GLS, "GLS", msg::kGlsEstimatesFolder},
    {METHOD_WLS, "WLS", msg::kWlsEstimatesFolder},
    {METHOD_DWLS, "DWLS", msg::kDwlsEstimatesFolder},
    {METHOD_FIML, "FIML", msg::kFimlEstimatesFolder},
};

// The handle attribute must stay at index 0, because the new folder is read back from there after
// the send. The old content of the slot is overwritten without a release, so a caller closes an
// open folder before reusing its slot.
void open_folder(PROCSTATE* ps, OUTOBJ** slot, int mode, HOSTTEXT* name, HOSTTEXT* label) {
    OUTATTR a[4] = {
        out_attr_handle_out(),
        out_attr_bool(OUTATTR_FOLDER_MODE, mode != 0),
        out_attr_text(OUTATTR_NAME, name),
        out_attr_text(OUTATTR_LABEL, label),
    };
    send_output(ps->output_manager, OUT_OPEN_FOLDER, 4, a);
    *slot = out_attr_handle_value(a[0]);
}

}  // namespace

void open_output_folder(PROCSTATE* ps, OUTOBJ** slot, int mode, const char* name,
                        int label_number) {
    // A null name becomes an empty text of length 0, so strlen never sees a null pointer.
    const int n = name == nullptr ? 0 : static_cast<int>(std::strlen(name));
    open_folder(ps, slot, mode, host_make_text(name == nullptr ? "" : name, n),
                host_make_message_text(msg::kCatalogue, label_number));
}

void open_model_folder(PROCSTATE* ps, OUTOBJ** slot, int model_number) {
    // "Model" a blank and the number as the host writes it in four places,
    // cut after its last non-blank character.
    char name[32] = "Model ";
    // The number is written directly after the six characters of "Model ", which leaves 26 of the
    // 32 bytes for it.
    const int k =
        host_format_integer(model_number, -4, name + 6, static_cast<int>(sizeof name) - 6);
    // For model 12 written in four places, 6 + 4 characters are looked at and the two trailing
    // blanks dropped, giving "Model 12" with length 8.
    int length = trimmed_length(name, 6 + k);
    // The cap affects the name only; the label below is built from the whole number.
    if (length > kModelFolderNameMax) length = kModelFolderNameMax;
    open_folder(ps, slot, 0, host_make_text(name, length),
                host_make_message_text(msg::kCatalogue, msg::kModelFolderLabel,
                                       static_cast<int64_t>(model_number)));
}

void open_method_folder(PROCSTATE* ps, OUTOBJ** slot, int method) {
    // These defaults stand when the loop finds no match, so an unknown method still opens a folder
    // and its slot can be closed like the others.
    const char* name = "";
    int label = msg::kEmptyText;
    for (const MethodFolder& m : kMethodFolders) {
        if (m.method == method) {
            name = m.name;
            label = m.label;
        }
    }
    open_folder(ps, slot, 1, host_make_text(name, static_cast<int>(std::strlen(name))),
                host_make_message_text(msg::kCatalogue, label));
}

void close_output_folder(OUTOBJ** slot) { release_output_slot(slot); }

}  // namespace pelox::core
