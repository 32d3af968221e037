// Host services of the output group: the root output object.
#include "host/output.h"
#include "host/output/output_system.h"
#include "host/step/host.h"

namespace pelox::host {

namespace {

int get_object_root(OUTOBJ** root, int, HOSTTASK*, PROCINSTANCE*) {
    if (root == nullptr) return OUT_E_BAD_ATTR;
    Host& h = Host::current();
    if (h.should_fail("output:root")) {
        *root = nullptr;
        return OUT_E_INJECTED;
    }
    *root = h.output().root();
    return OUT_OK;
}

}  // namespace

void install_output_services(Host& h) {
    using namespace hostsvc;
    h.install<GetObjectRoot>(&get_object_root);
}

}  // namespace pelox::host
