// The output protocol shared by the host's output manager and the procedure
// module: the object, class and method records that the module
// walks to send a numbered message, the 24-byte attribute triple that carries
// the message's arguments, the selectors, attribute keys and type codes, and
// the status codes.  OUTATTR crosses the module boundary: its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct OUTOBJ;
struct OUTATTR;

// A method: called as fn(object, method data, method kind, count, attributes);
// a negative status is an error.
using OutMethodFn = int32_t (*)(OUTOBJ* object, void* data, int32_t kind, int32_t count,
                                OUTATTR* attrs);

struct OUTMETHODREC {
    OutMethodFn fn;
    int32_t kind;
};

// One entry of a bucket chain.
struct OUTMETHOD {
    const OUTMETHOD* next;
    void* data;
    const OUTMETHODREC* rec;
    int32_t selector;
};

// A fixed class slot (query, release): a method record and its data word.
struct OUTCLSSLOT {
    const OUTMETHODREC* rec;
    void* data;
};

struct OUTCLASS {
    const OUTCLASS* superclass;       // null at the root
    const OUTMETHOD* const* buckets;  // mask + 1 chains
    OUTCLSSLOT query;                 // kind 2: read attribute values
    OUTCLSSLOT release;               // kind 4, no attributes: release the object
    int32_t mask;                     // bucket of selector s: s & mask
};

// Every handle is a pointer to an OUTOBJ; its first word is its class.
struct OUTOBJ {
    const OUTCLASS* cls;
};

// The attribute triple (wire format, 24 bytes):
//   0  key (16 bits)          2  type code (16 bits)
//   8  value: int32 (3), double (5), handle or text (12, 66),
//      pointer (6, 11, 17, 67), char (1)
//  10  count of a counted string or array (20, 27)
//  12  bool (13)
//  16  pointer of a counted string or array (20, 27)
// Type 12 marks an out-value: the method stores the new handle at offset 8.
struct OUTATTR {
    uint16_t key;
    uint16_t type;
    uint32_t reserved;
    union {
        int32_t i;
        double d;
        void* p;
        char c;
        struct {
            uint16_t low;
            uint16_t count;
            int32_t flag;
        } w;
    } v;
    const void* ptr;
};

static_assert(sizeof(OUTATTR) == 24);
static_assert(offsetof(OUTATTR, type) == 2);
static_assert(offsetof(OUTATTR, v) == 8);
static_assert(offsetof(OUTATTR, ptr) == 16);

// The reference of a bound data object: filled by OUT_BIND_TEMPLATE through
// OUTATTR_DATA_REF_OUT, passed back to OUT_EMIT_GRAPH in OUTATTR_DATA_REFS.
// Its contents are the host's; the module only copies it.
struct OUTDATAREF {
    uint32_t magic;
    int32_t step;
    int32_t id;
    int32_t reserved;
    const void* object;
};
inline constexpr uint32_t kOutDataRefMagic = 0x4F445246;  // "ODRF"

// A graph's counted array of data references is OUTATTR type 27 with the
// count at offset 10 and the pointer at offset 16.

}  // extern "C"

// Method kinds of the fixed class slots.
inline constexpr int32_t OUTCLS_QUERY = 2;
inline constexpr int32_t OUTCLS_RELEASE = 4;

// Attribute type codes.
enum OutAttrType : uint16_t {
    OUTTYPE_CHAR = 1,
    OUTTYPE_INT = 3,
    OUTTYPE_INT4 = 4,  // column type only: an int cell shown as an identifier
    OUTTYPE_DOUBLE = 5,
    OUTTYPE_CHARS = 6,     // pointer to fixed-width characters
    OUTTYPE_DOUBLES = 11,  // pointer to doubles
    OUTTYPE_HANDLE = 12,   // handle in, or out-value
    OUTTYPE_BOOL = 13,
    OUTTYPE_CELL = 17,     // pointer to a cell of the caller's row buffer
    OUTTYPE_COUNTED = 20,  // counted string (count, pointer)
    OUTTYPE_COUNTED_ARRAY = 27,
    OUTTYPE_TEXT = 66,  // host text handle
    OUTTYPE_POINTER = 67,
};

// Selectors.
enum OutSelector : int32_t {
    OUT_NEW_OBJECT = 147,
    OUT_ADD_FACTOID_ENTRY = 164,
    OUT_END_COLUMNS = 298,
    OUT_END_ROWS = 299,
    OUT_OPEN_FOLDER = 300,
    OUT_SET_TABLE_VAR = 316,
    OUT_ADD_ROW = 329,
    OUT_ADD_COLUMN = 338,
    OUT_WRITE_TEXT = 358,
    OUT_EMIT_MATRIX = 388,
    OUT_BIND_TEMPLATE = 422,
    OUT_RENDER = 428,
    OUT_SET_MANAGER_FLAG = 431,
    OUT_BREAK = 435,
    OUT_SET_TITLE = 439,
    OUT_DATA_OBJECT_SCOPE = 451,
    OUT_ADD_MATRIX_LAYER = 462,
    OUT_EMIT_GRAPH = 2826,
};

// Attribute keys.
enum OutAttrKey : uint16_t {
    OUTATTR_POSITIONAL = 0,
    OUTATTR_COLUMN_TYPE = 103,
    OUTATTR_MATRIX_SHAPE = 105,
    OUTATTR_NAME = 138,
    OUTATTR_SERVICE = 143,
    OUTATTR_HANDLE_OUT = 144,
    OUTATTR_OBJECT_KIND = 146,
    OUTATTR_POSITION = 148,
    OUTATTR_DECIMALS = 270,
    OUTATTR_WIDTH = 272,
    OUTATTR_JUSTIFY = 273,
    OUTATTR_FIELD_WIDTH = 278,
    OUTATTR_OPTION_280 = 280,
    OUTATTR_CELL = 285,
    OUTATTR_VALUE = 287,
    OUTATTR_DISPLAY_WIDTH = 289,
    OUTATTR_LABEL = 296,
    OUTATTR_DESCRIPTION = 310,
    OUTATTR_VAR_NAME = 311,
    OUTATTR_OPTION_337 = 337,
    OUTATTR_TEMPLATE = 339,
    OUTATTR_OPTION_366 = 366,
    OUTATTR_OPTION_371 = 371,
    OUTATTR_CATALOG = 383,
    OUTATTR_MATRIX_DATA = 389,
    OUTATTR_NROWS = 390,
    OUTATTR_NCOLS = 391,
    OUTATTR_OPTION_393 = 393,
    OUTATTR_COL_LABELS = 399,
    OUTATTR_COL_LABEL_WIDTH = 400,
    OUTATTR_ROW_LABELS = 409,
    OUTATTR_ROW_LABEL_WIDTH = 410,
    OUTATTR_ROW_LABELS2 = 414,
    OUTATTR_ROW_LABELS2_WIDTH = 415,
    OUTATTR_OPTION_420 = 420,
    OUTATTR_MANAGER_FLAG = 433,
    OUTATTR_FOLDER_MODE = 435,
    OUTATTR_LINE_KIND = 440,
    OUTATTR_DATA_OBJECT_TYPE = 451,
    OUTATTR_MATRIX_TEXT = 465,
    OUTATTR_MATRIX_TEXT_WIDTH = 466,
    OUTATTR_LAYER_ID = 471,
    OUTATTR_BY_NAME = 473,
    OUTATTR_BY_VALUE = 474,
    OUTATTR_DATA_OBJECT = 504,
    OUTATTR_TEXT = 577,
    OUTATTR_DATA_REF_OUT = 784,
    OUTATTR_GRAPHICS_ENABLED = 1334,
    OUTATTR_OPTION_2558 = 2558,
    OUTATTR_DATA_REFS = 2829,
};

// Status codes.  Errors are negative as int32.
inline constexpr int32_t OUT_OK = 0;
inline constexpr int32_t OUT_E_NO_METHOD =
    static_cast<int32_t>(0x80008001u);  // no class has the selector
inline constexpr int32_t OUT_E_BAD_ATTR =
    static_cast<int32_t>(0x80008002u);  // missing or malformed attribute
inline constexpr int32_t OUT_E_BAD_OBJECT =
    static_cast<int32_t>(0x80008003u);  // released or foreign object
inline constexpr int32_t OUT_E_STATE = static_cast<int32_t>(0x80008004u);  // message out of order
inline constexpr int32_t OUT_E_INJECTED =
    static_cast<int32_t>(0x80008005u);  // a fault injected by a test
inline constexpr int32_t OUT_E_HOST =
    static_cast<int32_t>(0x80008006u);  // the host failed (memory)
// The one tolerated status (facility 0x3F in bits 11..21, code 0x35): the
// request was carried out with a warning; the step goes on.
inline constexpr int32_t OUT_W_WARNING = static_cast<int32_t>(0x8001F835u);

// Names of selectors, attribute keys and statuses (logs, test messages).
inline const char* out_selector_name(int32_t selector) {
    switch (selector) {
        case OUT_NEW_OBJECT:
            return "OUT_NEW_OBJECT";
        case OUT_ADD_FACTOID_ENTRY:
            return "OUT_ADD_FACTOID_ENTRY";
        case OUT_END_COLUMNS:
            return "OUT_END_COLUMNS";
        case OUT_END_ROWS:
            return "OUT_END_ROWS";
        case OUT_OPEN_FOLDER:
            return "OUT_OPEN_FOLDER";
        case OUT_SET_TABLE_VAR:
            return "OUT_SET_TABLE_VAR";
        case OUT_ADD_ROW:
            return "OUT_ADD_ROW";
        case OUT_ADD_COLUMN:
            return "OUT_ADD_COLUMN";
        case OUT_WRITE_TEXT:
            return "OUT_WRITE_TEXT";
        case OUT_EMIT_MATRIX:
            return "OUT_EMIT_MATRIX";
        case OUT_BIND_TEMPLATE:
            return "OUT_BIND_TEMPLATE";
        case OUT_RENDER:
            return "OUT_RENDER";
        case OUT_SET_MANAGER_FLAG:
            return "OUT_SET_MANAGER_FLAG";
        case OUT_BREAK:
            return "OUT_BREAK";
        case OUT_SET_TITLE:
            return "OUT_SET_TITLE";
        case OUT_DATA_OBJECT_SCOPE:
            return "OUT_DATA_OBJECT_SCOPE";
        case OUT_ADD_MATRIX_LAYER:
            return "OUT_ADD_MATRIX_LAYER";
        case OUT_EMIT_GRAPH:
            return "OUT_EMIT_GRAPH";
        default:
            return "unknown selector";
    }
}

inline const char* out_status_name(int32_t status) {
    switch (status) {
        case OUT_OK:
            return "OUT_OK";
        case OUT_E_NO_METHOD:
            return "OUT_E_NO_METHOD";
        case OUT_E_BAD_ATTR:
            return "OUT_E_BAD_ATTR";
        case OUT_E_BAD_OBJECT:
            return "OUT_E_BAD_OBJECT";
        case OUT_E_STATE:
            return "OUT_E_STATE";
        case OUT_E_INJECTED:
            return "OUT_E_INJECTED";
        case OUT_E_HOST:
            return "OUT_E_HOST";
        case OUT_W_WARNING:
            return "OUT_W_WARNING";
        default:
            return status < 0 ? "unknown error status" : "success";
    }
}
