// The check that a data set read as observations is not a matrix whose TYPE
// was left out (a sidecar lost, or never written).
#include "data/matrix_layout.h"

#include <cstring>
#include <string>

#include "core/data/data_set_names.h"
#include "core/data/reading_pass.h"
#include "core/data/text_cause.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"

using namespace pelox::core;

namespace pelox::data {

namespace {

constexpr int kTypeWidth = 8;
// _TYPE_ is read wider than its key words so that a longer value is taken
// for none of them.
constexpr int kTypeRead = 64;
constexpr int kNameWidth = hostdata::kMaxNameLength;

constexpr const char* kMatrixRowTypes[] = {"COV     ", "CORR    ", "UCOV    ", "UCORR   ",
                                           "SSCP    "};

bool names_numeric_variable(HOSTDS* ds, const char* name, int length) {
    int32_t number = 0;
    if (length <= 0 || host_find_variable(ds, name, length, &number, 0) == 0 || number <= 0)
        return false;
    VARINFO info{};
    return host_get_variable_info(ds, number, &info) == 0 && info.type == kVarNumeric;
}

// The first matrix row of the data set's current BY group: its _TYPE_ key
// word and its _NAME_; false when there is none.
bool first_matrix_row(HOSTDS* ds, int32_t type_number, int32_t name_number, std::string* type,
                      std::string* name) {
    ReadingPass pass;
    char type_cell[kTypeRead];
    char name_cell[kNameWidth];
    if (pass.open(ds, 2) != 0) return false;
    pass.bind(type_number, type_cell, kTypeRead);
    pass.bind(name_number, name_cell, kNameWidth);
    pass.end_binding();
    pass.rewind();
    while (pass.next()) {
        pass.fetch();
        char key[kTypeWidth];
        if (!type_key(type_cell, kTypeRead, key)) continue;
        bool matrix_row = false;
        for (const char* t : kMatrixRowTypes) matrix_row |= std::memcmp(key, t, kTypeWidth) == 0;
        if (!matrix_row) continue;
        const int length = trimmed_length(name_cell, kNameWidth);
        if (!names_numeric_variable(ds, name_cell, length)) continue;
        type->assign(key, static_cast<size_t>(trimmed_length(key, kTypeWidth)));
        name->assign(name_cell, static_cast<size_t>(length));
        return true;
    }
    return false;
}

// The stem of the data set's file names (the member name as the files
// spell it), else the member name.
std::string file_stem(HOSTDS* ds, const DataSetNames& names) {
    DSPLACE place{};
    if (host_access_data_set_attribute(ds, hostdata::kAttrPlace, &place) == 0 &&
        place.stem_length > 0 && place.stem_length <= hostdata::kMaxNameLength)
        return std::string(place.stem, static_cast<size_t>(place.stem_length));
    return std::string(names.member, static_cast<size_t>(names.member_length));
}

}  // namespace

bool raw_data_is_no_matrix(HOSTDS* ds, const char* type) {
    const int32_t type_number = character_variable(ds, "_TYPE_", 6);
    const int32_t name_number = character_variable(ds, "_NAME_", 6);
    if (type_number == 0 || name_number == 0) return true;
    std::string row_type, row_name;
    if (!first_matrix_row(ds, type_number, name_number, &row_type, &row_name)) return true;
    DataSetNames names{};
    get_data_set_names(ds, &names);
    const std::string library = library_name(names);
    const std::string member(names.member, static_cast<size_t>(names.member_length));
    const std::string stem = file_stem(ds, names);
    const int given = trimmed_length(type, kTypeWidth);
    if (given == 0) {
        host_emit_message(msg::kCatalogue, msg::kMatrixWithoutType, library, member, row_type,
                          row_name, stem);
    } else {
        host_emit_message(msg::kCatalogue, msg::kMatrixOfOtherType, library, member, row_type,
                          row_name, stem, std::string(type, static_cast<size_t>(given)));
    }
    return false;
}

}  // namespace pelox::data
