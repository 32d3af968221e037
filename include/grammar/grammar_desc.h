// The grammar descriptor the module hands to the host parser: a 328-byte
// record of header numbers and the addresses of fifteen tables.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct GRAMMARDESC {
    uint16_t version;            // 1
    uint16_t first_nonterminal;  // 1016
    uint16_t terminal_count;     // 1015 vocabulary names
    uint16_t automaton_used;     // 28580 entries of table 4 in use
    const void* tables[15];      // tables 1 to 15, in order
    uint16_t word128;            // 127
    uint16_t word130;            // 63
    uint16_t table15_used;       // 1249
    uint8_t filler134[58];
    uint16_t token_type_count;  // 19 token-type names open the vocabulary
    uint8_t filler194[134];
};
static_assert(sizeof(GRAMMARDESC) == 328);
static_assert(offsetof(GRAMMARDESC, tables) == 8);
static_assert(offsetof(GRAMMARDESC, word128) == 128);
static_assert(offsetof(GRAMMARDESC, table15_used) == 132);
static_assert(offsetof(GRAMMARDESC, token_type_count) == 192);

}  // extern "C"

namespace pelox::grammar {

// Header numbers of the descriptor.
inline constexpr uint16_t kDescVersion = 1;
inline constexpr uint16_t kFirstNonterminal = 1016;
inline constexpr uint16_t kTerminalCount = 1015;
inline constexpr uint16_t kAutomatonUsed = 28580;
inline constexpr uint16_t kWord128 = 127;
inline constexpr uint16_t kWord130 = 63;
inline constexpr uint16_t kTable15Used = 1249;
inline constexpr uint16_t kTokenTypeNames = 19;

// Sizes of the fifteen tables in entries (16-bit words, except tables 9 and
// 12, which are bytes).  The rule and automaton tables are carried at these
// sizes; the statement grammar itself is the declarative statement table.
inline constexpr int kTableEntries[15] = {9152, 3024, 3024, 28928, 1216, 912,  912, 1552,
                                          7588, 1015, 1015, 1015,  1110, 1216, 1264};
inline constexpr int kVocabularyBytes = 7588;

// Attribute bytes of table 12.
inline constexpr uint8_t kAttrValueToken = 50;  // NAMEX .. MISSING
inline constexpr uint8_t kAttrEndMarker = 127;  // "$$$"
inline constexpr uint8_t kAttrOther = 10;

// Whether a descriptor carries the header this host parser was built for.
inline bool grammar_desc_valid(const GRAMMARDESC* d) {
    if (d == nullptr) return false;
    if (d->version != kDescVersion || d->first_nonterminal != kFirstNonterminal ||
        d->terminal_count != kTerminalCount || d->automaton_used != kAutomatonUsed ||
        d->word128 != kWord128 || d->word130 != kWord130 || d->table15_used != kTable15Used ||
        d->token_type_count != kTokenTypeNames) {
        return false;
    }
    for (const void* t : d->tables) {
        if (t == nullptr) return false;
    }
    return true;
}

}  // namespace pelox::grammar
