// The log's word on a wait for another program's lock of a directory.
#include <filesystem>

#include "host/data/data_state.h"
#include "host/message_numbers.h"
#include "host/step/host.h"

namespace pelox::host::data {

namespace {

void say_waiting(void* context, const std::string& dir) {
    Host& host = *static_cast<Host*>(context);
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::weakly_canonical(dir, ec);
    const std::string shown = ec ? dir : full.string();
    const std::string library = library_of_directory(host, dir);
    if (library.empty())
        data_message(host, msg::data::kLockWaitDirectory, {shown});
    else
        data_message(host, msg::data::kLockWaitLibrary, {library, shown});
}

}  // namespace

std::unique_ptr<LockWaitListening> listen_for_lock_waits(Host& host) {
    return std::make_unique<LockWaitListening>(LockWaitListener{&say_waiting, &host});
}

}  // namespace pelox::host::data
