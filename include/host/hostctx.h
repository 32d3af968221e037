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
// Working memory of the result tables (the host can refuse it by name).
inline constexpr uint32_t kAllocWork = 0x2008;
// An area a kernel keeps from one call to the next (WorkArea).
inline constexpr uint32_t kAllocKernelArea = 0x200A;

// The host options the module reads by number (host_get_option_by_id).
enum HostOptionId : int {
    kOptionDebug = 4163,          // the procedure's DEBUG= text
    kOptionMsgLevel = 4291,       // MSGLEVEL
    kOptionSqlIpTrace = 4516,     // SQL_IP_TRACE
    kOptionSqlGeneration = 4549,  // SQLGENERATION
};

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
struct KTASK;
struct KPOOL;

// A recovery point: set by run_protected, filled by recover.  The caller owns
// the storage (a zeroed block of this size).
struct KRECOVERY {
    int32_t armed;
    int32_t value;
    int64_t extra;
    uint64_t reserved[6];
};

// Called on the faulting task with (task, context, fault code, extra); it may
// return to the task's recovery point through recover.  Returns 2.
using KExceptionHandler = int (*)(KTASK* task, void* context, int32_t code, int64_t extra);

// What a thread is created from.
struct KTHREADDESC {
    int (*start)(void* arg);
    void* arg;
    KEVENT* ended;  // posted (code 0) once the thread has ended
    void* reserved[3];
};

// Fault codes handed to exception handlers.
enum KernelFault : int32_t {
    KFAULT_PROGRAM = 0,  // an exception of the program itself
    KFAULT_FP_INVALID = 1,
    KFAULT_FP_DIVIDE = 2,
    KFAULT_FP_OVERFLOW = 3,
    KFAULT_INT_DIVIDE = 4,
    KFAULT_INT_OVERFLOW = 5,
    KFAULT_MEMORY = 6,     // memory exhausted
    KFAULT_STEP_STOP = 7,  // the step was stopped on this thread
    KFAULT_FP_OTHER = 8,
};

// Statuses of the kernel services (0 is success).
enum KernelStatus : uint32_t {
    KSTATUS_OK = 0,
    KSTATUS_TIMEOUT = 0x803FC101,
    KSTATUS_WAIT_FAILED = 0x803FC102,  // no event to wait on, or the step is ending
    KSTATUS_BAD_ARGUMENT = 0x803FC103,
    KSTATUS_UNRECOVERED = 0x803FC104,  // a fault that no handler returned from
};

inline constexpr int64_t kWaitForever = -1;

// Kernel services: the internal-error writer, the kernel's memory, named
// memory pools, events, tasks with exception handlers and recovery points,
// and threads (the threaded moment computation uses the last four).
// Posting, testing and resetting an event order memory: what a thread wrote
// before it changed an event is visible to a thread that sees the change.
struct KERNELSVC {
    KWRITER* default_writer;
    void* (*pool_alloc)(KERNELSVC* self, size_t size, const char* tag);
    void (*pool_free)(KERNELSVC* self, void* block);
    // Named pools; blocks come zero-filled; releasing a pool frees its blocks.
    KPOOL* (*pool_create)(KERNELSVC* self, uint32_t flags, const char* name);
    void* (*pool_allocate)(KERNELSVC* self, KPOOL* pool, size_t size, uint32_t flags);
    void (*pool_release)(KERNELSVC* self, KPOOL* pool);
    // Events (created clear from a zeroed 32-byte attribute block or null).
    KEVENT* (*event_create)(KERNELSVC* self, const void* attributes);
    int (*event_post)(KERNELSVC* self, KEVENT* ev, uint32_t code);
    // 1 when set (and *code, when given, the posted code), else 0.
    int (*event_test)(KERNELSVC* self, KEVENT* ev, uint32_t* code);
    int (*event_reset)(KERNELSVC* self, KEVENT* ev);
    void (*event_release)(KERNELSVC* self, KEVENT* ev);
    // Tasks: the calling thread's task and the process's main task.
    KTASK* (*current_task)(KERNELSVC* self);
    KTASK* (*default_task)(KERNELSVC* self);
    // Waits until one of the events is set (*index: the first set one, or -1
    // on failure); timeout_ms kWaitForever waits without limit.
    uint32_t (*wait_events)(KERNELSVC* self, KTASK* task, int count, KEVENT* const* events,
                            int* index, uint32_t flags, int64_t timeout_ms);
    void* (*add_exception_handler)(KERNELSVC* self, KTASK* task, KExceptionHandler handler,
                                   void* context);
    void (*remove_exception_handler)(KERNELSVC* self, KTASK* task, void* registration);
    // Sets a recovery point on `point` and runs fn(arg).  Returns 0 when fn
    // returned (its result in *result); after a fault inside fn, the value a
    // handler passed to recover (made nonzero), or KSTATUS_UNRECOVERED.
    int (*run_protected)(KERNELSVC* self, KTASK* task, KRECOVERY* point, int (*fn)(void*),
                         void* arg, int* result);
    void (*recover)(KERNELSVC* self, KTASK* task, KRECOVERY* point, int value, int64_t extra);
    // A state query (code 33 after a recovery); returns a status.
    uint32_t (*query)(KERNELSVC* self, int code, uint64_t* result, uint32_t flags);
    // Threads: create (null on failure), the shutdown notice, and release,
    // which waits for the thread to end.
    KTHREAD* (*thread_create)(KERNELSVC* self, const KTHREADDESC* desc);
    void (*thread_notify_shutdown)(KERNELSVC* self, KTHREAD* thread, int a, int b);
    void (*thread_release)(KERNELSVC* self, KTHREAD* thread);
    void* impl;   // the kernel's memory (pool_alloc, pool_free)
    void* state;  // events, tasks and threads
};

// The host context.  `vector[group][slot]` is a service function; the module
// sets `used[group]` to 1 before every call of a service of that group.
struct HOSTCTX {
    void* const* const* vector;
    uint8_t* used;
    HOSTTASK* task;
    HOSTALLOC* allocator;
    const uint8_t* upcase;     // 256 bytes
    const uint8_t* charclass;  // 256 bytes: 0x08 blank, 0x07 letter/digit classes
    HOSTLOCALE* locale;
    HOSTALLOC* matrix_allocator;
    HOSTTASK** current_task;
    KERNELSVC* kernel;
};

inline constexpr uint8_t kClassBlank = 0x08;
inline constexpr uint8_t kClassAlnum = 0x07;

}  // extern "C"
