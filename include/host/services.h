// The host's service vector: one descriptor per service, giving its (group,
// slot) place and its signature.  The host installs an implementation with
// the matching type; the module calls it through a binding that marks the
// group used.  Adding a service means adding one descriptor here.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/data_records.h"
#include "host/hostctx.h"
#include "host/program_records.h"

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

// A format request: the value at `value` (size bytes, 8) written with format
// `code` in `width` characters into `out`, or, when out is null, onto the
// print line at `position` (from the left margin).
struct FMTREQ {
    int32_t width;
    int32_t code;
    const double* value;
    int32_t size;
    char* out;
    int32_t position;
    void* handle;
};
// A host output object (include/host/output.h).
struct OUTOBJ;
// Parser records (include/grammar/grammar_desc.h, include/parserec.h,
// include/stmtnode.h).
struct GRAMMARDESC;
struct PARSEREC;
struct PARSEWORK;
struct OPTSLOT;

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
using EmitMessage =
    Service<kGroupStep, 0, int(int catalogue, int number, const MSGARG* args, int nargs)>;
using StopStep = Service<kGroupStep, 1, void(int rc, int flags)>;
using ReportStatus = Service<kGroupStep, 2, int(int kind, int status)>;
using GetErrorCount = Service<kGroupStep, 3, int()>;
using SetErrorStatus = Service<kGroupStep, 4, void(int n)>;
using RegisterEndCallback = Service<kGroupStep, 5, int(void (*routine)())>;
using LogVPrintf = Service<kGroupStep, 6, int(const char* format, va_list args)>;
// Formats message (catalogue, number) into buf (at most cap bytes, not
// terminated); returns the text length, or -1 when the message is unknown.
using GetMessageText =
    Service<kGroupStep, 7,
            int(int catalogue, int number, const MSGARG* args, int nargs, char* buf, int cap)>;
using AttachComponent =
    Service<kGroupStep, 8, int(int32_t id, const char* tag, int flag, HOSTTASK* task)>;
using ReportInternalError = Service<kGroupStep, 9, int(const char* text, int length)>;
// The return code the running step was stopped with (by the module or by the
// host after a fault); -1 while the step has not been stopped.
using GetStopCode = Service<kGroupStep, 10, int()>;

// --- options, memory, clock, macro variables ------------------------------
// Text of a host option by name (DEBUG, FORMCHAR); null when unset.
using GetOptionText = Service<kGroupEnv, 0, const char*(const char* name, int* length)>;
// Text of an option by id (HostOptionId) into buf; returns the length, or a
// negative status when unset.
using GetOptionById = Service<kGroupEnv, 1, int(int id, char* buf, int cap)>;
// Numeric option (THREADS, CPUCOUNT); 0 when found.
using GetOptionNumber = Service<kGroupEnv, 2, int(const char* name, int length, double* value)>;
using GetRealMemory = Service<kGroupEnv, 3, int(int64_t* kilobytes, int zero)>;
using GetTime = Service<kGroupEnv, 4, double()>;
using GetTaskMacroScope = Service<kGroupEnv, 5, void*(void* print_handle)>;
using SetMacroVar = Service<kGroupEnv, 6,
                            int(void* scope, const char* name, int nlen, const char* value,
                                int vlen, int kind, int flags)>;
using GetMacroLookupScope = Service<kGroupEnv, 7, void*()>;
// Numeric value of a macro variable; negative when it does not exist.
using GetMacroNumber =
    Service<kGroupEnv, 8,
            int(void* scope, const char* name, int nlen, double* value, int kind, int* work)>;
// Reads a macro variable's text into buf; returns its length or -1.
using GetMacroText =
    Service<kGroupEnv, 9, int(void* scope, const char* name, int nlen, char* buf, int cap)>;

// --- memory pools and the clock of the matrix library ------------------------
// A pool that grows as blocks are taken (bytes is the first extent, over the
// growth step); its HOSTALLOC allocates (flags 0x2002 and 0x2006 ask for
// zeroed blocks) and frees blocks.  Null when the host has no memory for it.
using CreatePool = Service<kGroupEnv, 20, HOSTALLOC*(int64_t bytes, int over, int flags)>;
// Frees every block of the pool and the pool itself.
using DestroyPool = Service<kGroupEnv, 21, void(HOSTALLOC* pool)>;
// A count that changes with time (a random seed).
using GetClockTicks = Service<kGroupEnv, 22, int64_t()>;
// Called at each entry into the matrix library from outside it.
using NoteOutermostCall = Service<kGroupEnv, 23, void()>;

// --- texts, names, numbers --------------------------------------------------
using MakeText = Service<kGroupText, 0, HOSTTEXT*(const char* text, int length)>;
using MakeMessageText =
    Service<kGroupText, 1, HOSTTEXT*(int catalogue, int number, const MSGARG* args, int nargs)>;
using TextContent = Service<kGroupText, 2, const char*(HOSTTEXT* text, int* length)>;
using ReleaseText = Service<kGroupText, 3, void(HOSTTEXT* text)>;
// Writes value right-justified in |width| places (width < 0: left-justified,
// blank-padded) into buffer, which holds size characters: never more than
// size, and size stars when the digits do not fit.  Returns the number of
// characters written.
using FormatInteger = Service<kGroupText, 4, int(int64_t value, int width, char* buffer, int size)>;
// Writes value into buffer, which holds size characters, in a field of
// |width| places (width < 0: left-justified, blank-padded; 0: 12 places),
// never wider than size: fixed point with decimals digits after the point,
// fewer when the value needs the room, E notation when even none fit
// (decimals < 0 or 99: the best form for the field).  Returns the number of
// characters written.
using FormatReal =
    Service<kGroupText, 5, int(double value, int width, int decimals, char* buffer, int size)>;
// prefix followed by number zero-padded to digits places, blank-padded to
// length; returns 0.
using MakeNumberedName = Service<kGroupText, 6,
                                 int(int flags, const char* prefix, int plen, int64_t number,
                                     int digits, char* out, int length)>;
using CompareNames =
    Service<kGroupText, 7, int(const char* a, int la, const char* b, int lb, int extra)>;
using Upcase = Service<kGroupText, 8, void(char* text, int length)>;
// Converts text to a number; returns 0 when the whole text is a number.
using TextToNumber = Service<kGroupText, 9, int(const char* text, int length, double* value)>;

// --- printing (page information and print control) -----------------------
using InitTaskPrint = Service<kGroupPrint, 0, int(void* print_handle)>;
// page[0] = line size, page[1] = lines left, page[2] = left margin, page[3] = centring.
using GetPageInfo = Service<kGroupPrint, 1, int(void* print_handle, int32_t* page)>;
using SetPrintControl = Service<kGroupPrint, 2, int(int what, int value)>;
using PrintNotice = Service<kGroupPrint, 3, int(int what, int number, int flag)>;
// The print line: text at the position (counted from 0 after the left
// margin), continued on the next line when it would pass the line size.
using PrintText = Service<kGroupPrint, 4, int(const char* text, int length)>;
using PrintInteger = Service<kGroupPrint, 5, int(int64_t value, int width)>;
using PrintReal = Service<kGroupPrint, 6, int(double value, int width, int decimals)>;
using PrintRepeated = Service<kGroupPrint, 7, int(int ch, int count)>;
// printf-style text placed on the print line.
using PrintVFragment = Service<kGroupPrint, 8, int(const char* format, va_list args)>;
// printf-style whole line: the line before is ended, the text written and its
// line ended; a leading "%a" (start at the margin) is accepted and dropped.
using PrintVPrintf = Service<kGroupPrint, 9, int(const char* format, va_list args)>;
// Ends the print line (a line with nothing on it is not written); kind 'b'
// writes one blank line.
using EndPrintLine = Service<kGroupPrint, 10, int(int kind)>;
// Ends the line and starts a new page; the integers are reserved but the last
// (the lines the caller will print next).
using WrapPrintLine = Service<kGroupPrint, 11, int(int a, int b, int lines)>;
// what 2: keep the next `lines` lines together on one page.
using PrintControl = Service<kGroupPrint, 12, int(int what, int b, int lines)>;
using SetPrintPosition = Service<kGroupPrint, 13, int(int position)>;
using GetPrintPosition = Service<kGroupPrint, 14, int()>;
// Sets the left margin (a column from 1); returns the one before.
using SetLeftMargin = Service<kGroupPrint, 15, int(int column)>;
// The format code (decimals) that shows `largest` in width characters.
using FormatRealWidth = Service<kGroupPrint, 16, int(double largest, int width)>;
// Formats one value by its request (FMTREQ); returns the characters written.
using FormatWithRequest = Service<kGroupPrint, 17, int(const FMTREQ* request)>;
// The missing text of value right-aligned in width characters into buffer.
using FormatMissing = Service<kGroupPrint, 18, int(double value, int width, char* buffer)>;
// The 8 bytes of value as 16 hexadecimal digits, most significant first.
using FormatHex = Service<kGroupPrint, 19, int(double value, char* buffer)>;
// The next piece of text[0..length) from *cursor that fits width: sets
// *start and *piece; 0, or -1 at the end.
using NextTextPiece = Service<kGroupPrint, 20,
                              int(int flags, const char* text, int length, int width, int* cursor,
                                  int* start, int* piece)>;

// --- sibling modules -------------------------------------------------------
// Loads the sibling module `name` (a fixed module name, never a path; the
// host knows which names it may load and loads them only from its own
// directory) and stores its handle in *handle; the four integers are
// reserved.  0, or nonzero with *handle left null: kModuleNoAddressSpace
// when the module could not be mapped for want of address space (a limit
// on the memory of the run), kModuleOpenFileLimit when the run has as many
// files open as its limit allows (kModuleSystemFileLimit: the system has),
// another value when it cannot be loaded at all.
using LoadModule =
    Service<kGroupModules, 0, int(void** handle, const char* name, int, int, int, int)>;
inline constexpr int kModuleNoAddressSpace = 4;
inline constexpr int kModuleOpenFileLimit = 5;
inline constexpr int kModuleSystemFileLimit = 6;
// The module's entry point into *entry; 0, or nonzero when there is none.
using GetModuleEntry = Service<kGroupModules, 1, int(void* handle, void** entry)>;
// Unloads a module that LoadModule loaded (after its own shutdown); 0, or
// nonzero for a handle the host did not hand out.
using UnloadModule = Service<kGroupModules, 2, int(void* handle)>;

// --- parse and statement session ------------------------------------------
using GetParseValueA = Service<kGroupParse, 0, int64_t(int which)>;
using GetParseValueB = Service<kGroupParse, 1, int64_t(int which)>;
using GetParseValueC = Service<kGroupParse, 2, int64_t(int which)>;
// Parses the running step's submission with the grammar: fills the result's
// root node (the PROC statement, then every statement in order) and syntax-
// error count, and the work record's count of programming statements, which
// go to the statement session.  Returns 0; a negative value when the
// descriptor is not valid (one syntax error is counted).  Running out of
// memory stops the step with RC_MEMORY.
using ParseStatements =
    Service<kGroupParse, 3,
            int(const GRAMMARDESC* descriptor, PARSEREC* result, void* a, void* b, void* c, void* d,
                PARSEWORK* work, int flag, void* session)>;
// Name i (from 0) of the name list in a parsed list slot: its text (not
// terminated) and *length; null and 0 when i is beyond the list.
using GetListName =
    Service<kGroupParse, 4, const char*(const OPTSLOT* list, int index, int* length)>;
// The number of names in the list slot `names` (the two further slots are
// the lists that go with it and are not read); 0 for an empty or absent list.
using ExpandNameList =
    Service<kGroupParse, 5, int(const OPTSLOT* names, const OPTSLOT* a, const OPTSLOT* b)>;
// Opens the step's statement session; sets *failure (through the argument
// record) and the error count.
using OpenStatementSession =
    Service<kGroupCompiler, 0,
            int(void** argrec, void* session, int32_t* error_count, void* manager)>;
using CloseStatementSession = Service<kGroupCompiler, 1, int(void* session)>;

// --- programming statements (records and codes: include/host/program_records.h) --------
// The symbols whose role is `role`, in the order the statements name them
// (at most `limit` of them; -1 for all) into *list, which
// host_free_symbol_list releases.  0, or -1 with an empty list.
using ListProgramSymbols =
    Service<kGroupCompiler, 2, int(PGMSYMLIST* list, int32_t role, int32_t limit, void* session)>;
using FreeSymbolList = Service<kGroupCompiler, 3, int(PGMSYMLIST* list, void* session)>;
// Analyses which symbols depend on which; the four integers are reserved (0).
// Leaves lists->pool null.  0, or -1 (out of memory sets the failure flag).
using AnalyzeProgram =
    Service<kGroupCompiler, 4,
            int(PGMLISTSET* lists, int32_t, int32_t, int32_t, int32_t, void* session)>;
// Fills *table with the relation of first to second (PgmRelationCode codes)
// and its derivative symbols.  0, or -1 with an empty table.
using RelateSymbolLists =
    Service<kGroupCompiler, 5,
            int(PGMSYMTABLE* table, const PGMSYMLIST* first, const PGMSYMLIST* second,
                int32_t first_code, int32_t second_code, void* session)>;
// The symbol of that name (any case, trailing blanks ignored), or null.
using FindProgramSymbol =
    Service<kGroupCompiler, 6, PGMSYMBOL*(const char* name, int32_t length, void* session)>;
// *unresolved: compile errors plus symbols read but given a value neither by
// a statement nor by the module; *unused: symbols assigned and never used.
// With report 1 each symbol counted gets a message.  The fourth is reserved (0).
using CheckProgramSymbols =
    Service<kGroupCompiler, 7,
            int(int32_t report, int32_t* unresolved, int32_t* unused, int32_t, void* session)>;
// Readies the compiled statements for running (*statements: their number);
// 0, 1 when they hold errors, -1 when out of memory (failure flag set).
using PrepareProgramCode =
    Service<kGroupCompiler, 8, int(int32_t, int64_t* statements, int32_t, void* session)>;
// Completes them; runs are possible afterwards.  0, 1 when not prepared, -1 out of memory.
using CompleteProgramCode = Service<kGroupCompiler, 9, int(void* session)>;
// Clears the last run's problems; kind 1 (the rest 0).  0 when a run can
// follow, else PGMRUN_FATAL.
using PrepareProgramRun =
    Service<kGroupCompiler, 10, int(int32_t kind, int32_t, int32_t, void* session)>;
// One run; the eight arguments are those of PgmRunArgument.  Returns a
// PgmRunStatus; *faults and *notes are the run's first and second counts.
using RunProgram = Service<kGroupCompiler, 11,
                           int(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                               int32_t, int32_t* faults, int32_t* notes, void* session)>;
// Logs what a run status means.
using ReportRunStatus = Service<kGroupCompiler, 12, int(int32_t status)>;
// Logs the last run's faults first .. first + count - 1 (from 1).
using ReportFirstRunProblems =
    Service<kGroupCompiler, 13, int(int32_t first, int32_t count, void* session)>;
// Logs where the last run's operations met missing values.
using ReportSecondRunProblems = Service<kGroupCompiler, 14, int(void* session)>;

// --- output manager -------------------------------------------------------
// Stores the task's root output object in *root; returns 0, or a negative
// status.  Every further output call goes through the objects' classes
// (include/host/output.h), not through the service vector.
using GetObjectRoot =
    Service<kGroupOutput, 0, int(OUTOBJ** root, int zero, HOSTTASK* task, PROCINSTANCE* instance)>;

// --- data sets (records and codes: include/host/data_records.h) -------------
// Statuses are hostdata::Status values: 0 success, negative failure.
// Reading: a variable list over `count` variables of an input data set.
using OpenVarList = Service<kGroupData, 0, int(HOSTDS* ds, int count, VARLIST** list)>;
// Binds variable `number` (1-based): its value goes to buffer + offset, or,
// with a null buffer, to the fetch's base address + offset.  A numeric value
// takes 8 bytes; a text is cut or blank-padded to `length`.  `width` is 8.
using BindVariable = Service<kGroupData, 1,
                             int(VARLIST* list, int number, int mode, void* buffer, int length,
                                 int width, int64_t offset, int reserved)>;
using EndVarBinding = Service<kGroupData, 2, int(VARLIST* list)>;
// hostdata::Position codes; `values` (a statement's value block, or null)
// gives the BY variables for code 70.
using PositionDataSet = Service<kGroupData, 3, int(HOSTDS* ds, int code, OPTSLOT* values)>;
// Makes the next observation current (request->current; null at the end of
// the data or of the BY group); 0, or a failure status.
using ReadNextObservation = Service<kGroupData, 4, int(DSREADREQ* request)>;
// Completes a read (mode 1) or a write (mode 4) that gave `code`; reports a
// failure in the log.  The record's first word is the data set.
using HandleReadStatus = Service<kGroupData, 5, int(void* record, int code, int mode)>;
// Copies the bound variables of the current observation into their places.
using FetchVariables = Service<kGroupData, 6, int(VARLIST* list, void* base)>;
// Makes the observation a reference (a byte copy is fine) names current; 0 when it is.
using SeekObservation = Service<kGroupData, 7, int(DSREADREQ* request, const void* reference)>;
using CloseVarList = Service<kGroupData, 8, int(VARLIST* list)>;
// hostdata::Attribute codes.
using AccessDataSetAttribute = Service<kGroupData, 9, int(HOSTDS* ds, int code, void* buffer)>;
// Returns the variable's number and stores it in *number; 0 when absent.
using FindVariable =
    Service<kGroupData, 10, int(HOSTDS* ds, const char* name, int length, int* number, int flags)>;
using EndVariableLookup = Service<kGroupData, 11, int(HOSTDS* ds)>;
using GetVariableInfo = Service<kGroupData, 12, int(HOSTDS* ds, int number, VARINFO* info)>;
// Code 3: the variable count into slot->value.count and the int32 variable
// numbers into slot->extra.
using GetDataSetInfo = Service<kGroupData, 13, int(HOSTDS* ds, int code, OPTSLOT* slot)>;
using CloseDataSet = Service<kGroupData, 14, int(HOSTDS* ds)>;
using DropDataSet = Service<kGroupData, 15, int(HOSTDS* ds, int flags)>;
// Moves to the next BY group (the first after code 70); nonzero while one
// remains.  Without BY variables: one pass, then 0.
using NextByGroup = Service<kGroupData, 16, int(HOSTDS* ds, OPTSLOT* values)>;
// The current BY group of a data set as its BY line, each BY variable as
// name=value, separated by blanks ("g=2 region=North"): at most `size` bytes
// into buffer, not terminated.  Returns the bytes written; 0 without BY
// variables or before the first BY group.
using ByGroupLine = Service<kGroupData, 28, int(HOSTDS* ds, char* buffer, int size)>;
// hostdata::ByMatch results.
using CheckByVariables = Service<kGroupData, 17, int(HOSTDS* main, HOSTDS* secondary)>;
using SyncByGroups = Service<kGroupData, 18, int(HOSTDS* main, HOSTDS* secondary)>;
// Writing: a variable list for at most `total` variables of an output data set.
using CreateOutputVarList =
    Service<kGroupData, 19, int(HOSTDS* ds, int total, int flags, VARLIST** list)>;
// Defines the BY variables first, with the attributes they have in `data`;
// each observation gets the values of data's current BY group.
using AddByVariables =
    Service<kGroupData, 20,
            int(VARLIST* list, HOSTDS* data, const BYINFO* by, int count, int flags)>;
using InitVarDefinition = Service<kGroupData, 21, int(VARDEF* def)>;
// Defines a variable written from `cell` (a double; a text of cell_length).
using DefineOutputVariable =
    Service<kGroupData, 22,
            int(VARLIST* list, const VARDEF* def, const void* cell, int cell_length)>;
using EndOutputDefinition = Service<kGroupData, 23, int(VARLIST* list)>;
// Appends one observation made of the cells' current contents.
using WriteObservation = Service<kGroupData, 24, int(VARLIST* list, int flags)>;
// hostdata::NameCheck results.
using ValidateName = Service<kGroupData, 25, int(const char* name, int length)>;
// The text of the last failure of a data or scratch service; null when none.
using GetLastErrorText = Service<kGroupData, 26, const char*(int* length)>;
// Sweeps the packed symmetric matrix of order n on pivot k (0-based) in
// place; status[k] toggles between '0' and '1'.  hostdata::SweepResult.
using SweepMatrix =
    Service<kGroupData, 27,
            int(double* a, int k, int n, char* status, double* work, double tolerance)>;

// --- scratch files --------------------------------------------------------------
// Statuses: 0 done, hostdata::kScratchFailed.  `block` is the parameter block.
using OpenScratchFile = Service<kGroupScratch, 0, int(SCRATCHFILE** handle, void* block)>;
// 0-based byte position; past the end the file is extended with zeros.
using SeekScratchFile = Service<kGroupScratch, 1, int(SCRATCHFILE* file, int64_t position)>;
// 1-based byte position as a double.
using SeekScratchFileFar = Service<kGroupScratch, 2, int(SCRATCHFILE* file, double position)>;
// Reading past what was written gives zeros.
using ReadScratchFile =
    Service<kGroupScratch, 3, int(SCRATCHFILE* file, void* buffer, int64_t bytes)>;
using WriteScratchFile =
    Service<kGroupScratch, 4, int(SCRATCHFILE* file, const void* buffer, int64_t bytes)>;
// Closes and deletes the file.
using CloseScratchFile = Service<kGroupScratch, 5, int(SCRATCHFILE* file, int delete_flag)>;

}  // namespace hostsvc
