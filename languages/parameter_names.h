// Names of parameters: automatic names (prefix + number) for unnamed and
// prefix-requested parameters, "_Add" names for default parameters, and new
// names for the parameters a REFMODEL model copies.
#pragma once

#include <cstdint>

#include "modelrec.h"

// One distinct prefix of automatic names (pool 180).
struct PREFIXNODE {
    int16_t digits;  // decimal digits of the name count, once the names are made
    int16_t filler;
    int32_t name_count;     // registrations; the hand-out counter once the names are made
    int32_t prefix_length;  // 0 for the default prefix; then the length of each name
    int32_t filler2;
    const char* prefix;  // the prefix text; then the first generated name
    PREFIXNODE* next;    // the node made before this one
};

namespace pelox::languages {

inline constexpr char kDefaultPrefix[] = "_Parm";
inline constexpr char kDefaultParmPrefix[] = "_Add";
inline constexpr int kMaxParmName = 32;
inline constexpr int32_t kMaxPrefixes = 300000;

// Registers the prefix of a requested name (text with its two trailing
// underscores; "__" for an unnamed parameter).  *state -14 becomes
// 300000 + k, -15 becomes 600000 + k for prefix node k; a positive state (a
// copy of a registered entry) adds one name to its node.
void register_parameter_name(const char* text, int length, int32_t* state);
// Makes every automatic name and hands them out to every model's lists.
void name_automatic_parameters();
// Hands out the next names to the registered entries of one list; returns count.
int assign_automatic_names(NAMEREF* list, int count);
// Names the default parameters "_Add" + number, model by model.
void name_default_parameters();

// Renaming during a merge: the first rename-table entry that matches the
// parameter's name.  An exact entry renames it at once; a pattern entry
// leaves its index in the state and adds the bytes of the composed name to
// *bytes.
void resolve_prefix_name(NAMEREF* parm, double* value, const RENAMETABLE* table, int count,
                         int32_t* bytes);
// Writes the composed name of a parameter that resolve_prefix_name matched
// with a pattern at *cursor (cut to 32 characters with message 1538).
void compose_prefixed_name(char** cursor, NAMEREF* parm, double* value, const RENAMETABLE* table,
                           const MODELREC* model);
// compose_prefixed_name with the model's table for each of the n
// parameters of a list that resolve_prefix_name matched (index >= 0).
void compose_prefixed_names(char** cursor, NAMEREF* parms, double* values, int n,
                            const MODELREC* model);

// The composed names of a merge: the bytes resolve_prefix_name counted, in
// one block of the model pool (allocation site `site`), written list by
// list in the order the lists were resolved.  Nothing is allocated or
// written when the model renames nothing or no name was matched by a
// pattern.
class ComposedNames {
  public:
    ComposedNames(const MODELREC* model, int32_t bytes, int site);
    // compose_prefixed_names on one list of n parameters.
    void add(NAMEREF* parms, double* values, int n);

  private:
    const MODELREC* model_;
    char* cursor_ = nullptr;
};

}  // namespace pelox::languages
