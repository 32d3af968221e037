// Libraries and members: a library is a directory, member NAME is the file
// NAME.csv with the optional sidecar NAME.meta.json.  Names are checked
// before any path is formed; no other path is ever built from user text.
#pragma once

#include <string>
#include <vector>

namespace pelox::host {
class Host;
}

namespace pelox::host::data {

struct MemberName {
    std::string library;  // upper case
    std::string member;   // as written
};

// Splits "member" (library WORK) or "library.member" and checks both names:
// 1-32 letters, digits and underscores, not starting with a digit.  Returns
// an empty string or a one-line problem.
std::string parse_member_name(const std::string& text, MemberName* out);

// The directory of a library, or an empty string when it is not assigned.
// WORK is the --work directory (the host option WORK, default ".").
std::string library_directory(Host& host, const std::string& library);

// The name of a library whose directory `dir` is, by any path to it (WORK
// first), or an empty string when it is no library's.
std::string library_of_directory(Host& host, const std::string& dir);

// The file name stem of a member in a directory: the member name itself, or
// the stem of the one existing NAME.csv whose name matches it apart from case.
std::string member_stem(const std::string& dir, const std::string& member);

// The files of a directory whose names differ from member + ".csv" only in
// case (but not in none), the suffix's included, in name order: what a user sees who is told
// that the data set does not exist.  Listed, never opened.
std::vector<std::string> member_file_case_variants(const std::string& dir,
                                                   const std::string& member);

std::string csv_path(const std::string& dir, const std::string& stem);
std::string sidecar_path(const std::string& dir, const std::string& stem);

}  // namespace pelox::host::data
