// Host services that describe data sets and names: attributes, variable
// look-up and information, the end of the look-up phase, dropping a handle,
// the name check, the text of the last failure, and the sweep.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/data/data_state.h"
#include "host/data/library.h"
#include "host/data/sweep_matrix.h"
#include "host/data/table.h"
#include "host/data/write_target.h"
#include "host/lex/ascii.h"
#include "host/step/host.h"
#include "stmtnode.h"

namespace pelox::host::data {

namespace {

using namespace hostdata;

// Answers questions about open data sets, and changes the few attributes that may be changed, for
// callers that know a data set only by its handle. The handlers that take a handle first resolve
// it through open_set, which reports a bad one and supplies the status to return. Variables are
// numbered from 1 towards the caller and from 0 inside; variable_count and variable_at hide
// whether they come from an input's table or an output's definition. Some answers are pointers
// into the data set's own storage, not copies, and last no longer than that storage. The handlers
// are reachable only after install_info_services has entered them in the host.
constexpr int kInfoVariables = 3;

Host& H() { return Host::current(); }

// Writes *status only on failure, when it returns null; callers therefore start their status at
// kOk.
DataSet* open_set(HOSTDS* handle, const char* service, int* status) {
    DataSet* ds = find_set(H(), handle);
    if (ds == nullptr)
        *status = misuse(H(), service, "the data-set handle is not open", kBadHandle);
    return ds;
}

// Works both ways: a short text is filled with blanks and a long one is cut, so the result has
// exactly `width` characters and a fixed-width copy fills its whole field.
std::string padded(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

// Goes through memcpy because the caller's buffer need not be aligned for an int16_t; get_int16
// reads the same way.
void put_int16(void* buffer, int16_t v) { std::memcpy(buffer, &v, sizeof v); }
// Where a member's CSV file is when its name is a link to another member's
// file: that file's directory and stem.  False when the file is not a link
// or its target is no member's file.
bool linked_member_file(const std::string& dir, const std::string& stem, std::string* target_dir,
                        std::string* target_stem) {
    const std::string path = csv_path(dir, stem);
    struct stat link;
    // lstat looks at the name itself. With stat, which follows links, S_ISLNK would never hold.
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    // Follows the whole chain of links and gives null when the target does not exist, so a
    // dangling link counts as no member's file. The result is allocated with malloc and must be
    // freed.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string resolved = real;
    std::free(real);
    // A resolved path is absolute, so a slash is always found. /data/x.csv gives the directory
    // /data and the member x; for /x.csv the slash is at 0, where the substr below would give an
    // empty directory, hence the special case.
    const size_t slash = resolved.find_last_of('/');
    const std::string name = resolved.substr(slash + 1);
    constexpr std::string_view kCsv = ".csv";
    if (!name.ends_with(kCsv)) return false;
    const std::string member = name.substr(0, name.size() - kCsv.size());
    if (!valid_member_name(member)) return false;
    *target_dir = slash == 0 ? "/" : resolved.substr(0, slash);
    *target_stem = member;
    return true;
}

int16_t get_int16(const void* buffer) {
    int16_t v;
    std::memcpy(&v, buffer, sizeof v);
    return v;
}

// Whether a file of `ds` (its CSV file or sidecar, where it reads or
// writes them, at the end of their links) is one of the data set's that
// the record names, into the record: an output whose sidecar is a link to
// the input's CSV file would replace the input when it is written, and two
// outputs whose files lead to one file would be written one over the other.  A
// second hard link is another place: the rename leaves the other name.
int shared_file(const DataSet& ds, void* buffer) {
    // The record is question and answer in one: `other` comes in, the rest goes out. It is worked
    // on in a local copy, so the caller's buffer needs no alignment.
    DSSHAREDFILE rec;
    std::memcpy(&rec, buffer, sizeof rec);
    const DataSet* other = find_set(H(), rec.other);
    if (other == nullptr)
        return misuse(H(), "host_access_data_set_attribute",
                      "the other data-set handle is not open", kBadHandle);
    // Cleared first, so that a pair with nothing in common comes back with zeros whatever the
    // caller had left in the record.
    rec.shared = 0;
    rec.file_length = 0;
    rec.other_file_length = 0;
    rec.target_length = 0;
    auto put = [](const std::string& text, char* out, int16_t* length) {
        // Cuts the text to what rec.file holds and adds no terminator; the length says how much
        // counts. The same limit is used for other_file and target, so neither may be made smaller
        // than file.
        const size_t n = std::min(text.size(), sizeof rec.file);
        text.copy(out, n);
        *length = static_cast<int16_t>(n);
    };
    // Compares up to four pairs, the CSV file before the sidecar on both sides, and reports only
    // the first match. Later matches are not looked for.
    for (const std::string& mine : {csv_path(ds.dir, ds.stem), sidecar_path(ds.dir, ds.stem)}) {
        for (const std::string& theirs :
             {csv_path(other->dir, other->stem), sidecar_path(other->dir, other->stem)}) {
            if (!same_written_place(mine, theirs)) continue;
            rec.shared = 1;
            put(mine, rec.file, &rec.file_length);
            put(theirs, rec.other_file, &rec.other_file_length);
            put(written_place(mine).string(), rec.target, &rec.target_length);
            std::memcpy(buffer, &rec, sizeof rec);
            return kOk;
        }
    }
    std::memcpy(buffer, &rec, sizeof rec);
    return kOk;
}

// The cell that made variable `cause->variable` of an input data set
// character, into the record.
int text_cause(const DataSet& ds, void* buffer) {
    DSTEXTCAUSE cause{};
    std::memcpy(&cause, buffer, sizeof cause);
    // The one field that comes in, saved here because the record is cleared before it is filled.
    const int32_t number = cause.variable;
    const int count = ds.output ? 0 : static_cast<int>(ds.table.vars.size());
    // For an output no cause is looked up, so any number is accepted and the record comes back
    // holding nothing but that number.
    if (!ds.output && (number < 1 || number > count))
        return misuse(H(), "host_access_data_set_attribute",
                      "variable " + std::to_string(number) + " is not in " + display_name(ds),
                      kBadArgument);
    cause = DSTEXTCAUSE{};
    cause.variable = number;
    const size_t k = static_cast<size_t>(number - 1);
    // text_causes is tested by its own size, since it may be shorter than the variables. Number 3
    // looks at index 2; with only two entries the record keeps a text length of 0.
    if (!ds.output && k < ds.table.text_causes.size()) {
        const TextCause& c = ds.table.text_causes[k];
        cause.line = c.line;
        cause.observation = c.row;
        cause.text_length = static_cast<int16_t>(c.text.copy(cause.text, sizeof cause.text));
    }
    std::memcpy(buffer, &cause, sizeof cause);
    return kOk;
}

// The code decides which way the data goes: the set codes read the buffer, the text cause and
// shared file codes read and fill it, and the others only fill it. No size is passed, so the
// caller must provide as many bytes as the code calls for.
int access_attribute(HOSTDS* handle, int code, void* buffer) {
    const char* service = "host_access_data_set_attribute";
    int status = kOk;
    DataSet* ds = open_set(handle, service, &status);
    if (ds == nullptr) return status;
    if (buffer == nullptr) return misuse(H(), service, "no buffer", kBadArgument);
    auto* out = static_cast<char*>(buffer);
    switch (code) {
        case kAttrRecordSize: {
            // The size of the reference that reads hand out and seek_observation takes back; a
            // caller that saves references must reserve this many bytes for each.
            const int32_t size = sizeof(ObsRef);
            std::memcpy(out, &size, sizeof size);
            return kOk;
        }
        case kAttrReadMode:
            std::memcpy(out, &ds->read_mode, sizeof ds->read_mode);
            return kOk;
        case kAttrSetReadMode:
            std::memcpy(&ds->read_mode, out, sizeof ds->read_mode);
            return kOk;
        case kAttrLibrary:
            library_field(*ds).copy(out, kLibraryNameWidth);
            return kOk;
        case kAttrMember: {
            const std::string& m = ds->name.member;
            // The layout is a two-byte length and then the characters, with no terminator: member
            // AB gives 2 followed by AB.
            put_int16(out, static_cast<int16_t>(m.size()));
            m.copy(out + sizeof(int16_t), m.size());
            return kOk;
        }
        case kAttrType: {
            const std::string type =
                padded(ds->output ? ds->out_type : ds->table.type, kLibraryNameWidth);
            type.copy(out, kLibraryNameWidth);
            return kOk;
        }
        case kAttrPlace: {
            struct stat st;
            if (stat(ds->dir.c_str(), &st) != 0)
                return misuse(
                    H(), service,
                    "the directory " + ds->dir + " of " + display_name(*ds) + " cannot be reached",
                    kBadArgument);
            // A data set read or written through a link is where its file
            // is: an output replaces the file its link leads to, so a step
            // writing a member whose link leads to the file it reads would
            // replace the very file it reads.
            std::string stem = ds->stem;
            // Directory and stem must describe the same place. If the target's directory cannot be
            // reached, the else branch puts back the data set's own stem, which linked_member_file
            // has already overwritten.
            struct stat target_dir;
            std::string dir;
            if (linked_member_file(ds->dir, ds->stem, &dir, &stem) &&
                stat(dir.c_str(), &target_dir) == 0)
                st = target_dir;
            else
                stem = ds->stem;
            // Device and inode identify the directory however its path is spelled, so two data
            // sets reached by different paths still compare equal. Starting from zeros keeps the
            // unused end of stem the same for equal places.
            DSPLACE place{};
            place.device = st.st_dev;
            place.inode = st.st_ino;
            place.stem_length =
                static_cast<int16_t>(std::min(stem.size(), static_cast<size_t>(kMaxNameLength)));
            stem.copy(place.stem, static_cast<size_t>(place.stem_length));
            std::memcpy(out, &place, sizeof place);
            return kOk;
        }
        case kAttrTextCause:
            return text_cause(*ds, out);
        case kAttrSharedFile:
            return shared_file(*ds, out);
        case kAttrSetType:
        case kAttrSetLabel: {
            if (!ds->output) {
                return misuse(H(), service,
                              std::string("the ") + attribute_name(code) +
                                  " of the input data set " + display_name(*ds) +
                                  " cannot be changed",
                              kWrongState);
            }
            if (code == kAttrSetType) {
                // The field has a fixed width, and blanks and NUL bytes at its end both count as
                // filler: "corr" with blanks after it is stored as CORR.
                std::string type(out, kLibraryNameWidth);
                while (!type.empty() && (type.back() == ' ' || type.back() == '\0'))
                    type.pop_back();
                ds->out_type = upper(type);
                return kOk;
            }
            const int16_t n = get_int16(out);
            // Tested before the cast to size_t below, which would turn a negative length into a
            // huge count.
            if (n < 0 || n > kMaxLabelLength)
                return misuse(H(), service, "a label length out of range", kBadArgument);
            ds->out_label.assign(out + sizeof(int16_t), static_cast<size_t>(n));
            while (!ds->out_label.empty() && ds->out_label.back() == ' ') ds->out_label.pop_back();
            return kOk;
        }
        default:
            return misuse(H(), service, "unknown attribute code " + std::to_string(code),
                          kBadArgument);
    }
}

// The variables of a set: the table's for input, the definitions for output.
int variable_count(const DataSet& ds) {
    if (!ds.output) return static_cast<int>(ds.table.vars.size());
    // An output that has no definition yet counts as having no variables, which keeps callers that
    // check the range away from a null out_list.
    return ds.out_list != nullptr ? static_cast<int>(ds.out_list->vars.size()) : 0;
}

// k counts from 0 and is not checked here; callers must keep it below variable_count.
const Variable& variable_at(const DataSet& ds, int k) {
    return ds.output ? ds.out_list->vars[static_cast<size_t>(k)].var
                     : ds.table.vars[static_cast<size_t>(k)];
}

// Gives the number from 1 both as the result and in *number. A result of 0 means not found, but
// also a bad handle, a null name or a length below 1.
int find_variable(HOSTDS* handle, const char* name, int length, int* number, int) {
    int status = kOk;
    if (number != nullptr) *number = 0;
    DataSet* ds = open_set(handle, "host_find_variable", &status);
    if (ds == nullptr || name == nullptr || length <= 0) return 0;
    const std::string_view wanted(name, static_cast<size_t>(length));
    int found = -1;
    if (!ds->output) {
        found = ds->table.find(wanted);
    } else {
        // The test of `found` ends the loop at the first match, so the lowest number wins.
        for (int k = 0; k < variable_count(*ds) && found < 0; ++k) {
            if (same_variable_name(variable_at(*ds, k).name, wanted)) found = k;
        }
    }
    if (found < 0) return 0;
    if (number != nullptr) *number = found + 1;
    return found + 1;
}

// Only checks the handle; nothing in the data set changes.
int end_variable_lookup(HOSTDS* handle) {
    int status = kOk;
    return open_set(handle, "host_end_variable_lookup", &status) != nullptr ? kOk : status;
}

// Closing ends the look-up of the data set's description; it stays readable.
int close_data_set(HOSTDS* handle) {
    int status = kOk;
    DataSet* ds = open_set(handle, "host_close_data_set", &status);
    if (ds == nullptr) return status;
    // An output set closed after its definition has all its rows.
    if (ds->output && ds->out_list != nullptr) ds->finished = true;
    return kOk;
}

// The name fills eight characters, with blanks after a short one and no terminator: BEST is
// followed by four blanks.
void fill_format(const Format& f, char name[8], int16_t* width, int16_t* decimals) {
    padded(f.name, 8).copy(name, 8);
    *width = static_cast<int16_t>(f.width);
    *decimals = static_cast<int16_t>(f.decimals);
}

int get_variable_info(HOSTDS* handle, int number, VARINFO* info) {
    const char* service = "host_get_variable_info";
    int status = kOk;
    DataSet* ds = open_set(handle, service, &status);
    if (ds == nullptr) return status;
    if (info == nullptr) return misuse(H(), service, "no VARINFO", kBadArgument);
    if (number < 1 || number > variable_count(*ds)) {
        return misuse(H(), service,
                      "variable number " + std::to_string(number) + " is not a variable of " +
                          display_name(*ds),
                      kBadArgument);
    }
    const Variable& v = variable_at(*ds, number - 1);
    *info = VARINFO{};
    info->length = v.length;
    info->type = v.type;
    // Name and label lead into the data set's own strings. They hold only while that variable
    // stays where it is, and an output's list may move its variables when it grows.
    info->name = v.name.data();
    info->name_length = static_cast<int16_t>(v.name.size());
    // An empty label is reported as null with length 0, so callers must test the pointer or the
    // length before reading it.
    info->label = v.label.empty() ? nullptr : v.label.data();
    info->label_length = static_cast<int16_t>(v.label.size());
    fill_format(v.format, info->format_name, &info->format_width, &info->format_decimals);
    fill_format(v.informat, info->informat_name, &info->informat_width, &info->informat_decimals);
    return kOk;
}

int get_data_set_info(HOSTDS* handle, int code, OPTSLOT* slot) {
    const char* service = "host_get_data_set_info";
    int status = kOk;
    DataSet* ds = open_set(handle, service, &status);
    if (ds == nullptr) return status;
    if (slot == nullptr) return misuse(H(), service, "no option slot", kBadArgument);
    if (code != kInfoVariables)
        return misuse(H(), service, "unknown code " + std::to_string(code), kBadArgument);
    if (ds->output)
        return misuse(H(), service, display_name(*ds) + " is an output data set", kWrongState);
    // The slot receives the address of the data set's own array, which is good until that vector
    // changes. With a count of 0 the pointer may be null and must not be followed.
    slot->value.count = static_cast<int32_t>(ds->var_numbers.size());
    slot->extra = ds->var_numbers.data();
    return kOk;
}

int drop_data_set(HOSTDS* handle, int) {
    int status = kOk;
    DataSet* ds = open_set(handle, "host_drop_data_set", &status);
    if (ds == nullptr) return status;
    DataState& st = state(H());
    // Marks the object and takes it out of the look-ups without freeing it here. Variable lists
    // hold a plain pointer to their data set, which freeing would leave dangling.
    ds->dropped = true;
    st.live.erase(ds);
    // The entry is searched for by its value, not its key. Erasing makes the iterator invalid, so
    // the break must follow at once.
    for (auto it = st.by_name.begin(); it != st.by_name.end(); ++it) {
        if (it->second == ds) {
            st.by_name.erase(it);
            break;
        }
    }
    return kOk;
}

int validate_name(const char* name, int length) {
    // Must come before the string_view is built, because a negative length would become a huge
    // one.
    if (name == nullptr || length <= 0) return kNameInvalid;
    return check_name(std::string_view(name, static_cast<size_t>(length)));
}

const char* get_last_error_text(int* length) {
    // The pointer returned leads into this stored text, so it must be used or copied before a
    // later failure replaces it. With nothing stored the result is null and the length 0.
    const std::string& e = state(H()).last_error;
    if (length != nullptr) *length = static_cast<int>(e.size());
    return e.empty() ? nullptr : e.c_str();
}

}  // namespace

void install_info_services(Host& h) {
    using namespace hostsvc;
    h.install<AccessDataSetAttribute>(&access_attribute);
    h.install<FindVariable>(&find_variable);
    h.install<EndVariableLookup>(&end_variable_lookup);
    h.install<GetVariableInfo>(&get_variable_info);
    h.install<GetDataSetInfo>(&get_data_set_info);
    h.install<CloseDataSet>(&close_data_set);
    h.install<DropDataSet>(&drop_data_set);
    h.install<ValidateName>(&validate_name);
    h.install<GetLastErrorText>(&get_last_error_text);
    h.install<SweepMatrix>(&sweep_symmetric_packed);
}

}  // namespace pelox::host::data
