#pragma once
// Reading the view tree a headless script's `dump` wrote.
#include <nlohmann/json.hpp>

#include <string>

namespace apptest {

// The first view in the dump (depth first) that fills `outlet`; nullptr when none does.
inline const nlohmann::json* findOutlet(const nlohmann::json& node, const std::string& outlet) {
    if (node.value("outlet", "") == outlet) return &node;
    if (node.contains("children"))
        for (const auto& c : node["children"])
            if (auto* f = findOutlet(c, outlet)) return f;
    return nullptr;
}

}  // namespace apptest
