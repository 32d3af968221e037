// The HTML report: a contents list of every step and its folders, then each
// step's status variables and output, then the log, as one well-formed page
// (it also reads as XML).  The contents and the sections of the steps are
// spooled as they come; the page is put together after the last step.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/report/report.h"
#include "host/report/spool.h"

namespace pelox::host {

class HtmlReport : public SpooledReport {
  public:
    explicit HtmlReport(std::string path);
    void nodes(const output::Document& doc, const output::Nodes& top) override;
    void end_document(const output::Document& doc) override;
    std::string write(const std::vector<StepRecord>& steps, const Log& log) override;

  private:
    // The places of a step's contents and body in their spools.
    struct StepOutput {
        uint64_t contents_begin = 0;
        uint64_t contents_end = 0;
        uint64_t body_begin = 0;
        uint64_t body_end = 0;
    };
    void start_document(const output::Document& doc);
    std::string write_page(const std::vector<StepRecord>& steps, const Log& log,
                           data::ReplacementFile& out);

    std::string path_;
    std::string problem_;
    Spool contents_;
    Spool body_;
    std::map<int, StepOutput> outputs_;
    std::unique_ptr<output::HtmlRenderer> renderer_;  // the running step's
    int renderer_step_ = 0;
    StepOutput running_;
};

// Labels and file text reach the reports in whatever encoding the user's
// files had: every byte that is not part of valid UTF-8 becomes U+FFFD.
std::string replace_invalid_utf8(const std::string& s);

}  // namespace pelox::host
