// One copy of each distinct text of the step.
#include "host/services/text_pool.h"

#include <utility>

namespace pelox::host {

HostText* TextPool::keep(std::string_view s) {
    if (auto it = index_.find(s); it != index_.end()) return it->second;
    HostText& entry = texts_.emplace_back(HostText{std::string(s)});
    index_.emplace(std::string_view(entry.text), &entry);
    return &entry;
}

HostText* TextPool::keep(std::string&& s) {
    if (auto it = index_.find(std::string_view(s)); it != index_.end()) return it->second;
    HostText& entry = texts_.emplace_back(HostText{std::move(s)});
    index_.emplace(std::string_view(entry.text), &entry);
    return &entry;
}

}  // namespace pelox::host
