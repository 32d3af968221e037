// The module's exported entry points and its static records.
#include "frame/module_records.h"

#include "core/host/blas_load_stop.h"
#include "core/host/host_bindings.h"
#include "frame/procedure_main.h"

using pelox::core::g_hostctx;
using pelox::core::g_kernelsvc;
using pelox::core::host_get_option_number;

namespace {

int returns_one() { return 1; }

const char kNotice[] = "pelox structural equation modeling procedure module.";

// Version-control texts.
const char kRelease[] = "0.1.0";
const char kBuildPath[] = "pelox/frame";
const char kEmpty[] = "";
const char kComponentTag[] = "pelox";
const char kBuildToken[] = "pelox-build";
const char kBuildId[] = "pelox-0.1.0-local";  // 17 characters
const char kVersionWord[] = "version";
const char kColons[] = "::";
// Two 65-character tag fields.
const char kHotfixTag[] = "QEL_VERSION_HOTFIX_NUMBER=                                       ";
const char kFacilityTag[] = "QEL_VERSION_CONTROL_FACILITY=                                    ";
// sizeof counts the terminating NUL, hence the minus one. A changed tag text must be padded with
// blanks back to 65 characters, or the build stops.
static_assert(sizeof kHotfixTag - 1 == 65);
static_assert(sizeof kFacilityTag - 1 == 65);
static_assert(sizeof kBuildId - 1 == 17);
// A multiple of 86400, so midnight UTC, on the same day as the build date text in g_image_info;
// the two have to be changed together.
constexpr uintptr_t kBuildTime = 1797206400;  // seconds since 1970 of the build

// Entries go by position: 16 filled words and 10 null ones make up kVersionWords. The fourth is
// the build time as a number in a pointer-sized word, so it must not be followed as an address.
void* const kVersionRecord[kVersionWords] = {
    const_cast<char*>(kRelease),
    const_cast<char*>(kBuildPath),
    const_cast<char*>(kEmpty),
    reinterpret_cast<void*>(kBuildTime),
    const_cast<char*>(kComponentTag),
    const_cast<char*>(kBuildToken),
    const_cast<char*>(kComponentTag),
    const_cast<char*>(kBuildId),
    const_cast<char*>(kEmpty),
    const_cast<char*>(kVersionWord),
    const_cast<char*>(kColons),
    const_cast<char*>(kEmpty),
    const_cast<char*>(kHotfixTag),
    const_cast<char*>(kBuildToken),
    const_cast<char*>(kFacilityTag),
    const_cast<char*>(kBuildToken),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// External linkage comes from the extern declaration in the header; a const object at namespace
// scope would otherwise be local to this source.
const MODULETABLE g_module_table = {
    0,
    0xFFFF,
    1024,
    1024,
    "qelpelox",
    &procedure_main,
    3,
    9683,
    0x00438987,
    15,
    {reinterpret_cast<void*>(&returns_one), reinterpret_cast<void*>(&host_get_option_number),
     reinterpret_cast<void*>(&returns_one)},
    3,
};

// table_word holds the address of this object's own table member, so a copy of the record would
// still point into the original.
const IMAGEINFO g_image_info = {
    "QEL_Image_Information=", kImageMagic, 8,     "0.1",           "0.1.0", "Dec 14 2026",
    &g_image_info.table,      kNotice,     "001", &g_module_table, nullptr,
};

extern "C" __attribute__((visibility("default"))) const IMAGEINFO* mcn_main(HOSTCTX* ctx,
                                                                            void* /*data*/) {
    // ctx is read without a null test, so the host must pass a valid context. The returned record
    // is static and stays owned by the module.
    g_hostctx = ctx;
    g_kernelsvc = ctx->kernel;
    // A BLAS module that cannot be loaded at the first BLAS call stops the
    // step with a message.
    pelox::core::install_blas_load_stop();
    return &g_image_info;
}

extern "C" __attribute__((visibility("default"))) int hvvercn1(void** buffer) {
    // buffer needs room for 26 pointers. Only the pointers are copied; the texts stay in the
    // module and are valid only while it is loaded.
    for (int k = 0; k < kVersionWords; ++k) buffer[k] = kVersionRecord[k];
    return 0;
}
