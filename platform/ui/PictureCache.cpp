/*
 * Keeps decoded ARGB32 pixels on disk, one file per picture: a fixed header followed by the raw
 * rows. Both load and store go through describe, which turns the picture's path into an entry path
 * and the size and modification time the picture has now. store writes those two into the header,
 * and load accepts an entry only while they still agree. Nothing is held in memory between calls;
 * a failure ends as a null surface or a skipped write.
 */
#include "platform/ui/PictureCache.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Container.h"
#include "platform/foundation/Files.h"

namespace ui::picturecache {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'T', 'S', 'A', 'R', 'G', 'B', '1', '\0'};

// Goes to disk as raw memory, so the order and widths of the fields are the file format: 8 + 2 * 8
// + 4 * 4 = 40 bytes without padding. A changed layout needs a changed kMagic, or old entries
// would be misread.
struct Header {
    char magic[8];
    std::int64_t sourceSize;
    std::int64_t sourceTime;  // modification time, nanoseconds
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
    std::int32_t reserved;
};

struct Source {
    fs::path entry;
    std::int64_t size = 0;
    std::int64_t time = 0;
};

std::optional<Source> describe(const fs::path& png) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(png, ec);
    if (ec) return std::nullopt;
    const auto size = fs::file_size(absolute, ec);
    if (ec) return std::nullopt;
    const auto time = fs::last_write_time(absolute, ec);
    if (ec) return std::nullopt;
    const fs::path dir = folder();
    if (dir.empty()) return std::nullopt;
    Source s;
    s.size = std::int64_t(size);
    s.time = std::int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
    char name[40];
    std::snprintf(name, sizeof name, "%016zx.argb", std::hash<std::string>{}(absolute.lexically_normal().string()));
    // The name depends on the path alone, so a picture that changed in place maps to the same file
    // and the next store replaces the stale entry.
    s.entry = dir / name;
    return s;
}

// read may deliver less than was asked, hence the loop. End of file counts as failure, so a
// truncated entry is refused.
bool readAll(int fd, void* to, std::size_t bytes) {
    auto* p = static_cast<unsigned char*>(to);
    while (bytes > 0) {
        const ssize_t n = ::read(fd, p, bytes);
        if (n <= 0) return false;
        p += n;
        bytes -= std::size_t(n);
    }
    return true;
}

}  // namespace

fs::path folder() {
    const fs::path base = foundation::xdgBaseFolder("XDG_CACHE_HOME", ".cache");
    return base.empty() ? fs::path() : base / "tonesmith" / "pictures";
}

cairo_surface_t* load(const fs::path& png) {
    auto source = describe(png);
    if (!source) return nullptr;
    auto opened = foundation::openRegularFile(source->entry);
    if (!opened) return nullptr;
    const int fd = *opened;
    cairo_surface_t* surface = nullptr;
    Header h{};
    struct stat st {};
    // The stride must be the one cairo uses for this width, since rows are read in one block. The
    // length must match exactly: 1024 x 768 has a stride of 4096, so 40 + 4096 * 768 = 3145768
    // bytes.
    if (readAll(fd, &h, sizeof h) && std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 &&
        h.sourceSize == source->size && h.sourceTime == source->time && h.width > 0 && h.height > 0 &&
        h.stride == cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, h.width) && ::fstat(fd, &st) == 0 &&
        st.st_size == off_t(sizeof h) + off_t(h.stride) * h.height) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, h.width, h.height);
        // cairo reports a failed creation through the status of a non-null surface, which still
        // has to be destroyed.
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
            cairo_image_surface_get_stride(surface) == h.stride &&
            readAll(fd, cairo_image_surface_get_data(surface), std::size_t(h.stride) * std::size_t(h.height))) {
            // The pixels were written behind cairo's back, so it has to be told.
            cairo_surface_mark_dirty(surface);
        } else {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
    ::close(fd);
    return surface;
}

void store(const fs::path& png, cairo_surface_t* surface) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return;
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.width = cairo_image_surface_get_width(surface);
    h.height = cairo_image_surface_get_height(surface);
    h.stride = cairo_image_surface_get_stride(surface);
    // Checked before describe so that small pictures cost no file access. 180 x 180 takes 720 *
    // 180 = 129600 bytes and is skipped; 128 x 256 takes exactly 131072 and is kept.
    if (std::int64_t(h.stride) * h.height < kSmallestCachedBytes) return;
    auto source = describe(png);
    if (!source) return;
    h.sourceSize = source->size;
    h.sourceTime = source->time;
    // Pending drawing must reach the pixel memory before it is copied.
    cairo_surface_flush(surface);
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    bytes.append(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
                 std::size_t(h.stride) * std::size_t(h.height));
    // A reader never sees half an entry; a cache that cannot be written only costs a decode.
    (void)foundation::writeFileAtomically(source->entry, bytes);
}

}  // namespace ui::picturecache
