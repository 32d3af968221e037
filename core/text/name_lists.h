// Name lists of NAMEREF entries: the name equality of the statements (case
// folded, trailing blanks ignored), look-ups in one list or a pair of
// lists, and the removal of names another list holds.
#pragma once

#include "procstate.h"

namespace pelox::core {

// The index states of a list entry: taken out of the list, or not yet
// given a number.
inline constexpr int32_t kStateDeleted = -10000;
inline constexpr int32_t kStateFresh = -1;

// Name equality of name lists: the same text pointer, or equal texts ignoring
// case and trailing blanks.
bool names_equal(const char* a, int la, const char* b, int lb);
// 1 and the index of the first entry (not deleted) equal to the name; else 0
// with *index = count.
int find_name_in_list(const char* name, int length, const NAMEREF* list, int count, int* index);
int find_name_pair_in_lists(const char* name1, int l1, const char* name2, int l2,
                            const NAMEREF* list1, const NAMEREF* list2, int count, int* index,
                            int ordered);
// Marks every entry of list that occurs in other as deleted, lowers
// *remaining for each, then moves the rest (and the parallel 16-byte entries
// of values, when given) to the front in order.
void remove_listed_names(NAMEREF* list, int n, void* values, int* remaining, const NAMEREF* other,
                         int count);

}  // namespace pelox::core
