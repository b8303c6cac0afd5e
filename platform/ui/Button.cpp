/*
 * Shows a pressable control whose title, colours and pictures can differ per control state. The
 * setters store a value under a state's flags and call refreshContent, which resolves the values
 * for the current state and pushes them into a label and an image view; a state change reported by
 * Control takes the same path. Layout and sizing read the text and image back from those two
 * subviews, so a new value reaches them only after refreshContent has run. The background picture
 * is not a subview: drawRect looks it up and paints it at draw time.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cctype>

#include <cairo.h>

#include "platform/ui/GraphicsContext.h"

namespace ui {

// Tries the exact flag combination, then Selected alone if that bit is set, then Normal. With
// values stored for 4 and 0, state 5 (highlighted and selected) gives the value of 4, while state
// 3 (highlighted and disabled) goes straight to 0. A stored null image counts as found and ends
// the search.
template <class T>
std::optional<T> Button::PerState<T>::lookup(ControlStateFlags state) const {
    if (auto it = values.find(state); it != values.end()) return it->second;
    if (state & ControlState::Selected) {
        if (auto it = values.find(ControlState::Selected); it != values.end()) return it->second;
    }
    if (auto it = values.find(ControlState::Normal); it != values.end()) return it->second;
    return std::nullopt;
}

namespace {

// The pressed look of a picture without its own pressed variant: darkened where it is opaque.
std::shared_ptr<Image> darkened(const Image& image) {
    // A picture that is not a bitmap yields null, as does a failed Image::blank, so the caller has
    // to cope with null.
    if (!image.isBitmap()) return nullptr;
    auto out = Image::blank(image.pixelWidth(), image.pixelHeight(), image.scale());
    if (!out) return nullptr;
    cairo_t* cr = cairo_create(out->surface());
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_paint(cr);
    // ATOP keeps the alpha already in the copy, so transparent pixels stay transparent. Black at
    // 0.35 leaves 65% of the colour: an opaque channel of 200 becomes 130.
    cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out->surface());
    out->setName(image.name());
    return out;
}

}  // namespace

Button::Button() { init(); }
Button::Button(const Rect& frame) : Control(frame) { init(); }
// m_type is set in the initializer list because init picks the title colours from it.
Button::Button(ButtonType type) : m_type(type) { init(); }
Button::~Button() = default;

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

// Has to run before any setter, since refreshContent uses both subviews without a null check. They
// start hidden because there is no title or image yet; refreshContent shows them once there is.
void Button::init() {
    m_imageView = std::make_shared<ImageView>();
    m_imageView->setHidden(true);
    m_titleLabel = std::make_shared<Label>();
    m_titleLabel->setHidden(true);
    m_titleLabel->setFont(Font::boldSystemFontOfSize(15));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
    m_titleLabel->setShadowOffset({0, 0});
    addSubview(m_imageView);
    addSubview(m_titleLabel);
    Color titleColor = m_type == ButtonType::Custom ? Color::whiteColor() : Color(0.196, 0.310, 0.522, 1);
    m_titleColors.values[ControlState::Normal] = titleColor;
    // White stands out against the blue that drawRect puts behind a highlighted RoundedRect
    // button.
    if (m_type != ButtonType::Custom) m_titleColors.values[ControlState::Highlighted] = Color::whiteColor();
}

// The refresh runs whatever state was passed, because fallback can make the value current: a title
// set for Normal shows at once on a highlighted button that has no highlighted title.
void Button::setTitle(const std::string& title, ControlStateFlags state) {
    m_titles.values[state] = title;
    refreshContent();
}

std::string Button::titleForState(ControlStateFlags state) const { return m_titles.lookup(state).value_or(""); }

void Button::setTitleColor(const Color& color, ControlStateFlags state) {
    m_titleColors.values[state] = color;
    refreshContent();
}

Color Button::titleColorForState(ControlStateFlags state) const {
    return m_titleColors.lookup(state).value_or(Color::whiteColor());
}

void Button::setTitleShadowColor(const Color& color, ControlStateFlags state) {
    m_titleShadowColors.values[state] = color;
    refreshContent();
}

Color Button::titleShadowColorForState(ControlStateFlags state) const {
    return m_titleShadowColors.lookup(state).value_or(Color());
}

// A null image is stored rather than erased, so it blocks the fallback to Normal and leaves that
// state without a picture.
void Button::setImage(std::shared_ptr<Image> image, ControlStateFlags state) {
    m_images.values[state] = std::move(image);
    refreshContent();
}

std::shared_ptr<Image> Button::imageForState(ControlStateFlags state) const {
    return m_images.lookup(state).value_or(nullptr);
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, ControlStateFlags state) {
    m_backgroundImages.values[state] = std::move(image);
    refreshContent();
}

std::shared_ptr<Image> Button::backgroundImageForState(ControlStateFlags state) const {
    return m_backgroundImages.lookup(state).value_or(nullptr);
}

// Insets move things but do not affect which values are resolved, so a layout pass is enough and
// refreshContent is not needed.
void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    m_contentEdgeInsets = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
    m_titleEdgeInsets = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    m_imageEdgeInsets = insets;
    setNeedsLayout();
}

void Button::stateDidChange() { refreshContent(); }

void Button::refreshContent() {
    ControlStateFlags s = state();
    std::string title = titleForState(s);
    m_titleLabel->setText(title);
    m_titleLabel->setTextColor(titleColorForState(s));
    m_titleLabel->setShadowColor(titleShadowColorForState(s));
    m_titleLabel->setHidden(title.empty());
    auto image = imageForState(s);
    m_imageView->setImage(image);
    m_imageView->setHidden(!image);
    // Darkening stands in for a missing highlighted picture, so an entry for the current flags,
    // with or without Selected, turns it off. In state 5 the keys 5 and 1 are checked; in state 1
    // both checks look at key 1.
    bool adjust = isHighlighted() && image && m_adjustsImageWhenHighlighted &&
                  !m_images.values.count(s & ~unsigned(ControlState::Selected)) && !m_images.values.count(s);
    if (adjust) {
        // The darkened copy is made once per source picture and reused on later presses. Holding
        // the source pointer keeps that image alive, so its address cannot be reused by another
        // image and match by mistake. A null result is cached in the same way.
        if (m_darkenedSource != image) {
            m_darkenedSource = image;
            m_darkenedImage = darkened(*image);
        }
        m_imageView->setHighlightedImage(m_darkenedImage);
    } else {
        m_imageView->setHighlightedImage(nullptr);
    }
    m_imageView->setHighlighted(adjust);
    setNeedsLayout();
    setNeedsDisplay();
}

// Centres image and title as one row, image first. With a content width of 100, an image 30 wide
// and a title 40 wide, x is 15, so the image starts at 15 and the title at 45.
void Button::layoutSubviews() {
    Rect content = bounds().inset(m_contentEdgeInsets);
    Size imageSize{};
    if (auto img = m_imageView->image()) {
        imageSize = img->size();
        // Insets larger than the bounds make the content size negative; the inner max stops that
        // from becoming a negative image size.
        imageSize.width = std::min(imageSize.width, std::max(0.0, content.width()));
        imageSize.height = std::min(imageSize.height, std::max(0.0, content.height()));
    }
    Size titleSize{};
    if (!m_titleLabel->text().empty()) {
        titleSize = m_titleLabel->sizeThatFits({content.width(), content.height()});
        // The image takes its width first and the title gets what is left: beside an image 30 wide
        // in a content width of 100, a title measured at 90 is cut to 70.
        titleSize.width = std::min(titleSize.width, std::max(0.0, content.width() - imageSize.width));
        titleSize.height = std::min(titleSize.height, std::max(0.0, content.height()));
    }
    double x = content.x() + (content.width() - imageSize.width - titleSize.width) / 2;
    Rect imageRect{x, content.y() + (content.height() - imageSize.height) / 2, imageSize.width, imageSize.height};
    Rect titleRect{x + imageSize.width, content.y() + (content.height() - titleSize.height) / 2, titleSize.width,
                   titleSize.height};
    // Insets move a part away from the edge they name.
    auto shift = [](Rect r, const EdgeInsets& e) {
        // Only the position changes, never the size. A left inset of 10 moves the part 10 to the
        // right, and equal left and right insets cancel out.
        return Rect{r.x() + e.left - e.right, r.y() + e.top - e.bottom, r.width(), r.height()};
    };
    m_imageView->setFrame(shift(imageRect, m_imageEdgeInsets));
    m_titleLabel->setFrame(shift(titleRect, m_titleEdgeInsets));
}

// Adds the widths of image and title, takes the larger height, adds the content insets and treats
// the background picture as a minimum. A 20x20 image, a 60x18 title and insets of 5 give 90x30; a
// 100x25 background raises that to 100x30. The title and image insets do not count, and the result
// is not capped to the size passed in.
Size Button::sizeThatFits(Size size) const {
    Size s{};
    if (auto img = m_imageView->image()) s = img->size();
    if (!m_titleLabel->text().empty()) {
        Size t = m_titleLabel->sizeThatFits(size);
        s.width += t.width;
        s.height = std::max(s.height, t.height);
    }
    s.width += m_contentEdgeInsets.left + m_contentEdgeInsets.right;
    s.height += m_contentEdgeInsets.top + m_contentEdgeInsets.bottom;
    if (auto bg = currentBackgroundImage()) {
        s.width = std::max(s.width, bg->size().width);
        s.height = std::max(s.height, bg->size().height);
    }
    return s;
}

void Button::drawRect(GraphicsContext& context, const Rect&) {
    Rect b = bounds();
    if (auto bg = currentBackgroundImage()) {
        context.drawImage(*bg, b);
        ControlStateFlags s = state();
        if (isHighlighted() && m_adjustsImageWhenHighlighted && !m_backgroundImages.values.count(s) &&
            !m_backgroundImages.values.count(ControlState::Highlighted)) {
            // Darken the picture just drawn, only where it is opaque.
            cairo_t* cr = context.cairo();
            cairo_save(cr);
            // Cairo's save and restore do not cover the current path, so a leftover path would
            // otherwise be added to the clip.
            cairo_new_path(cr);
            cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
            cairo_clip(cr);
            // The group starts out transparent, so ATOP sees only the button's picture. Applied
            // straight to the context, it would also darken whatever had been drawn behind the
            // button.
            cairo_push_group(cr);
            context.drawImage(*bg, b);
            cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
            cairo_paint(cr);
            // Popping the group also brings back the operator that was set before the push, so the
            // next paint does not use ATOP.
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    } else if (m_type == ButtonType::RoundedRect) {
        context.setFillColor(isHighlighted() ? Color(0.2, 0.4, 0.9, 1) : Color::whiteColor());
        context.setStrokeColor(Color(0.6, 0.6, 0.6, 1));
        context.setLineWidth(1);
        context.beginPath();
        // A line of width 1 reaches 0.5 to either side of its path, so the inset keeps the border
        // inside the bounds.
        context.addRoundedRect(b.insetBy(0.5, 0.5), 8);
        context.fillAndStrokePath();
    }
}

bool Button::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "buttonType") {
        // The type is fixed at creation on the platform; nibs name it for documentation.
        return true;
    }
    if (key == "font") {
        auto f = Font::fromNibValue(value);
        if (!f) return false;
        m_titleLabel->setFont(*f);
        setNeedsLayout();
        return true;
    }
    if (key == "contentEdgeInsets" || key == "titleEdgeInsets" || key == "imageEdgeInsets") {
        auto e = edgeInsetsFromString(value.asString());
        if (!e) return false;
        if (key == "contentEdgeInsets") setContentEdgeInsets(*e);
        if (key == "titleEdgeInsets") setTitleEdgeInsets(*e);
        if (key == "imageEdgeInsets") setImageEdgeInsets(*e);
        return true;
    }
    if (key == "adjustsImageWhenHighlighted") {
        setAdjustsImageWhenHighlighted(value.asBool());
        return true;
    }
    // Per-state keys: "title", "highlightedTitle", "selectedImage", "disabledBackgroundImage"...
    static const std::pair<const char*, ControlStateFlags> prefixes[] = {
        {"highlighted", ControlState::Highlighted},
        {"selected", ControlState::Selected},
        {"disabled", ControlState::Disabled},
        {"normal", ControlState::Normal},
    };
    std::string base = key;
    std::optional<ControlStateFlags> state;
    for (auto& [prefix, flag] : prefixes) {
        std::string p = prefix;
        // Requiring a capital after the prefix leaves the plain keys "selected" and "highlighted"
        // to Control, while "selectedImage" splits into the Selected flag and "image".
        if (key.size() > p.size() && key.compare(0, p.size(), p) == 0 && std::isupper(static_cast<unsigned char>(key[p.size()]))) {
            base = key.substr(p.size());
            base[0] = char(std::tolower(static_cast<unsigned char>(base[0])));
            state = flag;
            break;
        }
    }
    if (base != "title" && base != "titleColor" && base != "image" && base != "backgroundImage" &&
        base != "titleShadowColor")
        return Control::setNibProperty(key, value);
    auto apply = [&](ControlStateFlags st, const foundation::Value& v) -> bool {
        if (base == "title") {
            setTitle(v.asString(), st);
        } else if (base == "titleColor" || base == "titleShadowColor") {
            auto c = Color::fromNibValue(v);
            if (!c) return false;
            if (base == "titleColor")
                setTitleColor(*c, st);
            else
                setTitleShadowColor(*c, st);
        } else {
            // An empty name deliberately stores null and counts as success. A name that yields no
            // image also stores null, but is reported as a failure.
            std::string name = v.asString();
            auto img = name.empty() ? nullptr : Image::imageNamed(name);
            if (base == "image")
                setImage(img, st);
            else
                setBackgroundImage(img, st);
            return img != nullptr || name.empty();
        }
        return true;
    };
    // A prefixed key has already named its state, so a dictionary value here goes to apply whole,
    // for example as the components of a colour.
    if (state) return apply(*state, value);
    if (value.isDictionary()) {
        bool ok = true;
        for (auto& [name, v] : value.asDictionary()) {
            auto st = controlStateFromName(name);
            if (!st) {
                ok = false;
                continue;
            }
            // apply stands before ok so that && cannot skip it: after one bad entry the rest are
            // still applied, and the result stays false.
            ok = apply(*st, v) && ok;
        }
        return ok;
    }
    return apply(ControlState::Normal, value);
}

}  // namespace ui
