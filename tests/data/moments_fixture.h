// In-process fixture of the group-data tests: a host with the module bound,
// a published PROCSTATE with the matrix library started, a private WORK
// directory, and a hand-built default group over a data set.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "data/data_phase.h"
#include "data/group_data.h"
#include "frame/group_data_run.h"
#include "host/data/dataset_registry.h"
#include "proc_options.h"
#include "zma/zma_fixture.h"

namespace pelox::test {

// Builds the state a group-data test needs and runs the read and describe steps on it. SetUp makes
// the directory, starts the module and links the option slots to the procedure state; a test then
// writes a file, calls group() to fill the group record, and calls run_passes() before reading
// results through cov() and means(). The records hold raw pointers into the fixture's own vectors
// and members, so those must stay unchanged while a group is in use.
class MomentsTest : public ZmaTest {
  protected:
    void SetUp() override {
        ZmaTest::SetUp();
        std::string pattern = ::testing::TempDir() + "pelox-moments-XXXXXX";
        // mkdtemp replaces the X characters in its argument, so it needs a writable,
        // null-terminated copy of the pattern.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        work_ = buf.data();
        host_.set_option("WORK", work_);
        start();
        // Sized before node_ takes its address; a later reallocation would leave node_.values
        // dangling.
        slots_.assign(procopt::kProcSlotCount, OPTSLOT{});
        node_.values = slots_.data();
        node_.nvalues = procopt::kProcSlotCount;
        // Keywords are eight characters padded with blanks, copied without a terminator.
        std::memcpy(node_.keyword, "PROC    ", 8);
        ps_ptr->options = &node_;
        ps_ptr->method = METHOD_ML;
        vardef("DF");
    }
    void TearDown() override {
        // Checked before the base class tears down, while the host log still holds this test's
        // messages.
        EXPECT_EQ(host_.log().missing_texts(), 0);
        ZmaTest::TearDown();
        std::system(("rm -rf '" + work_ + "'").c_str());
    }

    void write_file(const std::string& name, const std::string& text) {
        std::ofstream out(work_ + "/" + name, std::ios::binary);
        out << text;
    }
    // Takes at most eight characters, since the pad length is an unsigned difference; "DF" gets
    // six blanks.
    void vardef(const std::string& v) {
        std::string padded = v + std::string(8 - v.size(), ' ');
        std::memcpy(slots_[procopt::kSlotVardef].value.text, padded.data(), 8);
        slots_[procopt::kSlotVardef].given = 1;
    }
    // Call after SetUp has sized the slots; slot must be below kProcSlotCount.
    void number_option(int slot, double value) {
        slots_[slot].given = 1;
        slots_[slot].value.number = value;
    }

    // The default group over member `name`: analysis variables, then PARTIAL,
    // FREQ and WEIGHT, all given by 1-based column numbers and names.
    GROUPREC& group(const std::string& name, const std::vector<std::pair<std::string, int>>& vars,
                    const std::vector<std::pair<std::string, int>>& partial = {}, int freq = 0,
                    int weight = 0, bool raw = true) {
        std::string error;
        HOSTDS* ds = host::resolve_data_set(host_, name, false, &error);
        // A fatal assertion cannot be used in a function that returns a value, so a failed lookup
        // is recorded and execution goes on.
        EXPECT_NE(ds, nullptr) << error;
        slots_[procopt::kSlotData].value.dataset = ds;
        names_.clear();
        for (const auto& v : vars) names_.push_back(v.first);
        for (const auto& v : partial) names_.push_back(v.first);
        refs_.clear();
        numbers_.clear();
        // Starts once names_ is complete: each reference keeps a c_str() pointer, which growth of
        // names_ could invalidate.
        for (size_t i = 0; i < names_.size(); ++i) {
            refs_.push_back(NAMEREF{names_[i].c_str(), static_cast<int32_t>(names_[i].size()), 0});
            // With three analysis variables, i = 3 takes partial[0].
            numbers_.push_back(i < vars.size() ? vars[i].second : partial[i - vars.size()].second);
        }
        freq_ = freq;
        weight_ = weight;
        // Clears what an earlier call set; the returned reference is to this same member, so a
        // second call replaces the first group.
        g_ = GROUPREC{};
        g_.node = &node_;
        g_.var_list = refs_.data();
        // Partial variables follow the analysis variables in the shared array, so their list
        // starts vars.size() entries in.
        g_.partial_list = refs_.data() + vars.size();
        g_.nvar = static_cast<int32_t>(vars.size());
        g_.npartial = static_cast<int32_t>(partial.size());
        g_.nfreq = freq > 0 ? 1 : 0;
        g_.nweight = weight > 0 ? 1 : 0;
        g_.var_numbers = numbers_.data();
        // Points at a member rather than the parameter, which would be gone after the return; a
        // column of 0 gives a count of 0.
        g_.freq_numbers = &freq_;
        g_.weight_numbers = &weight_;
        g_.raw_data = raw ? 1 : 0;
        g_.type_var = -10000;
        pelox::core::host_access_data_set_attribute(ds, hostdata::kAttrType, g_.ds_type);
        g_.moment_matrix = 12;
        g_.weight_matrix = 13;
        g_.title = nullptr;
        g_.title_len = 0;
        return g_;
    }

    // Both passes as the driver runs them for a group that a model fits.
    int run_passes(int means = 1) {
        int rc = pelox::data::read_group_pass(current_procstate(), &g_,
                                              {pelox::data::GroupUse::fitted, means != 0});
        // Describing depends on what the read pass produced, so a nonzero code from reading is
        // returned at once.
        if (rc == 0)
            rc = pelox::frame::describe_group_data(current_procstate(), &g_,
                                                   {pelox::data::GroupUse::fitted, means != 0});
        return rc;
    }
    // The p×p covariance block and the means of the moment matrix.
    std::vector<double> cov() {
        std::vector<double> v;
        // Lower triangle row by row: two variables give (0,0), (1,0), (1,1), the order of
        // packed_index.
        for (int i = 0; i < g_.nvar; ++i)
            for (int j = 0; j <= i; ++j) v.push_back(el(g_.moment_matrix, i, j));
        return v;
    }
    std::vector<double> means() {
        std::vector<double> v;
        // The means sit in the row just below the covariance block, at zero-based row nvar.
        for (int i = 0; i < g_.nvar; ++i) v.push_back(el(g_.moment_matrix, g_.nvar, i));
        return v;
    }

    std::string work_;
    STMTNODE node_{};
    std::vector<OPTSLOT> slots_;
    std::vector<std::string> names_;
    std::vector<NAMEREF> refs_;
    std::vector<int32_t> numbers_;
    int32_t freq_ = 0, weight_ = 0;
    GROUPREC g_{};
};

}  // namespace pelox::test
