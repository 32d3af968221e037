// One copy of each distinct text of the step.
#include "host/services/text_pool.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace pelox::host {

namespace {

// Places of the index when the first text comes (a step's labels fit).
constexpr size_t kFirstIndexSize = 512;

size_t hash_of(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

TextPool::Slot& TextPool::slot_of(std::string_view s, size_t hash) {
    if (index_.empty()) index_.resize(kFirstIndexSize);
    const size_t mask = index_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = index_[i];
        if (slot.text == nullptr || (slot.hash == hash && slot.text->text == s)) return slot;
    }
}

HostText* TextPool::add(Slot& slot, size_t hash, std::string&& s) {
    HostText& entry = texts_.emplace_back(HostText{std::move(s)});
    slot = Slot{&entry, hash};
    if (texts_.size() * 2 > index_.size()) {
        // Twice the places, each entry at the place its hash gives.
        std::vector<Slot> old(index_.size() * 2);
        old.swap(index_);
        const size_t mask = index_.size() - 1;
        for (const Slot& o : old) {
            if (o.text == nullptr) continue;
            size_t i = o.hash & mask;
            while (index_[i].text != nullptr) i = (i + 1) & mask;
            index_[i] = o;
        }
    }
    return &entry;
}

HostText* TextPool::keep(std::string_view s) {
    const size_t hash = hash_of(s);
    Slot& slot = slot_of(s, hash);
    return slot.text != nullptr ? slot.text : add(slot, hash, std::string(s));
}

HostText* TextPool::keep(std::string&& s) {
    const size_t hash = hash_of(s);
    Slot& slot = slot_of(s, hash);
    return slot.text != nullptr ? slot.text : add(slot, hash, std::move(s));
}

void TextPool::clear() {
    messages_.clear();
    std::fill(index_.begin(), index_.end(), Slot{});
    texts_.clear();
}

}  // namespace pelox::host
