/*
 * Builds a table row from a content view plus optional labels, image, accessory and backgrounds
 * that are made or attached on demand. Changing a part adds or removes subviews and asks for
 * layout; layoutSubviews then reserves the right edge for the accessory and shares the rest
 * between image and labels. Selection and highlight are separate flags with one common look: their
 * setters go through applyHighlightToLabels, which updates the parts, while drawRect paints the
 * fill if no selected background view is set.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TableViewInternal.h"

namespace ui {

TableViewCell::TableViewCell() : TableViewCell(TableViewCellStyle::Default, "") {}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), m_style(style), m_reuseIdentifier(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
    m_contentView = std::make_shared<View>(bounds());
    addSubview(m_contentView);
}

TableViewCell::~TableViewCell() = default;

std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!m_textLabel) {
        m_textLabel = std::make_shared<Label>();
        // The style is read once, when the label is made; a later change of style leaves this font
        // as it is.
        m_textLabel->setFont(Font::boldSystemFontOfSize(m_style == TableViewCellStyle::Default ? 20 : 17));
        m_textLabel->setHighlightedTextColor(Color::whiteColor());
        m_contentView->addSubview(m_textLabel);
        // The cell may already be selected or highlighted, so the new label has to pick up that
        // state now rather than at the next change.
        applyHighlightToLabels();
        setNeedsLayout();
    }
    return m_textLabel;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // A Default cell answers nullptr, so callers must know the style or test the result before
    // using it.
    if (m_style == TableViewCellStyle::Default) return nullptr;
    if (!m_detailTextLabel) {
        m_detailTextLabel = std::make_shared<Label>();
        m_detailTextLabel->setFont(Font::systemFontOfSize(m_style == TableViewCellStyle::Subtitle ? 14 : 17));
        m_detailTextLabel->setTextColor(m_style == TableViewCellStyle::Value1 ? Color(0.22, 0.33, 0.53, 1)
                                                                              : Color::grayColor());
        m_detailTextLabel->setHighlightedTextColor(Color::whiteColor());
        if (m_style == TableViewCellStyle::Value1) m_detailTextLabel->setTextAlignment(TextAlignment::Right);
        m_contentView->addSubview(m_detailTextLabel);
        applyHighlightToLabels();
        setNeedsLayout();
    }
    return m_detailTextLabel;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!m_imageView) {
        m_imageView = std::make_shared<ImageView>();
        m_contentView->addSubview(m_imageView);
        setNeedsLayout();
    }
    return m_imageView;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (m_accessoryView) m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView) addSubview(m_accessoryView);
    // The standard mark is hidden, not dropped, so clearing the custom view with nullptr brings it
    // back.
    if (m_accessoryStandardView) m_accessoryStandardView->setHidden(m_accessoryView != nullptr);
    setNeedsLayout();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    if (type == m_accessoryType) return;
    m_accessoryType = type;
    if (m_accessoryStandardView) m_accessoryStandardView->removeFromSuperview();
    m_accessoryStandardView.reset();
    if (type != TableViewCellAccessoryType::None) {
        m_accessoryStandardView = std::make_shared<AccessoryMark>(type);
        // A custom accessory view takes precedence, so a mark made while one is set starts hidden.
        m_accessoryStandardView->setHidden(m_accessoryView != nullptr);
        addSubview(m_accessoryStandardView);
    }
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    // Index 0 puts it behind the content view and moves a selected background that is already
    // there up to index 1, still in front of it.
    if (m_backgroundView) insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (m_selectedBackgroundView) m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    if (m_selectedBackgroundView) {
        // Goes just above the background view if there is one, else to the very back, so the
        // content stays in front in both cases.
        insertSubview(m_selectedBackgroundView, m_backgroundView ? 1 : 0);
        m_selectedBackgroundView->setHidden(!(m_selected || m_highlighted));
    }
    setNeedsLayout();
}

// Derives one "on" state from both flags, so clearing the highlight of a selected cell leaves it
// lit. Selection style None keeps the parts in their normal look though the flags still change.
void TableViewCell::applyHighlightToLabels() {
    bool on = (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    if (m_textLabel) m_textLabel->setHighlighted(on);
    if (m_detailTextLabel) m_detailTextLabel->setHighlighted(on);
    if (m_imageView) m_imageView->setHighlighted(on);
    if (m_selectedBackgroundView) m_selectedBackgroundView->setHidden(!on);
    setNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, bool) {
    m_selected = selected;
    applyHighlightToLabels();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    m_highlighted = highlighted;
    applyHighlightToLabels();
}

// Resets only the two flags and their look. Texts, image, accessory and backgrounds stay from the
// previous row, so whoever fills the cell must set or clear them.
void TableViewCell::prepareForReuse() {
    m_selected = false;
    m_highlighted = false;
    applyHighlightToLabels();
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    if (m_backgroundView) m_backgroundView->setFrame(b);
    if (m_selectedBackgroundView) m_selectedBackgroundView->setFrame(b);
    double accessoryWidth = 0;
    View* accessory = m_accessoryView ? m_accessoryView.get() : m_accessoryStandardView.get();
    if (accessory) {
        Rect f = accessory->frame();
        // Reserves the accessory's own width plus a 10 point right margin. In a 320 wide cell a 20
        // wide accessory sits at x 290 and the content view gets 290.
        accessoryWidth = f.width() + 10;
        accessory->setFrame({b.maxX() - f.width() - 10, b.y() + (b.height() - f.height()) / 2, f.width(), f.height()});
    }
    m_contentView->setFrame({b.x(), b.y(), std::max(0.0, b.width() - accessoryWidth), b.height()});
    Rect c = m_contentView->bounds();
    double x = 10;
    if (m_imageView && m_imageView->image()) {
        Size s = m_imageView->image()->size();
        // Shrinks a tall image to the content height, keeping its proportions, and never enlarges
        // it: 60 by 88 in a 44 high row becomes 30 by 44, and the text then starts at x 50. The
        // height test below avoids dividing by zero.
        double h = std::min(s.height, c.height());
        double w = s.height > 0 ? s.width * h / s.height : s.width;
        m_imageView->setFrame({x, (c.height() - h) / 2, w, h});
        x += w + 10;
    }
    // Leaves 10 points at the right; the clamp keeps the width from going negative in a narrow
    // cell. With a content width of 290 and no image this is 270.
    double textWidth = std::max(0.0, c.width() - x - 10);
    switch (m_style) {
        case TableViewCellStyle::Subtitle:
            // In a 44 high row the title spans y 2 to 26.2 and the detail 24.2 to 41.8.
            if (m_textLabel) m_textLabel->setFrame({x, 2, textWidth, c.height() * 0.55});
            if (m_detailTextLabel) m_detailTextLabel->setFrame({x, c.height() * 0.55, textWidth, c.height() * 0.4});
            break;
        case TableViewCellStyle::Value1:
            if (m_textLabel) m_textLabel->setFrame({x, 0, textWidth * 0.55, c.height()});
            if (m_detailTextLabel) m_detailTextLabel->setFrame({x + textWidth * 0.55, 0, textWidth * 0.45, c.height()});
            break;
        case TableViewCellStyle::Value2:
            // The title column is fixed at 70 points with a 10 point gap, so of a text width of
            // 270 the detail gets 190.
            if (m_textLabel) m_textLabel->setFrame({x, 0, 70, c.height()});
            if (m_detailTextLabel) m_detailTextLabel->setFrame({x + 80, 0, std::max(0.0, textWidth - 80), c.height()});
            break;
        case TableViewCellStyle::Default:
            if (m_textLabel) m_textLabel->setFrame({x, 0, textWidth, c.height()});
            break;
    }
}

void TableViewCell::drawRect(GraphicsContext& context, const Rect&) {
    // A selected background view replaces the painted fill, so nothing is drawn here when one is
    // set.
    if (!(m_selected || m_highlighted) || m_selectedBackgroundView) return;
    if (m_selectionStyle == TableViewCellSelectionStyle::None) return;
    // Blue and Default share the blue fill; only Gray differs.
    context.setFillColor(m_selectionStyle == TableViewCellSelectionStyle::Gray ? Color(0.75, 0.75, 0.75, 1)
                                                                                : Color(0.02, 0.45, 0.92, 1));
    context.fillRect(bounds());
}

bool TableViewCell::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "reuseIdentifier") {
        setReuseIdentifier(value.asString());
    } else if (key == "selectionStyle") {
        // Stays -1 for an unknown name, so the range test rejects it together with numbers outside
        // 0 to 3, and the cell is left unchanged.
        int n = -1;
        std::string s = value.asString();
        if (value.isNumber()) n = int(value.asInteger());
        else if (s == "none") n = 0;
        else if (s == "blue") n = 1;
        else if (s == "gray") n = 2;
        else if (s == "default") n = 3;
        if (n < 0 || n > 3) return false;
        setSelectionStyle(TableViewCellSelectionStyle(n));
    } else if (key == "accessoryType") {
        int n = -1;
        std::string s = value.asString();
        if (value.isNumber()) n = int(value.asInteger());
        else if (s == "none") n = 0;
        else if (s == "disclosureIndicator") n = 1;
        else if (s == "detailDisclosureButton") n = 2;
        else if (s == "checkmark") n = 3;
        if (n < 0 || n > 3) return false;
        setAccessoryType(TableViewCellAccessoryType(n));
    } else if (key == "style") {
        int n = -1;
        std::string s = value.asString();
        if (value.isNumber()) n = int(value.asInteger());
        else if (s == "default") n = 0;
        else if (s == "value1") n = 1;
        else if (s == "value2") n = 2;
        else if (s == "subtitle") n = 3;
        if (n < 0 || n > 3) return false;
        // Sets the field alone: labels made earlier keep their fonts and colours, so the style
        // should be set before they are first asked for.
        m_style = TableViewCellStyle(n);
    } else {
        return View::setNibProperty(key, value);
    }
    return true;
}

}  // namespace ui
