// The host's output manager: the root object, the classes and objects that
// the procedure sends numbered messages to, and the document each step builds.
//
// Object life: the root object lives as long as the host.  Every other object
// belongs to the step that made it; releasing it (OUTCLS_RELEASE) ends it, but
// its memory is kept until the step ends so that a stale handle is reported
// (OUT_E_BAD_OBJECT) instead of read.
//
// Documents: with a sink (pelox's reports), the complete top-level nodes of
// the running step's document go to the sink as soon as nothing can change
// them (a top-level folder closed, every table in it ended) and are freed;
// an object whose node went is "written" and takes no more messages that
// would change it.  Without a sink, documents are kept whole after their step.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/output.h"
#include "host/output/document.h"
#include "host/output/document_sink.h"

namespace pelox::host {
class Host;
}

namespace pelox::host::output {

class OutputSystem;
class Session;
struct HostObject;

enum class ObjKind : uint8_t { Root, Manager, Folder, Table, Factoid, Matrix, Bound };
const char* obj_kind_name(ObjKind k);

inline constexpr uint32_t kHostObjectMagic = 0x4F424A48;  // "HJBO"

// What an object stands for (exactly one, by kind).
struct ObjectState {
    Folder* folder = nullptr;
    std::unique_ptr<Table> table;  // owned until placed in the document
    Table* table_ref = nullptr;
    std::unique_ptr<Matrix> matrix;
    Matrix* matrix_ref = nullptr;
    std::unique_ptr<Factoid> factoid;
    Factoid* factoid_ref = nullptr;
    HostObject* bound_table = nullptr;  // a Bound object's table object
    HostObject* bound = nullptr;        // a table object's Bound object
};

// A host output object.  `base` comes first: the module's handle points at
// it.  The object itself stays until the step ends (a stale handle is then
// reported), and is small: what it stands for goes once its node is written.
struct HostObject {
    OUTOBJ base;
    uint32_t magic = kHostObjectMagic;
    ObjKind kind;
    bool released = false;
    bool written = false;  // its node went to the sink; `state` is gone
    std::unique_ptr<ObjectState> state = std::make_unique<ObjectState>();

    HostObject(const OUTCLASS* cls, ObjKind k) : base{cls}, kind(k) {}
};
// A handle (OUTOBJ*) and its HostObject share one address.
static_assert(std::is_standard_layout_v<HostObject>);

// The output of one step: its manager, its open folders and its document.
class Session {
  public:
    Session(OutputSystem& sys, int step);
    OutputSystem& system() { return sys_; }
    Document& doc() { return *doc_; }
    std::unique_ptr<Document> take_document() { return std::move(doc_); }
    bool finished() const { return finished_; }
    // A new manager in the same step writes on into the same document.
    void reopen() { finished_ = false; }

    // A new object; `node` is the document node it stands for, if any.
    HostObject* make_object(ObjKind kind, Node* node = nullptr);
    // The live object of this step that the handle names, of the given kind; null otherwise.
    HostObject* resolve(const void* handle, ObjKind kind) const;
    // Ends an object (OUTCLS_RELEASE): a table takes no more rows.
    void release(HostObject* obj);

    Folder& current_folder();
    // Places a node in the current folder with the title lines in effect.
    template <class T>
    T* place(std::unique_ptr<T> node);
    void open_folder(HostObject* obj, std::unique_ptr<Folder> folder);
    void close_folder(HostObject* obj);
    // Ends the manager: closes folders and places what is pending.
    void finish();
    // Hands the leading top-level nodes that are complete (with `all`: every
    // top-level node) to the sink and frees them; nothing without a sink.
    void pass_nodes(bool all);

    bool data_scope = false;
    std::string titles[2];
    std::string by_line;  // title line kind 3: the current BY group
    HostObject* manager = nullptr;

  private:
    // Frees a node that went to the sink, and everything below it; marks the
    // objects that stood for them written.  Data objects a graph may still
    // name are kept until the step ends.
    void retire(std::unique_ptr<Node> node);
    // The object's node went to the sink: it keeps only what reports a stale handle.
    void forget_written(HostObject* obj);

    OutputSystem& sys_;
    std::unique_ptr<Document> doc_;
    // Every object of the step, at a fixed address until the step ends.
    std::deque<HostObject> objects_;
    // Objects neither released nor written.
    std::unordered_set<const void*> live_;
    // The object that stands for a node in the document, until the node goes.
    std::unordered_map<const Node*, HostObject*> owners_;
    std::vector<std::unique_ptr<Node>> kept_data_objects_;
    std::vector<HostObject*> folder_stack_;
    bool finished_ = false;
};

template <class T>
T* Session::place(std::unique_ptr<T> node) {
    T* raw = node.get();
    raw->titles.clear();
    size_t shown = 0;
    for (const std::string& t : titles) shown += t.empty() ? 0 : 1;
    raw->titles.reserve(shown);
    for (const std::string& t : titles) {
        if (!t.empty()) raw->titles.push_back(t);
    }
    raw->by_line = by_line;
    current_folder().children.push_back(std::move(node));
    return raw;
}

class OutputSystem {
  public:
    explicit OutputSystem(Host& host);
    ~OutputSystem();
    OutputSystem(const OutputSystem&) = delete;
    OutputSystem& operator=(const OutputSystem&) = delete;

    Host& host() { return host_; }
    // The root object (host_get_object_root).
    OUTOBJ* root();
    // Graphs are kept only while graphics are enabled (host option GRAPHICS,
    // default on).
    bool graphics_enabled() const;

    // Where documents go while their step runs (null: kept whole).
    void set_sink(DocumentSink* sink) { sink_ = sink; }
    DocumentSink* sink() const { return sink_; }

    // The session of the running step, made on first use by a new manager.
    Session* session() { return session_.get(); }
    Session& begin_session();
    // Called when the step's memory is freed: keeps the document, drops objects.
    void end_step();

    // The document of a step: a finished step's (kept only without a sink),
    // or the running step's.
    const Document* document(int step) const;
    // The running step's document, else the last finished one; null when none.
    const Document* latest_document() const;
    const std::vector<std::unique_ptr<Document>>& documents() const { return documents_; }

    struct Classes;
    const Classes& classes() const { return *classes_; }

  private:
    Host& host_;
    std::unique_ptr<Classes> classes_;
    std::unique_ptr<HostObject> root_;
    std::unique_ptr<Session> session_;
    std::vector<std::unique_ptr<Document>> documents_;
    DocumentSink* sink_ = nullptr;
};

}  // namespace pelox::host::output
