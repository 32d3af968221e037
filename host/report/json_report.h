// The JSON report: the log, and per step its number, return code, fault,
// status variables, messages and output objects, as one JSON document
// indented by one blank a level with its keys in order.  The output objects
// are spooled as they come and each step's entry around them as the step
// ends; the file is put together after the last step.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/report/report.h"
#include "host/report/spool.h"

namespace pelox::host {

class JsonReport : public SpooledReport {
  public:
    explicit JsonReport(std::string path);
    void nodes(const output::Document& doc, const output::Nodes& top) override;
    void end_document(const output::Document& doc) override;
    std::string end_step(const StepRecord& step, const Log& log) override;
    std::string write(const std::vector<StepRecord>& steps, const Log& log) override;

  private:
    struct Range {
        uint64_t begin = 0;
        uint64_t end = 0;
    };
    // The place of a step's objects in the spool.  Objects that could not
    // all be written for want of memory are lost: the step's entry then
    // has no output.
    struct StepOutput {
        int manager_flag = 0;
        Range objects;
        bool lost = false;
    };
    // The places of a step's entry in the spool, the text before its
    // objects and the text after them.
    struct StepEntry {
        Range head;
        Range tail;
    };
    void start_document(const output::Document& doc);
    // The step's entry, in the text before its objects and the text after
    // them (empty when it has none).
    std::pair<std::string, std::string> entry_text(const StepRecord& s, const Log& log) const;
    std::string write_file(const std::vector<StepRecord>& steps, const Log& log,
                           data::ReplacementFile& out);
    std::string write_step(const StepRecord& s, const Log& log, data::ReplacementFile& out);
    const StepOutput* output_of(int step) const;

    std::string path_;
    std::string problem_;
    Spool spool_;
    std::map<int, StepOutput> outputs_;
    std::map<int, StepEntry> entries_;
    std::unique_ptr<output::JsonObjectWriter> writer_;  // the running step's
    int writer_step_ = 0;
    uint64_t writer_begin_ = 0;
    bool writer_lost_ = false;  // the running step's objects
    int lost_step_ = 0;         // the last step whose objects were lost
};

}  // namespace pelox::host
