// The HTML report, spooled and put together.
#include "host/report/html_report.h"

#include "host/lex/utf8.h"

namespace pelox::host {

namespace {

// Three uses must agree: a section's id, the target of its link in the contents and, with a dash
// added, the prefix handed to the renderer. Step 3 gives "s3", "#s3" and "s3-".
std::string step_id(int number) { return "s" + std::to_string(number); }

}  // namespace

std::string replace_invalid_utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t len = utf8_sequence_length(s, i);
        // A length of 0 means that no valid sequence starts here. One byte is replaced and the
        // scan resumes at the next, so "A", 0xFF, "B" becomes "A", U+FFFD, "B", and a valid
        // character after a bad byte is kept.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s, i, len);
            i += len;
        }
    }
    return out;
}

HtmlReport::HtmlReport(std::string path) : path_(std::move(path)) {
    problem_ = contents_.open(path_);
    // The first failure stays in problem_; report_guarded then skips the later work on this
    // report, and write returns the problem.
    if (problem_.empty()) problem_ = body_.open(path_);
}

void HtmlReport::start_document(const output::Document& doc) {
    // nodes may be called many times for one document: the same renderer serves them until
    // end_document resets it.
    if (renderer_ != nullptr && renderer_step_ == doc.step) return;
    renderer_step_ = doc.step;
    renderer_ = std::make_unique<output::HtmlRenderer>(doc, step_id(doc.step) + "-");
    // Both ranges start empty at the present ends of the spools; end_document sets their real
    // ends.
    running_ = StepOutput{contents_.size(), contents_.size(), body_.size(), body_.size()};
}

void HtmlReport::nodes(const output::Document& doc, const output::Nodes& top) {
    report_guarded(&problem_, [&] {
        start_document(doc);
        contents_.append(replace_invalid_utf8(renderer_->contents(top)));
        // Pieces end between nodes, never inside a character.
        renderer_->body(top, [this](std::string_view piece) {
            body_.append(replace_invalid_utf8(std::string(piece)));
        });
    });
}

void HtmlReport::end_document(const output::Document& doc) {
    report_guarded(&problem_, [&] {
        // A document that ended without nodes still gets a renderer here, and so an entry in
        // outputs_.
        start_document(doc);
        // The closing text belongs to the step's range, so it is appended before the sizes are
        // taken.
        contents_.append(renderer_->end_contents());
        running_.contents_end = contents_.size();
        running_.body_end = body_.size();
        outputs_[doc.step] = running_;
        renderer_.reset();
    });
}

std::string HtmlReport::write_page(const std::vector<StepRecord>& steps, const Log& log,
                                   data::ReplacementFile& out) {
    // Cleans the text made here; nodes has already cleaned what it spooled.
    auto put = [&](const std::string& text) { return out.write(replace_invalid_utf8(text)); };
    std::string e =
        put("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta "
            "charset=\"utf-8\"/><title>pelox</title><style>" +
            std::string(output::html_style()) +
            "</style></head>\n<body>\n<nav>\n<h2>Contents</h2>\n<ul>\n");
    // Contents: every step and the folders of its output.
    for (const StepRecord& s : steps) {
        // The first problem stays in e and turns the remaining writes and copies into no-ops, so
        // the caller gets the one that came first.
        const auto it = outputs_.find(s.number);
        if (e.empty())
            e = put("<li><a href=\"#" + step_id(s.number) + "\">Step " + std::to_string(s.number) +
                    "</a>");
        // The folders go inside the step's list item, before its closing tag; a step without
        // output has just the link.
        if (e.empty() && it != outputs_.end())
            e = contents_.copy(it->second.contents_begin, it->second.contents_end, out);
        if (e.empty()) e = put("</li>\n");
    }
    if (e.empty()) e = put("<li><a href=\"#log\">Log</a></li>\n</ul>\n</nav>\n");
    for (const StepRecord& s : steps) {
        std::string head = "<section id=\"" + step_id(s.number) + "\"><h2>Step " +
                           std::to_string(s.number) + "</h2>\n<ul>\n";
        for (const auto& [k, v] : s.status)
            head += "<li>" + output::escape_html(k) + " = " + output::escape_html(v) + "</li>\n";
        if (e.empty()) e = put(head + "</ul>\n");
        const auto it = outputs_.find(s.number);
        if (e.empty() && it != outputs_.end())
            e = body_.copy(it->second.body_begin, it->second.body_end, out);
        if (e.empty()) e = put("</section>\n");
    }
    std::string tail = "<section id=\"log\"><h2>Log</h2><pre>\n";
    for (const std::string& line : log.lines()) tail += output::escape_html(line) + "\n";
    if (e.empty()) e = put(tail + "</pre></section>\n</body></html>\n");
    return e;
}

std::string HtmlReport::write(const std::vector<StepRecord>& steps, const Log& log) {
    return write_report_file(
        "HTML report", path_, &problem_, {&contents_, &body_},
        [&](data::ReplacementFile& out) { return write_page(steps, log, out); });
}

}  // namespace pelox::host
