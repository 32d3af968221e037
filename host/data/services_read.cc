// Host services for reading data sets: variable lists and their bindings,
// positioning, reading, fetching and seeking observations, and the BY-group
// loop with the check and synchronisation of secondary data sets.
#include <algorithm>
#include <cstring>

#include "host/data/by_groups.h"
#include "host/data/data_state.h"
#include "host/message_numbers.h"
#include "host/step/host.h"
#include "stmtnode.h"

namespace pelox::host::data {

namespace {

using namespace hostdata;

// Feeds the rows of input data sets to a step. A DataSet keeps the row cursor, a VarList says
// where the values are to go, and a DSREADREQ reports each read back to the caller. A list must be
// opened, bound and ended before fetch_variables accepts it; a read or seek then picks the current
// row, and the fetch copies that row into the bound places. Reads go from next_row up to group_end
// and report end of data there, even if the table has more rows. Wrong calls mostly return a
// status, while a BY statement that does not fit, or data out of BY order, stops the step.
constexpr int kNumericBytes = 8;
constexpr int kRcModelData = 1008;
constexpr int kRcOther = 999;

Host& H() { return Host::current(); }

// Lets through only an open data set that is an input. An output is reported and then turned into
// null, so callers need to test only the pointer; *status is written only on refusal.
DataSet* input_set(HOSTDS* handle, const char* service, int* status) {
    DataSet* ds = find_set(H(), handle);
    if (ds == nullptr) {
        *status = misuse(H(), service, "the data-set handle is not open", kBadHandle);
    } else if (ds->output) {
        *status = misuse(H(), service, display_name(*ds) + " is an output data set", kWrongState);
        ds = nullptr;
    }
    return ds;
}

// The same contract for variable lists. Only the list's handle is looked up here, not that of the
// data set behind it.
VarList* input_list(VARLIST* handle, const char* service, int* status) {
    VarList* list = find_list(H(), handle);
    if (list == nullptr) {
        *status = misuse(H(), service, "the variable list is not open", kBadHandle);
    } else if (list->output) {
        *status =
            misuse(H(), service, "the variable list belongs to an output data set", kWrongState);
        list = nullptr;
    }
    return list;
}

// request->current points at ds.record, which the next read or seek of this data set overwrites,
// so a caller that wants to return to the row must copy the ObsRef. The magic and serial in it are
// what seek_observation checks.
void set_current(DataSet& ds, DSREADREQ* request, int64_t row) {
    ds.current = row;
    ds.record = ObsRef{kObsRefMagic, ds.serial, row};
    request->current = &ds.record;
}

// A BY statement whose information does not fit the data set is a fault of
// the statement's processing: the step cannot go on.
ByVariables by_variables_or_stop(const DataSet& ds, const OPTSLOT* values) {
    ByVariables wanted;
    if (std::string e = by_variables_from_values(ds, values, &wanted); !e.empty()) {
        data_message(H(), msg::data::kBadByInfo, {display_name(ds), e});
        stop_step(H(), kRcOther);
    }
    return wanted;
}

int open_var_list(HOSTDS* handle, int count, VARLIST** out) {
    int status = kOk;
    if (out == nullptr)
        return misuse(H(), "host_open_var_list", "no place for the list", kBadArgument);
    *out = nullptr;
    DataSet* ds = input_set(handle, "host_open_var_list", &status);
    if (ds == nullptr) return status;
    if (count < 0)
        return misuse(H(), "host_open_var_list", "a negative variable count", kBadArgument);
    auto list = std::make_unique<VarList>();
    list->ds = ds;
    list->capacity = count;
    *out = handle_of(list.get());
    // Must come before the move in the next line, which empties `list`. `lists` owns the object;
    // `live` holds only its address.
    state(H()).live.insert(list.get());
    state(H()).lists.push_back(std::move(list));
    return kOk;
}

int bind_variable(VARLIST* handle, int number, int, void* buffer, int length, int width,
                  int64_t offset, int) {
    const char* service = "host_bind_variable";
    int status = kOk;
    VarList* list = input_list(handle, service, &status);
    if (list == nullptr) return status;
    // Binding closes before fetching opens, since fetch_variables refuses a list that has not
    // ended. The set of bindings is therefore fixed while rows are fetched.
    if (list->ended) return misuse(H(), service, "the binding of the list has ended", kWrongState);
    const Table& t = list->ds->table;
    if (number < 1 || number > static_cast<int>(t.vars.size())) {
        return misuse(H(), service,
                      "variable number " + std::to_string(number) + " is not a variable of " +
                          display_name(*list->ds),
                      kBadArgument);
    }
    const Variable& v = t.vars[static_cast<size_t>(number - 1)];
    // 0 and 8 come to the same thing, as fetch_variables moves a numeric value as 8 whole bytes.
    if (width != 0 && width != kNumericBytes) {
        return misuse(H(), service, "a numeric width other than 8", kBadArgument);
    }
    if (offset < 0) return misuse(H(), service, "a negative offset", kBadArgument);
    // fetch_variables relies on this test: it copies 8 bytes for a numeric variable without
    // looking at the length again.
    if (v.type == kVarNumeric && length < kNumericBytes) {
        return misuse(H(), service,
                      "the buffer of the numeric variable " + v.name + " holds less than 8 bytes",
                      kBadArgument);
    }
    if (v.type == kVarCharacter && length < 1) {
        return misuse(H(), service, "the buffer of the variable " + v.name + " has no length",
                      kBadArgument);
    }
    // The variable is kept counted from 0, so number 3 is stored as 2. A null buffer is allowed
    // and means the base address given at the fetch; the offset is added in either case.
    list->bindings.push_back(Binding{number - 1, buffer, length, offset});
    return kOk;
}

int end_var_binding(VARLIST* handle) {
    int status = kOk;
    VarList* list = input_list(handle, "host_end_var_binding", &status);
    if (list == nullptr) return status;
    list->ended = true;
    return kOk;
}

int position_data_set(HOSTDS* handle, int code, OPTSLOT* values) {
    int status = kOk;
    DataSet* ds = input_set(handle, "host_position_data_set", &status);
    if (ds == nullptr) return status;
    if (code == kPositionGroupStart) {
        position_group_start(*ds);
        return kOk;
    }
    if (code == kPositionBeforeGroups) {
        // The BY values are worked out before the position is touched, so a statement that does
        // not fit stops the step with the cursor where it was.
        position_before_groups(*ds, by_variables_or_stop(*ds, values));
        return kOk;
    }
    return misuse(H(), "host_position_data_set", "unknown position code " + std::to_string(code),
                  kBadArgument);
}

int read_next_observation(DSREADREQ* request) {
    if (request == nullptr)
        return misuse(H(), "host_read_next_observation", "no read request", kBadArgument);
    int status = kOk;
    DataSet* ds = input_set(request->data_set, "host_read_next_observation", &status);
    if (ds == nullptr) {
        // The request is filled in on failure too, so that a caller looking only at
        // request->status does not take an earlier row for a new one.
        request->current = nullptr;
        request->status = status;
        return status;
    }
    if (H().should_fail("data_read")) {
        set_last_error(H(), "reading " + display_name(*ds) + " failed (injected failure)");
        // With no current row, a fetch after the failure gives kNoObservation instead of the row
        // read before it.
        ds->current = -1;
        request->current = nullptr;
        request->status = kReadFailed;
        return kReadFailed;
    }
    // next_row is the next row to deliver, counted from 0, and group_end is one past the last.
    // With 4 and 6, two calls deliver rows 4 and 5 and the third reports the end.
    if (ds->next_row < ds->group_end) {
        set_current(*ds, request, ds->next_row++);
        request->count += 1;
        request->status = kOk;
        return kOk;
    }
    // The end is no failure: the function returns kOk and only request->status tells. Callers must
    // look there, or at the null `current`, to leave their loop.
    ds->current = -1;
    request->current = nullptr;
    request->status = kReadEndOfData;
    return kOk;
}

int handle_read_status(void* record, int code, int mode) {
    // End of data passes as success, so a read loop can hand over its final status without sorting
    // it out first.
    if (code == kOk || code == kReadEndOfData) return kOk;
    DataSet* ds = nullptr;
    // The record may be null or name a data set that is no longer open; the failure is still
    // logged, under a general name.
    if (record != nullptr) ds = find_set(H(), static_cast<DSSTATUSREC*>(record)->data_set);
    const std::string name =
        ds != nullptr ? display_name(*ds) : std::string("(an unknown data set)");
    const std::string& last = state(H()).last_error;
    // The stored text is preferred, as it can say what went wrong; the name of the code serves
    // only when there is none.
    const std::string why = !last.empty() ? last : std::string(status_name(code));
    data_message(H(), mode == kStatusWriting ? msg::data::kWriteFailed : msg::data::kReadFailed,
                 {name, why});
    return code;
}

// Fills exactly `length` bytes without a terminator: for a length of 4, AB becomes AB and two
// blanks, and ABCDE becomes ABCD. The length must not be negative, which bind_variable sees to by
// demanding at least 1.
void copy_text(const std::string& value, char* dest, int length) {
    const size_t n = std::min(value.size(), static_cast<size_t>(length));
    std::memcpy(dest, value.data(), n);
    std::memset(dest + n, ' ', static_cast<size_t>(length) - n);
}

int fetch_variables(VARLIST* handle, void* base) {
    const char* service = "host_fetch_variables";
    int status = kOk;
    VarList* list = input_list(handle, service, &status);
    if (list == nullptr) return status;
    if (!list->ended)
        return misuse(H(), service, "the binding of the list has not ended", kWrongState);
    const DataSet& ds = *list->ds;
    // -1 stands for no current row. Nothing is copied then, so the caller's buffers keep whatever
    // they held.
    if (ds.current < 0 || ds.current >= ds.table.rows) return kNoObservation;
    const size_t row = static_cast<size_t>(ds.current);
    for (const Binding& b : list->bindings) {
        char* dest = static_cast<char*>(b.buffer != nullptr ? b.buffer : base);
        if (dest == nullptr) {
            status = misuse(H(), service, "a variable bound without a buffer needs a base address",
                            kBadArgument);
            // The other bindings are still served, and the bad status is returned at the end. A
            // status other than kOk can therefore come with some buffers filled and others not.
            continue;
        }
        dest += b.offset;
        const size_t k = static_cast<size_t>(b.var);
        if (ds.table.vars[k].type == kVarNumeric) {
            // Copying bytes means that dest needs no alignment and that the bit pattern of a NaN
            // arrives unchanged.
            std::memcpy(dest, &ds.table.numbers[k][row], kNumericBytes);
        } else {
            copy_text(ds.table.texts[k][row], dest, b.length);
        }
    }
    return status;
}

int seek_observation(DSREADREQ* request, const void* reference) {
    if (request == nullptr)
        return misuse(H(), "host_seek_observation", "no read request", kBadArgument);
    int status = kOk;
    DataSet* ds = input_set(request->data_set, "host_seek_observation", &status);
    if (ds == nullptr) return status;
    if (reference == nullptr) return kSeekFailed;
    ObsRef ref;
    std::memcpy(&ref, reference, sizeof ref);
    // The row is used as an index later, so it is checked against this table first, along with the
    // magic and the serial. A refused reference leaves the cursor and the request untouched.
    if (ref.magic != kObsRefMagic || ref.serial != ds->serial || ref.row < 0 ||
        ref.row >= ds->table.rows) {
        return kSeekFailed;
    }
    set_current(*ds, request, ref.row);
    // Reading goes on behind the row sought: after a seek to row 7 the next read delivers row 8,
    // provided it lies below group_end, which the seek does not move.
    ds->next_row = ref.row + 1;
    request->status = kOk;
    return kOk;
}

int close_var_list(VARLIST* handle) {
    // Looked up with find_list and not input_list, so that the list of an output data set can be
    // closed here as well.
    VarList* list = find_list(H(), handle);
    if (list == nullptr)
        return misuse(H(), "host_close_var_list", "the variable list is not open", kBadHandle);
    // Only the entry in `live` goes; the object itself stays in `lists`.
    state(H()).live.erase(list);
    return kOk;
}

int next_by_group_service(HOSTDS* handle, OPTSLOT* values) {
    int status = kOk;
    DataSet* ds = input_set(handle, "host_next_by_group", &status);
    // Ending the loop here would report a step that read nothing as a success.
    if (ds == nullptr) stop_step(H(), kRcOther);
    // Worked out anew on each call, because the comparison below is the only sign that a different
    // BY loop has begun. With the same variables and options the loop simply goes on to its next
    // group.
    const ByVariables wanted = by_variables_or_stop(*ds, values);
    // The first call with other BY variables starts before the first group.
    if (wanted.vars != ds->by.vars || wanted.descending != ds->by.descending ||
        wanted.notsorted != ds->by.notsorted) {
        position_before_groups(*ds, wanted);
    }
    // Read after a possible repositioning and before next_by_group. It tells a loop that found no
    // group at all, which is worth a message, from one that has just run out.
    const bool first = !ds->by_started;
    switch (next_by_group(*ds)) {
        case NextGroup::kGroup:
            return 1;
        case NextGroup::kNoMore:
            if (first && ds->by.active())
                data_message(H(), msg::data::kNoByGroups, {display_name(*ds)});
            return 0;
        case NextGroup::kNotSorted: {
            std::string names;
            for (int v : ds->by.vars)
                names += (names.empty() ? "" : " ") + ds->table.vars[static_cast<size_t>(v)].name;
            // Shows the BY values of the two neighbouring rows and gives the later one its number
            // counted from 1: with next_row 4 it quotes rows 3 and 4 and names observation 5.
            data_message_int(H(), msg::data::kNotSorted,
                             {display_name(*ds), names, by_values_text(*ds, ds->next_row - 1),
                              by_values_text(*ds, ds->next_row)},
                             ds->next_row + 1);
            stop_step(H(), kRcModelData);
        }
    }
    return 0;
}

int by_group_line_service(HOSTDS* handle, char* buffer, int size) {
    int status = kOk;
    const DataSet* ds = input_set(handle, "host_by_group_line", &status);
    if (ds == nullptr || buffer == nullptr || size <= 0) return 0;
    const std::string line = by_group_line(*ds);
    // A line longer than the buffer is cut. No terminator is written, so the caller must go by the
    // returned length; 0 also stands for a bad handle or buffer.
    const size_t n = std::min(line.size(), static_cast<size_t>(size));
    std::memcpy(buffer, line.data(), n);
    return static_cast<int>(n);
}

int check_by_variables_service(HOSTDS* main, HOSTDS* secondary) {
    int status = kOk;
    DataSet* m = input_set(main, "host_check_by_variables", &status);
    // The second handle is looked up only when the first is good, so one call reports at most one
    // misuse.
    DataSet* s = m != nullptr ? input_set(secondary, "host_check_by_variables", &status) : nullptr;
    // The result answers a question and is not a plain status, so a handle that cannot be used
    // counts as a mismatch.
    if (m == nullptr || s == nullptr) return kByMismatch;
    return check_by_variables(*m, *s);
}

int sync_by_groups_service(HOSTDS* main, HOSTDS* secondary) {
    int status = kOk;
    DataSet* m = input_set(main, "host_sync_by_groups", &status);
    DataSet* s = m != nullptr ? input_set(secondary, "host_sync_by_groups", &status) : nullptr;
    // Unlike the check above, this hands on the status that input_set gave for the refused handle.
    if (m == nullptr || s == nullptr) return status;
    return sync_by_groups(*m, *s);
}

}  // namespace

// The handlers have no linkage outside this file, so a new one cannot be called by the step until
// it is entered here.
void install_read_services(Host& h) {
    using namespace hostsvc;
    h.install<OpenVarList>(&open_var_list);
    h.install<BindVariable>(&bind_variable);
    h.install<EndVarBinding>(&end_var_binding);
    h.install<PositionDataSet>(&position_data_set);
    h.install<ReadNextObservation>(&read_next_observation);
    h.install<HandleReadStatus>(&handle_read_status);
    h.install<FetchVariables>(&fetch_variables);
    h.install<SeekObservation>(&seek_observation);
    h.install<CloseVarList>(&close_var_list);
    h.install<NextByGroup>(&next_by_group_service);
    h.install<ByGroupLine>(&by_group_line_service);
    h.install<CheckByVariables>(&check_by_variables_service);
    h.install<SyncByGroups>(&sync_by_groups_service);
}

}  // namespace pelox::host::data

namespace pelox::host {

void install_data_services(Host& h) {
    data::install_read_services(h);
    data::install_info_services(h);
    data::install_write_services(h);
    data::state(h).lock_waits = data::listen_for_lock_waits(h);
}

}  // namespace pelox::host
