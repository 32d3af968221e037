// Libraries and members.
#include "host/data/library.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "host/data/table.h"
#include "host/lex/ascii.h"
#include "host/step/host.h"

namespace pelox::host::data {

namespace {

constexpr const char* kWorkLibrary = "WORK";
constexpr const char* kCsvSuffix = ".csv";
constexpr const char* kSidecarSuffix = ".meta.json";

std::string describe_name_problem(const std::string& what, const std::string& name) {
    return "\"" + name + "\" is not a valid " + what +
           " name: use 1 to 32 letters, digits and underscores, not starting with a digit";
}

}  // namespace

std::string parse_member_name(const std::string& text, MemberName* out) {
    const size_t dot = text.find('.');
    std::string lib = kWorkLibrary;
    std::string member = text;
    if (dot != std::string::npos) {
        lib = text.substr(0, dot);
        member = text.substr(dot + 1);
        if (!valid_member_name(lib)) {
            return describe_name_problem("library", lib);
        }
    }
    // The check refuses ".", "/", blanks and every other character that could
    // reach outside the library's directory.
    if (!valid_member_name(member)) {
        return describe_name_problem("data-set", member);
    }
    out->library = upper(lib);
    out->member = member;
    return {};
}

std::string library_directory(Host& host, const std::string& library) {
    const std::string lib = upper(library);
    if (const std::string* dir = host.library(lib)) return *dir;
    if (lib == kWorkLibrary) {
        const std::string* work = host.option("WORK");
        return work != nullptr && !work->empty() ? *work : std::string(".");
    }
    return {};
}

std::string library_of_directory(Host& host, const std::string& dir) {
    std::error_code ec;
    if (std::filesystem::equivalent(dir, library_directory(host, kWorkLibrary), ec))
        return kWorkLibrary;
    for (const auto& [name, library_dir] : host.libraries()) {
        if (std::filesystem::equivalent(dir, library_dir, ec)) return name;
    }
    return {};
}

std::string member_stem(const std::string& dir, const std::string& member) {
    // The member's own name (a link to nowhere too) needs no listing of a
    // folder that may hold thousands of files.
    struct stat st;
    if (lstat(csv_path(dir, member).c_str(), &st) == 0) return member;
    std::string found;
    int matches = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const std::string suffix = kCsvSuffix;
            if (name.size() <= suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            const std::string stem = name.substr(0, name.size() - suffix.size());
            if (stem == member) {
                closedir(d);
                return member;
            }
            if (equal_nocase(stem, member) && check_name(stem) == hostdata::kNameValid) {
                found = stem;
                ++matches;
            }
        }
        closedir(d);
    }
    return matches == 1 ? found : member;
}

std::vector<std::string> member_file_case_variants(const std::string& dir,
                                                   const std::string& member) {
    std::vector<std::string> found;
    const std::string wanted = member + kCsvSuffix;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The name itself is no variant (a link to nowhere stands there).
            if (name != wanted && equal_nocase(name, wanted)) found.push_back(name);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string csv_path(const std::string& dir, const std::string& stem) {
    return dir + "/" + stem + kCsvSuffix;
}

std::string sidecar_path(const std::string& dir, const std::string& stem) {
    return dir + "/" + stem + kSidecarSuffix;
}

}  // namespace pelox::host::data
