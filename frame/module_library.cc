// The procedure module as a shared library: its content is the subsystem
// libraries, linked whole; the entry points are in module_records.cc.
