// Scratch files of the step: private, unlinked temporary files addressed by
// 64-bit byte positions.  Reading past what was written gives zeros.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelox::host::data {

struct ScratchFile {
    int fd = -1;
    int64_t position = 0;  // 0-based byte offset of the next transfer
    int64_t size = 0;      // logical size: the furthest byte written or sought
};

struct ScratchState {
    std::vector<std::unique_ptr<ScratchFile>> files;
};

// Opens a private scratch file in the temporary directory (no name:
// O_TMPFILE, or a random name unlinked at once).  Returns null and sets
// *error on failure.
ScratchFile* open_scratch(ScratchState& st, std::string* error);
bool is_scratch(const ScratchState& st, const ScratchFile* f);
// Positions at a 0-based byte offset; a position past the end extends the
// file with zeros.
std::string seek_scratch(ScratchFile* f, int64_t position);
std::string read_scratch(ScratchFile* f, void* buffer, int64_t bytes);
std::string write_scratch(ScratchFile* f, const void* buffer, int64_t bytes);
void close_scratch(ScratchState& st, ScratchFile* f);
void close_scratch_files(ScratchState& st);

}  // namespace pelox::host::data
