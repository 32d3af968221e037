// One reading pass over an input data set, the way every reader of the
// module uses the host: open a variable list, bind, end the binding,
// position, then read and fetch observation after observation, and close.
#pragma once

#include <cstdint>

#include "core/data/data_set_names.h"
#include "host/data_records.h"

namespace pelox::core {

// The pass owns the variable list it opens: the destructor closes it when a
// reader leaves early (an error return, or a step stop unwinding through
// it).  A list that another owner keeps open between passes is read through
// over() and released by release(); the pass then never closes it.
class ReadingPass {
  public:
    ReadingPass() = default;
    ~ReadingPass() { close(); }
    ReadingPass(const ReadingPass&) = delete;
    ReadingPass& operator=(const ReadingPass&) = delete;

    // A variable list over `count` variables; 0 or the host's status.
    int open(HOSTDS* ds, int count);
    // Reads through `list`, a variable list of ds that its owner opened,
    // bound and closes.
    void over(HOSTDS* ds, VARLIST* list);
    // Hands the list to the caller, who closes it; the pass keeps reading
    // through it.
    VARLIST* release();
    // Variable `number` (1-based) into a buffer: 8 bytes for a numeric value
    // (host missing values included), the text length for a character value,
    // which arrives cut or blank-padded.  Several variables may share one
    // buffer; the last bound wins.
    int bind(int number, void* buffer, int length);
    // Block mode: variable `number` at `offset` bytes from the base address
    // each fetch is given, so that one fetch fills one row of column blocks.
    int bind_at_offset(int number, int64_t offset, int length = 8);
    int end_binding();
    // The next read yields the first observation of the data set's current
    // BY group (of the whole data set without BY groups).
    int rewind();
    // Reads the next observation; true while one is current.  A failed read
    // is reported through the host and ends the pass as the end of the data
    // does; read_status() then tells the two apart.
    bool next();
    // 0 after a read, hostdata::kReadEndOfData at the end, else a failure.
    int read_status() const { return request_.status; }
    // Copies the bound variables of the current observation into place.
    int fetch(void* base = nullptr);
    // Makes the observation that a stored reference names current (the
    // reference may be a byte copy of current()); true when it is.
    bool seek(const void* reference);
    // The current-observation reference: null at the end of the data.
    const void* current() const { return request_.current; }
    // Closes the list the pass owns; ends reading through any list.
    void close();

    HOSTDS* data_set() const { return ds_; }
    VARLIST* list() const { return list_; }

  private:
    // Forgets the previous list and readies the read request for ds.
    void start(HOSTDS* ds);

    HOSTDS* ds_ = nullptr;
    VARLIST* list_ = nullptr;
    bool owned_ = false;
    DSREADREQ request_{};
};

// Bytes of an observation reference: the step from one stored reference to
// the next in a block of copies.
int observation_record_size(HOSTDS* ds);

}  // namespace pelox::core
