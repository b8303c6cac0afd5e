/*
 * Reads whole files into memory and replaces files by way of a temporary one. Writing goes through
 * fixed steps: check the target, create the temporary file beside it, write, sync, close, and only
 * then rename. Each failure after the temporary file exists removes it and reports the error
 * number of the step that failed.
 */
#include "platform/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace foundation {

Result<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Result<std::string>::failure(file.string() + ": " + std::strerror(errno), errno);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return Result<std::string>::failure(file.string() + ": read failed");
    return ss.str();
}

Status writeFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
    // Renaming over a device, a FIFO or a folder would replace it; only a file is ever replaced.
    struct stat existing {};
    // A failing stat, as for a file that does not exist yet, lets the write go on.
    if (::stat(file.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return Status::failure(file.string() + ": not a regular file", EEXIST);
    std::error_code ec;
    auto dir = file.parent_path();
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return Status::failure(dir.string() + ": " + ec.message());
    }
    // The same folder means the same file system, which rename needs. "a/b.txt" gives
    // "a/.b.txt.XXXXXX", and mkstemp fills in the X's in place, hence the writable copy below.
    std::string tmpl = (dir.empty() ? std::filesystem::path(".") : dir) / ("." + file.filename().string() + ".XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return Status::failure(file.string() + ": " + std::strerror(errno), errno);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // Interrupted by a signal before anything was written, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(name.data());
            return Status::failure(file.string() + ": " + std::strerror(err), err);
        }
        // write may take fewer bytes than asked; the loop goes on from where it stopped.
        p += n;
        left -= static_cast<size_t>(n);
    }
    // mkstemp creates the file 0600; user files get the usual permissions.
    ::fchmod(fd, 0644);
    int syncResult = ::fsync(fd);
    // Saved because close may overwrite errno, and close has to run even when the sync failed.
    int syncErr = errno;
    int closeResult = ::close(fd);
    if (syncResult != 0 || closeResult != 0) {
        int err = syncResult != 0 ? syncErr : errno;
        ::unlink(name.data());
        return Status::failure(file.string() + ": " + std::strerror(err), err);
    }
    if (::rename(name.data(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(name.data());
        return Status::failure(file.string() + ": " + std::strerror(err), err);
    }
    return {};
}

}  // namespace foundation
