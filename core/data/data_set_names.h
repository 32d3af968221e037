// The names of a data set as messages show them.
#pragma once

#include <cstdint>

#include "host/data_records.h"

namespace pelox::core {

// The names of a data set for messages: the library name (8 characters,
// blank-padded) and the member name with its length.
struct DataSetNames {
    char library[hostdata::kLibraryNameWidth];
    int16_t member_length;
    char member[hostdata::kMaxNameLength];
};
void get_data_set_names(HOSTDS* ds, DataSetNames* out);

}  // namespace pelox::core
