// The host's output manager: the root object, the classes and objects that
// the procedure sends numbered messages to, and the document each step builds.
//
// Object life: the root object lives as long as the host.  Every other object
// belongs to the step that made it; releasing it (OUTCLS_RELEASE) ends it, but
// its memory is kept until the step ends so that a stale handle is reported
// (OUT_E_BAD_OBJECT) instead of read.  Documents outlive their step: the
// reports are written after the last step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "host/output.h"
#include "host/output/document.h"

namespace pelox::host {
class Host;
}

namespace pelox::host::output {

class OutputSystem;
class Session;

enum class ObjKind { Root, Manager, Folder, Table, Factoid, Matrix, Bound };
const char* obj_kind_name(ObjKind k);

inline constexpr uint32_t kHostObjectMagic = 0x4F424A48;  // "HJBO"

// A host output object.  `base` comes first: the module's handle points at it.
struct HostObject {
    OUTOBJ base;
    uint32_t magic = kHostObjectMagic;
    ObjKind kind;
    bool released = false;
    Session* session = nullptr;
    // What the object stands for (exactly one, by kind).
    Folder* folder = nullptr;
    std::unique_ptr<Table> table;  // owned until placed in the document
    Table* table_ref = nullptr;
    std::unique_ptr<Matrix> matrix;
    Matrix* matrix_ref = nullptr;
    std::unique_ptr<Factoid> factoid;
    Factoid* factoid_ref = nullptr;
    HostObject* bound_table = nullptr;  // a Bound object's table object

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

    HostObject* make_object(ObjKind kind);
    // The live object of this step that the handle names, of the given kind; null otherwise.
    HostObject* resolve(const void* handle, ObjKind kind) const;

    Folder& current_folder();
    // Places a node in the current folder with the title lines in effect.
    template <class T>
    T* place(std::unique_ptr<T> node);
    void open_folder(HostObject* obj, std::unique_ptr<Folder> folder);
    void close_folder(HostObject* obj);
    // Ends the manager: closes folders and places what is pending.
    void finish();

    bool data_scope = false;
    std::string titles[2];
    HostObject* manager = nullptr;

  private:
    OutputSystem& sys_;
    std::unique_ptr<Document> doc_;
    std::vector<std::unique_ptr<HostObject>> objects_;
    std::unordered_set<const void*> live_;
    std::vector<HostObject*> folder_stack_;
    bool finished_ = false;
};

template <class T>
T* Session::place(std::unique_ptr<T> node) {
    T* raw = node.get();
    raw->titles.clear();
    for (const std::string& t : titles) {
        if (!t.empty()) raw->titles.push_back(t);
    }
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

    // The session of the running step, made on first use by a new manager.
    Session* session() { return session_.get(); }
    Session& begin_session();
    // Called when the step's memory is freed: keeps the document, drops objects.
    void end_step();

    // The document of a step: a finished step's, or the running step's.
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
};

}  // namespace pelox::host::output
