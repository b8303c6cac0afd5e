/*
 * Checks text entry, the music picker and dropped files from two sides. KeyboardHostTest lays out
 * a small music folder and runs scripts through a ScriptRunner against FormScreen, judging by exit
 * code, message and a dumped view tree. WindowKeyboardTest runs the window host instead:
 * KeyboardDelegate queues SDL events from main loop timers and keeps what arrives for the test to
 * read once the host has returned. The application, the first responder and the music folder
 * setting are shared by the whole process, so the fixtures reset the application around their
 * tests and KeyboardHostTest puts the other two back as well.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "BuildFolders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Host.h"
#include "platform/media/MediaPickerController.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/Env.h"
#include "tests/support/FoundationState.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Wav.h"
#include "tests/support/WindowFixture.h"

namespace fs = std::filesystem;
using namespace ui;

namespace {

std::string fixture(const std::string& name) { return std::string(TONESMITH_FIXTURES) + "/media/" + name; }

// Half a second of 16-bit mono silence without tags: the library lists it under its file name.
void writeUntaggedWav(const fs::path& path) {
    // 4000 samples on one channel at 8000 a second make the half second, and the vector starts out
    // as zeros, which is silence.
    testsupport::writeWav(path.string(), 1, 8000, std::vector<std::int16_t>(4000));
}

// One screen: a name field whose text the echo label repeats, and a Pick button that presents the
// music picker; what is picked shows in the same label.
class FormScreen : public ViewController, public media::MediaPickerControllerDelegate {
public:
    std::string className() const override { return "FormScreen"; }
    void viewDidLoad() override {
        field = TextField::create(Rect{20, 20, 280, 32});
        field->setOutletName("nameField");
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        field->setPlaceholder("Your name");
        echo = Label::create(Rect{20, 70, 280, 30});
        echo->setOutletName("echo");
        // The label changes only when the field reports EditingChanged, so a script that finds the
        // echo knows the edit was announced and not just stored.
        field->addAction([this](Control&) { echo->setText("echo: " + field->text()); }, ControlEvent::EditingChanged);
        auto pick = Button::create(Rect{20, 120, 120, 44});
        pick->setTitle("Pick");
        pick->addAction(
            [this](Control&) {
                auto picker = std::make_shared<media::MediaPickerController>();
                // The screen is the picker's delegate, so the choice comes back through
                // didPickMediaItems, which also takes the picker down.
                picker->setDelegate(this);
                presentViewController(picker, false);
            },
            ControlEvent::TouchUpInside);
        view()->addSubview(field);
        view()->addSubview(echo);
        view()->addSubview(pick);
    }
    // Serves a row tapped in the picker and a file dropped while it is open alike. It shows the
    // first item's title only, so the collection must hold at least one.
    void didPickMediaItems(const foundation::ObjectPtr&, const media::MediaItemCollection& items) override {
        echo->setText("picked: " + items.items().front()->fields().title);
        dismissViewControllerAnimated(false);
    }
    std::shared_ptr<TextField> field;
    std::shared_ptr<Label> echo;
};

// Puts the form's view straight into the window. The window and the screen are members because
// both have to outlive the launch method that makes them.
class FormDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary&) override {
        window = std::make_shared<Window>(Screen::mainScreen().bounds());
        screen = std::make_shared<FormScreen>();
        window->addSubview(screen->view());
        window->makeKeyAndVisible();
        return true;
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<FormScreen> screen;
};

// Keeps one music folder for the whole test, while runScript gives each script its own main loop,
// application state and delegate.
class KeyboardHostTest : public testsupport::FoundationTest {
protected:
    void SetUp() override {
        FoundationTest::SetUp();
        fs::create_directories(dir() / "Music");
        // Without tags these two are listed as "Zebra Crossing" and "Apple", so typing "zeb" in
        // the picker has one to find and one to leave out.
        writeUntaggedWav(dir() / "Music/Zebra Crossing.wav");
        writeUntaggedWav(dir() / "Music/Apple.wav");
        fs::copy_file(fixture("tone.flac"), dir() / "Music/tagged.flac");
        m_options.headless = true;
        m_options.home = dir() / "home";
        m_options.musicDir = dir() / "Music";
        Application::sharedApplication().reset();
    }
    void TearDown() override {
        // The first responder is reached through a static call and not through the application, so
        // it gives up the keyboard before the reset.
        if (auto f = TextField::firstResponder()) f->resignFirstResponder();
        Application::sharedApplication().reset();
        // The default music folder and the device profile are settings of the process. Left as
        // they are, they would carry over into the next test.
        media::MusicLibrary::setDefaultMusicFolder({});
        setDeviceProfile(defaultDeviceProfile(), 7);
        FoundationTest::TearDown();
    }
    host::ScriptResult runScript(const std::string& text, double timeout = 10) {
        // emplace destroys the loop of the previous script before it builds the new one, so a test
        // that runs many scripts starts each on a fresh loop.
        m_manualLoop.emplace(0);
        Application::sharedApplication().reset();
        // The runner gets a factory, not a delegate, so every launch builds a new form with an
        // empty field.
        host::ScriptRunner runner(m_options, [] { return std::make_shared<FormDelegate>(); }, m_out);
        runner.setExpectTimeout(timeout);
        return runner.run(text, "t.script");
    }
    // Searches depth first and returns a pointer into the given tree, or null when no node has the
    // outlet. The tree must outlive the result. Each node visited needs a "children" entry,
    // because operator[] on a const json object cannot add a missing key.
    static const nlohmann::json* findOutlet(const nlohmann::json& node, const std::string& outlet) {
        if (node.value("outlet", "") == outlet) return &node;
        for (const auto& child : node["children"])
            if (auto found = findOutlet(child, outlet)) return found;
        return nullptr;
    }
    // Declared before the manual loop, so it is destroyed after it: members go in reverse order.
    testsupport::RealMainLoop m_mainLoop;
    std::optional<testsupport::ManualMainLoop> m_manualLoop;
    host::HostOptions m_options;
    std::ostringstream m_out;
};

TEST_F(KeyboardHostTest, ScriptsTypeEditPickByTitleAndDropFiles) {
    fs::path dump = dir() / "tree.json";
    fs::path dropped = dir() / "elsewhere.mp3";
    // The copy lies outside the music folder, so the library has not listed it and only the drop
    // can bring it to the label.
    fs::copy_file(fixture("tone.mp3"), dropped);
    // The field goes from "Zoë Ba" to "Zoë " with two Backspaces, Left puts the caret before the
    // space, and the third Backspace takes the ë with both its code points. Then x, a space and Y
    // go in at the caret, ahead of the old space, which gives "Zox Y ". The dump comes before
    // Enter, while the field is still being edited.
    auto result = runScript(
        "launch\n"
        "type @nameField Zoe\xCC\x88 Ba\n"  // a combining diaeresis: one letter
        "expect-text \"echo: Zoe\xCC\x88 Ba\"\n"
        "key Backspace\n"
        "key backspace\n"
        "key Left\n"
        "key Backspace\n"
        "type x\n"
        "key space\n"  // typing keys type their character, as in the window
        "key shift+y\n"
        "dump " + dump.string() + "\n"
        "key Enter\n"
        "tap Pick\n"
        "expect-screen MediaPickerController\n"
        "expect-text \"Zebra Crossing\"\n"
        "type zeb\n"
        "tap \"Zebra Crossing\"\n"
        "expect-text \"picked: Zebra Crossing\"\n"
        "tap Pick\n"
        "expect-screen MediaPickerController\n"
        "drop " + dropped.string() + "\n"
        "expect-text \"picked: Tone_Title\"\n"
        "expect-screen FormScreen\n");
    ASSERT_EQ(result.exitCode, 0) << result.message;

    std::ifstream in(dump);
    auto tree = nlohmann::json::parse(in);
    // The result points into tree, which therefore has to stay alive and unchanged for the checks
    // below.
    auto field = findOutlet(tree["window"], "nameField");
    ASSERT_TRUE(field);
    EXPECT_EQ((*field)["text"], "Zox Y ");  // the letter with its mark went as one
    EXPECT_EQ((*field)["placeholder"], "Your name");
    EXPECT_EQ((*field)["editing"], true);
}

TEST_F(KeyboardHostTest, KeyboardCommandsFailClearly) {
    struct Case {
        const char* script;
        const char* message;
    };
    // Each message is looked for anywhere in the result, so the runner may put text around it. The
    // scripts that name a field check the arguments or the key, not a lack of focus.
    const Case cases[] = {
        {"type hello\n", "no text field has the keyboard"},
        {"key Backspace\n", "no text field has the keyboard"},
        {"type @nameField x\nkey Hyper\n", "unknown key"},
        {"type @echo hello\n", "@echo is not a text field"},
        {"drop /no/such/song.mp3\n", "no file /no/such/song.mp3"},
        {"wheel @nameField 0\n", "usage: wheel @outlet DX DY [ctrl]"},
        {"wheel @nameField 0 -1 shift\n", "usage: wheel @outlet DX DY [ctrl]"},
        {"wheel @nameField down 1\n", "bad wheel steps"},
        {"wheel @nobody 0 1\n", "no visible view fills the outlet nobody"},
        {"hover @nameField @echo\n", "usage: hover @outlet"},
        // Keys the editor uses parse; with nothing to answer them they fail as any key does.
        {"key [\n", "nothing on screen answers the key ["},
        {"key +\n", "nothing on screen answers the key +"},
        {"key shift+-\n", "nothing on screen answers the key shift+-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto result = runScript(c.script, 0.2);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
        // A case that typed into the field may leave it with the keyboard, and the next case would
        // then send its keys there instead of finding nobody to answer.
        if (auto f = TextField::firstResponder()) f->resignFirstResponder();
    }
}

// The window host turns SDL's text input and editing keys into edits of the field that has the
// keyboard, and a file dropped on the window into the application's drop notification.
class KeyboardDelegate : public ApplicationDelegate {
public:
    explicit KeyboardDelegate(std::string dropPath) : m_dropPath(std::move(dropPath)) {}
    bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary&) override {
        window = std::make_shared<Window>(Screen::mainScreen().bounds());
        field = TextField::create(Rect{20, 20, 280, 32});
        window->addSubview(field);
        window->makeKeyAndVisible();
        // SDL text carries no target, so the field must own the keyboard before the first event is
        // handled.
        field->becomeFirstResponder();
        field->addAction([this](Control&) { ++exits; }, ControlEvent::EditingDidEndOnExit);
        // The observation is kept in a member so that it lasts beyond this method, until the drop
        // arrives.
        drops = foundation::NotificationCenter::defaultCenter().addObserver(
            ApplicationDidReceiveDroppedFileNotification, nullptr, [this](const foundation::Notification& n) {
                dropped = n.userInfo.at(ApplicationDroppedFilePathKey).asString();
            });
        // Runs from the main loop, after the launch method has returned. The events are queued in
        // one go and keep their order: "Zoë" loses its last letter, x makes "Zox", Left puts the
        // caret before the x, and y makes "Zoyx". Return then ends the editing, so the text after
        // it finds no field.
        foundation::RunLoop::main().after(0.2, [this] {
            auto text = [](const char* s) {
                SDL_Event e{};
                e.type = SDL_TEXTINPUT;
                // The text field holds a terminated string of at most 31 bytes.
                std::snprintf(e.text.text, sizeof e.text.text, "%s", s);
                SDL_PushEvent(&e);
            };
            // Sends the press alone, with no release. The zeroed event also means that no modifier
            // is held.
            auto key = [](SDL_Keycode sym) {
                SDL_Event e{};
                e.type = SDL_KEYDOWN;
                e.key.state = SDL_PRESSED;
                e.key.keysym.sym = sym;
                SDL_PushEvent(&e);
            };
            text("Zo\xC3\xAB");
            key(SDLK_BACKSPACE);
            text("x");
            key(SDLK_LEFT);
            text("y");
            key(SDLK_RETURN);
            text("ignored: no keyboard owner");
            SDL_Event drop{};
            drop.type = SDL_DROPFILE;
            // In SDL 2 the receiver of a drop event frees the path with SDL_free, so it must come
            // from SDL's own allocator and not point into the member string.
            drop.drop.file = SDL_strdup(m_dropPath.c_str());
            SDL_PushEvent(&drop);
        });
        // Comes 0.4 seconds after the events above, which leaves the host time to handle them.
        // Without a quit event runWindowHost would not return.
        foundation::RunLoop::main().after(0.6, [] {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        });
        return true;
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    foundation::Observation drops;
    std::string dropped;
    int exits = 0;

private:
    std::string m_dropPath;
};

using WindowKeyboardTest = WindowHostTest;

TEST_F(WindowKeyboardTest, TextInputEditingKeysAndDroppedFilesReachTheApplication) {
    std::string song = (dir() / "Dropped Song.mp3").string();
    auto delegate = std::make_shared<KeyboardDelegate>(song);
    // The factory hands out a delegate the test also holds, so its fields can still be read after
    // the host has ended.
    int status = host::runWindowHost(host::HostOptions{}, [delegate] { return delegate; });
    if (status != 0) GTEST_SKIP() << "no video driver to open a window";
    EXPECT_EQ(delegate->field->text(), "Zoyx");
    EXPECT_EQ(delegate->exits, 1);
    // Return gave the keyboard up, which is also why the text sent after it is missing from
    // "Zoyx".
    EXPECT_FALSE(delegate->field->isFirstResponder());
    EXPECT_EQ(delegate->dropped, song);
}

}  // namespace
