// The optimizer module's shared library: its only export is the entry point
// defined with the module's code (bridge_module.cc), which is linked in whole.
extern "C" __attribute__((visibility("default"))) const char* qelnlobr_name() { return "qelnlobr"; }
