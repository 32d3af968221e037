// Title texts of groups and models for output titles.
#include <cstring>

#include "core/host/host_bindings.h"
#include "core/output/output_folders.h"
#include "core/text/text_utils.h"

namespace pelox::core {

namespace {

constexpr int kNumberWidth = -4;  // host_format_integer: left-justified in four places

// "Word n" (the number as the host writes it with width -4, trailing blanks
// dropped) into out; returns its length.
int word_and_number(const char* word, int n, char* out) {
    const int wl = static_cast<int>(std::strlen(word));
    std::memcpy(out, word, static_cast<size_t>(wl));
    out[wl] = ' ';
    char num[32];
    const int k = host_format_integer(n, kNumberWidth, num, static_cast<int>(sizeof num));
    const int t = trimmed_length(num, k);
    std::memcpy(out + wl + 1, num, static_cast<size_t>(t));
    return wl + 1 + t;
}

// The shared form of the group and model titles.  Returns the label length
// written (with a label) or the head length (without one), and *used.
int format_title(const char* word, char* buffer, int* used, int n, const char* label,
                 int label_length) {
    std::memset(buffer, ' ', kTitleBufferSize);
    const int ll = label == nullptr || label_length <= 0 ? 0 : trimmed_length(label, label_length);
    char head[64];
    const int hl = word_and_number(word, n, head);
    if (ll == 0) {
        if (n <= 0) {
            *used = 0;
            return 0;
        }
        std::memcpy(buffer, head, static_cast<size_t>(hl));
        buffer[hl] = '.';
        *used = hl + 2;
        return hl;
    }
    // ";Word n. label;" with the label cut so that the closing ";" stays
    // inside the field.
    int pos = 0;
    buffer[pos++] = ';';
    std::memcpy(buffer + pos, head, static_cast<size_t>(hl));
    pos += hl;
    buffer[pos++] = '.';
    buffer[pos++] = ' ';
    const int room = kTitleBufferSize - pos - 1;
    const int cut = ll < room ? ll : room;
    std::memcpy(buffer + pos, label, static_cast<size_t>(cut));
    pos += cut;
    buffer[pos++] = ';';
    *used = pos;
    return cut;
}

}  // namespace

int format_group_title(char* buffer, int* used, int group_number, const char* label,
                       int label_length) {
    return format_title("Group", buffer, used, group_number, label, label_length);
}

void format_group_prefix(char* place, int* used, int group_number) {
    char head[64];
    const int hl = word_and_number("Group", group_number, head);
    std::memcpy(place, head, static_cast<size_t>(hl));
    place[hl] = '.';
    *used = hl + 2;
}

int format_model_title(char* buffer, int* used, int model_number, const char* label,
                       int label_length) {
    const int r = format_title("Model", buffer, used, model_number, label, label_length);
    const bool has_label =
        label != nullptr && label_length > 0 && trimmed_length(label, label_length) > 0;
    return has_label ? *used : r;
}

}  // namespace pelox::core
