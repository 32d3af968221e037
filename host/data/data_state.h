// The host's data-set layer: data-set handles, variable lists, BY state and
// the step's scratch files and kernel objects, kept per step; the last data
// set written is kept for the rest of the run.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "host/data/library.h"
#include "host/data/library_lock.h"
#include "host/data/output_file.h"
#include "host/data/table.h"
#include "host/data_records.h"

namespace pelox::host {
class Host;
}

namespace pelox::host::data {

// What the read request points to after a read.  A byte copy of it names the
// same observation: the serial ties it to its data set.
struct ObsRef {
    uint64_t magic;
    uint64_t serial;
    int64_t row;
};
inline constexpr uint64_t kObsRefMagic = 0x4F42535245463031ull;  // "OBSREF01"

// The BY variables a data set is grouped by (0-based indices).
struct ByVariables {
    std::vector<int> vars;
    std::vector<uint8_t> descending;
    bool notsorted = false;
    bool active() const { return !vars.empty(); }
};

struct VarList;

// An output variable and the cell it is written from.
struct OutputVar {
    Variable var;
    const void* cell = nullptr;  // double for numeric, text of cell_length otherwise
    int cell_length = 0;
    int by_index = -1;  // a BY variable: its index in the BY source data set
};

// One data-set handle (HOSTDS).
struct DataSet {
    uint64_t serial = 0;
    MemberName name;
    std::string dir;
    std::string stem;
    bool output = false;
    bool dropped = false;

    // Input.
    Table table;
    std::vector<int32_t> var_numbers;  // 1..n, for the data-set information
    ByVariables by;
    bool by_started = false;        // a BY group is current
    bool single_pass_done = false;  // the one pass without BY variables was given
    int64_t group_begin = 0;        // the current BY group (the whole data set without one)
    int64_t group_end = 0;
    int64_t next_row = 0;
    int64_t current = -1;
    ObsRef record{};
    int32_t read_mode = 0;

    // Output.
    std::string out_type;  // TYPE= set by the module, 8 characters
    std::string out_label;
    VarList* out_list = nullptr;
    OutputFile file;
    bool write_failed = false;
    // The module closed it after its last row: it is complete whatever
    // problem the step ends with.
    bool finished = false;
};

// A list binding one input variable to a buffer, or to an offset from the
// base address that each fetch is given.
struct Binding {
    int var = 0;  // 0-based
    void* buffer = nullptr;
    int length = 0;
    int64_t offset = 0;
};

// One variable list (VARLIST).
struct VarList {
    DataSet* ds = nullptr;
    bool output = false;
    bool ended = false;
    int capacity = 0;
    std::vector<Binding> bindings;  // input
    std::deque<OutputVar> vars;     // output (a deque: descriptions handed out stay in place)
    DataSet* by_source = nullptr;   // output: the data set whose BY group the BY values come from
};

// BY information made for a statement, kept for the step.
struct ByInfoStore {
    BYINFO info{};
    std::vector<int32_t> numbers;
    std::vector<uint8_t> descending;
};

struct ScratchState;
struct KernelState;

struct DataState {
    DataState();
    ~DataState();

    // The step's handles; dropped ones stay here until the step ends so that
    // a stale pointer is recognised instead of followed.
    std::vector<std::unique_ptr<DataSet>> sets;
    std::vector<std::unique_ptr<VarList>> lists;
    std::vector<std::unique_ptr<ByInfoStore>> by_infos;
    std::unordered_set<const void*> live;  // handles that may be used
    std::map<std::tuple<std::string, std::string, bool>, DataSet*> by_name;
    std::string last_error;

    // Across steps.
    bool has_last_written = false;
    MemberName last_written;
    uint64_t next_serial = 1;

    std::unique_ptr<ScratchState> scratch;
    std::unique_ptr<KernelState> kernel;
    // Waits for another program's lock of a directory are said in the log.
    std::unique_ptr<LockWaitListening> lock_waits;
};

DataState& state(Host& host);
DataSet* find_set(Host& host, HOSTDS* handle);
VarList* find_list(Host& host, VARLIST* handle);
inline HOSTDS* handle_of(DataSet* ds) { return reinterpret_cast<HOSTDS*>(ds); }
inline VARLIST* handle_of(VarList* list) { return reinterpret_cast<VARLIST*>(list); }

// The library name (8 characters, blank-padded) and member name of a set.
std::string library_field(const DataSet& ds);
std::string display_name(const DataSet& ds);  // LIB.member

// Records a failure for host_get_last_error_text.
void set_last_error(Host& host, const std::string& text);

// Emits a message of the data-set catalogue (230) with text arguments.
void data_message(Host& host, int number, const std::vector<std::string>& texts);
void data_message_int(Host& host, int number, const std::vector<std::string>& texts, int64_t value);

// Stops the step with a return code, as the stop service does.
[[noreturn]] void stop_step(Host& host, int rc);

// Reports a service called with a bad handle, argument or call order: the
// message names the service and the problem; returns `status`.
int misuse(Host& host, const char* service, const std::string& problem, int status);

// Has every lock of a directory that waits for another program say so in
// the host's log, once, naming the library or the directory.
std::unique_ptr<LockWaitListening> listen_for_lock_waits(Host& host);

// The installers of the three families of data services.
void install_read_services(Host& h);
void install_info_services(Host& h);
void install_write_services(Host& h);

// Ends the step's data sets: output data sets are put in place when the step
// ended with return code 0 or 108 (a BY group's data problem) and no write
// failed, else discarded; scratch files are closed and deleted; threads and
// events still held are ended.  False when an output data set the step
// made was not put in place although the step had not failed: a write or
// the renames that end it failed.
bool end_data_step(Host& host, int rc);

}  // namespace pelox::host::data
