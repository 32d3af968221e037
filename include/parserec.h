// The parse-result record kept in the per-procedure slot 20, and the work
// record the parser fills beside it.
#pragma once

#include <cstdint>

#include "stmtnode.h"

extern "C" {

// 328 bytes: the statement processor clears the whole record before the parse.
struct PARSEREC {
    STMTNODE* root;         // filled by the host parser
    int16_t syntax_errors;  // count of syntax errors
    int16_t filler;
    int64_t host_b;   // host_get_parse_value_b(0)
    int64_t host_a;   // host_get_parse_value_a(0)
    int32_t page[8];  // host_get_page_info
    int64_t host_c;   // host_get_parse_value_c(0)
    uint8_t syn;      // DEBUG text holds "SYN": the parser traces each statement
    uint8_t sem;      // DEBUG text holds "SEM"
    uint8_t reserved[254];
};
static_assert(sizeof(PARSEREC) == 328);

// The parser's work record: fifteen words, cleared by the caller.
struct PARSEWORK {
    int64_t reserved0[3];
    int64_t program_statements;  // fourth word: programming statements handed to the session
    int64_t statements;          // statement nodes made, the PROC statement included
    int64_t reserved5[10];
};
static_assert(sizeof(PARSEWORK) == 15 * 8);

}  // extern "C"
