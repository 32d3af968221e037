// One reading pass over an input data set through the host.
#include "core/data/reading_pass.h"

#include <cstring>

#include "core/host/host_bindings.h"

namespace pelox::core {

// Runs a reading pass through host calls on a variable list that the pass either owns or borrows.
// open and over both ready the request through start; the caller of open then binds, ends the
// binding, and alternates next with fetch. list_, owned_ and request_ carry the state between
// these steps. The former list is closed before a new pass begins, so one object can serve several
// passes.
void ReadingPass::start(HOSTDS* ds) {
    close();
    ds_ = ds;
    request_ = DSREADREQ{};
    request_.data_set = ds;
    request_.code = kReadRequestNext;
    request_.flags = kReadRequestFlag;
}

int ReadingPass::open(HOSTDS* ds, int count) {
    start(ds);
    // Set before the host call, so that close also covers a list stored by a call that reports an
    // error.
    owned_ = true;
    return host_open_var_list(ds, count, &list_);
}

void ReadingPass::over(HOSTDS* ds, VARLIST* list) {
    start(ds);
    list_ = list;
}

VARLIST* ReadingPass::release() {
    // list_ stays set for further reads, but close will now merely forget it.
    owned_ = false;
    return list_;
}

int ReadingPass::bind(int number, void* buffer, int length) {
    return host_bind_variable(list_, number, 0, buffer, length, 8, 0, 0);
}

int ReadingPass::bind_at_offset(int number, int64_t offset, int length) {
    return host_bind_variable(list_, number, 0, nullptr, length, 8, offset, 0);
}

int ReadingPass::end_binding() { return host_end_var_binding(list_); }

int ReadingPass::rewind() {
    request_.current = nullptr;
    return host_position_data_set(ds_, hostdata::kPositionGroupStart);
}

bool ReadingPass::next() {
    request_.code = kReadRequestNext;
    const int rc = host_read_next_observation(&request_);
    if (rc != 0 || request_.check != 0)
        host_handle_read_status(&request_, rc, hostdata::kStatusReading);
    // The answer rests on current alone, whatever the status handler returned.
    return request_.current != nullptr;
}

int ReadingPass::fetch(void* base) { return host_fetch_variables(list_, base); }

bool ReadingPass::seek(const void* reference) {
    request_.code = kReadRequestSeek;
    const int rc = host_seek_observation(&request_, reference);
    request_.code = kReadRequestNext;
    return rc == 0;
}

void ReadingPass::close() {
    if (list_ != nullptr && owned_) host_close_var_list(list_);
    list_ = nullptr;
    owned_ = false;
}

int observation_record_size(HOSTDS* ds) {
    // Starting at 0 gives a defined result if the host stores nothing.
    int32_t size = 0;
    host_access_data_set_attribute(ds, hostdata::kAttrRecordSize, &size);
    return size;
}

}  // namespace pelox::core
