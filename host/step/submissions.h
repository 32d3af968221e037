// Splitting a program file into its submissions ("proc pelox ...; ... run;").
#pragma once

#include <string>
#include <vector>

namespace pelox::host {

struct Submission {
    std::string text;  // from "proc" up to and including "run;" (or the end)
    int first_line = 1;
};

// Returns an empty string, or a one-line description of the problem.
std::string split_program(const std::string& source, std::vector<Submission>* out);

}  // namespace pelox::host
