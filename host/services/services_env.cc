// Host services: system options, real memory, the clock and macro variables.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/lex/ascii.h"
#include "host/step/host.h"

namespace pelox::host {

namespace {

Host& H() { return Host::current(); }

constexpr const char* kDefaultFormchar = "|----|+|---+=|-/\\<>*";

const char* get_option_text(const char* name, int* length) {
    const std::string n = upper(name);
    const std::string* v = H().option(n);
    if (v == nullptr && n == "FORMCHAR") {
        *length = static_cast<int>(std::strlen(kDefaultFormchar));
        return kDefaultFormchar;
    }
    if (v == nullptr) {
        *length = 0;
        return nullptr;
    }
    *length = static_cast<int>(v->size());
    return v->c_str();
}

// The name of a host option the module reads by number, or null.
const char* option_name_of(int id) {
    switch (id) {
        case kOptionDebug:
            return "DEBUG";
        case kOptionMsgLevel:
            return "MSGLEVEL";
        case kOptionSqlIpTrace:
            return "SQL_IP_TRACE";
        case kOptionSqlGeneration:
            return "SQLGENERATION";
        default:
            return nullptr;
    }
}

int get_option_by_id(int id, char* buf, int cap) {
    const char* name = option_name_of(id);
    if (name == nullptr || cap < 0) return -1;
    const std::string* v = H().option(name);
    if (v == nullptr || v->empty()) return -1;
    const int n = static_cast<int>(v->size()) < cap ? static_cast<int>(v->size()) : cap;
    v->copy(buf, static_cast<size_t>(n));
    return n;
}

int get_option_number(const char* name, int length, double* value) {
    const std::string n = upper(std::string(name, static_cast<size_t>(length)));
    const std::string* v = H().option(n);
    if (v == nullptr) {
        if (n == "CPUCOUNT" || n == "THREADS") {
            // THREADS is on by default and CPUCOUNT is the processor count.
            *value =
                n == "THREADS" ? 1.0 : static_cast<double>(std::thread::hardware_concurrency());
            return 0;
        }
        return -1;
    }
    char* end = nullptr;
    const double d = std::strtod(v->c_str(), &end);
    if (end == v->c_str()) {
        // Switch-style values.
        const std::string u = upper(*v);
        if (u == "ON" || u == "YES") {
            *value = 1;
            return 0;
        }
        if (u == "OFF" || u == "NO") {
            *value = 0;
            return 0;
        }
        return -1;
    }
    *value = d;
    return 0;
}

// Bytes from a MEMSIZE-style value: a number with an optional K, M or G.
int64_t parse_size(const std::string& s) {
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    double mult = 1;
    if (end != nullptr && *end != '\0') {
        switch (std::toupper(static_cast<unsigned char>(*end))) {
            case 'K':
                mult = 1024.0;
                break;
            case 'M':
                mult = 1024.0 * 1024;
                break;
            case 'G':
                mult = 1024.0 * 1024 * 1024;
                break;
            default:
                break;
        }
    }
    // The command line refuses sizes out of range; a value set some other
    // way is still never converted outside the 64-bit range (that traps).
    const double bytes = d * mult;
    if (!std::isfinite(bytes) || !(bytes > 0.0)) return 0;
    return bytes < 9007199254740992.0 ? static_cast<int64_t>(bytes) : int64_t{9007199254740992};
}

// The memory the system has available, from /proc/meminfo.  The module asks
// before many of its requests; the figure is read again only after
// kMemInfoRefreshSeconds, since reading it is costly beside the question and
// it changes slowly.
constexpr double kMemInfoRefreshSeconds = 0.25;
constexpr int64_t kUnknownMemoryKb = 4LL * 1024 * 1024;  // 4 GiB when the system does not say

int64_t read_available_memory_kb() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    int64_t kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit) {
        if (key == "MemAvailable:") return kb;
    }
    return kUnknownMemoryKb;
}

int get_real_memory(int64_t* kilobytes, int) {
    if (const std::string* v = H().option("MEMSIZE")) {
        *kilobytes = parse_size(*v) / 1024;
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    static Clock::time_point read_at;
    static int64_t available_kb = -1;
    const Clock::time_point now = Clock::now();
    if (available_kb < 0 ||
        std::chrono::duration<double>(now - read_at).count() > kMemInfoRefreshSeconds) {
        available_kb = read_available_memory_kb();
        read_at = now;
    }
    *kilobytes = available_kb;
    return 0;
}

double get_time() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void* get_task_macro_scope(void*) { return &H(); }
void* get_macro_lookup_scope() { return &H(); }

int set_macro_var(void*, const char* name, int nlen, const char* value, int vlen, int, int) {
    H().set_macro(std::string(name, static_cast<size_t>(nlen)),
                  std::string(value, static_cast<size_t>(vlen)));
    return 0;
}

int get_macro_number(void*, const char* name, int nlen, double* value, int, int*) {
    const std::string* v = H().macro(std::string(name, static_cast<size_t>(nlen)));
    if (v == nullptr) return -1;
    char* end = nullptr;
    const double d = std::strtod(v->c_str(), &end);
    if (end == v->c_str()) return -2;
    *value = d;
    return 0;
}

int get_macro_text(void*, const char* name, int nlen, char* buf, int cap) {
    const std::string* v = H().macro(std::string(name, static_cast<size_t>(nlen)));
    if (v == nullptr) return -1;
    const int n = static_cast<int>(v->size()) < cap ? static_cast<int>(v->size()) : cap;
    v->copy(buf, static_cast<size_t>(n));
    return n;
}

}  // namespace

void install_env_services(Host& h) {
    using namespace hostsvc;
    h.install<GetOptionText>(&get_option_text);
    h.install<GetOptionById>(&get_option_by_id);
    h.install<GetOptionNumber>(&get_option_number);
    h.install<GetRealMemory>(&get_real_memory);
    h.install<GetTime>(&get_time);
    h.install<GetTaskMacroScope>(&get_task_macro_scope);
    h.install<SetMacroVar>(&set_macro_var);
    h.install<GetMacroLookupScope>(&get_macro_lookup_scope);
    h.install<GetMacroNumber>(&get_macro_number);
    h.install<GetMacroText>(&get_macro_text);
}

}  // namespace pelox::host
