// The reports of a run, fed as the steps run: the listing, JSON and HTML.
#include "host/report/report.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/data/output_file.h"
#include "host/data/written_streams.h"
#include "host/report/html_report.h"
#include "host/report/json_report.h"
#include "host/report/spool.h"

namespace pelox::host {

ReportWriter::ReportWriter(FILE* listing, const std::string& json_path,
                           const std::string& html_path)
    : listing_out_(listing) {
    // An empty path adds nothing to reports_. JSON comes before HTML, and problems are returned in
    // that order.
    if (!json_path.empty()) reports_.push_back(std::make_unique<JsonReport>(json_path));
    if (!html_path.empty()) reports_.push_back(std::make_unique<HtmlReport>(html_path));
}

ReportWriter::~ReportWriter() = default;

void ReportWriter::listing(const output::Nodes& nodes) {
    if (listing_out_ == nullptr) return;
    data::look_at_written_stream(fileno(listing_out_));
    report_guarded(&listing_problem_, [&] {
        // Made at the first nodes of a document and kept across calls until end_document resets
        // it, so one renderer sees the whole document.
        if (text_ == nullptr) text_ = std::make_unique<output::TextRenderer>();
        text_->render(nodes, [this](std::string_view text) {
            // Set before the write, so that even a partly written piece counts as held.
            listing_held_ = true;
            // The exception ends the rendering and becomes listing_problem_; from then on
            // report_guarded writes no more of the listing.
            if (std::fwrite(text.data(), 1, text.size(), listing_out_) != text.size())
                throw std::runtime_error(std::strerror(errno));
        });
    });
}

void ReportWriter::write_nodes(const output::Document& doc, const output::Nodes& nodes) {
    listing(nodes);
    for (auto& r : reports_) r->nodes(doc, nodes);
}

void ReportWriter::end_document(const output::Document& doc) {
    text_.reset();
    for (auto& r : reports_) r->end_document(doc);
}

void ReportWriter::flush_listing() {
    if (listing_out_ == nullptr || !listing_held_) return;
    // Cleared whatever the flush brings: a failure is kept in listing_problem_ and the flush is
    // not tried again.
    listing_held_ = false;
    data::look_at_written_stream(fileno(listing_out_));
    report_guarded(&listing_problem_, [&] {
        if (std::fflush(listing_out_) != 0) throw std::runtime_error(std::strerror(errno));
    });
}

std::vector<std::string> ReportWriter::end_step(const StepRecord& step, const Log& log) {
    std::vector<std::string> problems;
    if (listing_out_ != nullptr) {
        flush_listing();
        // listing_problem_ stays set for the rest of the run, so the flag keeps the same line from
        // coming back after each step.
        if (!listing_problem_.empty() && !listing_reported_) {
            listing_reported_ = true;
            problems.push_back("cannot write the listing to standard output: " + listing_problem_);
        }
    }
    for (auto& r : reports_) {
        if (std::string e = r->end_step(step, log); !e.empty()) problems.push_back(std::move(e));
    }
    return problems;
}

std::vector<std::string> ReportWriter::write_reports(const std::vector<StepRecord>& steps,
                                                     const Log& log) {
    std::vector<std::string> problems;
    // One report's failure does not keep the next from being written.
    for (auto& r : reports_) {
        if (std::string e = r->write(steps, log); !e.empty()) problems.push_back(e);
    }
    return problems;
}

std::string write_report_file(const std::string& what, const std::string& path,
                              std::string* problem, const std::vector<const Spool*>& spools,
                              const std::function<std::string(data::ReplacementFile&)>& fill) {
    // Declared outside the guarded call so that discard can still reach it after a failure.
    data::ReplacementFile out;
    report_guarded(problem, [&] {
        for (const Spool* s : spools) {
            // A spool keeps a write failure to itself without throwing, so it is asked before the
            // file is opened. Text still in its buffer is written when fill calls copy, which
            // returns a failure met there.
            if (!s->problem().empty()) throw std::runtime_error(s->problem());
        }
        std::string e = out.open(path);
        if (e.empty()) e = fill(out);
        if (e.empty()) e = out.commit();
        if (!e.empty()) throw std::runtime_error(e);
    });
    if (problem->empty()) return {};
    out.discard();
    return "cannot write the " + what + " " + path + ": " + *problem;
}

}  // namespace pelox::host
