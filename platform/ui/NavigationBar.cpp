/*
 * Keeps a stack of navigation items and turns its last entry into the bar's subviews: a left
 * button or back button, a title, and a right button. Changes to the stack go through setItems,
 * which moves the change handlers to the new top item and lays the bar out at once. A handler
 * firing later runs the same layout, so the item's current values are read again on each pass.
 * Background, fill and bottom line are painted separately in drawRect, so setters that affect just
 * those ask for a redraw without a layout. The bar must be owned by a shared_ptr before it gets an
 * item, because the handlers are built from shared_from_this.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {
constexpr double kMargin = 5;
// Dark enough to read on a light bar (5:1 on white).
Color defaultItemTint() { return Color(0, 100.0 / 255, 230.0 / 255, 1); }
// Both black styles count, so they share the white title, white default tint and dark fill.
bool isBlack(BarStyle s) { return s != BarStyle::Default; }
}  // namespace

NavigationBar::NavigationBar() : NavigationBar(Rect{0, 0, Screen::mainScreen().bounds().width(), DefaultHeight}) {}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    setAutoresizingMask(Autoresizing::FlexibleWidth);
}

// The title and back button colours are derived from the style inside layoutSubviews, so a redraw
// alone would leave them in the old colours.
void NavigationBar::setBarStyle(BarStyle style) {
    m_barStyle = style;
    setNeedsLayout();
    layoutSubviews();
    setNeedsDisplay();
}

void NavigationBar::setTranslucent(bool translucent) {
    m_translucent = translucent;
    setNeedsDisplay();
}

// An empty value goes back to the default tint for the bar style. Here the tint colours the back
// button's title, which is set during layout.
void NavigationBar::setTintColor(std::optional<Color> color) {
    m_tintColor = std::move(color);
    layoutSubviews();
    setNeedsDisplay();
}

void NavigationBar::setBarTintColor(std::optional<Color> color) {
    m_barTintColor = std::move(color);
    setNeedsDisplay();
}

void NavigationBar::setBackgroundImage(std::shared_ptr<Image> image) {
    m_backgroundImage = std::move(image);
    setNeedsDisplay();
}

void NavigationBar::setTitleTextAttributes(const TextAttributes& attributes) {
    m_titleAttributes = attributes;
    layoutSubviews();
}

// The old items lose their handlers before the stack is replaced, so an item that leaves can no
// longer trigger a layout of this bar. An item present in both stacks gets its handler back from
// observeTop if it is on top. Entries must not be null, and the animation flag is ignored.
void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    for (auto& item : m_items) item->setChangeHandler(nullptr);
    m_items = std::move(items);
    observeTop();
    layoutSubviews();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated) {
    // Works on a copy so that setItems still finds the old stack in m_items and can detach its
    // handlers.
    auto items = m_items;
    items.push_back(std::move(item));
    setItems(std::move(items), animated);
}

// Returns null on an empty stack. The last remaining item can be popped too, which leaves the bar
// empty.
std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool animated) {
    if (m_items.empty()) return nullptr;
    auto items = m_items;
    auto popped = items.back();
    items.pop_back();
    setItems(std::move(items), animated);
    return popped;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const { return m_items.empty() ? nullptr : m_items.back(); }

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
    return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2];
}

void NavigationBar::observeTop() {
    auto top = topItem();
    if (!top) return;
    // The bar owns the items and the items own these handlers, so a strong pointer here would form
    // a cycle and keep the bar alive.
    std::weak_ptr<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(shared_from_this());
    auto relayout = [weak] {
        if (auto bar = weak.lock()) bar->layoutSubviews();
    };
    top->setChangeHandler(relayout);
    for (auto& item : {top->leftBarButtonItem(), top->rightBarButtonItem()})
        if (item) item->setChangeHandler(relayout);
}

// A handler replaces the bar's own pop, so whoever sets one is responsible for changing the item
// stack.
void NavigationBar::backTapped() {
    if (m_backHandler) m_backHandler();
    else popNavigationItem(true);
}

void NavigationBar::layoutSubviews() {
    // Item views come and go with the top item; keep only the ones it shows.
    auto top = topItem();
    // The layout may be running because a bar button item was swapped, so the handlers are
    // attached again to reach the new one.
    if (top) observeTop();
    Rect b = bounds();
    Color tint = m_tintColor.value_or(isBlack(m_barStyle) ? Color::whiteColor() : defaultItemTint());

    std::shared_ptr<View> left, right, title;
    if (top) {
        if (auto item = top->leftBarButtonItem()) {
            left = item->view();
        } else if (auto back = backItem(); back && !top->hidesBackButton()) {
            // The button is created once and reused. Its tap action is added just here, since
            // adding it on each pass would make one tap go back several times.
            if (!m_backButton) {
                m_backButton = std::make_shared<Button>(ButtonType::Custom);
                std::weak_ptr<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(shared_from_this());
                m_backButton->addAction(
                    [weak](Control&) {
                        if (auto bar = weak.lock()) bar->backTapped();
                    },
                    ControlEvent::TouchUpInside);
            }
            // An explicit back item wins over the title of the item below, and an empty text from
            // either becomes "Back".
            std::string text = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
            if (text.empty()) text = "Back";
            // Setting the full text on each pass also undoes an earlier shortening to "Back", so
            // the long title can return when there is room. The size is fitted last because it
            // depends on text, font and insets.
            m_backButton->setTitle(text);
            m_backButton->setTitleColor(tint);
            m_backButton->setTitleColor(tint.withAlpha(0.3), ControlState::Highlighted);
            m_backButton->titleLabel()->setFont(Font::systemFontOfSize(17));
            m_backButton->setContentEdgeInsets(EdgeInsets{0, 4, 0, 6});
            m_backButton->sizeToFit();
            left = m_backButton;
        }
        if (auto item = top->rightBarButtonItem()) right = item->view();
        if (auto tv = top->titleView()) {
            title = tv;
        } else {
            if (!m_titleLabel) m_titleLabel = std::make_shared<Label>();
            m_titleLabel->setText(top->title());
            // Starts again from the full-size font, otherwise the shrinking further down would add
            // up from pass to pass.
            m_titleLabel->setFont(m_titleAttributes.font.value_or(Font::boldSystemFontOfSize(17)));
            m_titleLabel->setTextColor(m_titleAttributes.textColor.value_or(isBlack(m_barStyle) ? Color::whiteColor()
                                                                                              : Color::blackColor()));
            if (m_titleAttributes.textShadowColor) m_titleLabel->setShadowColor(*m_titleAttributes.textShadowColor);
            m_titleLabel->setTextAlignment(TextAlignment::Center);
            m_titleLabel->setBackgroundColor(Color::clearColor());
            m_titleLabel->setUserInteractionEnabled(false);
            title = m_titleLabel;
        }
    }
    std::vector<std::shared_ptr<View>> wanted;
    for (auto& v : {left, title, right})
        if (v) wanted.push_back(v);
    // A view that has since moved to another parent is left there. Subviews the bar did not place
    // itself are not touched.
    for (auto& old : m_itemViews)
        if (std::find(wanted.begin(), wanted.end(), old) == wanted.end() && old->superviewRaw() == this)
            old->removeFromSuperview();
    for (auto& v : wanted)
        if (v->superviewRaw() != this) addSubview(v);
    m_itemViews = wanted;

    double leftEdge = kMargin, rightEdge = b.width() - kMargin;
    // A title is fitted, not cut: a long back title gives way to "Back" first, then the title's
    // font shrinks (down to 12 points) to the room between the buttons.
    if (title == m_titleLabel && m_titleLabel) {
        auto widthOf = [](const std::shared_ptr<View>& v) { return v ? v->frame().width() + kMargin : 0.0; };
        // Evaluated at each call, so it sees the back button's new width after shortening. On a
        // 320 wide bar with an 80 wide left button and no right one, the room is 320 - 10 - 85 =
        // 225.
        auto room = [&] { return b.width() - 2 * kMargin - widthOf(left) - widthOf(right); };
        double needed = m_titleLabel->sizeThatFits(Size{b.width(), b.height()}).width;
        if (needed > room() && left && left == m_backButton && m_backButton->currentTitle() != "Back") {
            m_backButton->setTitle("Back");
            m_backButton->sizeToFit();
        }
        if (needed > room() && needed > 0) {
            const Font font = m_titleLabel->font();
            // Scales the font by the share of the width available: 17 points needing 300 with 225
            // free gives 12.75, rounded down to 12. The lower limit also covers a room of zero or
            // less; a title still too wide is then held to the free space by its frame.
            const double size = std::max(12.0, std::floor(font.pointSize() * room() / needed));
            m_titleLabel->setFont(font.isBold() ? Font::boldSystemFontOfSize(size) : Font::systemFontOfSize(size));
        }
    }
    if (left) {
        Rect f = left->frame();
        // A view without a height gets 30, and none is taller than the bar. In a 44 high bar, 30
        // leaves 7 above and below.
        double h = std::min(f.height() > 0 ? f.height() : 30.0, b.height());
        left->setFrame(Rect{kMargin, (b.height() - h) / 2, f.width(), h});
        leftEdge = kMargin + f.width() + kMargin;
    }
    if (right) {
        Rect f = right->frame();
        double h = std::min(f.height() > 0 ? f.height() : 30.0, b.height());
        right->setFrame(Rect{b.width() - kMargin - f.width(), (b.height() - h) / 2, f.width(), h});
        rightEdge = b.width() - kMargin - f.width() - kMargin;
    }
    if (title) {
        // Centred on the bar when that leaves the bar buttons clear, else in the space between.
        Size s = title->frame().size;
        // The label is measured again because its font may have just shrunk; a custom title view
        // keeps the size it has.
        if (title == m_titleLabel) s = m_titleLabel->sizeThatFits(Size{b.width(), b.height()});
        double room = std::max(0.0, rightEdge - leftEdge);
        double w = std::min(s.width, room);
        double h = std::min(s.height > 0 ? s.height : b.height(), b.height());
        double x = (b.width() - w) / 2;
        // With edges 90 and 315 on a 320 wide bar, a 150 wide title would centre at 85 and moves
        // to 90. With edges 5 and 250, a 200 wide title centred at 60 would end at 260, so it
        // moves to 50. The left edge wins when there is no room.
        if (x < leftEdge) x = leftEdge;
        if (x + w > rightEdge) x = std::max(leftEdge, rightEdge - w);
        title->setFrame(Rect{x, (b.height() - h) / 2, w, h});
    }
    setNeedsDisplay();
}

void NavigationBar::drawRect(GraphicsContext& context, const Rect&) {
    Rect b = bounds();
    // An image replaces the whole background: bar tint, translucency and the bottom line have no
    // effect while it is set.
    if (m_backgroundImage) {
        context.drawImage(*m_backgroundImage, b);
        return;
    }
    Color fill = m_barTintColor.value_or(isBlack(m_barStyle) ? Color(0.09, 0.09, 0.09, 1) : Color(0.97, 0.97, 0.97, 1));
    // Multiplies the colour's own alpha, so a tint that is already half transparent ends at 0.45.
    if (m_translucent) fill = fill.withAlpha(fill.alpha() * 0.9);
    context.setFillColor(fill);
    context.fillRect(b);
    context.setFillColor(isBlack(m_barStyle) ? Color(0, 0, 0, 1) : Color(0.7, 0.7, 0.7, 1));
    context.fillRect(Rect{0, b.height() - 0.5, b.width(), 0.5});
}

bool NavigationBar::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "barStyle") {
        std::string s = value.asString();
        if (s == "black" || s == "blackOpaque") setBarStyle(BarStyle::Black);
        else if (s == "blackTranslucent") setBarStyle(BarStyle::BlackTranslucent);
        else if (s == "default") setBarStyle(BarStyle::Default);
        else if (value.isNumber()) setBarStyle(static_cast<BarStyle>(std::clamp<std::int64_t>(value.asInteger(), 0, 2)));
        else return false;
        return true;
    }
    if (key == "translucent") {
        setTranslucent(value.asBool());
        return true;
    }
    if (key == "tintColor" || key == "barTintColor") {
        auto c = Color::fromNibValue(value);
        if (!c) return false;
        if (key == "tintColor") setTintColor(*c); else setBarTintColor(*c);
        return true;
    }
    if (key == "backgroundImage") {
        setBackgroundImage(Image::imageNamed(value.asString()));
        return true;
    }
    // Pushes a new item instead of renaming the top one, so applying this key to a bar that has an
    // item puts the old one underneath as the back item.
    if (key == "title") {
        pushNavigationItem(std::make_shared<NavigationItem>(value.asString()));
        return true;
    }
    return View::setNibProperty(key, value);
}

}  // namespace ui
