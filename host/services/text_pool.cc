// One copy of each distinct text of the step.
#include "host/services/text_pool.h"

namespace pelox::host {

HostText* TextPool::keep(std::string s) {
    if (auto it = texts_.find(std::string_view(s)); it != texts_.end()) return it->second.get();
    auto entry = std::make_unique<HostText>(HostText{std::move(s)});
    HostText* raw = entry.get();
    texts_.emplace(std::string_view(raw->text), std::move(entry));
    return raw;
}

}  // namespace pelox::host
