// What a run of pelox reports beside the listing: per step its return code,
// status macro variables and messages, written as JSON (the form tests read).
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "host/step_runner.h"

namespace pelox::host {

struct StepRecord {
    int number = 0;
    StepResult result;
    std::vector<std::pair<std::string, std::string>> status;  // PELOX_RC ... PELOX_HESS
};

struct RunReport {
    std::vector<StepRecord> steps;
};

// The status macro variables, in their order.
inline constexpr const char* kStatusMacros[] = {"PELOX_RC", "PELOX_OPT", "PELOX_SE", "PELOX_HESS"};

// Writes the JSON report; returns an empty string or the problem.
std::string write_json_report(const std::string& path, const RunReport& report, const Host& host);
// Writes the HTML report; returns an empty string or the problem.
std::string write_html_report(const std::string& path, const RunReport& report, const Host& host);
// Escapes text for HTML.
std::string html_escape(const std::string& s);

// Writes path atomically: to a temporary file beside it, renamed when complete.
std::string write_file_atomically(const std::string& path, const std::string& content);

}  // namespace pelox::host
