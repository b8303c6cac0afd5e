#pragma once
// Device-sensitive image names: every image loaded by name in the application goes through
// retina4ImageNamed, which prefers the tall-screen ("-568h"), iPad ("-iPad") and double-resolution
// ("@2x") files of the bundle and falls back to the platform's own lookup of the plain name.
#include <memory>
#include <string>

#include "platform/ui/Image.h"

// The file name the lookup tries first for a screen of the given bounds height and scale.
std::string retina4ImageName(const std::string& name, double screenHeight, double screenScale);

// Looks the device-sensitive name up as a complete file name in the main bundle and loads that
// file directly; otherwise answers the platform's lookup of the unchanged name (nullptr if none).
std::shared_ptr<ui::Image> retina4ImageNamed(const std::string& name);

// Routes ui::Image::imageNamed through retina4ImageNamed for the rest of the process.
void installRetina4ImageLookup();

// The source repeated side by side from x = 0 into a new image `width` units wide (truncated) and
// as high as the source, one unit per pixel; the last copy is cut off at the edge. nullptr for no
// source, a width of 0 or less, or a source narrower than 1 unit.
std::shared_ptr<ui::Image> cloneImageFromOriginal(const std::shared_ptr<ui::Image>& original, double width);
