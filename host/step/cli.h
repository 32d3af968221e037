// The pelox command line.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelox::host {

struct CommandLine {
    std::string work_dir = ".";
    std::vector<std::pair<std::string, std::string>> libs;
    std::string html_file;
    std::string json_file;
    std::string log_file;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::pair<std::string, std::string>> macros;
    bool fp_traps = true;
    bool show_help = false;
    bool show_version = false;
    std::vector<std::string> programs;
    // Standard output or standard error goes into a file the run reads (a
    // data set's): nothing, a usage error neither, is written there.
    bool quiet_standard_output = false;
    bool quiet_standard_error = false;
    // The usage error is one of the command line's form (an unknown option,
    // one without its value, no program): the usage text follows it.  Every
    // other usage error (a file, a directory, a value) is said alone.
    bool wrong_form = false;
};

// Returns an empty string or a one-line usage error.
std::string parse_command_line(int argc, char** argv, CommandLine* out);

// The report ("--json FILE" or "--html FILE") that is written where
// standard output goes when that is a pipe, a socket or a terminal
// (`--json /dev/stdout | jq`); it takes standard output's place, and the
// listing is not written there.  Empty when no report does.  (A report
// over the regular file standard output goes to is a usage error.)
std::string report_on_standard_output(const CommandLine& cl);
const char* usage_text();

}  // namespace pelox::host
