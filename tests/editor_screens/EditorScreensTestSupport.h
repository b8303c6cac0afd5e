#pragma once
// Set-up shared by the editor screen tests: the platform fixture on a manual clock with the null
// speaker and the synthetic microphone, recording doubles of the outside services, a root
// controller holding the picked catalogue entry, and a window whose navigation controller has a
// plain bottom screen (the menu's place) under the create screen loaded from its nib.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "chrome/Category.h"
#include "chrome/Chrome.h"
#include "chrome/NavigationController.h"
#include "chrome/RootController.h"
#include "chrome/Screens.h"
#include "editor/screens/EditorScreenClasses.h"
#include "editor/screens/KTCreateRingtoneViewController.h"
#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "services/ActionTracker.h"
#include "tests/support/Env.h"
#include "tests/support/MainLoop.h"
#include "tests/support/OutsideDoubles.h"
#include "tests/support/Platform.h"
#include "tests/support/Tools.h"

namespace editorscreens {

namespace fs = std::filesystem;

// A root controller that owns the navigation stack and counts the More taps.
class TestRoot : public RootController {
public:
    explicit TestRoot(std::shared_ptr<ui::NavigationController> nav) : m_nav(std::move(nav)) {}
    std::shared_ptr<ui::NavigationController> rootNavigationController() const override { return m_nav; }
    void didHitMoreButton() override { ++moreHits; }
    int moreHits = 0;

private:
    std::shared_ptr<ui::NavigationController> m_nav;
};

class EditorScreensTest : public testsupport::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        m_doubles.install();
        registerChromeClasses();
        registerEditorScreenClasses();
        auto& session = media::AudioSession::sharedInstance();
        session.reset();
        session.setRecordPermissionAnswer(true);
        nav = std::make_shared<NavigationController>();
        root = std::make_shared<TestRoot>(nav);
        root->becomeShared();
        KTSoundManager::manager()->defaultInit();
        window = std::make_shared<ui::Window>();
        window->setFrame(ui::Screen::mainScreen().bounds());
        nav->pushViewController(std::make_shared<ui::ViewController>(), false);
        window->addSubview(nav->view());
        window->makeKeyAndVisible();
        // As at the end of a launch: the screens in the window appear.
        for (auto& vc : ui::ViewController::controllersInWindow()) {
            vc->beginAppearanceTransition(true, false);
            vc->endAppearanceTransition();
        }
        selectEntry("c_create_ringtone", "type_ringtone");
    }
    void TearDown() override {
        foundation::BackgroundWork::shared().shutdown();
        auto manager = KTSoundManager::manager();
        manager->stopPlayMusic();
        manager->setSoundManagerDelegate(nullptr);
        manager->selectedItemsChanged(nullptr);
        manager->defaultInit();
        screen.reset();
        window.reset();
        nav.reset();
        root.reset();
        media::AudioSession::sharedInstance().reset();
        services::ActionTracker::releaseSharedTracker();
        testsupport::removeOutsideDoubles();
        screenSlots() = {};
        PlatformTest::TearDown();
    }

    void selectEntry(const std::string& key, const std::string& toneCategory) {
        auto entry = std::make_shared<Category>();
        entry->setLocalizationKey(key);
        entry->setToneCategory(toneCategory);
        root->setSelectedCategory(entry);
    }

    // The user turned the first-use hint off, so it does not stand in the way.
    static void hintOff() {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setBool(true, KTCreateRingtoneViewController::kShowAlertKey);
        defaults.synchronize();
    }

    // Pushes a create screen from the slot, as the root controller does, and lets it appear.
    std::shared_ptr<KTCreateRingtoneViewController> openCreateScreen(bool textTone = false) {
        screen = std::dynamic_pointer_cast<KTCreateRingtoneViewController>(screenSlots().createScreen(textTone));
        nav->pushViewController(screen, false);
        m_loop.advance(0.05);
        return screen;
    }

    // A tagged song of `seconds` made by ffmpeg in the test's folder.
    fs::path makeSong(double seconds, const std::string& title = "Night Drive", const std::string& artist = "The Testers") {
        fs::path file = dir() / (title + ".mp3");
        auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=" + std::to_string(seconds), "-metadata",
                                       "title=" + title, "-metadata", "artist=" + artist, file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return file;
    }

    // Hands a song to the screen as the picker does.
    void pick(const fs::path& file) {
        auto item = media::MusicLibrary::itemForFile(file);
        ASSERT_TRUE(item);
        screen->didPickMediaItems(nullptr, media::MediaItemCollection({item}));
        m_loop.advance(0.05);
    }

    std::vector<std::shared_ptr<ui::AlertView>> alertsTitled(const std::string& title) const {
        std::vector<std::shared_ptr<ui::AlertView>> out;
        for (const auto& a : ui::Application::sharedApplication().visibleAlerts())
            if (a->title() == title) out.push_back(a);
        return out;
    }
    int eventCount(const std::string& name) const {
        int n = 0;
        for (const auto& e : m_doubles.eventNames())
            if (e == name || e == "[All] " + name) ++n;
        return n;
    }

    // The null speaker and the synthetic microphone, whatever the machine has.
    testsupport::ScopedEnv m_audio{"TONESMITH_AUDIO", "null"};
    testsupport::ManualMainLoop m_loop{1000};
    testsupport::OutsideDoubles m_doubles;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<TestRoot> root;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<KTCreateRingtoneViewController> screen;
};

}  // namespace editorscreens
