// Runs the pelox program as users run it and reads back its log and JSON.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/test_util.h"

namespace pelox::test {

struct PeloxRun {
    int exit_code;
    std::string log;
    nlohmann::json json;
};

// A private scratch directory for this test process.
inline std::filesystem::path scratch_dir() {
    const auto dir = std::filesystem::temp_directory_path() / ("pelox_e2e_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

inline PeloxRun run_pelox(const std::string& args) {
    const auto dir = scratch_dir();
    const std::string json = (dir / "out.json").string();
    const std::string log = (dir / "log.txt").string();
    std::filesystem::remove(json);
    const std::string cmd = binary_path("pelox") + " --json " + json + " --log " + log + " " + args + " > " +
                            (dir / "listing.txt").string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    PeloxRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", nullptr};
    std::ifstream lin(log);
    std::stringstream ss;
    ss << lin.rdbuf();
    r.log = ss.str();
    std::ifstream jin(json);
    if (jin) r.json = nlohmann::json::parse(jin);
    return r;
}

// Writes a program file into the scratch directory and returns its path.
inline std::string write_program(const std::string& name, const std::string& text) {
    const auto path = scratch_dir() / name;
    std::ofstream(path) << text;
    return path.string();
}

}  // namespace pelox::test
