// The files a run writes as it goes at its own offset (the listing, the
// log, standard error: `> out.txt`, `--log run.log`), watched for another
// process's writes under them.  A second run whose shell empties the file
// (`> out.txt` while the first run's listing goes there) or another
// program that empties or writes it leaves a file that no longer ends where
// this run's writes ended: before each write this run makes there, and at
// its end, the file's size is compared with the descriptor's offset, so
// that a damaged listing is said, not passed over with success.  A file
// appended to (O_APPEND: `>> all.txt`, which several runs may share) or
// one the run was started writing inside of (`1<> file`) is not watched:
// another's writes there move no offset of this run's.
#pragma once

#include <string>
#include <vector>

namespace pelox::host::data {

// Watches the regular file this process's descriptor `fd` writes into, as
// `what` ("the listing", "the log", "standard error"), where it writes at
// its own offset at the file's end.  A descriptor that shares its open file
// with one watched already (`2>&1`) is that one.
void watch_written_stream(int fd, const std::string& what);

// Stops watching `fd` (before it is closed).
void stop_watching_stream(int fd);

// Looks at the file that `fd` writes into, where it is watched: one that
// no longer ends at the descriptor's offset was changed by another
// process.  Called before the run writes there again.
void look_at_written_stream(int fd);

// Looks at every watched file, and says of each that was changed, once:
// "the listing in /d/out.txt was emptied or written over by another process
// while this run wrote it; ...".
std::vector<std::string> changed_written_streams();

}  // namespace pelox::host::data
