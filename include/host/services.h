// The host's service vector: one descriptor per service, giving its (group,
// slot) place and its signature.  The host installs an implementation with
// the matching type; the module calls it through a binding that marks the
// group used.  Adding a service means adding one descriptor here.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/hostctx.h"

extern "C" {

// A typed message argument.  Texts are (length, pointer) pairs.
enum MsgArgKind : int32_t { MSGARG_INT = 1, MSGARG_REAL = 2, MSGARG_TEXT = 3, MSGARG_CHAR = 4 };
struct MSGARG {
    MsgArgKind kind;
    int32_t length;  // texts
    int64_t i;       // integers and characters
    double d;        // reals
    const char* text;
};

// An opaque text handle made by the host (titles, labels, message texts).
struct HOSTTEXT;

}  // extern "C"

namespace hostsvc {

// Service groups.  The numbers are this host's choice; 139 is the group that
// the statement-compiler component makes usable when it is attached.
enum Group : int {
    kGroupStep = 0,
    kGroupEnv = 1,
    kGroupText = 2,
    kGroupParse = 3,
    kGroupData = 4,
    kGroupScratch = 5,
    kGroupOutput = 6,
    kGroupModules = 7,
    kGroupPrint = 8,
    kGroupCompiler = 139,
    kGroupCount = 140,
};
inline constexpr int kSlotsPerGroup = 64;

template <int G, int S, typename F>
struct Service {
    static constexpr int group = G;
    static constexpr int slot = S;
    using Fn = F;
};

// --- step control and messages -------------------------------------------
using EmitMessage = Service<kGroupStep, 0, int(int catalogue, int number, const MSGARG* args, int nargs)>;
using StopStep = Service<kGroupStep, 1, void(int rc, int flags)>;
using ReportStatus = Service<kGroupStep, 2, int(int kind, int status)>;
using GetErrorCount = Service<kGroupStep, 3, int()>;
using SetErrorStatus = Service<kGroupStep, 4, void(int n)>;
using RegisterEndCallback = Service<kGroupStep, 5, int(void (*routine)())>;
using LogVPrintf = Service<kGroupStep, 6, int(const char* format, va_list args)>;
// Formats message (catalogue, number) into buf (at most cap bytes, not
// terminated); returns the text length, or -1 when the message is unknown.
using GetMessageText = Service<kGroupStep, 7, int(int catalogue, int number, const MSGARG* args, int nargs, char* buf, int cap)>;
using AttachComponent = Service<kGroupStep, 8, int(int32_t id, const char* tag, int flag, HOSTTASK* task)>;
using ReportInternalError = Service<kGroupStep, 9, int(const char* text, int length)>;
// The return code the running step was stopped with (by the module or by the
// host after a fault); -1 while the step has not been stopped.
using GetStopCode = Service<kGroupStep, 10, int()>;

// --- options, memory, clock, macro variables ------------------------------
// Text of a host option by name (DEBUG, FORMCHAR); null when unset.
using GetOptionText = Service<kGroupEnv, 0, const char*(const char* name, int* length)>;
// Text of an option by id (4163: the procedure's debug text) into buf;
// returns the length, or a negative status when unset.
using GetOptionById = Service<kGroupEnv, 1, int(int id, char* buf, int cap)>;
// Numeric option (THREADS, CPUCOUNT); 0 when found.
using GetOptionNumber = Service<kGroupEnv, 2, int(const char* name, int length, double* value)>;
using GetRealMemory = Service<kGroupEnv, 3, int(int64_t* kilobytes, int zero)>;
using GetTime = Service<kGroupEnv, 4, double()>;
using GetTaskMacroScope = Service<kGroupEnv, 5, void*(void* print_handle)>;
using SetMacroVar = Service<kGroupEnv, 6, int(void* scope, const char* name, int nlen, const char* value, int vlen, int kind, int flags)>;
using GetMacroLookupScope = Service<kGroupEnv, 7, void*()>;
// Numeric value of a macro variable; negative when it does not exist.
using GetMacroNumber = Service<kGroupEnv, 8, int(void* scope, const char* name, int nlen, double* value, int kind, int* work)>;
// Reads a macro variable's text into buf; returns its length or -1.
using GetMacroText = Service<kGroupEnv, 9, int(void* scope, const char* name, int nlen, char* buf, int cap)>;

// --- texts, names, numbers --------------------------------------------------
using MakeText = Service<kGroupText, 0, HOSTTEXT*(const char* text, int length)>;
using MakeMessageText = Service<kGroupText, 1, HOSTTEXT*(int catalogue, int number, const MSGARG* args, int nargs)>;
using TextContent = Service<kGroupText, 2, const char*(HOSTTEXT* text, int* length)>;
using ReleaseText = Service<kGroupText, 3, void(HOSTTEXT* text)>;
// Writes value right-justified in |width| places (width < 0: left-justified,
// blank-padded) into buffer; returns the number of characters written.
using FormatInteger = Service<kGroupText, 4, int(int64_t value, int width, char* buffer)>;
// Writes value in at most width places with at most decimals digits after
// the point (decimals < 0: best fit) into buffer; returns characters written.
using FormatReal = Service<kGroupText, 5, int(double value, int width, int decimals, char* buffer)>;
// prefix followed by number zero-padded to digits places, blank-padded to
// length; returns 0.
using MakeNumberedName = Service<kGroupText, 6, int(int flags, const char* prefix, int plen, int64_t number, int digits, char* out, int length)>;
using CompareNames = Service<kGroupText, 7, int(const char* a, int la, const char* b, int lb, int extra)>;
using Upcase = Service<kGroupText, 8, void(char* text, int length)>;
// Converts text to a number; returns 0 when the whole text is a number.
using TextToNumber = Service<kGroupText, 9, int(const char* text, int length, double* value)>;

// --- printing (page information and print control) -----------------------
using InitTaskPrint = Service<kGroupPrint, 0, int(void* print_handle)>;
// page[0] = line size, page[1] = lines left, page[2] = left margin, page[3] = centring.
using GetPageInfo = Service<kGroupPrint, 1, int(void* print_handle, int32_t* page)>;
using SetPrintControl = Service<kGroupPrint, 2, int(int what, int value)>;
using PrintNotice = Service<kGroupPrint, 3, int(int what, int number, int flag)>;

// --- parse and statement session ------------------------------------------
using GetParseValueA = Service<kGroupParse, 0, int64_t(int which)>;
using GetParseValueB = Service<kGroupParse, 1, int64_t(int which)>;
using GetParseValueC = Service<kGroupParse, 2, int64_t(int which)>;
// Opens the step's statement session; sets *failure (through the argument
// record) and the error count.
using OpenStatementSession = Service<kGroupCompiler, 0, int(void** argrec, void* session, int32_t* error_count, void* manager)>;
using CloseStatementSession = Service<kGroupCompiler, 1, int(void* session)>;

}  // namespace hostsvc
