// The vocabulary of the declarative statement grammar: flag bits, number
// rules, option kinds, value keywords and statement forms.  The tables built
// from these types are the one description of the procedure's statements.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pelox::grammar {

// Bit `mask` of statement-node byte `byte` (40 .. 71); byte 0 means none.
struct FlagBit {
    uint8_t byte = 0;
    uint8_t mask = 0;
    constexpr bool set() const { return byte != 0; }
};
constexpr FlagBit F(int byte, int mask) {
    return FlagBit{static_cast<uint8_t>(byte), static_cast<uint8_t>(mask)};
}
// Option flag number n: bit 0x80 >> (n % 8) of byte 40 + n / 8.
constexpr FlagBit flag_number(int n) { return F(40 + n / 8, 0x80 >> (n % 8)); }

enum class Range : uint8_t { Any, AtLeast, Between };

// What a number option accepts.  Violations are syntax errors.
struct NumberRule {
    Range range = Range::Any;
    double lo = 0;
    double hi = 0;
    bool integer = false;
    bool missing_ok = false;  // "." allowed
};
constexpr NumberRule any_number() { return {}; }
constexpr NumberRule at_least(double lo) { return {Range::AtLeast, lo, 0, false, false}; }
constexpr NumberRule between(double lo, double hi) {
    return {Range::Between, lo, hi, false, false};
}
constexpr NumberRule int_at_least(double lo) { return {Range::AtLeast, lo, 0, true, false}; }
constexpr NumberRule int_between(double lo, double hi) {
    return {Range::Between, lo, hi, true, false};
}
constexpr NumberRule or_missing(NumberRule r) {
    r.missing_ok = true;
    return r;
}

// What a value keyword may carry in parentheses right after it.
enum class ValueArg : uint8_t {
    None,
    Alternatives,  // one keyword of `alternatives`, whose flag replaces the value's flag
    Numbers,       // min_numbers .. max_numbers numbers, into the option's list slot
    VarList,       // "(VAR = names)", into list_slot
};

struct KeywordValue {
    constexpr KeywordValue() = default;
    constexpr KeywordValue(std::string_view n, double c = 0, FlagBit f = {})
        : names(n), code(c), flag(f) {}

    std::string_view names;  // spellings, canonical first: "QUARTIMAX|QMAX$|Q$"
    double code = 0;         // stored in the option's slot by code-valued options
    FlagBit flag;            // set when the keyword is written
    ValueArg arg = ValueArg::None;
    std::span<const KeywordValue> alternatives;
    int8_t min_numbers = 0;
    int8_t max_numbers = 0;
    int16_t list_slot = -1;
};
constexpr KeywordValue with_alternatives(KeywordValue v,
                                         std::span<const KeywordValue> alternatives) {
    v.arg = ValueArg::Alternatives;
    v.alternatives = alternatives;
    return v;
}
constexpr KeywordValue with_numbers(KeywordValue v, int min, int max, int list_slot) {
    v.arg = ValueArg::Numbers;
    v.min_numbers = static_cast<int8_t>(min);
    v.max_numbers = static_cast<int8_t>(max);
    v.list_slot = static_cast<int16_t>(list_slot);
    return v;
}
constexpr KeywordValue with_var_list(KeywordValue v, int list_slot) {
    v.arg = ValueArg::VarList;
    v.list_slot = static_cast<int16_t>(list_slot);
    return v;
}

enum class OptKind : uint8_t {
    Flag,             // the keyword alone
    Number,           // = number, into slot (alone allowed when value_optional)
    NumberPair,       // = number [number], into slot and slot2
    Keyword,          // = one value keyword: its code into slot (if any) and its flag
    KeywordText,      // = one value keyword, stored as 8 blank-padded characters
    KeywordList,      // = one value keyword or a bracketed list of them
    KeywordOrNumber,  // = a value keyword (flag) or a number (slot)
    Text,             // = quoted text or name: length and text
    Name,             // = name: length and text
    DataSetIn,        // = data set (one- or two-level name), opened for input
    DataSetOut,       // = data set, opened for output
    NumberList,       // = numbers and "n TO m [BY k]" ranges, optionally bracketed
    NameList,         // = names (numbered ranges expanded); repeated lists append
    BaseFunc,         // = number [([DF=] number)], or ([DF=] number) = number
    LabelPairs,       // = [name = text ...]
    PathList,         // = [paths], five list slots from slot
    DataSetNumbers,   // = data set [sub = numbers], data set into slot, numbers into slot2
};
const char* opt_kind_name(OptKind k);

struct Option {
    std::string_view names;  // spellings, canonical first; "$" spellings are typed without "$"
    OptKind kind = OptKind::Flag;
    int16_t slot = -1;
    int16_t slot2 = -1;
    FlagBit flag;  // set whenever the option is written
    bool value_optional = false;
    FlagBit alone_flag;  // set when written without a value
    bool has_alone_code = false;
    double alone_code = 0;  // stored in slot when written without a value
    NumberRule rule;        // the number (first number of a pair, list elements)
    NumberRule rule2;       // the second number of a pair
    std::span<const KeywordValue> values;
    std::span<const KeywordValue> paren;  // "(KEY)" or "[KEY]" right after the option name
    bool bracket_required = false;        // list values must be bracketed
    std::string_view sub;                 // DataSetNumbers: the keyword inside the brackets
};

// The content syntax of a statement.  Forms other than the option forms
// write the slots of their layout in value_blocks.h.
enum class Form : uint8_t {
    Options,        // options in any order
    NumberOptions,  // a number into lead_slot, then "/" or "\" and options
    ListOptions,    // a name list into lead_slot, then "/" or "\" and options
    VarList,        // a name list into slot 1
    SingleVar,      // at most one name into slot 1
    By,             // the PROC node's slot 0
    Path,
    Lineqs,
    VarianceList,  // STD, VARIANCE, PVAR, MEAN
    PairList,      // COV, PCOV
    Factor,        // confirmatory entries, or the exploratory options
    Ram,
    Matrix,
    Cosan,
    Varnames,
    Renameparm,
    Bounds,  // BOUNDS, NLINCON
    Lincon,
    Parameters,
    Simtests,
    Effpart,
    Lmtests,  // options and test sets
};
const char* form_name(Form f);

struct StatementDef {
    std::string_view names;  // spellings, canonical first
    Form form = Form::Options;
    int16_t last_slot = 0;               // the value block has slots 0 .. last_slot
    int16_t lead_slot = -1;              // NumberOptions, ListOptions
    NumberRule lead_rule;                // NumberOptions
    bool lead_optional = false;          // NumberOptions: the number may be left out (reads 0)
    std::span<const Option> options[5];  // option groups, searched in order
};

// The first spelling of a "|"-separated list.
constexpr std::string_view canonical_name(std::string_view names) {
    const size_t bar = names.find('|');
    return bar == std::string_view::npos ? names : names.substr(0, bar);
}

inline const char* opt_kind_name(OptKind k) {
    switch (k) {
        case OptKind::Flag:
            return "flag";
        case OptKind::Number:
            return "number";
        case OptKind::NumberPair:
            return "number-pair";
        case OptKind::Keyword:
            return "keyword";
        case OptKind::KeywordText:
            return "keyword-text";
        case OptKind::KeywordList:
            return "keyword-list";
        case OptKind::KeywordOrNumber:
            return "keyword-or-number";
        case OptKind::Text:
            return "text";
        case OptKind::Name:
            return "name";
        case OptKind::DataSetIn:
            return "data-set-in";
        case OptKind::DataSetOut:
            return "data-set-out";
        case OptKind::NumberList:
            return "number-list";
        case OptKind::NameList:
            return "name-list";
        case OptKind::BaseFunc:
            return "basefunc";
        case OptKind::LabelPairs:
            return "label-pairs";
        case OptKind::PathList:
            return "path-list";
        case OptKind::DataSetNumbers:
            return "data-set-numbers";
    }
    return "?";
}

inline const char* form_name(Form f) {
    switch (f) {
        case Form::Options:
            return "options";
        case Form::NumberOptions:
            return "number-options";
        case Form::ListOptions:
            return "list-options";
        case Form::VarList:
            return "var-list";
        case Form::SingleVar:
            return "single-var";
        case Form::By:
            return "by";
        case Form::Path:
            return "path";
        case Form::Lineqs:
            return "lineqs";
        case Form::VarianceList:
            return "variance-list";
        case Form::PairList:
            return "pair-list";
        case Form::Factor:
            return "factor";
        case Form::Ram:
            return "ram";
        case Form::Matrix:
            return "matrix";
        case Form::Cosan:
            return "cosan";
        case Form::Varnames:
            return "varnames";
        case Form::Renameparm:
            return "renameparm";
        case Form::Bounds:
            return "bounds";
        case Form::Lincon:
            return "lincon";
        case Form::Parameters:
            return "parameters";
        case Form::Simtests:
            return "simtests";
        case Form::Effpart:
            return "effpart";
        case Form::Lmtests:
            return "lmtests";
    }
    return "?";
}

}  // namespace pelox::grammar
