#pragma once
// Common base of the editor screens: a plain Back button that pops the screen, a blinking More
// button that opens the info page, a custom title label, a frame filling the screen below the
// navigation bar, and exclusive touch on the buttons placed directly in the screen's view.
#include <memory>
#include <string>

#include "chrome/PortraitViewController.h"
#include "platform/ui/Geometry.h"

namespace ui { class Label; }
class ButtonItem;

class KTOtherViewController : public PortraitViewController {
public:
    using PortraitViewController::PortraitViewController;
    TS_CLASS_NAME(KTOtherViewController)
    const foundation::ActionTable& actionTable() const override;

    void viewDidLoad() override;
    // Installs a new title label (bold 20, light grey, shrinking down to 10 points) each time.
    void setTitle(const std::string& title) override;

    // Refreshes the screen from the sound state; subclasses call the base last.
    virtual void updateUI() {}
    // Pops the screen, animated; subclasses clean up first, then call the base.
    virtual void hitBackButton();
    // Installs the blinking More button. Its action is always hitMore:, which first performs
    // `selector` on `target` (so a screen can stop its preview before the info page shows).
    void setMoreButtonWithTarget(std::weak_ptr<foundation::Object> target, const std::string& selector);
    void hitMore(const foundation::ObjectPtr& sender);
    // The screen's bounds less the navigation bar's height.
    ui::Rect resolutionAwareFrame();

    // The label installed by the last setTitle (tests).
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_titleLabel; }

private:
    std::shared_ptr<ui::Label> m_titleLabel;
    std::weak_ptr<foundation::Object> m_moreTarget;
    std::string m_moreSelector;
};
