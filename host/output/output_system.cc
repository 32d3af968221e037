// The host's output manager: classes, dispatch of numbered messages, the
// per-step session and its document.
#include "host/output/output_system.h"

#include <algorithm>
#include <exception>

#include "host/lex/ascii.h"
#include "host/output/methods.h"
#include "host/program/fp_guard.h"
#include "host/step/host.h"

namespace pelox::host::output {

// Builds static class tables whose method entries and fixed slots lead to one dispatch function,
// then runs the per-step session that the handlers work on. A message passes checks on the object,
// then optional fault injection, then its handler, and a failure becomes a status with a log note.
// The session owns the objects and the document tree they fill. Finished top-level nodes move to a
// sink when one is set; otherwise the whole document is stored when the step ends. The objects
// behind nodes that were handed over lose their state and refuse further changes.
const char* obj_kind_name(ObjKind k) {
    switch (k) {
        case ObjKind::Root:
            return "root";
        case ObjKind::Manager:
            return "manager";
        case ObjKind::Folder:
            return "folder";
        case ObjKind::Table:
            return "data table";
        case ObjKind::Factoid:
            return "factoid";
        case ObjKind::Matrix:
            return "matrix";
        case ObjKind::Bound:
            return "bound output";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// Dispatch: every method entry and class slot calls this with its MethodDesc.

namespace {

constexpr int32_t kMethodKind = 1;
// Buckets per class: selector & 15.  Small on purpose, so chains are walked.
constexpr int32_t kBucketMask = 15;

// The data pointer behind a method entry or class slot. It holds a raw pointer to the
// OutputSystem, so that object has to stay at the address it was constructed at.
struct MethodDesc {
    OutputSystem* sys;
    int32_t selector;  // OUTCLS_QUERY / OUTCLS_RELEASE as negative pseudo-selectors
    Handler handler;
};

// Gives the tag used in fault injection names. The two fixed slots become words and the rest plain
// numbers, so selector 12 is matched by "output:12" and a release by "output:release".
std::string fault_name(int32_t selector) {
    if (selector == -OUTCLS_QUERY) return "query";
    if (selector == -OUTCLS_RELEASE) return "release";
    return std::to_string(selector);
}

int32_t dispatch(OUTOBJ* object, void* data, int32_t /*kind*/, int32_t count, OUTATTR* attrs) {
    auto* desc = static_cast<MethodDesc*>(data);
    OutputSystem& sys = *desc->sys;
    Host& host = sys.host();
    auto* obj = reinterpret_cast<HostObject*>(object);
    // Named only for a note: most calls succeed.
    const auto what = [&] {
        return desc->selector > 0 ? out_selector_name(desc->selector) : fault_name(desc->selector);
    };
    // The null test has to come first because the magic is read through the pointer. The later
    // checks trust kind, released and written, so they must stay behind this one.
    if (obj == nullptr || obj->magic != kHostObjectMagic) {
        host.log().line(Severity::Note, "Output manager: " + what() +
                                            " sent to something that is not an output object.");
        return OUT_E_BAD_OBJECT;
    }
    // Tested before the written flag: an object that is both released and written reports
    // OUT_E_BAD_OBJECT, not OUT_E_STATE.
    if (obj->released) {
        host.log().line(Severity::Note, "Output manager: " + what() + " sent to a " +
                                            obj_kind_name(obj->kind) +
                                            " that was already released.");
        return OUT_E_BAD_OBJECT;
    }
    // A written object's node has gone to the reports: it can still be
    // released or asked, not changed.
    if (obj->written && desc->selector != -OUTCLS_RELEASE && desc->selector != -OUTCLS_QUERY) {
        host.log().line(Severity::Note, "Output manager: " + what() + " sent to a " +
                                            obj_kind_name(obj->kind) +
                                            " that was already written to the reports.");
        return OUT_E_STATE;
    }
    // Fault injection: "output:<selector>" fails the call, "output-memory:<selector>"
    // fails it as memory that ran out, "output-warning:<selector>" carries it
    // out and returns the tolerated warning status.
    bool warn = false;
    if (host.injects_failures()) {
        const std::string tag = fault_name(desc->selector);
        // Both failing injections return before the handler is called, so the object is left as it
        // was. The warning one is just remembered here and applied after the handler succeeds.
        if (host.should_fail("output:" + tag)) return OUT_E_INJECTED;
        if (host.should_fail("output-memory:" + tag)) return OUT_E_HOST;
        warn = host.should_fail("output-warning:" + tag);
    }

    Call call{sys, *obj, Attrs(attrs, count), desc->selector, {}};
    int32_t status = OUT_OK;
    // A std::exception from a handler ends here as OUT_E_HOST with its text in the log note, so it
    // does not unwind into the caller.
    try {
        status = desc->handler(call);
    } catch (const std::exception& e) {
        call.why = std::string("the host failed: ") + e.what();
        status = OUT_E_HOST;
    }
    if (status < 0) {
        host.log().line(Severity::Note, "Output manager: " + what() + " on a " +
                                            obj_kind_name(obj->kind) + " failed (" +
                                            out_status_name(status) + "): " + call.why);
        return status;
    }
    // An injected warning replaces whatever non-negative status the handler gave; a real failure
    // has already returned above and keeps its own code.
    return warn ? OUT_W_WARNING : status;
}

// Storage behind one OUTCLASS. The entries own the chain links, while buckets holds raw pointers
// to the chain heads and is the array that cls.buckets exposes, so it must not be resized once
// that pointer is set.
struct BuiltClass {
    OUTCLASS cls{};
    std::vector<std::unique_ptr<OUTMETHOD>> entries;
    std::vector<const OUTMETHOD*> buckets;
};

}  // namespace

// Everything the class tables point into. Classes refer to each other, to the records and to the
// descriptors by address, so this struct is built in place on the heap and must not be copied or
// moved. The descriptors are held by unique_ptr so that growing the vector leaves their addresses
// unchanged.
struct OutputSystem::Classes {
    OUTMETHODREC method_rec{&dispatch, kMethodKind};
    OUTMETHODREC query_rec{&dispatch, OUTCLS_QUERY};
    OUTMETHODREC release_rec{&dispatch, OUTCLS_RELEASE};
    MethodDesc query_desc{};
    MethodDesc release_desc{};
    std::vector<std::unique_ptr<MethodDesc>> descs;
    BuiltClass classes[static_cast<int>(ClassId::Count)];

    const OUTCLASS* get(ClassId id) const { return &classes[static_cast<int>(id)].cls; }
};

namespace {

// ClassId::Count stands for "no superclass". Base needs its own case, since the default would make
// it its own parent and a climb would never end. A table climbs Table, RowSink, Base.
ClassId superclass_of(ClassId id) {
    switch (id) {
        case ClassId::Base:
            return ClassId::Count;
        case ClassId::Table:
        case ClassId::Factoid:
            return ClassId::RowSink;
        default:
            return ClassId::Base;
    }
}

}  // namespace

OutputSystem::OutputSystem(Host& host) : host_(host), classes_(std::make_unique<Classes>()) {
    Classes& c = *classes_;
    c.query_desc = MethodDesc{this, -OUTCLS_QUERY, &query_object};
    c.release_desc = MethodDesc{this, -OUTCLS_RELEASE, &release_object};
    for (int k = 0; k < static_cast<int>(ClassId::Count); ++k) {
        BuiltClass& b = c.classes[k];
        b.buckets.assign(kBucketMask + 1, nullptr);
        const ClassId super = superclass_of(static_cast<ClassId>(k));
        // Just the address of the parent is taken, so the parent need not be filled in yet.
        b.cls.superclass = super == ClassId::Count ? nullptr : c.get(super);
        b.cls.mask = kBucketMask;
        // Only the root of the hierarchy holds the fixed slots; the module
        // climbs to it.
        if (static_cast<ClassId>(k) == ClassId::Base) {
            b.cls.query = OUTCLSSLOT{&c.query_rec, &c.query_desc};
            b.cls.release = OUTCLSSLOT{&c.release_rec, &c.release_desc};
        }
    }
    int n = 0;
    const MethodSpec* specs = method_specs(&n);
    for (int i = 0; i < n; ++i) {
        BuiltClass& b = c.classes[static_cast<int>(specs[i].cls)];
        c.descs.push_back(
            std::make_unique<MethodDesc>(MethodDesc{this, specs[i].selector, specs[i].handler}));
        auto entry = std::make_unique<OUTMETHOD>();
        // Selectors that share their low four bits share a chain: 5 and 21 both land in bucket 5.
        // New entries go in at the head, so the one added last is met first.
        const int bucket = specs[i].selector & kBucketMask;
        entry->next = b.buckets[bucket];
        entry->data = c.descs.back().get();
        entry->rec = &c.method_rec;
        entry->selector = specs[i].selector;
        b.buckets[bucket] = entry.get();
        b.entries.push_back(std::move(entry));
    }
    // The bucket arrays got their full size in the first loop and the chain heads are now final,
    // so their data pointers can be published.
    for (auto& b : c.classes) b.cls.buckets = b.buckets.data();

    // The root object is owned by the system and not by a session, so it survives the end of a
    // step.
    root_ = std::make_unique<HostObject>(c.get(ClassId::Root), ObjKind::Root);
}

OutputSystem::~OutputSystem() = default;

OUTOBJ* OutputSystem::root() { return &root_->base; }

// Graphics are on by default: a missing option or an unrecognised value leaves them enabled. The
// comparison ignores case, so "off" works like "OFF".
bool OutputSystem::graphics_enabled() const {
    const std::string* v = host_.option("GRAPHICS");
    if (v == nullptr) return true;
    const std::string u = upper(*v);
    return !(u == "OFF" || u == "NO" || u == "0" || u == "FALSE");
}

Session& OutputSystem::begin_session() {
    const int step = host_.step().number;
    // A session left over from another step is closed first, so its output does not mix with the
    // new step's. If step 3 is still open when step 4 asks, step 3's document is completed before
    // the new session is made. Within one step the same session is reused.
    if (session_ != nullptr && session_->doc().step != step) end_step();
    if (session_ == nullptr) session_ = std::make_unique<Session>(*this, step);
    session_->reopen();
    return *session_;
}

void OutputSystem::end_step() {
    if (session_ == nullptr) return;
    // This must precede both branches: it places pending factoids and referable tables, which
    // would otherwise be missing from the document.
    session_->finish();
    if (sink_ != nullptr) {
        // Passing everything flushes nodes that never became complete, such as a table whose rows
        // were not ended. The session is reset last because it owns the document given to
        // end_document. Nothing is stored on this path, so document() will not find the step
        // afterwards.
        session_->pass_nodes(true);
        sink_->end_document(session_->doc());
        session_.reset();
        return;
    }
    std::unique_ptr<Document> doc = session_->take_document();
    session_.reset();
    if (doc != nullptr) documents_.push_back(std::move(doc));
}

// Searches the stored documents first, oldest to newest, then the running session. With a sink
// set, the running document lacks the top-level nodes already handed over. Returns null when no
// document has that step.
const Document* OutputSystem::document(int step) const {
    for (const auto& d : documents_) {
        if (d->step == step) return d.get();
    }
    if (session_ != nullptr) {
        const Document& d = const_cast<Session&>(*session_).doc();
        if (d.step == step) return &d;
    }
    return nullptr;
}

const Document* OutputSystem::latest_document() const {
    if (session_ != nullptr) return &const_cast<Session&>(*session_).doc();
    return documents_.empty() ? nullptr : documents_.back().get();
}

namespace {

// Maps an object's kind to its message table. RowSink has no kind of its own and is reached just
// as a superclass.
const OUTCLASS* class_for(const OutputSystem& sys, ObjKind kind) {
    const auto& c = sys.classes();
    switch (kind) {
        case ObjKind::Root:
            return c.get(ClassId::Root);
        case ObjKind::Manager:
            return c.get(ClassId::Manager);
        case ObjKind::Folder:
            return c.get(ClassId::Folder);
        case ObjKind::Table:
            return c.get(ClassId::Table);
        case ObjKind::Factoid:
            return c.get(ClassId::Factoid);
        case ObjKind::Matrix:
            return c.get(ClassId::Matrix);
        case ObjKind::Bound:
            return c.get(ClassId::Bound);
    }
    return c.get(ClassId::Base);
}

}  // namespace

// ---------------------------------------------------------------------------
// Session

Session::Session(OutputSystem& sys, int step) : sys_(sys), doc_(std::make_unique<Document>()) {
    doc_->step = step;
}

HostObject* Session::make_object(ObjKind kind, Node* node) {
    // The address of the new element is handed out as the handle and kept in live_ and owners_, so
    // objects_ must be a container that does not move its elements when it grows.
    HostObject& obj = objects_.emplace_back(class_for(sys_, kind), kind);
    live_.insert(&obj);
    // This link lets retire() find the object when its node is written. An object made without a
    // node is not found that way.
    if (node != nullptr) owners_[node] = &obj;
    return &obj;
}

// Looks the address up in live_ before reading through it, so an unknown or stale handle gives
// null and is not dereferenced. Released and written objects have left live_ and also give null,
// as does a handle of the wrong kind.
HostObject* Session::resolve(const void* handle, ObjKind kind) const {
    if (handle == nullptr || live_.count(handle) == 0) return nullptr;
    auto* obj = static_cast<HostObject*>(const_cast<void*>(handle));
    if (obj->kind != kind) return nullptr;
    return obj;
}

// Marks the object but keeps its storage in objects_, so dispatch can still recognise a late
// message. The state may already be gone if the node was written, hence the null test. Ending a
// table's rows makes its node complete for a later pass_nodes().
void Session::release(HostObject* obj) {
    obj->released = true;
    live_.erase(obj);
    if (obj->kind == ObjKind::Table && obj->state != nullptr && obj->state->table_ref != nullptr)
        obj->state->table_ref->rows_ended = true;
}

Folder& Session::current_folder() {
    return folder_stack_.empty() ? doc_->root : *folder_stack_.back()->state->folder;
}

void Session::open_folder(HostObject* obj, std::unique_ptr<Folder> folder) {
    folder->id = doc_->next_id++;
    // The document tree owns the folder and the object keeps a plain pointer. It is set before the
    // push because current_folder() dereferences it for the top of the stack.
    obj->state->folder = place(std::move(folder));
    folder_stack_.push_back(obj);
}

void Session::close_folder(HostObject* obj) {
    // With A, B and C open in that order, closing B also closes C and leaves A on the stack.
    // Closing a folder that is not on the stack does nothing, so a second close has no effect.
    auto it = std::find(folder_stack_.begin(), folder_stack_.end(), obj);
    if (it == folder_stack_.end()) return;
    // Closing a folder closes the folders opened inside it that are still open.
    for (auto k = it; k != folder_stack_.end(); ++k) (*k)->state->folder->open = false;
    folder_stack_.erase(it, folder_stack_.end());
    // A closed top-level folder (a BY group's phase, typically) may complete
    // what the document holds so far.
    if (folder_stack_.empty()) pass_nodes(false);
}

void Session::finish() {
    if (finished_) return;
    // Pending factoids are complete; data objects that a graph may name are
    // kept (not printed); tables never rendered are dropped.
    for (HostObject& o : objects_) {
        if (o.state == nullptr) continue;
        ObjectState& st = *o.state;
        // A factoid without entries is not placed. Moving the pointer out leaves the state's own
        // pointer null, and ownership passes to the document.
        if (o.kind == ObjKind::Factoid && st.factoid != nullptr && !st.factoid->entries.empty()) {
            st.factoid->placed = true;
            place(std::move(st.factoid));
        }
        if (o.kind == ObjKind::Table && st.table != nullptr && st.table->referable) {
            st.table->placed = true;
            place(std::move(st.table));
        }
    }
    for (HostObject* f : folder_stack_) f->state->folder->open = false;
    folder_stack_.clear();
    data_scope = false;
    finished_ = true;
    pass_nodes(false);
}

namespace {

// Whether nothing can change the node any more: a folder closed with all it
// holds complete, a table whose rows have ended; matrices, factoids, text
// lines, breaks and graphs are complete once placed.
bool node_complete(const Node& n) {
    switch (n.kind) {
        case NodeKind::Folder: {
            const auto& f = static_cast<const Folder&>(n);
            if (f.open) return false;
            for (const auto& c : f.children) {
                if (!node_complete(*c)) return false;
            }
            return true;
        }
        case NodeKind::Table:
            return static_cast<const Table&>(n).rows_ended;
        default:
            return true;
    }
}

}  // namespace

void Session::pass_nodes(bool all) {
    DocumentSink* sink = sys_.sink();
    if (sink == nullptr) return;
    auto& children = doc_->root.children;
    // Counts the leading run of nodes that may go and stops at the first incomplete one, which
    // keeps document order. For a factoid, an unfinished table and a matrix, n is 1: the matrix
    // waits behind the table although it is complete itself.
    size_t n = 0;
    while (n < children.size() && (all || node_complete(*children[n]))) ++n;
    if (n == 0) return;
    std::vector<std::unique_ptr<Node>> done;
    done.reserve(n);
    // Moving the pointers leaves each node at its address, so the owners_ lookup in retire() still
    // works after the erase.
    for (size_t k = 0; k < n; ++k) done.push_back(std::move(children[k]));
    children.erase(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(n));
    {
        // The sink renders numbers (missing values among them) inside the step.
        program::FpMaskGuard masked;
        sink->write_nodes(*doc_, done);
    }
    // Retiring comes after the write because it takes children out of folders and frees nodes the
    // sink has just been reading.
    for (auto& node : done) retire(std::move(node));
}

// Dropping the state and the live_ entry makes resolve() reject the object, while the written flag
// makes dispatch answer OUT_E_STATE to all but query and release.
void Session::forget_written(HostObject* obj) {
    obj->written = true;
    obj->state.reset();
    live_.erase(obj);
}

void Session::retire(std::unique_ptr<Node> node) {
    if (auto it = owners_.find(node.get()); it != owners_.end()) {
        HostObject* obj = it->second;
        // The entry must go with the node: a later node could be allocated at the same address and
        // would be taken for this object's.
        owners_.erase(it);
        // The bound object is read before forget_written(obj), which destroys the state holding
        // that pointer.
        if (HostObject* bound = obj->state->bound) forget_written(bound);
        forget_written(obj);
    }
    if (node->kind == NodeKind::Folder) {
        // Children are moved out one by one so that their objects are marked too, and a referable
        // table inside a folder outlives the folder.
        for (auto& child : static_cast<Folder&>(*node).children) retire(std::move(child));
    } else if (node->kind == NodeKind::Table && static_cast<const Table&>(*node).referable) {
        // Referable tables stay in memory for the rest of the session; other nodes are freed when
        // this function returns.
        kept_data_objects_.push_back(std::move(node));
    }
}

}  // namespace pelox::host::output
