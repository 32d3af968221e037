// The optimizer module.  Its techniques and the bridge entry point are added
// with the optimization run; until then the module only identifies itself.
extern "C" __attribute__((visibility("default"))) const char* qelnlobr_name() { return "qelnlobr"; }
