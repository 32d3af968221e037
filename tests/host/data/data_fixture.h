// In-process fixture for the data services: a stand-in host with the module
// bound to it, a private WORK directory, and helpers to write members and to
// inspect the structured log.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "frame/module_records.h"
#include "host/data/dataset_registry.h"
#include "host/step/host.h"
#include "stmtnode.h"

namespace pelox::test {

class DataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.log().set_stream(nullptr);
        mcn_main(host_.ctx(), nullptr);
        std::string pattern = ::testing::TempDir() + "pelox-data-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        work_ = buf.data();
        host_.set_option("WORK", work_);
    }

    void TearDown() override {
        // Every message the services emitted has a catalogue text.
        EXPECT_EQ(host_.log().missing_texts(), 0);
        std::system(("rm -rf '" + work_ + "'").c_str());
    }

    void write_file(const std::string& name, const std::string& text) {
        std::ofstream out(work_ + "/" + name, std::ios::binary);
        out << text;
    }

    std::string read_file(const std::string& name) const {
        std::ifstream in(work_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::set<std::string> files() const {
        std::set<std::string> out;
        if (DIR* d = opendir(work_.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") out.insert(n);
            }
            closedir(d);
        }
        return out;
    }

    HOSTDS* input(const std::string& name) {
        std::string error;
        HOSTDS* ds = host::resolve_data_set(host_, name, false, &error);
        EXPECT_NE(ds, nullptr) << error;
        return ds;
    }

    HOSTDS* output(const std::string& name) {
        std::string error;
        HOSTDS* ds = host::resolve_data_set(host_, name, true, &error);
        EXPECT_NE(ds, nullptr) << error;
        return ds;
    }

    // Messages of the structured log with this catalogue and number.
    int count_messages(int catalogue, int number) {
        int n = 0;
        for (const auto& m : host_.log().messages())
            n += m.catalogue == catalogue && m.number == number;
        return n;
    }

    host::Host host_;
    std::string work_;
};

}  // namespace pelox::test
