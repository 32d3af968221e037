// The host context handed to the procedure module at load time, and the small
// records it points to.  Shared by the host (which builds them) and the module
// (which only reads them).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Allocator interface: slot 0 allocate(allocator, size, flags) -> block or
// null; slot 1 free(allocator, block, 0, 4).  Blocks come back zero-filled.
struct HOSTALLOC;
using HostAllocFn = void* (*)(HOSTALLOC* self, size_t size, uint32_t flags);
using HostFreeFn = void (*)(HOSTALLOC* self, void* block, int zero, int four);
struct HOSTALLOC {
    HostAllocFn allocate;
    HostFreeFn release;
    void* impl;  // the host's own allocator object
};

// Allocation flags the module passes (the host treats them as hints).
inline constexpr uint32_t kAllocGrammar = 0x2004;
inline constexpr uint32_t kAllocPool = 0x2006;
inline constexpr uint32_t kAllocParse = 0x3006;

// The per-procedure pointer slots.
inline constexpr int kProcSlotCount = 32;
inline constexpr int kSlotProcState = 4;
inline constexpr int kSlotParseRec = 20;
inline constexpr int kSlotPrinterTitles = 28;

struct PROCINSTANCE {
    void* slots[kProcSlotCount];  // PROCSLOTS
};

// The running procedure task.
struct HOSTTASK {
    HOSTTASK* self_or_parent;  // first word: 1 (as a pointer value) means "this task"
    PROCINSTANCE* instance;
    void* print_handle;
    HOSTALLOC* allocator;  // the task context's allocator, used by the memory pools
};

// Locale: when flags is nonzero, names are upper-cased and compared through
// the host services instead of the context's tables.
struct HOSTLOCALE {
    int32_t flags;
};

// Severity of a line sent to a kernel-services writer.
inline constexpr int kWriterNote = 2;
inline constexpr int kWriterWarning = 3;
inline constexpr int kWriterError = 4;

// A writer of wide texts (the internal-error report goes through it).
struct KWRITER;
struct KWRITER {
    int (*write)(KWRITER* self, int severity, const wchar_t* text, int length);
    int (*status)(KWRITER* self, int severity, uint32_t status, const wchar_t* text);
    void* impl;
};

struct KEVENT;
struct KTHREAD;

// Kernel services: the internal-error writer, a named memory pool, events and
// threads (the threaded moment computation uses the last three).
struct KERNELSVC {
    KWRITER* default_writer;
    void* (*pool_alloc)(KERNELSVC* self, size_t size, const char* tag);
    void (*pool_free)(KERNELSVC* self, void* block);
    // Events and threads; null until the data services provide them.
    KEVENT* (*event_create)(KERNELSVC* self, int manual_reset);
    void (*event_post)(KERNELSVC* self, KEVENT* ev);
    int (*event_test)(KERNELSVC* self, KEVENT* ev);
    void (*event_reset)(KERNELSVC* self, KEVENT* ev);
    void (*event_release)(KERNELSVC* self, KEVENT* ev);
    int (*event_wait_any)(KERNELSVC* self, KEVENT** evs, int n, int64_t timeout_ms);
    KTHREAD* (*thread_start)(KERNELSVC* self, int (*fn)(void* arg), void* arg, KEVENT** ended);
    int (*thread_join)(KERNELSVC* self, KTHREAD* th);
    void* impl;
};

// The host context.  `vector[group][slot]` is a service function; the module
// sets `used[group]` to 1 before every call of a service of that group.
struct HOSTCTX {
    void* const* const* vector;
    uint8_t* used;
    HOSTTASK* task;
    HOSTALLOC* allocator;
    const uint8_t* upcase;      // 256 bytes
    const uint8_t* charclass;   // 256 bytes: 0x08 blank, 0x07 letter/digit classes
    HOSTLOCALE* locale;
    HOSTALLOC* matrix_allocator;
    HOSTTASK** current_task;
    KERNELSVC* kernel;
};

inline constexpr uint8_t kClassBlank = 0x08;
inline constexpr uint8_t kClassAlnum = 0x07;

}  // extern "C"
