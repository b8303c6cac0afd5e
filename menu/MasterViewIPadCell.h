#pragma once
// One tile of the iPad grid: a 250-point square showing an entry's icon, title and new-entry mark,
// built from the "MasterViewCell-iPad" nib. The whole tile is its tap area: it turns grey while a
// finger is on it and tells its delegate when it is tapped.
#include <memory>
#include <string>

#include "menu/MasterViewCellInterface.h"
#include "platform/ui/View.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class MasterViewIPadCell;

class MasterViewIPadCellDelegate {
public:
    virtual ~MasterViewIPadCellDelegate() = default;
    virtual void didHitCell(MasterViewIPadCell& cell) = 0;
};

class MasterViewIPadCell : public ui::View, public MasterViewCellInterface {
public:
    static constexpr double kSelectionDuration = 0.2;
    static ui::Color highlightColor();

    MasterViewIPadCell() = default;
    explicit MasterViewIPadCell(const ui::Rect& frame) : ui::View(frame) {}
    TS_CLASS_NAME(MasterViewIPadCell)
    const foundation::ActionTable& actionTable() const override;
    const foundation::OutletTable& outletTable() const override;

    // A tile with the given frame whose content comes from the tile nib (the tile is the nib's
    // owner, so the nib fills its outlets).
    static std::shared_ptr<MasterViewIPadCell> initWithFrame(const ui::Rect& frame);

    std::shared_ptr<Category> category() const override { return m_category; }
    void setCategory(const std::shared_ptr<Category>& category) override;

    // Not retained.
    std::shared_ptr<MasterViewIPadCellDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<MasterViewIPadCellDelegate> delegate) { m_delegate = std::move(delegate); }

    const std::shared_ptr<ui::View>& view() const { return m_view; }
    const std::shared_ptr<ui::Label>& categoryLabel() const { return m_categoryLabel; }
    const std::shared_ptr<ui::ImageView>& categoryImageView() const { return m_categoryImageView; }
    const std::shared_ptr<ui::ImageView>& imageViewNew() const { return m_imageViewNew; }

    // Fades the background to grey (true) or to clear (false).
    void animateSelection(bool selected);
    void touchDown(const foundation::ObjectPtr& sender);
    void touchUpOutside(const foundation::ObjectPtr& sender);
    void hitCell(const foundation::ObjectPtr& sender);

    // The tile tracks one finger itself rather than through a control, so that a drag starting
    // on a tile is handed to the grid's scroll view, which then cancels the touch here.
    void touchesBegan(const ui::TouchSet& touches) override;
    void touchesMoved(const ui::TouchSet& touches) override;
    void touchesEnded(const ui::TouchSet& touches) override;
    void touchesCancelled(const ui::TouchSet& touches) override;

private:
    std::shared_ptr<Category> m_category;
    std::weak_ptr<MasterViewIPadCellDelegate> m_delegate;
    std::shared_ptr<ui::View> m_view;
    std::shared_ptr<ui::Label> m_categoryLabel;
    std::shared_ptr<ui::ImageView> m_categoryImageView;
    std::shared_ptr<ui::ImageView> m_imageViewNew;
    int m_trackedTouch = -1;
};
