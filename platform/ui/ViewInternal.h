#pragma once
// What a view shows while an animation runs: the in-flight values that differ from the model.
#include <optional>

#include "platform/ui/View.h"

namespace ui {

struct View::Presentation {
    std::optional<Rect> bounds;
    std::optional<Point> center;
    std::optional<AffineTransform> transform;
    std::optional<double> alpha;
    std::optional<Color> backgroundColor;
    bool empty() const { return !bounds && !center && !transform && !alpha && !backgroundColor; }
};

}  // namespace ui
