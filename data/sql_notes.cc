// Note flags of the precomputed-sums readers.
#include "data/sql_notes.h"

#include <cctype>
#include <string>

#include "core/host/debug_word.h"
#include "core/host/host_bindings.h"
#include "core/host/host_option_text.h"

using pelox::core::get_debug_word;
using pelox::core::get_host_option_text;
using pelox::core::host_log_printf;

namespace pelox::data {

namespace {

constexpr int kShortOptionWidth = 32;
constexpr int kGenerationWidth = 4096;

// Only the text is upper-cased, so the word must be given in upper case. It matches anywhere in
// the text, also inside a longer word.
bool contains(const std::string& text, const char* word) {
    std::string up = text;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up.find(word) != std::string::npos;
}

// The character must be upper case. Empty text begins with nothing, so the negated test on
// SQLGENERATION holds when that option is empty.
bool begins_with(const std::string& text, char c) {
    return !text.empty() && std::toupper(static_cast<unsigned char>(text[0])) == c;
}

std::string option_text(int id, int width, const char* default_text) {
    std::string buffer(static_cast<size_t>(width) + 1, '\0');
    const int n = get_host_option_text(id, buffer.data(), width, default_text);
    // Cut to the returned length, or the padding nulls would count as part of the text.
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

void log_text(bool on, const char* name, const std::string& text) {
    if (on) host_log_printf("%s=%.*s", name, static_cast<int>(text.size()), text.c_str());
}

}  // namespace

// Compares the whole value, so a combination of flags is not split into its names.
const char* sql_note_flag_name(int flag) {
    switch (flag) {
        case kSqlNoteGeneration:
            return "generation notes";
        case kSqlNoteTrace:
            return "trace notes";
        case kSqlNoteSource:
            return "source notes";
        case kSqlNoteTables:
            return "table notes";
        default:
            return "unknown";
    }
}

int get_sql_note_flags() {
    // A nonzero word replaces the host options altogether: none is read or logged.
    const int given = get_debug_word("-sqlnotes");
    if (given != 0) return given;
    const bool trace_log = get_debug_word("-zsqlnote") != 0;
    const std::string trace = option_text(kOptionSqlIpTrace, kShortOptionWidth, "");
    log_text(trace_log, "SQL_IP_TRACE", trace);
    int flags = 0;
    if (contains(trace, "ALL")) {
        // Sets every bit, so the other two options need not be read.
        flags = -1;
    } else {
        const std::string generation = option_text(kOptionSqlGeneration, kGenerationWidth, "");
        const std::string level = option_text(kOptionMsgLevel, kShortOptionWidth, "N");
        log_text(trace_log, "SQLGENERATION", generation);
        log_text(trace_log, "MSGLEVEL", level);
        const bool note = contains(trace, "NOTE");
        // An empty SQLGENERATION with MSGLEVEL "i" gives the generation flag alone; a trace of
        // "note,source" gives generation, trace and source whatever the other two options hold.
        if ((!begins_with(generation, 'N') && begins_with(level, 'I')) || note)
            flags |= kSqlNoteGeneration;
        if (note) flags |= kSqlNoteTrace;
        if (contains(trace, "SOURCE")) flags |= kSqlNoteSource;
    }
    if (trace_log) host_log_printf("zsqlnote=%i", flags);
    return flags;
}

}  // namespace pelox::data
