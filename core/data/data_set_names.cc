// The library and member names of a data set, for messages, and the test of
// two handles for one data set.
#include "core/data/data_set_names.h"

#include <algorithm>
#include <cstring>

#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"

namespace pelox::core {

// Reads a data set's names and location through host attribute calls, builds the message label
// from them, and decides whether two handles mean one data set. That decision tries handle
// identity first, then the place the host reports, and falls back on the names when either place
// is unavailable. A separate query asks the host whether two data sets share a file.
void get_data_set_names(HOSTDS* ds, DataSetNames* out) {
    std::memset(out->library, ' ', sizeof out->library);
    out->member_length = 0;
    host_access_data_set_attribute(ds, hostdata::kAttrLibrary, out->library);
    // The host writes a 16-bit length followed by the text.
    char buffer[sizeof(int16_t) + hostdata::kMaxNameLength] = {};
    host_access_data_set_attribute(ds, hostdata::kAttrMember, buffer);
    int16_t length = 0;
    // The length is copied out bytewise because the char buffer need not be aligned for an
    // int16_t.
    std::memcpy(&length, buffer, sizeof length);
    if (length < 0) length = 0;
    // Bounds the copy below to the text part of buffer; a negative length has already become 0.
    if (length > hostdata::kMaxNameLength) length = hostdata::kMaxNameLength;
    out->member_length = length;
    std::memcpy(out->member, buffer + sizeof(int16_t), static_cast<size_t>(length));
}

// The library field is blank-padded to a fixed width, so its length comes from trimming, not from
// a terminator: "WORK    " gives "WORK".
std::string library_name(const DataSetNames& names) {
    return std::string(names.library, static_cast<size_t>(trimmed_length(
                                          names.library, hostdata::kLibraryNameWidth)));
}

std::string data_set_label(HOSTDS* ds) {
    DataSetNames names{};
    get_data_set_names(ds, &names);
    return library_name(names) + "." +
           std::string(names.member, static_cast<size_t>(names.member_length));
}

namespace {

bool get_place(HOSTDS* ds, DSPLACE* out) {
    *out = DSPLACE{};
    if (host_access_data_set_attribute(ds, hostdata::kAttrPlace, out) != 0) return false;
    out->stem_length = std::clamp<int16_t>(out->stem_length, 0, hostdata::kMaxNameLength);
    return true;
}

bool same_names(HOSTDS* a, HOSTDS* b) {
    DataSetNames na{};
    DataSetNames nb{};
    get_data_set_names(a, &na);
    get_data_set_names(b, &nb);
    return compare_names(na.library, trimmed_length(na.library, sizeof na.library), nb.library,
                         trimmed_length(nb.library, sizeof nb.library)) == 0 &&
           compare_names(na.member, na.member_length, nb.member, nb.member_length) == 0;
}

}  // namespace

bool same_data_set(HOSTDS* a, HOSTDS* b) {
    if (a == b) return true;
    DSPLACE pa;
    DSPLACE pb;
    if (!get_place(a, &pa) || !get_place(b, &pb)) return same_names(a, b);
    // Device and inode alone do not decide: equal pairs with different stems are still different
    // data sets.
    return pa.device == pb.device && pa.inode == pb.inode &&
           compare_names(pa.stem, pa.stem_length, pb.stem, pb.stem_length) == 0;
}

bool shares_a_file(HOSTDS* a, HOSTDS* b, SharedFile* out) {
    DSSHAREDFILE shared{};
    // The struct carries the question as well as the answer: other must be set before the call.
    shared.other = b;
    // On failure or no shared file, *out stays untouched.
    if (host_access_data_set_attribute(a, hostdata::kAttrSharedFile, &shared) != 0 ||
        shared.shared == 0)
        return false;
    auto text = [](const char* s, int16_t n, size_t size) {
        // Clamps the host's length to 0..size, so -1 yields an empty string.
        return std::string(s, std::min(static_cast<size_t>(std::max<int16_t>(n, 0)), size));
    };
    out->file = text(shared.file, shared.file_length, sizeof shared.file);
    out->other_file = text(shared.other_file, shared.other_file_length, sizeof shared.other_file);
    out->target = text(shared.target, shared.target_length, sizeof shared.target);
    return true;
}

}  // namespace pelox::core
