// The error of an input value beyond the bounds that keep the data passes
// from overflowing.
#include "data/input_magnitude.h"

#include <string>

#include "core/data/data_set_names.h"
#include "core/host/host_bindings.h"
#include "host/message_numbers.h"

namespace pelox::data {

using pelox::core::host_emit_message;
using pelox::core::host_get_variable_info;

void report_value_out_of_bounds(HOSTDS* ds, int32_t number, bool count, double value,
                                double observation) {
    pelox::core::DataSetNames names{};
    pelox::core::get_data_set_names(ds, &names);
    const std::string library = pelox::core::library_name(names);
    VARINFO info{};
    host_get_variable_info(ds, number, &info);
    const std::string variable(info.name, static_cast<size_t>(info.name_length));
    host_emit_message(msg::kCatalogue, count ? msg::kFreqOutOfBounds : msg::kValueOutOfBounds,
                      library, names.member_length, names.member, variable, value,
                      static_cast<int64_t>(observation),
                      count ? kLargestCount : kLargestDataMagnitude);
}

}  // namespace pelox::data
