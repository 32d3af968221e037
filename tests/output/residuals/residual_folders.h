// The folders a run's residual step opened inside "Residuals".
#pragma once

#include <set>
#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {

inline std::set<std::string> residual_folders(const PeloxRun& r) {
    std::set<std::string> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "folder" && o["path"] == nlohmann::json::array({"Residuals"}))
            out.insert(o["name"].get<std::string>());
    return out;
}

}  // namespace pelox::test
