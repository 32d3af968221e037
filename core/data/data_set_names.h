// The names of a data set as messages show them, and whether two handles
// name one data set.
#pragma once

#include <cstdint>
#include <string>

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
// The library name without its blank padding: "WORK".
std::string library_name(const DataSetNames& names);
// The two-level name of a data set as messages show it: "WORK.hs".
std::string data_set_label(HOSTDS* ds);

// Whether two handles (input or output) name one data set: the same files,
// by the place the host gives (its library's directory and the member's
// file stem, without regard to case), however the library was named; by
// the library and member names where the host gives no place.
bool same_data_set(HOSTDS* a, HOSTDS* b);

// A file two data sets share: its name as each names it, and the file both
// lead to at the end of their links.
struct SharedFile {
    std::string file;        // as the first data set names it
    std::string other_file;  // as the second names it
    std::string target;      // where both lead
};

// Whether a file of `a` (its CSV file or its sidecar, at the end of their
// links) is a file of `b`, as the host finds it: a data set that reaches
// another's file through a link.  When it is, *out says which.
bool shares_a_file(HOSTDS* a, HOSTDS* b, SharedFile* out);

}  // namespace pelox::core
