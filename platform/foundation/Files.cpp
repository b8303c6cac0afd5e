/*
 * Reads, appends and replaces whole files through POSIX descriptors, reporting each failure as an
 * error value that carries a message and an errno code. Both reading paths go through one
 * open-and-check step, while appending and replacing share one write loop. The functions keep no
 * state between calls, and each closes the descriptors it opens, except where the descriptor
 * itself is the result.
 */
#include "platform/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace foundation {

Result<int> openRegularFile(const std::filesystem::path& file) {
    // O_NONBLOCK only for the open itself: a FIFO opens at once and is then refused by fstat.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Result<int>::failure(file.string() + ": " + std::strerror(errno), errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A failed fstat leaves the zeroed st, which is not a folder, so it is reported as EINVAL.
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return Result<int>::failure(file.string() + (err == EISDIR ? ": is a folder" : ": not a regular file"), err);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Status checkRegularFile(const std::filesystem::path& file) {
    auto fd = openRegularFile(file);
    if (!fd) return fd.error();
    ::close(*fd);
    return {};
}

Result<std::string> readFile(const std::filesystem::path& file) {
    auto fd = openRegularFile(file);
    if (!fd) return fd.error();
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(*fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(*fd);
            return Result<std::string>::failure(file.string() + ": " + std::strerror(err), err);
        }
        // Zero means end of file, so an empty file succeeds with an empty string.
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(*fd);
    return bytes;
}

namespace {

// One write may take only part of the bytes: if 4 of 10 are taken, p moves on 4 and the loop
// retries with left at 6. Empty input succeeds without a write. The descriptor stays open for the
// caller, on failure too.
Status writeAll(int fd, const std::filesystem::path& file, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::failure(file.string() + ": " + std::strerror(errno), errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Status appendToFile(const std::filesystem::path& file, const std::string& bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return Status::failure(file.string() + ": " + std::strerror(errno), errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::failure(file.string() + ": not a regular file", EINVAL);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    Status written = writeAll(fd, file, bytes);
    // A close error counts only when the write succeeded; otherwise the earlier write error is the
    // one returned.
    if (::close(fd) != 0 && written) return Status::failure(file.string() + ": " + std::strerror(errno), errno);
    return written;
}

Status writeFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
    // Renaming over a device, a FIFO or a folder would replace it; only a file is ever replaced.
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return Status::failure(file.string() + ": not a regular file", EEXIST);
    std::error_code ec;
    auto dir = file.parent_path();
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return Status::failure(dir.string() + ": " + ec.message());
    }
    // For "a/b.txt" this gives "a/.b.txt.XXXXXX". Staying in the target's folder matters because
    // rename cannot cross file systems.
    std::string tmpl = (dir.empty() ? std::filesystem::path(".") : dir) / ("." + file.filename().string() + ".XXXXXX");
    // mkstemp replaces the X's in place, so it needs a writable, null-terminated buffer;
    // afterwards name holds the real path that unlink and rename use.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return Status::failure(file.string() + ": " + std::strerror(errno), errno);
    if (Status written = writeAll(fd, file, bytes); !written) {
        ::close(fd);
        ::unlink(name.data());
        return written;
    }
    // mkstemp creates the file 0600; user files get the usual permissions.
    ::fchmod(fd, 0644);
    // Synced before the rename, so the final name is not given to data that has yet to reach the
    // disk. Its errno is kept because close may change it.
    int syncResult = ::fsync(fd);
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
