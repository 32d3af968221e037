// A missing-data pattern of a group's incomplete observations, a node of
// the chain that the case-data loader forms.
#pragma once

#include <cstdint>

extern "C" {

// List kinds: what `list` of a pattern holds.
enum MissPatternListKind : int32_t {
    MISSLIST_ONE_CHANGE = 1,   // 1, 2, 3: the variables whose presence differs
    MISSLIST_TWO_CHANGES = 2,  // from the previous pattern of the chain
    MISSLIST_THREE_CHANGES = 3,
    MISSLIST_PRESENT = 7,  // the present variables
    MISSLIST_ABSENT = 8,   // the absent variables
};

struct MISSPATTERN {
    double freq_sum;       // frequency sum of the pattern's observations (each floored)
    int32_t list_length;   // entries of `list`
    int32_t list_kind;     // MissPatternListKind
    int32_t record_count;  // observations with this pattern
    int32_t filler;
    // The pattern's first record in the group's case data; its records
    // follow one record step apart.
    const double* first_record;
    const int32_t* list;  // zero-based positions among the analysis variables, ascending
    MISSPATTERN* next;    // next pattern of the chain; null at the end
};

}  // extern "C"

const char* miss_pattern_list_kind_name(int32_t kind);
