// Statement nodes and their lists in the step's memory.
#include "host/parse/node_builder.h"

#include <algorithm>
#include <cstring>

#include "grammar/value_blocks.h"

namespace pelox::host::parse {

namespace {

// Copies a statement held in ordinary strings and vectors into flat records in the step's arena.
// materialize() fills the node and one option slot per SlotBuild, and calls make_name_list() and
// copy_array() for slots that hold lists. All of them draw on StepMemory::allocate(), which hands
// out pieces of 64 KiB chunks and throws ParseOutOfMemory when the arena gives nothing. The
// records rely on zero-filled memory: fields left unwritten are zero or null.
constexpr size_t kChunk = 64 * 1024;

// Copies raw bytes, so T must be trivially copyable, as double and int32_t are. An empty vector
// gives null, to go with a count of 0.
template <class T>
T* copy_array(const std::vector<T>& v, StepMemory& mem) {
    if (v.empty()) return nullptr;
    auto* p = static_cast<T*>(mem.allocate(sizeof(T) * v.size(), alignof(T)));
    std::memcpy(p, v.data(), sizeof(T) * v.size());
    return p;
}

// Goes through memcpy so that the target needs no alignment and no int32_t object has to exist
// there.
void put_int32(unsigned char* at, int32_t v) { std::memcpy(at, &v, sizeof v); }

}  // namespace

const char* slot_kind_name(SlotKind k) {
    switch (k) {
        case SlotKind::Empty:
            return "empty";
        case SlotKind::Number:
            return "number";
        case SlotKind::Count:
            return "count";
        case SlotKind::Text:
            return "text";
        case SlotKind::Keyword8:
            return "keyword";
        case SlotKind::DataSet:
            return "data set";
        case SlotKind::Names:
            return "names";
        case SlotKind::Doubles:
            return "doubles";
        case SlotKind::Ints:
            return "codes";
        case SlotKind::Pointer:
            return "record";
    }
    return "?";
}

void* StepMemory::allocate(size_t size, size_t align) {
    // A request for nothing still gets a pointer of its own that is not null.
    if (size == 0) size = 1;
    // Bytes to the next multiple of align: an address ending 5 past a multiple of 8 needs 3, and
    // an aligned one needs 0 thanks to the outer remainder.
    const size_t pad = (align - reinterpret_cast<uintptr_t>(cursor_) % align) % align;
    if (cursor_ == nullptr || pad + size > left_) {
        // Reached only when the request does not fit the current chunk. Above 16 KiB it goes
        // straight to the arena, and cursor_ and left_ stay as they are, so the rest of the chunk
        // remains usable.
        if (size > kChunk / 4) {
            // Large blocks get their own allocation rather than wasting a chunk.
            void* p = arena_.allocate(size);
            if (p == nullptr) throw ParseOutOfMemory{};
            return p;
        }
        // The unused tail of the old chunk is given up. If this fails, the null cursor makes the
        // next call ask the arena again.
        cursor_ = static_cast<char*>(arena_.allocate(kChunk));
        if (cursor_ == nullptr) {
            left_ = 0;
            throw ParseOutOfMemory{};
        }
        left_ = kChunk;
        return allocate(size, align);
    }
    char* p = cursor_ + pad;
    cursor_ = p + size;
    left_ -= pad + size;
    return p;  // arena blocks are zero-filled and never reused
}

// Each block holds the index of its first name, its name count, its size in bytes, the index of
// its last name and a link, then the names as a length byte and characters. Indexes count from 0
// over the whole list: with one name more than a block holds, the second block starts at
// kNamesPerBlock and has count 1.
void* make_name_list(const std::vector<std::string>& names, StepMemory& mem) {
    using namespace grammar;
    if (names.empty()) return nullptr;
    unsigned char* first = nullptr;
    unsigned char* prev = nullptr;
    for (size_t start = 0; start < names.size(); start += kNamesPerBlock) {
        const size_t end = std::min(names.size(), start + static_cast<size_t>(kNamesPerBlock));
        size_t bytes = kNameBlockHead;
        // One length byte per name: "AB" and "C" add 3 + 2 = 5 bytes to the head.
        for (size_t i = start; i < end; ++i) bytes += 1 + names[i].size();
        auto* block = static_cast<unsigned char*>(mem.allocate(bytes, alignof(void*)));
        put_int32(block + 0, static_cast<int32_t>(start));
        put_int32(block + 4, static_cast<int32_t>(end - start));
        put_int32(block + 16, static_cast<int32_t>(bytes));
        put_int32(block + kNameBlockLast, static_cast<int32_t>(end - 1));
        unsigned char* p = block + kNameBlockHead;
        for (size_t i = start; i < end; ++i) {
            // Names longer than a length byte are refused by the parser.
            const size_t n = std::min(names[i].size(), static_cast<size_t>(kMaxListName));
            *p++ = static_cast<unsigned char>(n);
            std::memcpy(p, names[i].data(), n);
            p += n;
        }
        // A block is linked only once its successor exists; the last link keeps the arena's zeros
        // and so ends the chain.
        if (prev != nullptr) std::memcpy(prev + kNameBlockNext, &block, sizeof block);
        if (first == nullptr) first = block;
        prev = block;
    }
    return first;
}

STMTNODE* materialize(const NodeBuild& b, StepMemory& mem) {
    auto* node = static_cast<STMTNODE*>(mem.allocate(sizeof(STMTNODE), alignof(STMTNODE)));
    // Blanks first, then the keyword over them: SORT is stored with four trailing blanks, and a
    // keyword longer than the field is cut.
    std::memset(node->keyword, ' ', sizeof node->keyword);
    std::memcpy(node->keyword, b.keyword.data(), std::min(b.keyword.size(), sizeof node->keyword));
    node->line = b.line;
    node->column = b.column;
    // The length is that of the node's field, which must therefore not exceed the 32 bytes of
    // b.flags.
    std::memcpy(node->flags, b.flags.data(), sizeof node->flags);
    node->nvalues = static_cast<int32_t>(b.slots.size());
    node->values =
        static_cast<OPTSLOT*>(mem.allocate(sizeof(OPTSLOT) * b.slots.size(), alignof(OPTSLOT)));
    for (size_t k = 0; k < b.slots.size(); ++k) {
        const SlotBuild& s = b.slots[k];
        OPTSLOT& o = node->values[k];
        // Kept apart from the kind, so a slot can be marked as given and yet carry no value.
        o.given = s.given ? 1 : 0;
        switch (s.kind) {
            case SlotKind::Empty:
                break;
            case SlotKind::Number:
                o.value.number = s.number;
                break;
            case SlotKind::Count:
                o.value.count = s.count;
                break;
            case SlotKind::Text: {
                // The extra byte stays zero from the arena and terminates the text; the count
                // leaves it out. An empty text thus has a non-null pointer and count 0.
                auto* t = static_cast<char*>(mem.allocate(s.text.size() + 1, 1));
                std::memcpy(t, s.text.data(), s.text.size());
                o.value.count = static_cast<int32_t>(s.text.size());
                o.extra = t;
                break;
            }
            case SlotKind::Keyword8:
                std::memset(o.value.text, ' ', sizeof o.value.text);
                std::memcpy(o.value.text, s.text.data(),
                            std::min(s.text.size(), sizeof o.value.text));
                break;
            case SlotKind::DataSet:
                o.value.dataset = s.dataset;
                break;
            case SlotKind::Names:
                // An empty list has count 0 and a null pointer, here and in the two array cases
                // below.
                o.value.count = static_cast<int32_t>(s.names.size());
                o.extra = make_name_list(s.names, mem);
                break;
            case SlotKind::Doubles:
                o.value.count = static_cast<int32_t>(s.doubles.size());
                o.extra = copy_array(s.doubles, mem);
                break;
            case SlotKind::Ints:
                o.value.count = static_cast<int32_t>(s.ints.size());
                o.extra = copy_array(s.ints, mem);
                break;
            case SlotKind::Pointer:
                o.value.count = s.count;
                // The pointer is stored as it is, not copied, so its target must live as long as
                // the node is read.
                o.extra = s.pointer;
                break;
        }
    }
    return node;
}

}  // namespace pelox::host::parse
