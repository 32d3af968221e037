// The matrix library's letter codes: storage types, locks, keys and error
// codes, with a name for each code (for traces and test messages).
#pragma once

namespace pelox::zma {

// Storage types (ZMAMAT.type).
enum ZmaType : char {
    kTypeNone = '.',      // unallocated
    kTypeToeplitz = 'b',  // symmetric Toeplitz, one value per distance from the diagonal
    kTypeColumns = 'c',   // full, column by column
    kTypeDiagonal = 'd',
    kTypeLower = 'l',      // lower triangle, row by row
    kTypeRows = 'r',       // full, row by row
    kTypeSymmetric = 's',  // symmetric, lower triangle row by row
    kTypeUpper = 'u',      // upper triangle, column by column
};
const char* zma_type_name(char type);

// Lock letters (ZMAMAT.lock).
enum ZmaLock : char {
    kLockUnlocked = 'u',
    kLockFastened = 'f',
    kLockLocked = 'l',
    kLockBolted = 'b',
    kLockSuballocated = 's',
};
const char* zma_lock_name(char lock);

// Keys applied by zmakey.
enum ZmaKey : char {
    kKeyAllocate = 'a',
    kKeyBolt = 'b',
    kKeyLock = 'l',
    kKeyFasten = 'f',
    kKeyMark = 'm',
    kKeyUnlock = 'u',
    kKeyRelease = 'r',
    kKeyPutAway = 'p',
};
const char* zma_key_name(char key);

// Error codes of zmaerr.
enum ZmaError : char {
    kErrInvalid = 'i',
    kErrAbend = 'a',
    kErrTooBig = 'b',
    kErrMemory = 'm',
    kErrDisk = 'd',
    kErrReport = 'r',
    kErrReset = 'z',
};
const char* zma_error_name(char code);

// Letter sets the library tests membership in.
inline constexpr const char* kSquareTypes = "bdlsu";
inline constexpr const char* kValidTypes = "bcdlrsu";
inline constexpr const char* kAllocTypes = ".bcdlrsu";
inline constexpr const char* kKeyLetters = "ablfmurp";
inline constexpr const char* kLockLetters = "uflb";

}  // namespace pelox::zma
