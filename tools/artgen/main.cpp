// artgen OUTDIR: draws every picture of the application in all device variants
// (Name.png, Name@2x.png, Name-568h@2x.png, Name-iPad.png, Name-iPad@2x.png).
// artgen --content-demo OUTDIR: the content server's demo pictures (Name.png, Name@2x.png).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "ArtKit.h"

namespace artgen {

// Keeping the list as a function-local static means it is built on the first call, so a set
// registered while other source files initialise their globals never meets an unbuilt vector.
std::vector<ArtSet>& artSets() {
    static std::vector<ArtSet> sets;
    return sets;
}

// The constant true reports nothing; it gives the call a value, so it can initialise a variable
// and run before main. Sets from different files arrive in no fixed order.
bool registerArtSet(ArtSet set) {
    artSets().push_back(set);
    return true;
}

std::vector<ArtSet>& demoArtSets() {
    static std::vector<ArtSet> sets;
    return sets;
}

bool registerDemoArtSet(ArtSet set) {
    demoArtSets().push_back(set);
    return true;
}

namespace {

// Order matters: main draws a prefix of this table, the first two entries for demo pictures and
// only the first for a singleSize one.
const Variant kVariants[] = {
    {"", Device::Phone35, 1.0},
    {"@2x", Device::Phone35, 2.0},
    {"-568h@2x", Device::Phone4, 2.0},
    {"-iPad", Device::Pad, 1.0},
    {"-iPad@2x", Device::Pad, 2.0},
};

// Art is drawn in points and the context is scaled to pixels: a 320 by 568 point screen at scale 2
// becomes a 640 by 1136 pixel image.
bool render(const Art& art, const Variant& v, const std::filesystem::path& dir) {
    Size pt = art.size(v.device);
    int pw = int(std::lround(pt.w * v.scale)), ph = int(std::lround(pt.h * v.scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, v.scale, v.scale);
    art.draw(cr, pt.w, pt.h, v.device);
    cairo_destroy(cr);
    std::filesystem::path file = dir / (art.name + v.suffix + ".png");
    // A surface that could not be created also shows up here, since cairo returns an error
    // surface, not null.
    cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "artgen: cannot write %s: %s\n", file.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace
}  // namespace artgen

int main(int argc, char** argv) {
    using namespace artgen;
    const bool demo = argc == 3 && std::string(argv[1]) == "--content-demo";
    if (argc != 2 && !demo) {
        std::fprintf(stderr, "usage: artgen [--content-demo] OUTDIR\n");
        return 2;
    }
    std::filesystem::path dir = argv[argc - 1];
    std::error_code ec;
    // An existing directory is no error, so a second run overwrites the pictures in place.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "artgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    int written = 0;
    // Demo pictures are downloaded by phones of either resolution: 1x and @2x only.
    const size_t variants = demo ? 2 : std::size(kVariants);
    for (ArtSet set : demo ? demoArtSets() : artSets())
        for (const Art& art : set())
            for (size_t i = 0; i < (art.singleSize ? 1 : variants); ++i) {
                // The first failure ends the run; pictures already written stay on disk.
                if (!render(art, kVariants[i], dir)) return 1;
                ++written;
            }
    std::printf("artgen: wrote %d pictures to %s\n", written, dir.c_str());
    return 0;
}
