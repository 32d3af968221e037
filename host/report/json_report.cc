// The JSON report, spooled and put together.
#include "host/report/json_report.h"

#include <nlohmann/json.hpp>

namespace pelox::host {

namespace {

using nlohmann::json;

// Objects sit in "steps"[k]."output"."objects": five levels down.
constexpr int kObjectIndent = 5;
// The log's lines are written out in pieces of this size.
constexpr size_t kLogPieceBytes = size_t{64} << 10;

// kinds runs beside args, entry for entry, and must be at least as long. Integer and real
// arguments become JSON numbers taken from kinds; the other kinds are written as their text in
// args.
json message_json(const LoggedMessage& m) {
    json args = json::array();
    for (size_t i = 0; i < m.args.size(); ++i) {
        switch (m.kinds[i].kind) {
            case MSGARG_INT:
                args.push_back(m.kinds[i].i);
                break;
            case MSGARG_REAL:
                args.push_back(m.kinds[i].d);
                break;
            default:
                args.push_back(m.args[i]);
                break;
        }
    }
    return {{"catalogue", m.catalogue},
            {"number", m.number},
            {"severity", severity_name(m.severity)},
            {"args", args},
            {"text", m.text},
            {"missing_text", m.missing_text}};
}

// Splits JSON text at `marker` (an empty list that stands for text written
// apart): *head before it, *tail after it.  False when it is not there.
bool split_at(const std::string& text, const std::string& marker, std::string* head,
              std::string* tail) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return false;
    *head = text.substr(0, at);
    *tail = text.substr(at + marker.size());
    return true;
}

}  // namespace

JsonReport::JsonReport(std::string path) : path_(std::move(path)) { problem_ = spool_.open(path_); }

void JsonReport::start_document(const output::Document& doc) {
    // A new step number starts a new range at the spool's present end and forgets a loss in the
    // step before.
    if (writer_step_ != doc.step) {
        writer_step_ = doc.step;
        writer_begin_ = spool_.size();
        writer_lost_ = false;
        writer_.reset();
    }
    // Once objects of this step are lost no new writer is made, so its later nodes are skipped.
    if (writer_ != nullptr || writer_lost_) return;
    writer_ = std::make_unique<output::JsonObjectWriter>(
        kObjectIndent, [this](std::string_view text) { spool_.append(text); });
}

void JsonReport::nodes(const output::Document& doc, const output::Nodes& top) {
    report_guarded(&problem_, [&] {
        // Short of memory, the step's objects are lost, not the report: the
        // steps before and after are written whole.
        try {
            start_document(doc);
            if (!writer_lost_) writer_->write(top);
        } catch (const std::bad_alloc&) {
            writer_lost_ = true;
            // end_step compares this with the step's number to tell of the loss.
            lost_step_ = doc.step;
        }
    });
}

void JsonReport::end_document(const output::Document& doc) {
    report_guarded(&problem_, [&] {
        // A document that ended without nodes has no range of its own yet: it gets an empty one at
        // the spool's end, which entry_text writes as an empty list.
        const bool running = writer_step_ == doc.step;
        const StepOutput o{doc.manager_flag,
                           Range{running ? writer_begin_ : spool_.size(), spool_.size()},
                           running && writer_lost_};
        // o was filled before these are cleared; clearing writer_step_ makes the next document
        // begin a new range.
        writer_.reset();
        writer_step_ = 0;
        writer_lost_ = false;
        try {
            outputs_[doc.step] = o;
        } catch (const std::bad_alloc&) {
            // Without its entry in outputs_ the step is written with a null output, the same as
            // for lost objects.
            lost_step_ = doc.step;
        }
    });
}

const JsonReport::StepOutput* JsonReport::output_of(int step) const {
    const auto it = outputs_.find(step);
    return it == outputs_.end() ? nullptr : &it->second;
}

std::pair<std::string, std::string> JsonReport::entry_text(const StepRecord& s,
                                                           const Log& log) const {
    json status = json::object();
    for (const auto& [k, v] : s.status) status[k] = v;
    json messages = json::array();
    for (const LoggedMessage& m : log.messages()) {
        if (m.step == s.number) messages.push_back(message_json(m));
    }
    json step = {{"number", s.number}, {"rc", s.result.rc}, {"fault", s.result.fault}};
    step["status"] = std::move(status);
    step["messages"] = std::move(messages);
    const StepOutput* o = output_of(s.number);
    // No document and lost objects both give a null "output"; a document without objects gives an
    // empty "objects" list.
    const bool shown = o != nullptr && !o->lost;
    step["output"] = shown ? json{{"step", s.number},
                                  {"manager_flag", o->manager_flag},
                                  {"objects", json::array()}}
                           : json(nullptr);
    // The entry sits two levels down, in the list "steps" of the top object: its brace gets 2
    // blanks, its keys 3 and the keys of "output" 4, which is the indent that the marker below
    // counts on.
    std::string text = "  " + output::indent_json(output::json_text(step), 2);
    std::string head, tail;
    // Text inside a string cannot match, since JSON escapes a line break there.
    const std::string marker = "\n    \"objects\": []";
    if (!shown || o->objects.begin == o->objects.end || !split_at(text, marker, &head, &tail))
        return {std::move(text), ""};
    // The spooled objects go between these two texts. The tail is not empty here, and write_step
    // takes a non-empty tail as the sign that there are objects to copy.
    return {head + "\n    \"objects\": [\n", "\n    ]" + tail};
}

std::string JsonReport::end_step(const StepRecord& s, const Log& log) {
    if (!problem_.empty()) return {};
    // The step's entry goes to the spool now, while the memory the step
    // gave back is free: the report is then put together from the spool
    // and the log alone.  Without the memory for it, that is done at the end.
    report_guarded(&problem_, [&] {
        try {
            const auto [head, tail] = entry_text(s, log);
            StepEntry e;
            e.head.begin = spool_.size();
            // Head and tail are appended after the objects, which stay where they are; write_step
            // restores the order by reading three ranges. With objects at 100 to 500, a head of
            // 200 bytes lies at 500 to 700 and a tail of 20 at 700 to 720.
            spool_.append(head);
            e.head.end = e.tail.begin = spool_.size();
            spool_.append(tail);
            e.tail.end = spool_.size();
            // Set last: when memory runs out before this, bytes already spooled have no range
            // pointing at them and write_step builds the entry anew.
            entries_[s.number] = e;
        } catch (const std::bad_alloc&) {
        }
    });
    if (lost_step_ != s.number) return {};
    return "cannot write the output of step " + std::to_string(s.number) +
           " into the JSON report " + path_ +
           ": not enough memory; the report holds the step without its output";
}

std::string JsonReport::write_step(const StepRecord& s, const Log& log,
                                   data::ReplacementFile& out) {
    const StepOutput* o = output_of(s.number);
    if (const auto it = entries_.find(s.number); it != entries_.end()) {
        const StepEntry& e = it->second;
        std::string problem = spool_.copy(e.head.begin, e.head.end, out);
        // A tail exists only where entry_text found objects, so o is not null here.
        if (problem.empty() && e.tail.begin != e.tail.end)
            problem = spool_.copy(o->objects.begin, o->objects.end, out);
        if (problem.empty()) problem = spool_.copy(e.tail.begin, e.tail.end, out);
        return problem;
    }
    // Without a spooled entry the same three parts are written, head and tail from memory and the
    // objects from the spool.
    const auto [head, tail] = entry_text(s, log);
    std::string problem = out.write(head);
    if (problem.empty() && !tail.empty())
        problem = spool_.copy(o->objects.begin, o->objects.end, out);
    if (problem.empty()) problem = out.write(tail);
    return problem;
}

std::string JsonReport::write_file(const std::vector<StepRecord>& steps, const Log& log,
                                   data::ReplacementFile& out) {
    // The log line by line, in pieces: a long run's log is never held as
    // one text.
    std::string text = "{\n \"log\": [";
    std::string e;
    const std::vector<std::string>& lines = log.lines();
    for (size_t k = 0; k < lines.size() && e.empty(); ++k) {
        text += k == 0 ? "\n  " : ",\n  ";
        text += output::json_text(lines[k]);
        // A piece is sent after the line that takes it to 65536 bytes or more, so it can exceed
        // that size by part of a line.
        if (text.size() >= kLogPieceBytes) {
            e = out.write(text);
            text.clear();
        }
    }
    text += lines.empty() ? "]" : "\n ]";
    text += ",\n \"missing_catalogue_texts\": " + std::to_string(log.missing_texts()) +
            ",\n \"steps\": " + (steps.empty() ? "[]" : "[\n");
    // Sends the rest of the log together with the opening of "steps"; after an earlier failure
    // this text is dropped.
    if (e.empty()) e = out.write(text);
    for (size_t k = 0; k < steps.size() && e.empty(); ++k) {
        if (k > 0) e = out.write(",\n");
        if (e.empty()) e = write_step(steps[k], log, out);
    }
    if (e.empty() && !steps.empty()) e = out.write("\n ]");
    if (e.empty()) e = out.write("\n}\n");
    return e;
}

std::string JsonReport::write(const std::vector<StepRecord>& steps, const Log& log) {
    return write_report_file(
        "JSON report", path_, &problem_, {&spool_},
        [&](data::ReplacementFile& out) { return write_file(steps, log, out); });
}

}  // namespace pelox::host
