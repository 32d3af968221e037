// The library and member names of a data set, for messages.
#include "core/data/data_set_names.h"

#include <cstring>

#include "core/host/host_bindings.h"

namespace pelox::core {

void get_data_set_names(HOSTDS* ds, DataSetNames* out) {
    std::memset(out->library, ' ', sizeof out->library);
    out->member_length = 0;
    host_access_data_set_attribute(ds, hostdata::kAttrLibrary, out->library);
    // The host writes a 16-bit length followed by the text.
    char buffer[sizeof(int16_t) + hostdata::kMaxNameLength] = {};
    host_access_data_set_attribute(ds, hostdata::kAttrMember, buffer);
    int16_t length = 0;
    std::memcpy(&length, buffer, sizeof length);
    if (length < 0) length = 0;
    if (length > hostdata::kMaxNameLength) length = hostdata::kMaxNameLength;
    out->member_length = length;
    std::memcpy(out->member, buffer + sizeof(int16_t), static_cast<size_t>(length));
}

}  // namespace pelox::core
