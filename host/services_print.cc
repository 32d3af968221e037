// Host services: print page information and print controls, the parse
// queries and the statement session.
#include <cstdlib>

#include "host/host.h"

namespace pelox::host {

namespace {

Host& H() { return Host::current(); }

constexpr int kDefaultLineSize = 132;
constexpr int kDefaultPageSize = 60;

int init_task_print(void*) { return 0; }

int get_page_info(void*, int32_t* page) {
    int line = kDefaultLineSize;
    if (const std::string* v = H().option("LINESIZE")) line = std::atoi(v->c_str());
    if (line < 64 || line > 256) line = kDefaultLineSize;
    page[0] = line;
    page[1] = kDefaultPageSize;
    page[2] = 0;
    page[3] = 1;
    return 0;
}

int set_print_control(int, int) { return 0; }
int print_notice(int, int, int) { return 0; }

int64_t parse_value(int) { return 0; }

// The statement session: its failure flag and error count go back through
// the argument record's first two words.
int open_statement_session(void** argrec, void*, int32_t* error_count, void*) {
    if (H().should_fail("open_statement_session")) {
        if (argrec != nullptr && argrec[0] != nullptr) *static_cast<int32_t*>(argrec[0]) = 1;
        *error_count = 1;
        H().log().line(Severity::Error, "The statement session could not be opened.");
        return -1;
    }
    *error_count = 0;
    return 0;
}

int close_statement_session(void*) { return 0; }

}  // namespace

void install_print_services(Host& h) {
    using namespace hostsvc;
    h.install<InitTaskPrint>(&init_task_print);
    h.install<GetPageInfo>(&get_page_info);
    h.install<SetPrintControl>(&set_print_control);
    h.install<PrintNotice>(&print_notice);
}

void install_parse_services(Host& h) {
    using namespace hostsvc;
    h.install<GetParseValueA>(&parse_value);
    h.install<GetParseValueB>(&parse_value);
    h.install<GetParseValueC>(&parse_value);
    h.install<OpenStatementSession>(&open_statement_session);
    h.install<CloseStatementSession>(&close_statement_session);
}

}  // namespace pelox::host
