// Statement nodes of the host parser's tree and their option slots.
#pragma once

#include <cstdint>

extern "C" {

// One 24-byte option slot of a statement's option-value block.
struct OPTSLOT {
    uint8_t given;  // nonzero when the option was written in the statement
    uint8_t filler[7];
    union {
        double number;  // numeric and enumerated options
        int32_t count;  // list options
        void* dataset;  // data-set options: the host data-set handle
        char text[8];   // keyword texts stored as 8 blank-padded characters
    } value;
    void* extra;  // list options: the list
};
static_assert(sizeof(OPTSLOT) == 24);

// A statement node.  Flag byte b (40 <= b <= 71) of the node is flags[b - 40];
// option flag number n is bit 0x80 >> (n % 8) of byte 40 + n / 8.
//
// The host parser makes one node per statement, the PROC statement first
// (keyword "PROC"), then the others in submission order under their
// canonical keyword (a second spelling is stored as the statement it spells;
// STD and VARIANCE are two statements).  The BY statement makes no node: its
// BY information is slot 0 of the PROC node.  Which slot and flag each option lands in
// is the statement table's (include/grammar/statement_table.h); the layouts
// of the statements with content are in include/grammar/value_blocks.h.  A
// slot the statement wrote has `given` set; the PROC node's DATA= slot (26)
// holds the default input data set when DATA= was not written, with `given`
// left clear.
struct STMTNODE {
    STMTNODE* next;   // next statement in submission order
    char keyword[8];  // upper case, blank-padded, not terminated
    int32_t line;     // where the statement starts in the program (1-based)
    int32_t column;
    int32_t index;  // position in the submission, from 0
    int32_t parser_use[3];
    uint8_t flags[32];  // node bytes 40 .. 71
    OPTSLOT* values;    // the option-value block
    int32_t nvalues;    // slots in the block
    int32_t filler;
    void* parser_data;  // the host parser's own per-node data
};
static_assert(__builtin_offsetof(STMTNODE, flags) == 40);

}  // extern "C"

inline uint8_t& stmt_byte(STMTNODE* node, int b) { return node->flags[b - 40]; }
inline uint8_t stmt_byte(const STMTNODE* node, int b) { return node->flags[b - 40]; }
inline bool stmt_bit(const STMTNODE* node, int b, uint8_t bit) {
    return (node->flags[b - 40] & bit) != 0;
}
inline void stmt_set_bit(STMTNODE* node, int b, uint8_t bit, bool on) {
    if (on)
        node->flags[b - 40] |= bit;
    else
        node->flags[b - 40] &= static_cast<uint8_t>(~bit);
}
// A flag of a statement node: bit `bit` of node byte `byte`.  The places
// of every statement's flags are named in proc_options.h and
// grammar/value_blocks.h.
struct OptFlag {
    int byte;
    uint8_t bit;
};
inline bool opt_on(const STMTNODE* n, OptFlag f) { return stmt_bit(n, f.byte, f.bit); }
inline void opt_set(STMTNODE* n, OptFlag f, bool on) { stmt_set_bit(n, f.byte, f.bit, on); }
inline bool stmt_option_flag(const STMTNODE* node, int n) {
    return stmt_bit(node, 40 + n / 8, static_cast<uint8_t>(0x80 >> (n % 8)));
}
inline OPTSLOT* stmt_slot(STMTNODE* node, int k) {
    return node->values ? &node->values[k] : nullptr;
}
// Whether the node's keyword is the 8-character, blank-padded key (a null key never matches).
inline bool stmt_keyword_is(const STMTNODE* node, const char* key) {
    return key != nullptr && __builtin_memcmp(node->keyword, key, 8) == 0;
}
// Element count and elements of a list slot.
inline int stmt_list_count(const STMTNODE* node, int k) {
    return node->values != nullptr ? node->values[k].value.count : 0;
}
template <class T>
inline const T* stmt_list(const STMTNODE* node, int k) {
    return static_cast<const T*>(node->values[k].extra);
}
