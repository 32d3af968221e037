// Reading and writing a data set's sidecar.
#include "host/data/sidecar.h"

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/lex/ascii.h"
#include "host/program/fp_guard.h"

namespace pelox::host::data {

namespace {

using nlohmann::json;

constexpr size_t kTypeWidth = 8;

constexpr const char* kStampKey = "csv";
constexpr const char* kBytesKey = "bytes";
constexpr const char* kDigestKey = "xxh64";

// The text under `key` of obj into *value (left alone when absent or null);
// a problem when it is there and no text.
std::string text_of(const json& obj, const char* key, std::string* value) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_string()) return std::string("\"") + key + "\" must be a text";
    *value = it->get<std::string>();
    return {};
}

std::string read_type(const json& v, const std::string& where, SidecarVar* sv) {
    std::string type;
    if (std::string e = text_of(v, "type", &type); !e.empty()) return where + ": " + e;
    if (type.empty()) return {};
    const std::string t = upper(type);
    if (t == "NUMERIC" || t == "NUM" || t == "N") {
        sv->var.type = kVarNumeric;
    } else if (t == "CHARACTER" || t == "CHAR" || t == "C") {
        sv->var.type = kVarCharacter;
    } else {
        return where + ": type \"" + type + "\" is neither numeric nor character";
    }
    sv->has_type = true;
    return {};
}

std::string read_length(const json& v, const std::string& where, SidecarVar* sv) {
    auto it = v.find("length");
    if (it == v.end() || it->is_null()) return {};
    if (!it->is_number_integer()) return where + ": \"length\" must be a whole number";
    const int64_t len = it->get<int64_t>();
    if (len < 1 || len > kMaxTextLength)
        return where + ": length " + std::to_string(len) + " is not 1 to " +
               std::to_string(kMaxTextLength);
    sv->var.length = static_cast<int>(len);
    sv->has_length = true;
    return {};
}

std::string read_format(const json& v, const char* key, const std::string& where, Format* out) {
    std::string fmt;
    if (std::string e = text_of(v, key, &fmt); !e.empty()) return where + ": " + e;
    if (fmt.empty()) return {};
    if (!parse_format(fmt, out)) return where + ": \"" + fmt + "\" is not a format";
    // A variable's description carries a format's width and decimals in 16
    // bits: a larger one would come back as another format.
    const std::pair<const char*, int> parts[] = {{"width", out->width},
                                                 {"decimals", out->decimals}};
    for (const auto& [part, value] : parts) {
        if (value > kMaxFormatWidth)
            return where + ": the " + part + " of the " + key + " \"" + fmt + "\" is " +
                   std::to_string(value) + ", more than " + std::to_string(kMaxFormatWidth);
    }
    return {};
}

std::string read_label(const json& v, const std::string& where, SidecarVar* sv) {
    if (std::string e = text_of(v, "label", &sv->var.label); !e.empty()) return where + ": " + e;
    if (sv->var.label.size() > static_cast<size_t>(kMaxLabelLength))
        return where + ": its label is " + std::to_string(sv->var.label.size()) +
               " bytes long, more than the " + std::to_string(kMaxLabelLength) +
               " bytes a label holds; shorten it";
    return {};
}

// One entry of "variables", checked in the order its problems are reported.
std::string read_variable(const json& v, const std::string& file, SidecarVar* sv) {
    if (!v.is_object()) return "each entry of the sidecar's \"variables\" must be an object";
    if (std::string e = text_of(v, "name", &sv->var.name); !e.empty())
        return "a sidecar variable's " + e;
    if (sv->var.name.empty()) return "a sidecar variable has no \"name\"";
    const std::string where = file.empty() ? "sidecar variable " + sv->var.name
                                           : "the sidecar " + file + ", variable " + sv->var.name;
    if (std::string e = read_type(v, where, sv); !e.empty()) return e;
    if (std::string e = read_length(v, where, sv); !e.empty()) return e;
    if (std::string e = read_label(v, where, sv); !e.empty()) return e;
    if (std::string e = read_format(v, "format", where, &sv->var.format); !e.empty()) return e;
    return read_format(v, "informat", where, &sv->var.informat);
}

// The keys that lead to where a text stops being read (for a number out of
// range, the value that holds it; "" for an array's element), by a second
// pass that keeps nothing else.  Events of a parse that builds the document
// would cost time in proportion to a list's length at each of its entries.
class KeysToError final : public nlohmann::json_sax<json> {
  public:
    std::vector<std::string> keys;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& name) override {
        if (!keys.empty()) keys.back() = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool open() {
        keys.emplace_back();
        return true;
    }
    bool close() {
        if (!keys.empty()) keys.pop_back();
        return true;
    }
};

std::vector<std::string> keys_to_error(std::string_view text) {
    KeysToError sax;
    program::FpMaskGuard hold;
    json::sax_parse(text.begin(), text.end(), &sax);
    return std::move(sax.keys);
}

// The "csv" entry: {"bytes": N, "xxh64": "16 hex digits"}.
std::string read_stamp(const json& doc, std::optional<CsvStamp>* out) {
    auto it = doc.find(kStampKey);
    if (it == doc.end() || it->is_null()) return {};
    const std::string form = std::string("the sidecar's \"") + kStampKey + "\" entry must be {\"" +
                             kBytesKey + "\": a whole number, \"" + kDigestKey +
                             "\": 16 hexadecimal digits}";
    if (!it->is_object()) return form;
    auto bytes = it->find(kBytesKey);
    auto digest = it->find(kDigestKey);
    CsvStamp stamp;
    if (bytes == it->end() || !bytes->is_number_unsigned() || digest == it->end() ||
        !digest->is_string() || !parse_digest_text(digest->get<std::string>(), &stamp.digest))
        return form;
    stamp.bytes = bytes->get<uint64_t>();
    *out = stamp;
    return {};
}

}  // namespace

std::string read_sidecar(std::string_view text, Sidecar* out, const std::string& file) {
    json doc;
    try {
        // A number beyond the double range raises the overflow flag as it is
        // converted: held here, it is the sidecar's fault, not a trap.
        program::FpMaskGuard hold;
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        return std::string("the sidecar is not valid JSON (") + e.what() + ")";
    } catch (const json::out_of_range& e) {
        std::string key;
        for (const std::string& k : keys_to_error(text)) {
            if (k.empty()) continue;
            key += (key.empty() ? "" : ".") + k;
        }
        // The library's text quotes the number: "number overflow parsing '1e400'".
        const std::string what = e.what();
        const size_t open = what.find('\'');
        const size_t close = what.rfind('\'');
        const std::string number = open != std::string::npos && close > open
                                       ? what.substr(open + 1, close - open - 1)
                                       : "";
        return "the sidecar" + (file.empty() ? "" : " " + file) + " gives " +
               (key.empty() ? "a value" : "\"" + key + "\"") + " the number " + number +
               ", beyond the range of numbers (about 1.8e308 in magnitude); write a number in "
               "range";
    }
    if (!doc.is_object()) return "the sidecar must hold one JSON object";
    if (std::string e = text_of(doc, "type", &out->type); !e.empty()) return "the sidecar's " + e;
    // The TYPE is a key word: blanks around it carry nothing, and a leading
    // one would make a matrix TYPE unknown, its rows read as observations.
    std::string_view type = trim_trailing_blanks(out->type);
    while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
    out->type = upper(std::string(type));
    if (out->type.size() > kTypeWidth)
        return "the sidecar's TYPE \"" + out->type + "\" is longer than 8 characters";
    if (std::string e = text_of(doc, "label", &out->label); !e.empty()) return "the sidecar's " + e;
    if (std::string e = read_stamp(doc, &out->csv); !e.empty()) return e;
    auto vars = doc.find("variables");
    if (vars == doc.end() || vars->is_null()) return {};
    if (!vars->is_array()) return "the sidecar's \"variables\" must be a list";
    std::unordered_set<std::string> described;
    described.reserve(vars->size());
    for (const json& v : *vars) {
        SidecarVar sv;
        if (std::string e = read_variable(v, file, &sv); !e.empty()) return e;
        if (!described.insert(name_key(sv.var.name)).second)
            return "the sidecar describes " + sv.var.name + " twice";
        out->vars.push_back(std::move(sv));
    }
    return {};
}

std::string sidecar_text(const std::string& type, const std::string& label,
                         const std::vector<Variable>& vars, const CsvStamp& csv) {
    using nlohmann::ordered_json;
    ordered_json doc;
    doc["type"] = std::string(trim_trailing_blanks(type));
    if (!label.empty()) doc["label"] = label;
    ordered_json list = ordered_json::array();
    for (const Variable& v : vars) {
        ordered_json e;
        e["name"] = v.name;
        e["type"] = v.type == kVarNumeric ? "numeric" : "character";
        e["length"] = v.length;
        if (!v.label.empty()) e["label"] = v.label;
        if (!v.format.empty()) e["format"] = format_text(v.format);
        if (!v.informat.empty()) e["informat"] = format_text(v.informat);
        list.push_back(std::move(e));
    }
    doc["variables"] = std::move(list);
    doc[kStampKey] = {{kBytesKey, csv.bytes}, {kDigestKey, digest_text(csv.digest)}};
    // Invalid UTF-8 in a label is replaced rather than failing the write.
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace pelox::host::data
