// The grammar descriptor: header numbers, the vocabulary tables built at
// compile time from the vocabulary, and the rule and automaton tables at
// their sizes.
#include "frame/grammar/grammar_descriptor.h"

#include <array>
#include <cstring>

#include "core/host/host_bindings.h"
#include "grammar/vocabulary.h"
#include "host/message_numbers.h"
#include "pelox_codes.h"

using pelox::core::g_hostctx;
using pelox::core::host_emit_message;
using pelox::core::host_stop_step;

namespace pelox::grammar {

namespace {

// Passed with the requested size in the out-of-memory message, to tell which allocation failed.
constexpr int kAllocSite = 1106;

// Offsets, tokens and attributes are parallel, one entry per name under the same index. Bytes is
// packed and must be reached through offsets.
struct VocabularyTables {
    std::array<uint8_t, kVocabularyBytes> bytes{};
    std::array<uint16_t, kVocabularySize> offsets{};
    std::array<uint16_t, kVocabularySize> tokens{};
    std::array<uint8_t, kVocabularySize> attributes{};
};

// Each name is a length byte followed by its characters, packed; name i has
// token i + 1.  The value-token types NAMEX .. MISSING (1 .. 10) and the end
// marker carry their own attribute bytes.
constexpr VocabularyTables build_vocabulary_tables() {
    // Runs during constant evaluation, where writing past the end of an array is a compile error
    // rather than silent damage.
    VocabularyTables t;
    int at = 0;
    for (int i = 0; i < kVocabularySize; ++i) {
        const std::string_view name = kVocabulary[i];
        // The offset addresses the length byte, not the first character. If the first name had
        // five characters, it would fill bytes 0 to 5 and the second name's offset would be 6.
        t.offsets[i] = static_cast<uint16_t>(at);
        t.bytes[at++] = static_cast<uint8_t>(name.size());
        for (char c : name) t.bytes[at++] = static_cast<uint8_t>(c);
        t.tokens[i] = static_cast<uint16_t>(i + 1);
        // The range tests the index, not the token: indexes 1 to 10 hold tokens 2 to 11, and index
        // 0 falls through to kAttrOther.
        t.attributes[i] = (i >= 1 && i <= 10)          ? kAttrValueToken
                          : (i == kVocabularySize - 1) ? kAttrEndMarker
                                                       : kAttrOther;
    }
    // Catches a vocabulary shorter than the declared byte count, which would otherwise leave zero
    // bytes at the end. A throw reached in constant evaluation stops the build.
    if (at != kVocabularyBytes) throw "vocabulary size differs from the descriptor's";
    return t;
}

// Being constexpr, this forces the builder to run at compile time, which is what turns its size
// check into a build error.
constexpr VocabularyTables kVocabularyTables = build_vocabulary_tables();

// The rule and automaton tables (1 to 8, 13 to 15) at their sizes.
uint16_t g_rule_bodies[kTableEntries[0]];
// Table n takes its size from kTableEntries[n - 1], since the tables are numbered from 1.
uint16_t g_rule_offsets[kTableEntries[1]];
uint16_t g_rule_lhs[kTableEntries[2]];
uint16_t g_automaton[kTableEntries[3]];
uint16_t g_nonterminal_a[kTableEntries[4]];
uint16_t g_action_opcodes[kTableEntries[5]];
uint16_t g_action_operand_starts[kTableEntries[6]];
uint16_t g_action_operands[kTableEntries[7]];
// The index jumps from 7 to 12 because tables 9 to 12 are the vocabulary's and live in
// kVocabularyTables.
uint16_t g_automaton_data_a[kTableEntries[12]];
uint16_t g_nonterminal_b[kTableEntries[13]];
uint16_t g_automaton_data_b[kTableEntries[14]];

}  // namespace

// These accessors return pointers into static storage, so they stay valid for as long as the
// program runs.
const uint8_t* vocabulary_bytes() { return kVocabularyTables.bytes.data(); }
const uint16_t* vocabulary_offsets() { return kVocabularyTables.offsets.data(); }
const uint16_t* vocabulary_tokens() { return kVocabularyTables.tokens.data(); }
const uint8_t* vocabulary_attributes() { return kVocabularyTables.attributes.data(); }

}  // namespace pelox::grammar

namespace pelox::frame {

GRAMMARDESC* make_grammar_descriptor() {
    using namespace pelox::grammar;
    HOSTALLOC* alloc = g_hostctx->allocator;
    auto* d = static_cast<GRAMMARDESC*>(alloc->allocate(alloc, sizeof(GRAMMARDESC), kAllocGrammar));
    // The code below writes through d unconditionally, so it relies on the stop to leave the
    // function here.
    if (d == nullptr) {
        host_emit_message(msg::kCatalogue, msg::kOutOfMemory,
                          static_cast<int64_t>(sizeof(GRAMMARDESC)),
                          static_cast<int64_t>(kAllocSite));
        host_stop_step(RC_MEMORY, 0);
    }
    // Clears the whole block first, so a field not assigned below reads as zero.
    std::memset(d, 0, sizeof *d);
    d->version = kDescVersion;
    d->first_nonterminal = kFirstNonterminal;
    d->terminal_count = kTerminalCount;
    d->automaton_used = kAutomatonUsed;
    d->word128 = kWord128;
    d->word130 = kWord130;
    d->table15_used = kTable15Used;
    d->token_type_count = kTokenTypeNames;
    // The position in this list is the table number less one, so the order must not change:
    // vocabulary_bytes() at index 8 is table 9.
    const void* tables[15] = {g_rule_bodies,
                              g_rule_offsets,
                              g_rule_lhs,
                              g_automaton,
                              g_nonterminal_a,
                              g_action_opcodes,
                              g_action_operand_starts,
                              g_action_operands,
                              vocabulary_bytes(),
                              vocabulary_offsets(),
                              vocabulary_tokens(),
                              vocabulary_attributes(),
                              g_automaton_data_a,
                              g_nonterminal_b,
                              g_automaton_data_b};
    // Copies the fifteen addresses, not the tables, so every descriptor made here shares the same
    // static storage.
    std::memcpy(d->tables, tables, sizeof tables);
    return d;
}

}  // namespace pelox::frame
