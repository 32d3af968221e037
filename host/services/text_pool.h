// The texts a step makes through the host (HOSTTEXT): kept until the step
// ends, one copy of each distinct text.  The module makes a new text for
// every label of every table and rarely releases one; with many BY groups
// the same few hundred labels come again for every group, so equal texts
// share one entry and the step holds only its distinct texts.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelox::host {

struct HostText {
    std::string text;
};

class TextPool {
  public:
    // The step's text equal to `s`, made on first use.  Texts are never
    // changed once made, so handing out one entry to several callers is safe.
    // The text is copied only when it is new.
    HostText* keep(std::string_view s);
    HostText* keep(std::string&& s);
    // Drops every text (the index keeps its room for the next step).
    void clear();
    size_t size() const { return texts_.size(); }

    // The text of a catalogue message without arguments, once made in this
    // step (null before): tables make the same labels again and again.
    HostText* message(int catalogue, int number) const {
        const auto it = messages_.find(message_key(catalogue, number));
        return it == messages_.end() ? nullptr : it->second;
    }
    void keep_message(int catalogue, int number, HostText* text) {
        messages_.emplace(message_key(catalogue, number), text);
    }

  private:
    // A place of the index: an entry and the hash of its text.
    struct Slot {
        HostText* text = nullptr;
        size_t hash = 0;
    };
    // The place of s in the index: its entry's, or the empty one it would take.
    Slot& slot_of(std::string_view s, size_t hash);
    HostText* add(Slot& slot, size_t hash, std::string&& s);

    static uint64_t message_key(int catalogue, int number) {
        return static_cast<uint64_t>(static_cast<uint32_t>(catalogue)) << 32 |
               static_cast<uint32_t>(number);
    }

    // The entries, at fixed addresses until the step ends.
    std::deque<HostText> texts_;
    // The entries by the hash of their text: open addressing with linear
    // probing, a power of two of places and at most half of them taken, so
    // that a text made again costs one hash and a comparison or two, and a
    // new one no allocation but its own.
    std::vector<Slot> index_;
    std::unordered_map<uint64_t, HostText*> messages_;
};

}  // namespace pelox::host
