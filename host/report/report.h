// What a run of pelox reports beside the log: the text listing on standard
// output, and per step its return code, status macro variables, messages and
// output as JSON (the form tests read) and HTML.  The reports are written as
// the steps run: each step's output nodes go to them as soon as they are
// complete (see output/document_sink.h), so that memory does not grow with a
// step's BY groups, and no report is ever held whole.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/output/document_sink.h"
#include "host/output/render.h"
#include "host/step/log.h"
#include "host/step/step_runner.h"

namespace pelox::host {

struct StepRecord {
    int number = 0;
    StepResult result;
    std::vector<std::pair<std::string, std::string>> status;  // PELOX_RC ... PELOX_HESS
};

// The status macro variables, in their order.
inline constexpr const char* kStatusMacros[] = {"PELOX_RC", "PELOX_OPT", "PELOX_SE", "PELOX_HESS"};

// A report file fed as the steps run (their output nodes, spooled) and put
// together after the last step.
class SpooledReport {
  public:
    virtual ~SpooledReport() = default;
    virtual void nodes(const output::Document& doc, const output::Nodes& top) = 0;
    virtual void end_document(const output::Document& doc) = 0;
    // After each step, its record: returns an empty string or a problem of
    // the step's part of the report (one line naming the report and its file).
    virtual std::string end_step(const StepRecord& /*step*/, const Log& /*log*/) { return {}; }
    // Writes the file; returns an empty string or the problem (one line
    // naming the report and its file, which is then left as it was).
    virtual std::string write(const std::vector<StepRecord>& steps, const Log& log) = 0;
};

class ReportWriter : public output::DocumentSink {
  public:
    // The listing goes to `listing` (null: it is not written, as when a
    // report takes standard output); a report whose path is empty is not
    // written.
    ReportWriter(FILE* listing, const std::string& json_path, const std::string& html_path);
    ~ReportWriter() override;

    void write_nodes(const output::Document& doc, const output::Nodes& nodes) override;
    void end_document(const output::Document& doc) override;

    // After each step: the listing so far reaches its file, and the reports
    // take the step's record.  Returns the listing's problem the first time
    // there is one (then it stops), and each report's problem with the step.
    std::vector<std::string> end_step(const StepRecord& step, const Log& log);
    // Sends the listing written so far on to its file when part of it is
    // still held (a problem is kept for end_step to say): before each line
    // of the log, so that a file that takes both (2>&1) has every row whole
    // and each note after the tables it follows.
    void flush_listing();
    // Writes the reports of the steps; returns a line for each report that
    // could not be written (its file is then left as it was).
    std::vector<std::string> write_reports(const std::vector<StepRecord>& steps, const Log& log);

  private:
    void listing(const output::Nodes& nodes);

    FILE* listing_out_;
    std::unique_ptr<output::TextRenderer> text_;
    bool listing_held_ = false;  // written since the last flush
    std::string listing_problem_;
    bool listing_reported_ = false;
    std::vector<std::unique_ptr<SpooledReport>> reports_;
};

class Spool;
namespace data {
class ReplacementFile;
}

// Puts a spooled report together into the file at `path`: `fill` writes it
// (returning "" or the problem); the file is replaced only when all went
// well.  A problem met before (*problem) or of a spool ends it at once.
// Returns "" or "cannot write the <what> <path>: <problem>".
std::string write_report_file(const std::string& what, const std::string& path,
                              std::string* problem, const std::vector<const Spool*>& spools,
                              const std::function<std::string(data::ReplacementFile&)>& fill);

// Runs f, which forms part of a report; a failure (std::bad_alloc among
// them: reports never abort the run) becomes *problem, the first one kept,
// and after one nothing more is tried.
template <class F>
void report_guarded(std::string* problem, F&& f) {
    if (!problem->empty()) return;
    try {
        f();
    } catch (const std::bad_alloc&) {
        *problem = "not enough memory";
    } catch (const std::exception& e) {
        *problem = e.what();
    }
}

}  // namespace pelox::host
