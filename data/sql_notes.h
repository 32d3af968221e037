// Which notes the readers of precomputed sums write, from the DEBUG= words
// and the host's SQL trace and message-level options.
#pragma once

namespace pelox::data {

// Bits of the note flags (-1: all of them).
enum SqlNoteFlag : int {
    kSqlNoteGeneration = 1,  // notes on generated sums
    kSqlNoteTrace = 2,       // SQL_IP_TRACE names NOTE
    kSqlNoteSource = 4,      // SQL_IP_TRACE names SOURCE
    kSqlNoteTables = 8,      // the reading of a precomputed table
};
const char* sql_note_flag_name(int flag);

// The value of the DEBUG= word "-sqlnotes" when given (1 without a number);
// otherwise -1 when SQL_IP_TRACE holds ALL, else kSqlNoteGeneration when
// SQL_IP_TRACE holds NOTE or when SQLGENERATION does not begin with N and
// MSGLEVEL begins with I, kSqlNoteTrace for NOTE and kSqlNoteSource for
// SOURCE in SQL_IP_TRACE.  The DEBUG= word "-zsqlnote" logs the texts read
// and the result.
int get_sql_note_flags();

}  // namespace pelox::data
