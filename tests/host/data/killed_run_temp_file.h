// A temporary file as a killed run leaves it: made as the program makes
// one, part written, its descriptor (and with it its lock) closed as a kill
// closes it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/data/temp_files.h"

namespace pelox::test {

inline std::filesystem::path temp_file_left_by_killed_run(const std::filesystem::path& dir,
                                                          const std::string& stem,
                                                          const char* suffix) {
    std::string path;
    int fd = -1;
    host::data::TempFileMark mark;
    EXPECT_EQ(host::data::make_temp(dir, stem, suffix, &path, &fd, &mark), "");
    EXPECT_EQ(::write(fd, "half", 4), 4);
    ::close(fd);
    mark.forget();
    return path;
}

}  // namespace pelox::test
