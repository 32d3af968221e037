// Data-set handles of the step: names resolved to handles (the same handle
// for the same name within a step), the default input data set, and the end
// of the step, when output data sets are put in place or discarded.
#include "host/data/dataset_registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "host/data/data_state.h"
#include "host/data/file_text.h"
#include "host/data/kernel_state.h"
#include "host/data/library.h"
#include "host/data/library_lock.h"
#include "host/data/own_outputs.h"
#include "host/data/scratch_state.h"
#include "host/data/sidecar.h"
#include "host/data/write_target.h"
#include "host/lex/ascii.h"
#include "host/message_numbers.h"
#include "host/step/host.h"

namespace pelox::host {

void Host::set_library(const std::string& name, const std::string& dir) {
    libraries_[upper(name)] = dir;
}

const std::string* Host::library(const std::string& name) const {
    auto it = libraries_.find(upper(name));
    return it == libraries_.end() ? nullptr : &it->second;
}

namespace data {

namespace {

// Return codes after which a step's output data sets are complete: none, or
// a data problem that ended only its BY group.
constexpr int kRcNoProblem = 0;
constexpr int kRcGroupData = 108;

// Threads for reading a large data set: CPUCOUNT (by default the number of
// processors) while THREADS is on (the default), never more than the
// machine has.  The command line has checked both values.
int reading_threads(const Host& host) {
    const std::string* on = host.option("THREADS");
    if (on != nullptr) {
        const std::string u = upper(*on);
        if (u == "OFF" || u == "NO" || u == "0") return 1;
    }
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::string* count = host.option("CPUCOUNT");
    if (count == nullptr) return processors;
    return std::clamp(std::atoi(count->c_str()), 1, processors);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A sidecar whose stamp is not that of the CSV file beside it: the two come
// from different writes, and neither describes the other.
std::string torn_pair_problem(const std::string& csv, const std::string& sidecar,
                              const std::string& full) {
    return "the files " + csv + " and " + sidecar +
           " come from different writes (the description records another version of the "
           "data): write " +
           full +
           " again with the step that makes it; if the CSV file was changed on purpose, "
           "remove the \"csv\" entry from the description";
}

// Why one of a data set's files could not be read: the words of the error.
// `why`: the reader's problem (what the path is, or the system's reason).
std::string file_problem(FileOutcome outcome, const std::string& file, const std::string& why,
                         bool is_csv, const std::string& full) {
    if (outcome == FileOutcome::kMissing)
        return "the data set " + full + " does not exist (no file " + file + ")";
    if (outcome == FileOutcome::kChanged)
        return "the data set " + full + " cannot be read: the file " + file +
               " changed while it was read (another program wrote it); run the step "
               "again once the file is written whole";
    if (outcome == FileOutcome::kNotRegular && is_csv)
        return "the data set " + full + " cannot be read: " + file + " is " + why +
               ", not a file of data (a data set is read from a regular file NAME.csv)";
    if (outcome == FileOutcome::kNotRegular)
        return "the description " + file + " of data set " + full + " is " + why +
               ", not a file; remove it, or put the data set's JSON description there";
    if (is_csv) return "the data set " + full + " cannot be read from " + file + ": " + why;
    return "the description " + file + " of data set " + full + " cannot be read: " + why;
}

// Why a data set whose file is missing cannot be read.  Files whose names
// differ from it only in case are named: one with another suffix (an
// export's "SURVEY.CSV") is not taken for the data set, and of several that
// match but for case (Survey.csv beside SURVEY.csv) none is chosen.
std::string missing_member_problem(const std::string& file, const std::string& full,
                                   const std::string& dir, const std::string& member) {
    const std::vector<std::string> variants = member_file_case_variants(dir, member);
    std::string listed;
    for (size_t k = 0; k < variants.size(); ++k)
        listed += (k == 0 ? "" : k + 1 == variants.size() ? " and " : ", ") + variants[k];
    if (variants.size() > 1)
        return "the name of the data set " + full + " is ambiguous: the files " + listed + " in " +
               dir +
               " differ from its name only in case, and none is taken for it; rename or remove "
               "all but one";
    if (variants.size() == 1)
        return "the data set " + full + " has no file " + file + "; the file " + listed +
               " beside it differs only in case, and a data set's file ends in .csv written "
               "in lower case: rename it to " +
               variants[0].substr(0, variants[0].size() - 4) + ".csv";
    return file_problem(FileOutcome::kMissing, file, "", true, full);
}

// Why the data set `full`, whose files `stem` in `dir` were opened as
// `csv` and `sidecar`, is not read: a file of it is one that an output of
// this run is written to (the listing appended to the data through a link
// of it, a report to be renamed over it).  Compared as opened, before
// anything of it is read.  Empty when neither is.
std::string files_read_meet_outputs(const FileReader& csv, FileOutcome csv_outcome,
                                    const FileText& sidecar, FileOutcome sidecar_outcome,
                                    const std::string& dir, const std::string& stem,
                                    const std::string& full) {
    const struct {
        const FileOutcome outcome;
        const std::string file;
        const struct stat& opened;
    } files[] = {{csv_outcome, csv_path(dir, stem), csv.opened()},
                 {sidecar_outcome, sidecar_path(dir, stem), sidecar.opened()}};
    for (const auto& f : files) {
        if (f.outcome != FileOutcome::kRead) continue;
        if (std::string e = data_set_file_meets_output(f.file, &f.opened, DataSetUse::kRead);
            !e.empty())
            return "the data set " + full + " is not read: " + e;
    }
    return {};
}

// Why the output data set `stem` in `dir` cannot be written, found before
// the step runs: a file of it that no write may replace (a device, a FIFO,
// a directory, at the end of its links), a directory that cannot take its
// temporary files, or a file that leads to a program of the run.  Empty
// when it can be written.
std::string output_files_problem(const Host& host, const std::string& dir,
                                 const std::string& stem) {
    if (std::string e = check_data_set_write(dir, stem); !e.empty()) return e;
    for (const std::string& file : {csv_path(dir, stem), sidecar_path(dir, stem)}) {
        for (const std::string& program : host.programs()) {
            if (same_written_place(file, program))
                return file + " leads to the program " + program +
                       ", which this run reads; remove the link, or give another data set";
        }
    }
    return {};
}

// The note on a column left out for want of a usable name, with the way to
// write the file so that it is read: R's write.csv and pandas' to_csv write
// the row names as a first column with an empty header cell, a comma at the
// end of every line makes an empty last one, and R's names hold points (a
// dotted name is left out only where its underscored form names another
// column).
void note_left_out_column(Host& host, const std::string& full, const LeftOutColumn& c) {
    if (c.header.empty()) {
        const int note = c.column == 1 ? msg::data::kEmptyHeaderLeftOut
                         : c.last      ? msg::data::kTrailingCommaLeftOut
                                       : msg::data::kInnerEmptyHeaderLeftOut;
        data_message_int(host, note, {full}, c.column);
        return;
    }
    std::string underscored = c.header;
    std::replace(underscored.begin(), underscored.end(), '.', '_');
    if (underscored != c.header && check_name(underscored) == hostdata::kNameValid) {
        data_message_int(host, msg::data::kDottedHeaderLeftOut, {full, c.header, underscored},
                         c.column);
        return;
    }
    data_message_int(host, msg::data::kHeaderNameLeftOut, {full, c.header}, c.column);
}

DataSet* new_set(DataState& st, const MemberName& name, const std::string& dir,
                 const std::string& stem, bool output) {
    auto ds = std::make_unique<DataSet>();
    ds->serial = st.next_serial++;
    ds->name = name;
    ds->dir = dir;
    ds->stem = stem;
    ds->output = output;
    DataSet* raw = ds.get();
    st.sets.push_back(std::move(ds));
    st.live.insert(raw);
    st.by_name[{name.library, upper(name.member), output}] = raw;
    return raw;
}

}  // namespace

DataState::DataState()
    : scratch(std::make_unique<ScratchState>()), kernel(std::make_unique<KernelState>()) {}
DataState::~DataState() = default;

DataState& state(Host& host) { return host.data_state(); }

DataSet* find_set(Host& host, HOSTDS* handle) {
    DataState& st = state(host);
    if (handle == nullptr || st.live.count(handle) == 0) return nullptr;
    auto* ds = reinterpret_cast<DataSet*>(handle);
    return ds->dropped ? nullptr : ds;
}

VarList* find_list(Host& host, VARLIST* handle) {
    DataState& st = state(host);
    if (handle == nullptr || st.live.count(handle) == 0) return nullptr;
    return reinterpret_cast<VarList*>(handle);
}

std::string library_field(const DataSet& ds) {
    std::string lib = ds.name.library.substr(0, hostdata::kLibraryNameWidth);
    lib.resize(hostdata::kLibraryNameWidth, ' ');
    return lib;
}

std::string display_name(const DataSet& ds) { return ds.name.library + "." + ds.name.member; }

void set_last_error(Host& host, const std::string& text) { state(host).last_error = text; }

void data_message(Host& host, int number, const std::vector<std::string>& texts) {
    std::vector<MSGARG> args;
    for (const std::string& t : texts) {
        args.push_back(MSGARG{MSGARG_TEXT, static_cast<int32_t>(t.size()), 0, 0.0, t.data()});
    }
    auto* fn = reinterpret_cast<hostsvc::EmitMessage::Fn*>(
        host.ctx()->vector[hostsvc::EmitMessage::group][hostsvc::EmitMessage::slot]);
    fn(msg::data::kCatalogue, number, args.data(), static_cast<int>(args.size()));
}

void data_message_int(Host& host, int number, const std::vector<std::string>& texts,
                      int64_t value) {
    std::vector<MSGARG> args;
    for (const std::string& t : texts) {
        args.push_back(MSGARG{MSGARG_TEXT, static_cast<int32_t>(t.size()), 0, 0.0, t.data()});
    }
    args.push_back(MSGARG{MSGARG_INT, 0, value, 0.0, nullptr});
    auto* fn = reinterpret_cast<hostsvc::EmitMessage::Fn*>(
        host.ctx()->vector[hostsvc::EmitMessage::group][hostsvc::EmitMessage::slot]);
    fn(msg::data::kCatalogue, number, args.data(), static_cast<int>(args.size()));
}

void stop_step(Host& host, int rc) {
    host.step().stop_code = rc;
    throw StepStop{rc};
}

int misuse(Host& host, const char* service, const std::string& problem, int status) {
    set_last_error(host, std::string(service) + ": " + problem);
    data_message(host, msg::data::kCallOrder, {service, problem});
    return status;
}

bool end_data_step(Host& host, int rc) {
    bool all_written = true;
    DataState& st = state(host);
    end_kernel_objects(host, *st.kernel);
    close_scratch_files(*st.scratch);

    const bool complete = rc == kRcNoProblem || rc == kRcGroupData;
    for (auto& ds : st.sets) {
        // A set whose write failed is said as it stands, also when its file
        // could not even be made.
        if (!ds->output || (!ds->file.is_open() && !ds->write_failed)) continue;
        if (ds->dropped) {
            ds->file.discard();
            continue;
        }
        // A set the module closed as finished stays, also when another set
        // or a later part of the step failed.
        if ((!complete && !ds->finished) || ds->write_failed) {
            if (ds->write_failed) all_written = false;
            ds->file.discard();
            // Said of the data set as it stands: kept, or never written.
            struct stat info {};
            const bool earlier = lstat(csv_path(ds->dir, ds->stem).c_str(), &info) == 0;
            data_message(host, earlier ? msg::data::kNotReplaced : msg::data::kNotWritten,
                         {display_name(*ds)});
            continue;
        }
        std::vector<Variable> vars;
        if (ds->out_list != nullptr) {
            for (const OutputVar& v : ds->out_list->vars) vars.push_back(v.var);
        }
        std::string type = ds->out_type;
        while (!type.empty() && type.back() == ' ') type.pop_back();
        const std::string problem =
            host.should_fail("data_commit") ? std::string("injected failure") : std::string();
        const std::string e =
            problem.empty() ? ds->file.commit(type, ds->out_label, vars) : problem;
        if (!e.empty()) {
            ds->file.discard();
            data_message(host, msg::data::kReplaceFailed, {display_name(*ds), e});
            all_written = false;
            continue;
        }
        st.has_last_written = true;
        st.last_written = ds->name;
    }
    st.live.clear();
    st.by_name.clear();
    st.lists.clear();
    st.sets.clear();
    st.by_infos.clear();
    st.last_error.clear();
    return all_written;
}

}  // namespace data

HOSTDS* resolve_data_set(Host& host, const std::string& name, bool output, std::string* error,
                         bool* unreadable) {
    using namespace data;
    if (unreadable != nullptr) *unreadable = false;
    DataState& st = state(host);
    MemberName mn;
    if (std::string e = parse_member_name(name, &mn); !e.empty()) {
        *error = e;
        return nullptr;
    }
    if (auto it = st.by_name.find({mn.library, upper(mn.member), output}); it != st.by_name.end()) {
        return handle_of(it->second);
    }
    const std::string dir = library_directory(host, mn.library);
    if (dir.empty()) {
        *error =
            "the library " + mn.library + " is not assigned (use --lib " + mn.library + "=DIR)";
        // A file name written for the data set's name reads as library and
        // member: the name it means is the member alone.
        if (upper(mn.member) == "CSV") {
            const std::string stem = name.substr(0, name.find('.'));
            *error += "; " + name + " names the member " + mn.member +
                      " of that library. To read the file " + name + ", name the data set " + stem +
                      ", without .csv: it is read from the directory --work gives (the "
                      "current one by default)";
        }
        return nullptr;
    }
    if (!is_directory(dir)) {
        *error = "the directory \"" + dir + "\" of library " + mn.library + " does not exist";
        return nullptr;
    }
    const std::string stem = member_stem(dir, mn.member);
    if (output) {
        if (std::string e = output_files_problem(host, dir, stem); !e.empty()) {
            *error = e;
            // The statement is right where only the files are not.
            if (unreadable != nullptr) *unreadable = true;
            return nullptr;
        }
        return handle_of(new_set(st, mn, dir, stem, true));
    }

    const std::string full = mn.library + "." + mn.member;
    // The two files are opened as one unit under the library's shared lock (a
    // writer renames a new pair into place under its exclusive one): what is
    // open stays that pair, whatever is renamed after.  The small sidecar is
    // read at once, the CSV file in pieces as its table is built.
    Table table;
    std::vector<std::string> warnings;
    std::string problem;
    FileReader csv;
    FileText sidecar;
    FileOutcome csv_outcome = FileOutcome::kMissing;
    FileOutcome sidecar_outcome = FileOutcome::kMissing;
    {
        LibraryLock lock(dir, LibraryLock::Mode::kShared);
        if (!host.should_fail("data_open")) csv_outcome = csv.open(csv_path(dir, stem));
        if (csv_outcome == FileOutcome::kRead)
            sidecar_outcome = sidecar.open(sidecar_path(dir, stem));
    }
    const bool has_sidecar = sidecar_outcome != FileOutcome::kMissing;
    Sidecar description;
    if (csv_outcome == FileOutcome::kMissing) {
        problem = missing_member_problem(csv_path(dir, stem), full, dir, mn.member);
    } else if (csv_outcome != FileOutcome::kRead) {
        problem = file_problem(csv_outcome, csv_path(dir, stem), csv.problem(), true, full);
    } else if (has_sidecar && sidecar_outcome != FileOutcome::kRead) {
        problem =
            file_problem(sidecar_outcome, sidecar_path(dir, stem), sidecar.problem(), false, full);
    } else {
        // An output of the run read as the data set's file is named as
        // such before its text is judged (a sidecar that is the log is
        // no JSON), while both files are held as opened.
        problem =
            files_read_meet_outputs(csv, csv_outcome, sidecar, sidecar_outcome, dir, stem, full);
        if (problem.empty() && has_sidecar) {
            problem = read_sidecar(sidecar.text(), &description, sidecar_path(dir, stem));
            if (!problem.empty()) problem = "in " + full + ", " + problem;
        }
    }
    sidecar.close();
    if (problem.empty()) {
        // Whether the file was read whole and unchanged, and is the one its
        // description was written with, comes before what its text holds.
        StampedText stamped(csv);
        TextSource& text = description.csv ? static_cast<TextSource&>(stamped) : csv;
        ReadOptions options;
        options.threads = reading_threads(host);
        const std::string table_problem = load_table(text, description, &table, &warnings, options);
        csv_outcome = csv.finish();
        if (csv_outcome != FileOutcome::kRead)
            problem = file_problem(csv_outcome, csv_path(dir, stem), csv.problem(), true, full);
        else if (description.csv && *description.csv != stamped.stamp())
            problem = torn_pair_problem(csv_path(dir, stem), sidecar_path(dir, stem), full);
        else if (!table_problem.empty())
            problem = "in " + full + ", " + table_problem;
    }
    if (!problem.empty()) {
        *error = problem;
        // A missing file is a fault of the data, as one that cannot be read.
        if (unreadable != nullptr) *unreadable = true;
        return nullptr;
    }
    DataSet* ds = new_set(st, mn, dir, stem, false);
    for (const std::string& w : warnings) data_message(host, msg::data::kValuesCut, {full, w});
    for (const LeftOutColumn& c : table.left_out) note_left_out_column(host, full, c);
    if (table.header_line_in_data != 0)
        data_message_int(host, msg::data::kHeaderLineInData, {full}, table.header_line_in_data);
    for (const RenamedColumn& c : table.renamed)
        data_message_int(host, msg::data::kDottedHeaderRead, {full, c.header, c.name}, c.column);
    ds->table = std::move(table);
    for (size_t k = 0; k < ds->table.vars.size(); ++k)
        ds->var_numbers.push_back(static_cast<int32_t>(k + 1));
    ds->group_end = ds->table.rows;
    return handle_of(ds);
}

HOSTDS* default_input_data_set(Host& host) {
    data::DataState& st = data::state(host);
    if (!st.has_last_written) return nullptr;
    std::string error;
    return resolve_data_set(host, st.last_written.library + "." + st.last_written.member, false,
                            &error);
}

}  // namespace pelox::host
