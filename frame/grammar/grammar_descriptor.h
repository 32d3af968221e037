// The grammar descriptor of the procedure's statements, made for each step
// and handed to the host parser.
#pragma once

#include "grammar/grammar_desc.h"

namespace pelox::frame {

// Copies the descriptor template into a block of the context's allocator and
// stores the addresses of the fifteen tables.  A failed allocation stops the
// step with RC_MEMORY.
GRAMMARDESC* make_grammar_descriptor();

}  // namespace pelox::frame

// The static tables behind the descriptor (exposed for tests).
namespace pelox::grammar {
const uint8_t* vocabulary_bytes();       // table 9
const uint16_t* vocabulary_offsets();    // table 10
const uint16_t* vocabulary_tokens();     // table 11
const uint8_t* vocabulary_attributes();  // table 12
}  // namespace pelox::grammar
