#pragma once
// Set-up shared by the editor view tests: the platform fixture on a manual clock, a device family
// chosen through a root controller (as launch fixes it), and a wave view in a window with its two
// markers and play line laid out as the create screen's nib does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chrome/ImageLookup.h"
#include "chrome/RootController.h"
#include "editor/sound/KTSoundManager.h"
#include "editor/views/EditorViewClasses.h"
#include "editor/views/KTWaveView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"

namespace editorviews {

// Writes down every message of the wave view, in order; with the play line's x where useful.
class RecordingWaveDelegate : public KTWaveViewDelegate {
public:
    std::vector<std::string> log;
    std::shared_ptr<ui::ImageView> line;
    std::vector<double> lineXAtStop;

    void waveMoveToLeft() override { log.push_back("waveMoveToLeft"); }
    void waveMoveToRight() override { log.push_back("waveMoveToRight"); }
    void buttonChangePosition(const std::shared_ptr<KTChangePositionButton>& b) override {
        log.push_back("buttonChangePosition " + b->outletName());
    }
    void buttonToucheBegan(const std::shared_ptr<KTChangePositionButton>& b) override {
        log.push_back("buttonToucheBegan " + b->outletName());
    }
    void buttonToucheEnd(const std::shared_ptr<KTChangePositionButton>& b) override {
        log.push_back("buttonToucheEnd " + b->outletName());
    }
    void musicStartPlaying() override { log.push_back("musicStartPlaying"); }
    void musicStopPlaying() override {
        log.push_back("musicStopPlaying");
        if (line) lineXAtStop.push_back(line->center().x);
    }
    void musicPlayingEnd() override { log.push_back("musicPlayingEnd"); }
    void touchInEmptyView() override { log.push_back("touchInEmptyView"); }
};

class EditorViewsTest : public testsupport::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ui::Image::clearCache();
        // Pictures by device as the application finds them ("-iPad", "@2x" variants).
        installRetina4ImageLookup();
        registerEditorViewClasses();
        useDevice("iphone-4in");
    }
    void TearDown() override {
        waveView.reset();
        window.reset();
        m_root.reset();
        ui::Image::setNamedLookup(nullptr);
        PlatformTest::TearDown();
    }

    // The device profile and the family a root controller fixes from it; the sound manager's
    // constants follow.
    void useDevice(const std::string& name) {
        setDevice(name);
        m_root = std::make_shared<RootController>();
        m_root->becomeShared();
        KTSoundManager::manager()->defaultInit();
    }
    bool pad() const { return m_root && isIPad(); }

    // Milliseconds per point as the create screen sets them: a one-minute view of `width` points
    // at the zoom.
    static void setMsInPx(float width, float zoom = 1) {
        KTSoundManager::manager()->recalculationParameters(width, zoom);
    }

    // A wave view of the device family's canvas in a window, markers at x origins `left` and
    // `right`, the play line on the first marker and the recorder as its delegate.
    void makeWaveView(double left = 0, double right = 100) {
        const double h = pad() ? 377 : 157, markerW = pad() ? 132 : 58, screenW = pad() ? 768 : 320;
        window = ui::Window::create({0, 0, screenW, 600});
        waveView = KTWaveView::create({0, 100, screenW, h});
        window->addSubview(waveView);
        first = KTChangePositionButton::create({left, 0, markerW, h});
        first->setTag(1);
        second = KTChangePositionButton::create({right, 0, markerW, h});
        second->setTag(2);
        waveView->addSubview(first);
        waveView->addSubview(second);
        waveView->setFirstButton(first);
        waveView->setSecondButton(second);
        line = ui::ImageView::create({0, 0, 8, h});
        waveView->addSubview(line);
        waveView->setPlayLine(line);
        line->setCenter({first->center().x, line->center().y});
        line->setHidden(true);
        delegate->line = line;
        waveView->setDelegate(delegate);
        waveView->redrawCanvas();
    }

    testsupport::ManualMainLoop m_loop{1000};
    std::shared_ptr<RootController> m_root;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<KTWaveView> waveView;
    std::shared_ptr<KTChangePositionButton> first, second;
    std::shared_ptr<ui::ImageView> line;
    std::shared_ptr<RecordingWaveDelegate> delegate = std::make_shared<RecordingWaveDelegate>();
};

}  // namespace editorviews
