/*
 * Builds a modal format picker over a host view and reports one answer through a completion
 * callback. Showing the menu lays out a dimmed backdrop and a centred box of rows, then marks it
 * open. Row taps, backdrop taps, Cancel and handled keys that end the menu all go through close,
 * which detaches the view before it runs the callback. The rows stand in the order of
 * allToneFormats(), and highlighting and keyboard choice depend on that shared index. The object
 * must be owned by a shared_ptr before it is shown.
 */
#include "editor/screens/KTToneFormatMenu.h"

#include <algorithm>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kBoxWidth = 280;
constexpr double kTitleHeight = 40;
constexpr double kRowHeight = 48;
constexpr double kCancelHeight = 44;
constexpr double kNameWidth = 64;

const ui::Color kBoxColor(0.97, 0.97, 0.97, 0.98);
const ui::Color kRowHighlight(0, 122.0 / 255, 1, 0.12);
const ui::Color kBlue(0, 122.0 / 255, 1, 1);

std::size_t indexOf(KTToneFormat format) {
    const auto& all = allToneFormats();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].format == format) return i;
    // A format missing from the list counts as the first, so callers always get a number they can
    // step from.
    return 0;
}

}  // namespace

KTToneFormatMenu::KTToneFormatMenu(KTToneFormat current, Completion completion)
    : m_current(current), m_highlighted(current), m_completion(std::move(completion)) {}

void KTToneFormatMenu::showInView(const ui::ViewPtr& host) {
    if (!host || m_open) return;
    // Layout waits until here because it needs the host's size and shared_from_this(), which
    // cannot be used in the constructor.
    build(host->bounds());
    host->addSubview(std::static_pointer_cast<ui::View>(shared_from_this()));
    m_open = true;
}

void KTToneFormatMenu::build(const ui::Rect& bounds) {
    setFrame(bounds);
    setBackgroundColor(ui::Color(0, 0, 0, 0.4));
    setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    // The menu owns the buttons and the buttons own their actions, so a strong capture would form
    // a cycle and keep the menu alive.
    std::weak_ptr<KTToneFormatMenu> weak = std::static_pointer_cast<KTToneFormatMenu>(shared_from_this());

    // The dimmed area outside the box cancels, as a tap beside a menu does.
    auto backdrop = std::make_shared<ui::Button>(ui::Rect{0, 0, bounds.width(), bounds.height()});
    backdrop->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    backdrop->addAction([weak](ui::Control&) {
        if (auto menu = weak.lock()) menu->close(std::nullopt);
    }, ui::ControlEvent::TouchUpInside);
    addSubview(backdrop);

    const auto& formats = allToneFormats();
    // With four formats the height is 40 + 4 * 48 + 44 = 276, so in a 320 by 480 host the box
    // starts at (20, 102).
    const double height = kTitleHeight + kRowHeight * double(formats.size()) + kCancelHeight;
    auto box = std::make_shared<ui::View>(
        ui::Rect{(bounds.width() - kBoxWidth) / 2, (bounds.height() - height) / 2, kBoxWidth, height});
    box->setBackgroundColor(kBoxColor);
    box->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                             ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleBottomMargin);
    auto title = std::make_shared<ui::Label>(ui::Rect{12, 0, kBoxWidth - 24, kTitleHeight});
    title->setText("Save tones as");
    title->setFont(ui::Font::boldSystemFontOfSize(17));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setUserInteractionEnabled(false);
    box->addSubview(title);

    m_rows.clear();
    double y = kTitleHeight;
    for (const auto& info : formats) {
        auto row = std::make_shared<ui::Button>(ui::Rect{0, y, kBoxWidth, kRowHeight});
        // The row shows the format's name as its title, so a tap on the name is a tap on the row.
        row->setTitle(info.name);
        row->setTitleColor(kBlue);
        row->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(17));
        // The right inset of 280 - 12 - 64 = 204 confines the name to x 12 to 76; the purpose
        // label starts at 76 and ends at 250, just before the tick at 252.
        row->setContentEdgeInsets(ui::EdgeInsets{0, 12, 0, kBoxWidth - 12 - kNameWidth});
        row->setOutletName(std::string("formatMenu_") + info.name);
        // Copied by value because the action runs long after this loop has ended.
        const KTToneFormat format = info.format;
        row->addAction([weak, format](ui::Control&) {
            if (auto menu = weak.lock()) menu->close(format);
        }, ui::ControlEvent::TouchUpInside);
        auto purpose = std::make_shared<ui::Label>(ui::Rect{12 + kNameWidth, 0, kBoxWidth - 12 - kNameWidth - 30, kRowHeight});
        purpose->setText(info.purpose);
        purpose->setFont(ui::Font::systemFontOfSize(13));
        purpose->setTextColor(ui::Color(0.25, 0.25, 0.25, 1));
        purpose->setAdjustsFontSizeToFitWidth(true);
        purpose->setUserInteractionEnabled(false);
        row->addSubview(purpose);
        auto tick = std::make_shared<ui::Label>(ui::Rect{kBoxWidth - 28, 0, 20, kRowHeight});
        // The tick follows the format the menu was opened with, so it stays put while the arrow
        // keys move the highlight.
        tick->setText(info.format == m_current ? "\u2713" : "");
        tick->setTextColor(kBlue);
        tick->setFont(ui::Font::boldSystemFontOfSize(17));
        tick->setUserInteractionEnabled(false);
        row->addSubview(tick);
        auto separator = std::make_shared<ui::View>(ui::Rect{0, 0, kBoxWidth, 0.5});
        separator->setBackgroundColor(ui::Color(0.75, 0.75, 0.75, 1));
        separator->setUserInteractionEnabled(false);
        row->addSubview(separator);
        box->addSubview(row);
        m_rows.push_back(row);
        y += kRowHeight;
    }
    // After four rows y is 40 + 192 = 232, so Cancel fills 232 to 276, the bottom of the box.
    auto cancel = std::make_shared<ui::Button>(ui::Rect{0, y, kBoxWidth, kCancelHeight});
    cancel->setTitle("Cancel");
    cancel->setTitleColor(kBlue);
    cancel->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(17));
    cancel->setOutletName("formatMenu_cancel");
    cancel->addAction([weak](ui::Control&) {
        if (auto menu = weak.lock()) menu->close(std::nullopt);
    }, ui::ControlEvent::TouchUpInside);
    auto separator = std::make_shared<ui::View>(ui::Rect{0, 0, kBoxWidth, 0.5});
    separator->setBackgroundColor(ui::Color(0.75, 0.75, 0.75, 1));
    separator->setUserInteractionEnabled(false);
    cancel->addSubview(separator);
    box->addSubview(cancel);
    addSubview(box);
    // Must come after the loop, since it colours the buttons held in m_rows.
    highlight(m_current);
}

void KTToneFormatMenu::highlight(KTToneFormat format) {
    m_highlighted = format;
    const auto& formats = allToneFormats();
    for (std::size_t i = 0; i < m_rows.size() && i < formats.size(); ++i)
        m_rows[i]->setBackgroundColor(formats[i].format == format ? kRowHighlight : ui::Color(0, 0, 0, 0));
}

void KTToneFormatMenu::close(std::optional<KTToneFormat> format) {
    if (!m_open) return;
    // Cleared before the callback runs, so a close made from inside it returns at once and the
    // answer is reported only once.
    m_open = false;
    // Kept alive until the completion has run: removing the view drops the host's reference.
    auto self = shared_from_this();
    removeFromSuperview();
    // Moving the callback into a local releases whatever it captured when this call ends; an empty
    // callback is skipped.
    if (auto completion = std::move(m_completion)) completion(format);
}

bool KTToneFormatMenu::handleKeyCommand(const ui::KeyCommand& command) {
    // False leaves the command unhandled, which covers a closed menu and any key pressed with a
    // modifier.
    if (!m_open || command.hasModifiers()) return false;
    const auto& formats = allToneFormats();
    const std::size_t at = indexOf(m_highlighted);
    if (command.is("escape")) {
        close(std::nullopt);
    } else if (command.is("return")) {
        close(m_highlighted);
    } else if (command.is("up")) {
        // Up from the first row wraps to the last; the test comes first because at is unsigned and
        // 0 - 1 would become a huge index.
        highlight(formats[at == 0 ? formats.size() - 1 : at - 1].format);
    } else if (command.is("down")) {
        // With four formats, Down from index 3 gives (3 + 1) % 4 = 0, the first row.
        highlight(formats[(at + 1) % formats.size()].format);
    } else if (command.key.size() == 1 && command.key[0] >= '1' && std::size_t(command.key[0] - '0') <= formats.size()) {
        // Digits count from one, so '3' picks index 2; a digit beyond the list fails the test
        // above and is swallowed below.
        close(formats[std::size_t(command.key[0] - '1')].format);
    } else {
        // The menu is modal: the screen behind it takes no keys while it is open.
        return true;
    }
    return true;
}
