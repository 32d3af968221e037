// The fixture of the admissibility tests: models on the raw data set abc
// (x1, y1, y2) run through the parameter table, their parameters then set
// as an optimization would leave them.
#pragma once

#include <map>
#include <string>

#include "tests/languages/parmtable/parmtable_fixture.h"

namespace pelox::test {

class AdmissibilityFixture : public ParmTableTest {
  protected:
    void SetUp() override {
        ParmTableTest::SetUp();
        raw_data_set("abc", {"x1", "y1", "y2"});
    }
    // Sets the named parameters; every other one keeps its value.
    static void set(PROCSTATE* ps, const std::map<std::string, double>& values) {
        for (const auto& [name, value] : values) {
            bool found = false;
            for (int i = 0; i < ps->parm_count; ++i) {
                if (str(ps->parm_names[i]) == name) {
                    ps->parm_values[i] = value;
                    found = true;
                }
            }
            ASSERT_TRUE(found) << name;
        }
    }
};

}  // namespace pelox::test
