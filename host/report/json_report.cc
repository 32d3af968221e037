// The JSON report, spooled and put together.
#include "host/report/json_report.h"

#include <nlohmann/json.hpp>

namespace pelox::host {

namespace {

using nlohmann::json;

// Objects sit in "steps"[k]."output"."objects": five levels down.
constexpr int kObjectIndent = 5;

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
    if (writer_ != nullptr && writer_step_ == doc.step) return;
    writer_step_ = doc.step;
    writer_begin_ = spool_.size();
    writer_ = std::make_unique<output::JsonObjectWriter>(
        kObjectIndent, [this](std::string_view text) { spool_.append(text); });
}

void JsonReport::nodes(const output::Document& doc, const output::Nodes& top) {
    report_guarded(&problem_, [&] {
        start_document(doc);
        writer_->write(top);
    });
}

void JsonReport::end_document(const output::Document& doc) {
    report_guarded(&problem_, [&] {
        start_document(doc);
        outputs_[doc.step] = StepOutput{doc.manager_flag, writer_begin_, spool_.size()};
        writer_.reset();
    });
}

std::string JsonReport::write_step(const StepRecord& s, const Log& log,
                                   data::ReplacementFile& out) {
    json status = json::object();
    for (const auto& [k, v] : s.status) status[k] = v;
    json messages = json::array();
    for (const LoggedMessage& m : log.messages()) {
        if (m.step == s.number) messages.push_back(message_json(m));
    }
    json step = {{"number", s.number}, {"rc", s.result.rc}, {"fault", s.result.fault}};
    step["status"] = std::move(status);
    step["messages"] = std::move(messages);
    const auto it = outputs_.find(s.number);
    step["output"] = it == outputs_.end() ? json(nullptr)
                                          : json{{"step", s.number},
                                                 {"manager_flag", it->second.manager_flag},
                                                 {"objects", json::array()}};
    const std::string text = "  " + output::indent_json(output::json_text(step), 2);
    std::string head, tail;
    const std::string marker = "\n    \"objects\": []";
    if (it == outputs_.end() || it->second.begin == it->second.end ||
        !split_at(text, marker, &head, &tail))
        return out.write(text);
    std::string e = out.write(head + "\n    \"objects\": [\n");
    if (e.empty()) e = spool_.copy(it->second.begin, it->second.end, out);
    if (e.empty()) e = out.write("\n    ]" + tail);
    return e;
}

std::string JsonReport::write_file(const std::vector<StepRecord>& steps, const Log& log,
                                   data::ReplacementFile& out) {
    json doc = {{"log", log.lines()},
                {"missing_catalogue_texts", log.missing_texts()},
                {"steps", json::array()}};
    std::string head, tail;
    if (!split_at(output::json_text(doc), "\n \"steps\": []", &head, &tail))
        return "the report has no list of steps";
    std::string e = out.write(head + (steps.empty() ? "\n \"steps\": []" : "\n \"steps\": [\n"));
    for (size_t k = 0; k < steps.size() && e.empty(); ++k) {
        if (k > 0) e = out.write(",\n");
        if (e.empty()) e = write_step(steps[k], log, out);
    }
    if (e.empty() && !steps.empty()) e = out.write("\n ]");
    if (e.empty()) e = out.write(tail + "\n");
    return e;
}

std::string JsonReport::write(const std::vector<StepRecord>& steps, const Log& log) {
    return write_report_file(
        "JSON report", path_, &problem_, {&spool_},
        [&](data::ReplacementFile& out) { return write_file(steps, log, out); });
}

}  // namespace pelox::host
