// A statement node under construction, and its conversion into the records
// the module reads (STMTNODE, option slots, chained name lists, arrays),
// allocated in the step's memory so that they live until the step ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "grammar/grammar_types.h"
#include "host/services/arena.h"
#include "stmtnode.h"

extern "C" struct HOSTDS;

namespace pelox::host::parse {

// Thrown when the step's memory cannot hold the parse.
struct ParseOutOfMemory {};

enum class SlotKind : unsigned char {
    Empty,
    Number,
    Count,
    Text,
    Keyword8,
    DataSet,
    Names,
    Doubles,
    Ints,
    Pointer
};
const char* slot_kind_name(SlotKind k);

struct SlotBuild {
    bool given = false;
    SlotKind kind = SlotKind::Empty;
    double number = 0;        // Number
    int32_t count = 0;        // Count, Pointer
    void* pointer = nullptr;  // Pointer: a host record that outlives the parse
    std::string text;         // Text, Keyword8
    HOSTDS* dataset = nullptr;
    std::vector<std::string> names;
    std::vector<double> doubles;
    std::vector<int32_t> ints;
};

struct NodeBuild {
    std::string keyword;  // canonical, upper case; stored as 8 blank-padded characters
    int line = 0;
    int column = 0;
    std::array<uint8_t, 32> flags{};
    std::vector<SlotBuild> slots;

    void set_flag(grammar::FlagBit f) {
        if (f.set()) flags[f.byte - 40] |= f.mask;
    }
    // Slot k of the block (the table guarantees k <= last slot).
    SlotBuild& slot(int k) { return slots.at(static_cast<size_t>(k)); }
    // Marks slot k as a list of the given kind (given, possibly empty).
    SlotBuild& list(int k, SlotKind kind) {
        SlotBuild& s = slot(k);
        s.given = true;
        s.kind = kind;
        return s;
    }
};

// Bump allocation of zero-filled blocks from the step's arena, in chunks.
class StepMemory {
  public:
    explicit StepMemory(Arena& arena) : arena_(arena) {}
    void* allocate(size_t size, size_t align = alignof(std::max_align_t));

  private:
    Arena& arena_;
    char* cursor_ = nullptr;
    size_t left_ = 0;
};

// Builds the node's records.  Throws ParseOutOfMemory.
STMTNODE* materialize(const NodeBuild& b, StepMemory& mem);

// A chained name list of the given names (null for none).
void* make_name_list(const std::vector<std::string>& names, StepMemory& mem);

}  // namespace pelox::host::parse
