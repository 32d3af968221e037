// The sidecar NAME.meta.json of a data set: its TYPE, label and, per
// variable, the type, length, label and formats, read and written as JSON,
// with the stamp of the CSV file it was written with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/csv_stamp.h"
#include "host/data/table.h"

namespace pelox::host::data {

// One variable's entry of the sidecar.
struct SidecarVar {
    Variable var;
    bool has_type = false;
    bool has_length = false;
};

struct Sidecar {
    std::string type;  // upper case, at most 8 characters
    std::string label;
    std::vector<SidecarVar> vars;
    // The CSV file's stamp; absent in a sidecar written by hand or by an
    // earlier version, whose pair is read unchecked.
    std::optional<CsvStamp> csv;
};

// Reads a sidecar's text; returns an empty string or a one-line problem
// (naming `file`, when given, where the text holds a number out of range).
std::string read_sidecar(std::string_view text, Sidecar* out, const std::string& file = {});

// The sidecar text (JSON) describing the table's TYPE, label and variables
// and the stamp of the CSV file written with it.
std::string sidecar_text(const std::string& type, const std::string& label,
                         const std::vector<Variable>& vars, const CsvStamp& csv);

}  // namespace pelox::host::data
