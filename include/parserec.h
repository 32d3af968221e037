// The parse-result record kept in the per-procedure slot 20.
#pragma once

#include <cstdint>

#include "stmtnode.h"

extern "C" {

struct PARSEREC {
    STMTNODE* root;         // filled by the host parser
    int16_t syntax_errors;  // count of syntax errors
    int16_t filler;
    int64_t host_b;         // host_get_parse_value_b(0)
    int64_t host_a;         // host_get_parse_value_a(0)
    int32_t page[8];        // host_get_page_info
    int64_t host_c;         // host_get_parse_value_c(0)
    uint8_t syn;            // DEBUG text holds "SYN"
    uint8_t sem;            // DEBUG text holds "SEM"
};

}  // extern "C"
