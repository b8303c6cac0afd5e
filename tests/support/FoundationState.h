#pragma once
// Fixture base for anything that touches the process-wide foundation state: a fresh container home
// in a folder of its own, the source tree's bundle, the system log captured, and background work
// stopped before the folder goes, so nothing one test started reaches the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BuildFolders.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace testsupport {

inline std::filesystem::path sourceResources() { return std::filesystem::path(TONESMITH_SOURCE_DIR) / "resources"; }

class FoundationTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::Bundle::setMainBundlePath(sourceResources());
        foundation::Container::setHome(home());
    }
    void TearDown() override { foundation::BackgroundWork::shared().shutdown(); }

    // The test's own scratch folder (the container home is its "home" subfolder).
    const std::filesystem::path& dir() const { return m_temp.path(); }
    std::filesystem::path home() const { return m_temp / "home"; }
    bool logged(const std::string& part) const { return m_log.contains(part); }

    TempDir m_temp{"ts-test"};
    LogCapture m_log;
};

}  // namespace testsupport
