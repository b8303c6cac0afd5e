// Decoded bundle pictures kept in the cache folder: read back pixel for pixel, used instead of the
// PNG, and never used for a picture that changed or an entry that is damaged.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/PictureCache.h"
#include "tests/support/Env.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ui::Image;

// A picture large enough to be cached, whose every pixel differs from its neighbours: `shade`
// moves every colour, so two versions never match.
void writePicture(const fs::path& path, int width, int height, int shade) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    const int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[y * stride + x] = 0xff000000u | std::uint32_t((x + shade) & 0xff) << 16 |
                                   std::uint32_t((y + shade) & 0xff) << 8 | std::uint32_t((x ^ y) & 0xff);
    cairo_surface_mark_dirty(s);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

std::uint32_t pixel(const Image& image, int x, int y) {
    cairo_surface_t* s = image.surface();
    cairo_surface_flush(s);
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                  y * cairo_image_surface_get_stride(s))[x];
}

std::vector<fs::path> entries() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(ui::picturecache::folder(), ec))
        if (e.path().extension() == ".argb") out.push_back(e.path());
    return out;
}

class PictureCacheTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::Bundle::setMainBundlePath(m_bundle.path()); }
    void TearDown() override { foundation::Bundle::setMainBundlePath(m_previousBundle); }

    testsupport::TempDir m_bundle{"picture-bundle"};
    testsupport::TempDir m_cache{"picture-cache"};
    testsupport::ScopedEnv m_cacheHome{"XDG_CACHE_HOME", m_cache.path().string()};
    fs::path m_previousBundle = foundation::Bundle::mainBundle().bundlePath();
};

TEST_F(PictureCacheTest, BundlePicturesAreReadBackFromTheCacheUntilTheyChange) {
    const fs::path file = m_bundle / "Back@2x.png";
    writePicture(file, 320, 240, 0);
    auto decoded = Image::imageWithContentsOfFile(file.string());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(entries().size(), 1u);

    auto cached = Image::imageWithContentsOfFile(file.string());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelWidth(), 320);
    EXPECT_EQ(cached->pixelHeight(), 240);
    EXPECT_DOUBLE_EQ(cached->scale(), 2.0);
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {17, 123}, {319, 239}})
        EXPECT_EQ(pixel(*cached, x, y), pixel(*decoded, x, y)) << x << "," << y;

    // The entry is what is read, not the PNG: a pixel changed in it shows.
    const fs::path entry = entries().front();
    const auto size = fs::file_size(entry);
    {
        std::fstream f(entry, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(size - 4));
        const std::uint32_t marker = 0xff123456u;
        f.write(reinterpret_cast<const char*>(&marker), 4);
    }
    EXPECT_EQ(pixel(*Image::imageWithContentsOfFile(file.string()), 319, 239), 0xff123456u);

    // A new version of the picture is decoded, whatever the old entry holds.
    writePicture(file, 320, 240, 7);
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
    auto changed = Image::imageWithContentsOfFile(file.string());
    ASSERT_TRUE(changed);
    EXPECT_EQ(pixel(*changed, 0, 0), 0xff070700u);
    EXPECT_EQ(pixel(*Image::imageWithContentsOfFile(file.string()), 0, 0), 0xff070700u);

    // A damaged entry is passed over.
    fs::resize_file(entries().front(), 100);
    auto again = Image::imageWithContentsOfFile(file.string());
    ASSERT_TRUE(again);
    EXPECT_EQ(pixel(*again, 17, 123), pixel(*changed, 17, 123));
}

TEST_F(PictureCacheTest, SmallPicturesAndPicturesOutsideTheBundleAreNotKept) {
    writePicture(m_bundle / "Icon.png", 40, 40, 0);
    testsupport::TempDir elsewhere{"picture-elsewhere"};
    writePicture(elsewhere / "Page.png", 320, 240, 0);
    EXPECT_TRUE(Image::imageWithContentsOfFile((m_bundle / "Icon.png").string()));
    EXPECT_TRUE(Image::imageWithContentsOfFile((elsewhere / "Page.png").string()));
    EXPECT_TRUE(entries().empty());
}

}  // namespace
