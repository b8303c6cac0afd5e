#pragma once
// A page of the share and help module: an instruction page from the bundle or the video page, in
// a web view over the module's background picture. Close closes the whole module; the bar's back
// button returns to the list. Portrait only, unless landscape is allowed (the video page).
#include <memory>
#include <string>

#include "chrome/PortraitViewController.h"
#include "platform/ui/WebView.h"

namespace ui { class BarButtonItem; class Image; }

class SMWebViewController : public SMPortraitViewController, public ui::WebViewDelegate {
public:
    SMWebViewController() = default;
    explicit SMWebViewController(std::string nibName) : SMPortraitViewController(std::move(nibName)) {}
    static std::shared_ptr<SMWebViewController> initWithNibName(const std::string& nibName) {
        return std::make_shared<SMWebViewController>(nibName);
    }
    TS_CLASS_NAME(SMWebViewController)
    const foundation::OutletTable& outletTable() const override;
    const foundation::ActionTable& actionTable() const override;

    const std::shared_ptr<ui::WebView>& webView() const { return m_webView; }
    bool allowLandscape() const { return m_allowLandscape; }
    void setAllowLandscape(bool allow) { m_allowLandscape = allow; }
    const std::shared_ptr<ui::Image>& backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(std::shared_ptr<ui::Image> image) { m_backgroundImage = std::move(image); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void hitClose(const foundation::ObjectPtr& sender);
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;

private:
    std::shared_ptr<ui::WebView> m_webView;
    bool m_allowLandscape = false;
    std::shared_ptr<ui::Image> m_backgroundImage;
};

// The Close button of the module's screens: localised "Close", bordered, grey with a bold
// 18-point title from system version 7.
std::shared_ptr<ui::BarButtonItem> SMMakeCloseButton(const std::shared_ptr<foundation::Object>& target);
// Closes the module a screen belongs to, reporting the Done event.
void SMCloseModule(ui::ViewController& screen);
