// The JSON report: the log, and per step its number, return code, fault,
// status variables, messages and output objects, as one JSON document
// indented by one blank a level with its keys in order.  The output objects
// are spooled as they come; the file is put together after the last step.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/report/report.h"
#include "host/report/spool.h"

namespace pelox::host {

class JsonReport : public SpooledReport {
  public:
    explicit JsonReport(std::string path);
    void nodes(const output::Document& doc, const output::Nodes& top) override;
    void end_document(const output::Document& doc) override;
    std::string write(const std::vector<StepRecord>& steps, const Log& log) override;

  private:
    // The place of a step's objects in the spool.
    struct StepOutput {
        int manager_flag = 0;
        uint64_t begin = 0;
        uint64_t end = 0;
    };
    void start_document(const output::Document& doc);
    std::string write_file(const std::vector<StepRecord>& steps, const Log& log,
                           data::ReplacementFile& out);
    std::string write_step(const StepRecord& s, const Log& log, data::ReplacementFile& out);

    std::string path_;
    std::string problem_;
    Spool spool_;
    std::map<int, StepOutput> outputs_;
    std::unique_ptr<output::JsonObjectWriter> writer_;  // the running step's
    int writer_step_ = 0;
    uint64_t writer_begin_ = 0;
};

}  // namespace pelox::host
