// Records and codes of the host's data-set, scratch-file and kernel services
// that cross the module boundary.  Data-set handles, variable lists and
// scratch files are opaque: this host gives them no methods of their own, so
// readers and writers always go through the host services.
#pragma once

#include <cstdint>

#include "host/hostctx.h"

extern "C" {

struct HOSTDS;       // a data-set handle (input or output)
struct VARLIST;      // a variable list bound to buffers (reading) or cells (writing)
struct SCRATCHFILE;  // a scratch file of the step
struct OPTSLOT;

// The read request of a reading pass.  Its first word is the data set.
struct DSREADREQ {
    HOSTDS* data_set;
    int32_t code;         // 11 read next, 2 seek
    uint32_t flags;       // 0x40
    int64_t count;        // observations read through this request
    int32_t status;       // status of the last read: 0, kReadEndOfData or a failure
    int32_t check;        // nonzero: the caller must pass every status to the host
    const void* current;  // current-observation reference; null at the end of the data
};
inline constexpr int32_t kReadRequestNext = 11;
inline constexpr int32_t kReadRequestSeek = 2;
inline constexpr uint32_t kReadRequestFlag = 0x40;

// Description of one variable: filled by the host for an input variable, by
// the module for an output variable.  The two share this layout, so an
// input variable's description can define an output variable.
struct VARINFO {
    int16_t format_width;     // display width, 0 for the host's default
    int16_t format_decimals;  // display decimals
    int32_t length;           // bytes: 8 for a numeric value, the text length otherwise
    int16_t name_length;
    int16_t label_length;
    uint8_t type;           // kVarNumeric or kVarCharacter
    const char* name;       // not terminated
    const char* label;      // not terminated; null when there is none
    char format_name[8];    // display format name, blank-padded (blanks: none)
    char informat_name[8];  // reading format name, blank-padded
    int16_t informat_width;
    int16_t informat_decimals;
};
using VARDEF = VARINFO;
inline constexpr uint8_t kVarNumeric = 1;
inline constexpr uint8_t kVarCharacter = 2;

// The BY information of a statement's value block (slot 0: the count in the
// value, this record in the extra word), made by the host when it reads the
// BY statement against the DATA= data set.
struct BYINFO {
    int32_t count;
    int32_t flags;              // kByNotSorted
    const int32_t* numbers;     // 1-based variable numbers in the DATA= data set
    const uint8_t* descending;  // 1 where DESCENDING was given
};
inline constexpr int32_t kByNotSorted = 0x01;

// Where a data set's files are (host_access_data_set_attribute, kAttrPlace):
// the device and inode numbers of its library's directory and the stem of
// its file names.  Two handles whose places agree, the stems compared
// without regard to case, name one data set, whatever library names reach
// the directory.
struct DSPLACE {
    uint64_t device;
    uint64_t inode;
    int16_t stem_length;
    char stem[32];  // not terminated
};

// The cell that made an undeclared variable of an input data set character
// (host_access_data_set_attribute, kAttrTextCause): `variable` in, the rest
// out.  Line 0 when no cell did: the variable is numeric, its type is
// declared, or the data set is an output data set.
struct DSTEXTCAUSE {
    int32_t variable;  // 1-based number
    int32_t line;      // of the file, the header being line 1
    int64_t observation;
    int16_t text_length;
    char text[64];  // not terminated; the cell's first 64 bytes
};

// Whether a file of one data set is a file of another
// (host_access_data_set_attribute, kAttrSharedFile): `other` in; `shared`
// out, 1 when a file of the data set (its CSV file or its sidecar, at the
// end of their links, where it is read or written) is one of `other`'s
// (a different member that reaches the other's file through a symbolic
// link; a second hard link is not: a rename over it leaves the other), and
// then that file's name as each data set names it, `file` the data set's,
// `other_file` the other's, and `target`, the file both lead to at the end
// of their links (not terminated; cut to their buffers).
struct DSSHAREDFILE {
    HOSTDS* other;
    int32_t shared;
    int16_t file_length;
    int16_t other_file_length;
    int16_t target_length;
    char file[4096];  // a path holds at most 4096 bytes (PATH_MAX)
    char other_file[4096];
    char target[4096];
};

// The first word of a record that goes to the host's status handling is the
// data set (a DSREADREQ when reading, an output-set record when writing).
struct DSSTATUSREC {
    HOSTDS* data_set;
};

}  // extern "C"

namespace hostdata {

// Codes of host_access_data_set_attribute.
enum Attribute : int {
    kAttrRecordSize = 9,    // int32 out: bytes of one observation reference
    kAttrReadMode = 10,     // int32 out: the reading mode
    kAttrLibrary = 11,      // 8 characters out: the library name, blank-padded
    kAttrMember = 12,       // int16 length then the text (at most 32) out
    kAttrType = 13,         // 8 characters out: TYPE=, blank-padded
    kAttrPlace = 14,        // DSPLACE out: where the data set's files are
    kAttrTextCause = 15,    // DSTEXTCAUSE in and out: why a variable is character
    kAttrSharedFile = 16,   // DSSHAREDFILE in and out: a file shared with another data set
    kAttrSetReadMode = 20,  // int32 in
    kAttrSetType = 21,      // 8 characters in
    kAttrSetLabel = 22,     // int16 length then the text in
};

// Codes of host_position_data_set.
enum Position : int {
    kPositionGroupStart = 66,    // 'B': the first observation of the current BY group
    kPositionBeforeGroups = 70,  // 'F': before the first BY group
};

// Modes of host_handle_read_status.
enum StatusMode : int {
    kStatusReading = 1,
    kStatusWriting = 4,
};

// Statuses of the data-set and scratch-file services.  0 is success; the
// failures are negative so that a status reads as a failed host call.
enum Status : int32_t {
    kOk = 0,
    kReadEndOfData = 2049,
    kBadHandle = -0x7FDC3FFF,      // 0x8023C001
    kBadArgument = -0x7FDC3FFE,    // 0x8023C002
    kNoObservation = -0x7FDC3FFD,  // 0x8023C003
    kReadFailed = -0x7FDC3FFC,     // 0x8023C004
    kWriteFailed = -0x7FDC3FFB,    // 0x8023C005
    kSeekFailed = -0x7FDC3FFA,     // 0x8023C006
    kWrongState = -0x7FDC3FF9,     // 0x8023C007
    kNoMemory = -0x7FDC3FF8,       // 0x8023C008
    kScratchFailed = -0x7FDC3FF7,  // 0x8023C009
};

// Results of host_check_by_variables and host_sync_by_groups.
enum ByMatch : int {
    kByMatch = 0,      // check: the BY variables match; sync: positioned at the BY group
    kByMismatch = 1,   // check: some BY variables absent or of another type; sync: no such BY group
    kByUnrelated = 2,  // check: none of the BY variables; sync: the BY groups cannot be matched
};

// Results of host_validate_name.
enum NameCheck : int {
    kNameValid = 0,
    kNameInvalid = 1,  // empty, or a character that a name cannot hold
    kNameTooLong = 2,  // more than 32 characters
};

// host_sweep_matrix results; the status byte of a pivot reads kSweptByte
// while it is swept.
enum SweepResult : int {
    kSwept = 0,
    kPivotTooSmall = 1,
    kSweepBadArgument = -1,
};
inline constexpr char kUnsweptByte = '0';
inline constexpr char kSweptByte = '1';

// Longest name of a variable, member or library.
inline constexpr int kMaxNameLength = 32;
inline constexpr int kLibraryNameWidth = 8;

// Names of the codes above, for logs, traces and test messages.
inline const char* attribute_name(int code) {
    switch (code) {
        case kAttrRecordSize:
            return "record size";
        case kAttrReadMode:
            return "reading mode";
        case kAttrLibrary:
            return "library name";
        case kAttrMember:
            return "member name";
        case kAttrType:
            return "TYPE";
        case kAttrPlace:
            return "place";
        case kAttrTextCause:
            return "text cause";
        case kAttrSharedFile:
            return "shared file";
        case kAttrSetReadMode:
            return "set reading mode";
        case kAttrSetType:
            return "set TYPE";
        case kAttrSetLabel:
            return "set label";
        default:
            return "unknown attribute";
    }
}

inline const char* status_name(int32_t status) {
    switch (status) {
        case kOk:
            return "ok";
        case kReadEndOfData:
            return "end of data";
        case kBadHandle:
            return "invalid handle";
        case kBadArgument:
            return "invalid argument";
        case kNoObservation:
            return "no current observation";
        case kReadFailed:
            return "read failed";
        case kWriteFailed:
            return "write failed";
        case kSeekFailed:
            return "seek failed";
        case kWrongState:
            return "call out of order";
        case kNoMemory:
            return "out of memory";
        case kScratchFailed:
            return "scratch file failed";
        default:
            return "unknown status";
    }
}

inline const char* by_match_name(int code) {
    switch (code) {
        case kByMatch:
            return "match";
        case kByMismatch:
            return "mismatch";
        case kByUnrelated:
            return "unrelated";
        default:
            return "unknown";
    }
}

inline const char* name_check_name(int code) {
    switch (code) {
        case kNameValid:
            return "valid";
        case kNameInvalid:
            return "invalid";
        case kNameTooLong:
            return "too long";
        default:
            return "unknown";
    }
}

inline const char* sweep_result_name(int code) {
    switch (code) {
        case kSwept:
            return "swept";
        case kPivotTooSmall:
            return "pivot too small";
        case kSweepBadArgument:
            return "bad argument";
        default:
            return "unknown";
    }
}

inline const char* kernel_fault_name(int code) {
    switch (code) {
        case KFAULT_PROGRAM:
            return "program exception";
        case KFAULT_FP_INVALID:
            return "invalid floating-point operation";
        case KFAULT_FP_DIVIDE:
            return "floating-point division by zero";
        case KFAULT_FP_OVERFLOW:
            return "floating-point overflow";
        case KFAULT_INT_DIVIDE:
            return "integer division by zero";
        case KFAULT_INT_OVERFLOW:
            return "integer overflow";
        case KFAULT_MEMORY:
            return "memory exhausted";
        case KFAULT_STEP_STOP:
            return "step stopped";
        case KFAULT_FP_OTHER:
            return "floating-point fault";
        default:
            return "unknown fault";
    }
}

inline const char* kernel_status_name(uint32_t status) {
    switch (status) {
        case KSTATUS_OK:
            return "ok";
        case KSTATUS_TIMEOUT:
            return "timed out";
        case KSTATUS_WAIT_FAILED:
            return "wait failed";
        case KSTATUS_BAD_ARGUMENT:
            return "bad argument";
        case KSTATUS_UNRECOVERED:
            return "unrecovered fault";
        default:
            return "unknown status";
    }
}

}  // namespace hostdata
