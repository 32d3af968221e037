// The JSON and HTML reports of a run.
#include "host/report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/data/output_file.h"
#include "host/output/output_system.h"
#include "host/output/render.h"

namespace pelox::host {

std::string write_file_atomically(const std::string& path, const std::string& content) {
    return data::replace_file(path, content);
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when there is none.
size_t utf8_sequence_length(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return len;
}

// Labels and file text reach the reports in whatever encoding the user's
// files had: every byte that is not part of valid UTF-8 becomes U+FFFD.
std::string replace_invalid_utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t len = utf8_sequence_length(s, i);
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

nlohmann::json message_json(const LoggedMessage& m) {
    nlohmann::json args = nlohmann::json::array();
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

}  // namespace

std::string write_json_report(const std::string& path, const RunReport& report, const Host& host) {
    nlohmann::json steps = nlohmann::json::array();
    for (const StepRecord& s : report.steps) {
        nlohmann::json status = nlohmann::json::object();
        for (const auto& [k, v] : s.status) status[k] = v;
        nlohmann::json messages = nlohmann::json::array();
        for (const LoggedMessage& m : host.log().messages()) {
            if (m.step == s.number) messages.push_back(message_json(m));
        }
        // Parts are moved in: a brace list would copy them.
        nlohmann::json step = {
            {"number", s.number}, {"rc", s.result.rc}, {"fault", s.result.fault}};
        step["status"] = std::move(status);
        step["messages"] = std::move(messages);
        // The output document of the step (folders, tables, matrices, graphs...).
        const output::Document* doc = host.output().document(s.number);
        step["output"] = doc != nullptr ? output::render_json(*doc) : nlohmann::json(nullptr);
        steps.push_back(std::move(step));
    }
    nlohmann::json doc = {{"log", host.log().lines()},
                          {"missing_catalogue_texts", host.log().missing_texts()}};
    doc["steps"] = std::move(steps);
    // Text that is not valid UTF-8 (a Latin-1 label, a UTF-16 header quoted
    // in a message) is replaced, never a reason to lose the report.
    std::string text = doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    return write_file_atomically(path, text);
}

std::string html_escape(const std::string& s) { return output::escape_html(s); }

std::string write_html_report(const std::string& path, const RunReport& report, const Host& host) {
    // Well-formed markup (every element closed), so the report also reads as XML.
    std::string html =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta "
        "charset=\"utf-8\"/>"
        "<title>pelox</title><style>";
    html += output::html_style();
    html += "</style></head>\n<body>\n";
    // Table of contents: every step and the folders of its output.
    html += "<nav>\n<h2>Contents</h2>\n<ul>\n";
    for (const StepRecord& s : report.steps) {
        const std::string id = "s" + std::to_string(s.number);
        html += "<li><a href=\"#" + id + "\">Step " + std::to_string(s.number) + "</a>";
        if (const output::Document* doc = host.output().document(s.number)) {
            html += output::render_html_toc(*doc, id + "-");
        }
        html += "</li>\n";
    }
    html += "<li><a href=\"#log\">Log</a></li>\n</ul>\n</nav>\n";
    for (const StepRecord& s : report.steps) {
        const std::string id = "s" + std::to_string(s.number);
        html += "<section id=\"" + id + "\"><h2>Step " + std::to_string(s.number) + "</h2>\n<ul>\n";
        for (const auto& [k, v] : s.status)
            html += "<li>" + html_escape(k) + " = " + html_escape(v) + "</li>\n";
        html += "</ul>\n";
        if (const output::Document* doc = host.output().document(s.number)) {
            html += output::render_html_body(*doc, id + "-");
        }
        html += "</section>\n";
    }
    html += "<section id=\"log\"><h2>Log</h2><pre>\n";
    for (const std::string& line : host.log().lines()) html += html_escape(line) + "\n";
    html += "</pre></section>\n</body></html>\n";
    return write_file_atomically(path, replace_invalid_utf8(html));
}

}  // namespace pelox::host
