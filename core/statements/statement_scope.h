// Finding statements inside a scope of the flat statement list, counting
// them and reading the names of their slots; the name-list helpers every
// statement handler shares come with it (core/text/name_lists.h).
#pragma once

#include <cstdint>

#include "core/text/name_lists.h"
#include "modelrec.h"
#include "procstate.h"

namespace pelox::core {

// Boundary lists: sequences of 8-character keywords.
inline constexpr const char kModelGroupBoundaries[] = "MODEL   GROUP   MIXTURE ";
inline constexpr const char kGroupModelBoundaries[] = "GROUP   MODEL   MIXTURE ";

// Walks from start (included): the first node whose keyword is key1, or key2
// when given (8 characters each), goes to *found and 1 is returned; unless
// ignore_boundaries is set, a node whose keyword is one of the n boundary
// keywords ends the search with 0.
int find_statement_in_scope(const char* key1, const char* key2, STMTNODE* start, STMTNODE** found,
                            int n, const char* boundaries, int ignore_boundaries);
// Number of nodes with the 8-character keyword from first to the end.
int count_statements(const char* key, STMTNODE* first);

// The first statement with the keyword in a model's scope (after its model
// statement, up to the next MODEL, GROUP or MIXTURE statement unless the model
// is the implicit one), or null.
inline STMTNODE* statement_in_model_scope(const MODELREC* m, const char* keyword) {
    STMTNODE* found = nullptr;
    if (!find_statement_in_scope(keyword, nullptr, m->statement->next, &found, 3,
                                 kModelGroupBoundaries, m->implicit)) {
        return nullptr;
    }
    return found;
}

// The items of a statement's value slot k, as the parser stored them.
template <class T>
const T* statement_items(const STMTNODE* n, int k) {
    return static_cast<const T*>(n->values[k].extra);
}

// Index arrays (pool 180) in ascending order of the records' numbers; a
// record with a repeated number or a number of 10000 or more is left out and
// its place at the end holds -1.
int32_t* order_by_numbers(const int32_t* numbers, int count);

// Name `index` of the name list in slot k, with the given state.
NAMEREF slot_name(const STMTNODE* node, int k, int index, int32_t state);

}  // namespace pelox::core
