#pragma once
// Helpers shared by the foundation tests.
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/foundation/Value.h"

namespace foundation {
// Readable values in test failure messages.
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.description(); }
}  // namespace foundation

namespace testsupport {

// A fresh folder removed when the test ends.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ts-foundation-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        m_path = made ? made : tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace testsupport
