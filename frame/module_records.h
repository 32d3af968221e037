// The module's static records read by the host: the image information, the
// module table and the version-control record.
#pragma once

#include <cstdint>

#include "host/hostctx.h"

extern "C" {

struct MODULETABLE {
    uint16_t zero;
    uint16_t all_ones;  // 0xFFFF
    uint32_t size_a;    // 1024
    uint32_t size_b;    // 1024
    char name[12];      // "qelpelox"
    void (*entry)();    // the procedure entry
    uint32_t kind;      // 3
    uint32_t number;    // 9683
    uint32_t stamp;     // 0x00438987
    uint32_t level;     // 15
    void* routines[3];  // returns-1 routine, binding of service (1, 2), returns-1 routine
    uint32_t count;     // 3
};

struct IMAGEINFO {
    char tag[24];    // "QEL_Image_Information=" and two NUL bytes
    uint32_t magic;  // 0xB0BDEBED
    uint32_t eight;  // 8
    char release_number[6];
    char release_string[20];
    char build_date[30];
    const void* table_word;  // points to the `table` member
    const char* notice;
    char version_code[8];  // "001"
    const MODULETABLE* table;
    void* zero;
};

// The host reads these records at fixed offsets.
static_assert(__builtin_offsetof(IMAGEINFO, magic) == 24);
static_assert(__builtin_offsetof(IMAGEINFO, table_word) == 88);
static_assert(__builtin_offsetof(IMAGEINFO, version_code) == 104);
static_assert(__builtin_offsetof(IMAGEINFO, table) == 112);
static_assert(__builtin_offsetof(MODULETABLE, name) == 12);
static_assert(__builtin_offsetof(MODULETABLE, entry) == 24);
static_assert(__builtin_offsetof(MODULETABLE, routines) == 48);
static_assert(__builtin_offsetof(MODULETABLE, count) == 72);

inline constexpr uint32_t kImageMagic = 0xB0BDEBED;
inline constexpr int kVersionWords = 26;
inline constexpr int kVersionTextWords = 16;

}  // extern "C"

extern const IMAGEINFO g_image_info;
extern const MODULETABLE g_module_table;

// The exported entry points (defined with default visibility).
extern "C" const IMAGEINFO* mcn_main(HOSTCTX* ctx, void* data);
extern "C" int hvvercn1(void** buffer);
