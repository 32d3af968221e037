// The words of the host's DEBUG option: those the procedure looks up
// (get_debug_word, core/host/debug_word.h) and the parser's trace switches.
// The one list the command line checks a DEBUG= text against; the test
// DebugWords.EveryWordLookedUpIsListed keeps it complete.
#pragma once

#include <string_view>

namespace debugwords {

inline constexpr std::string_view kWords[] = {
    // The matrix library: checks, traces and prints (zma/table.cc, zma/eigen.cc,
    // zma/debug_output.cc).
    "nozma",
    "zmadetail",
    "zmacomflow",
    "zmamemflow",
    "zmamemuse",
    "zmaprint",
    "zmamap",
    "zmasentinel",
    "zmainit",
    "zmaabend",
    "zmaabort",
    "zmarecent",
    "zmanofree",
    "keepmem",
    "zmageneral",
    "zmajunkfill",
    "zmaeignote",
    "zmahex",
    // The matrix library's start-up sizes and limit (zma/table.cc) and its memory
    // tests (zma/memory_tests.cc).
    "zmamatmax",
    "zmapercent",
    "zmaover",
    "zmasize",
    "zmamemmin",
    "zmamemmax",
    "zmalimit",
    "zmamemreps",
    "zmamemnums",
    // Precomputed sums and the threads of the moment pass (data/).
    "sqlnotes",
    "zsqlnote",
    "sqlpasses",
    "znthreads",
    "zacorr",
};

// zmamemtest1 ... zmamemtest21: the matrix library's memory tests.
inline constexpr std::string_view kMemoryTestWord = "zmamemtest";
inline constexpr int kMemoryTests = 21;

// Anywhere in the text, in any letter case, these turn on the traces of the
// statement parser (frame/procedure_main.cc).
inline constexpr std::string_view kSyntaxTrace = "SYN";
inline constexpr std::string_view kSemanticTrace = "SEM";

}  // namespace debugwords
