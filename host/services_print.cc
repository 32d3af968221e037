// Host services: print page information and print controls.
#include <cstdlib>

#include "host/host.h"

namespace pelox::host {

namespace {

Host& H() { return Host::current(); }

constexpr int kDefaultLineSize = 132;
constexpr int kDefaultPageSize = 60;

int init_task_print(void*) { return 0; }

// Writes four values, so `page` must have room for four int32_t; LINESIZE is looked up again on
// each call.
int get_page_info(void*, int32_t* page) {
    int line = kDefaultLineSize;
    if (const std::string* v = H().option("LINESIZE")) line = std::atoi(v->c_str());
    // Out-of-range widths are replaced, not clamped: 64 and 256 stay, 300 becomes 132. Text
    // without a leading number, which atoi turns into 0, ends up at 132 too.
    if (line < 64 || line > 256) line = kDefaultLineSize;
    page[0] = line;
    page[1] = kDefaultPageSize;
    page[2] = 0;
    page[3] = 1;
    return 0;
}

// Ignores its arguments and reports 0.
int set_print_control(int, int) { return 0; }
int print_notice(int, int, int) { return 0; }

}  // namespace

void install_print_services(Host& h) {
    using namespace hostsvc;
    h.install<InitTaskPrint>(&init_task_print);
    h.install<GetPageInfo>(&get_page_info);
    h.install<SetPrintControl>(&set_print_control);
    h.install<PrintNotice>(&print_notice);
}

}  // namespace pelox::host
