#pragma once
// Decoded copies of the bundle's large pictures, kept in the user's cache folder
// ($XDG_CACHE_HOME/tonesmith/pictures, else ~/.cache/tonesmith/pictures) so that a launch reads
// the menu's background as pixels instead of inflating a PNG: a full-screen picture decodes in
// milliseconds, its pixels are read in a fraction of that. An entry names the picture's path,
// size and modification time; a changed picture gets a new entry, and an entry that does not
// match what it claims to hold is ignored.
#include <filesystem>

typedef struct _cairo_surface cairo_surface_t;

namespace ui::picturecache {

// Pictures whose pixels take less than this are decoded every time: reading them is no faster.
inline constexpr long long kSmallestCachedBytes = 128 * 1024;

// The folder the entries go to; empty when the user has no cache folder.
std::filesystem::path folder();

// The cached pixels of the PNG at `png` as a new ARGB32 surface, or null.
cairo_surface_t* load(const std::filesystem::path& png);
// Keeps `surface` (the decoded `png`, ARGB32) when it is large enough. Failures are not errors.
void store(const std::filesystem::path& png, cairo_surface_t* surface);

}  // namespace ui::picturecache
