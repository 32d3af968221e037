// Where a write of a path lands: the end of its chain of symbolic links (a
// descriptor's name such as /dev/stdout ends it), what stands there, and
// whether two paths lead to one file.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace pelox::host::data {

// What a file is, by its mode; kNone where nothing stands.
enum class FileKind {
    kNone,
    kRegular,
    kDirectory,
    kFifo,
    kCharacterDevice,
    kBlockDevice,
    kSocket,
    kOther,
};
FileKind file_kind(mode_t mode);
// For messages: "a regular file", "a directory", "a named pipe (FIFO)",
// "a character device", "a block device", "a socket", ...
const char* file_kind_name(FileKind kind);

struct WriteTarget {
    // The end of the chain of links: a file, also one that does not exist
    // yet, or the name of an open descriptor (/proc/PID/fd/N), which is not
    // followed: the kernel's link there leads to the open file itself, also
    // one that has no name (a pipe), so that reading it as an ordinary link
    // leads nowhere.
    std::string file;
    FileKind kind = FileKind::kNone;  // of what stands there (through a descriptor, the open file)
    dev_t device = 0;
    ino_t inode = 0;
    // Whether `file` names a descriptor: of the process `pid`, number `number`.
    bool descriptor = false;
    pid_t pid = 0;
    int number = -1;
    // The system's reason when what stands at `file` could not be looked at
    // (a name too long, a directory that cannot be searched); 0 when it was,
    // or when nothing stands there.
    int error = 0;

    bool own_descriptor() const { return descriptor && pid == getpid(); }
};

// Follows `path` through its symbolic links, as the system does (a relative
// target read from the link's own directory), up to a last target that does
// not exist yet or a descriptor's name, and looks at what stands there.
// False, with the problem, for a chain of more than 40 links (a loop) or a
// link that cannot be read.
bool find_write_target(const std::string& path, WriteTarget* out, std::string* problem);

// The file that writing `path` reaches: find_write_target's `file`.
bool linked_file(const std::string& path, std::string* file, std::string* problem);

// The place a write of `path` reaches, for comparisons: absolute, "." and
// ".." resolved, every link followed (find_write_target); a path that
// cannot be resolved is taken as written.
std::filesystem::path written_place(const std::string& path);

// Whether a write of either path lands at one place: the same directory
// entry once links are followed (written_place).  Two hard links of one
// file are two places: a file renamed over one leaves the other as it was.
bool same_written_place(const std::string& a, const std::string& b);

// Whether two paths name one file: the same place once links are followed,
// or one existing file reached by two names.
bool same_written_file(const std::string& a, const std::string& b);

}  // namespace pelox::host::data
