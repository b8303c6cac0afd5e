/*
 * Builds small nib property lists, loads them through Nib and checks the object tree, connections
 * and log messages that result. The fixture writes the nib files into a directory and opens a
 * Bundle on it. From there a test either asks an Owner for its view, which loads the nib and fills
 * its outlets, or calls Nib directly with or without an owner. The shared screen mixes valid
 * entries with unknown names, so one load shows both what is connected and what is skipped with a
 * log line. A tap then carries control from the window through the button to the owner's action
 * method.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include <unistd.h>
#include "tests/ui/ControllerSupport.h"

using namespace ui;
namespace fs = std::filesystem;

namespace {

class Owner : public ViewController {
public:
    using ViewController::ViewController;
    std::string className() const override { return "Owner"; }
    const foundation::OutletTable& outletTable() const override {
        // Built on the first call and shared by later Owner instances. The base table is fetched
        // with a qualified call: a plain virtual call would come back into this function while its
        // static is still being initialised. Passing that table's address to the constructor links
        // the two, so the base must outlive this one, which it does if it is a static as here.
        static const foundation::OutletTable table = [this] {
            foundation::OutletTable t(&this->ViewController::outletTable());
            t.add("playBtn", &Owner::playBtn);
            t.add("titleLabel", &Owner::titleLabel);
            return t;
        }();
        return table;
    }
    const foundation::ActionTable& actionTable() const override {
        static const foundation::ActionTable table = [this] {
            foundation::ActionTable t(&this->ViewController::actionTable());
            t.add("playButtonClicked:", &Owner::playButtonClicked);
            return t;
        }();
        return table;
    }
    // Counts calls and keeps the sender, so a test can tell a single wired action from a duplicate
    // one and see which object sent it.
    void playButtonClicked(const foundation::ObjectPtr& sender) {
        ++plays;
        lastSender = sender;
    }
    std::shared_ptr<Button> playBtn;
    // Weak, so the outlet does not keep the label alive; the view tree must still be held when a
    // test locks it.
    std::weak_ptr<Label> titleLabel;
    int plays = 0;
    foundation::ObjectPtr lastSender;
};

// An application class registered by name, noting that it was woken after loading.
class WaveThing : public View {
public:
    std::string className() const override { return "KTWaveThing"; }
    // Records whether a superview was already set at the time of the call, so the flag stays false
    // if waking came before the view was put in the tree.
    void awakeFromNib() override { awake = superview() != nullptr; }
    bool awake = false;
};

// The text is inserted without escaping, so callers pass complete, well-formed dict elements.
std::string plist(const std::string& objects) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>objects</key><array>" +
           objects + "</array></dict></plist>\n";
}

// Only the root frame varies between callers. The unknown class names the same outlet, playBtn, as
// the real button, so a loader that connected it anyway would disturb the check on that outlet.
// The button lists three actions of which one has both a known event and a known selector.
std::string screenNib(const std::string& rootFrame) {
    return plist(
        "<dict><key>class</key><string>View</string><key>outlet</key><string>view</string>"
        "<key>frame</key><string>" + rootFrame + "</string><key>subviews</key><array>"
        "  <dict><key>class</key><string>Button</string><key>outlet</key><string>playBtn</string>"
        "    <key>frame</key><string>{{130, 420}, {60, 60}}</string><key>tag</key><integer>7</integer>"
        "    <key>title</key><string>Play</string>"
        "    <key>actions</key><array>"
        "      <dict><key>event</key><string>touchUpInside</string><key>selector</key><string>playButtonClicked:</string></dict>"
        "      <dict><key>event</key><string>touchUpInside</string><key>selector</key><string>noSuchAction:</string></dict>"
        "      <dict><key>event</key><string>sideways</string><key>selector</key><string>playButtonClicked:</string></dict>"
        "    </array></dict>"
        "  <dict><key>class</key><string>Label</string><key>outlet</key><string>titleLabel</string>"
        "    <key>frame</key><string>{{10, 10}, {300, 30}}</string><key>text</key><string>Hello</string>"
        "    <key>backgroundColor</key><string>1 0 0 1</string><key>alpha</key><real>0.5</real>"
        "    <key>hidden</key><true/></dict>"
        "  <dict><key>class</key><string>NoSuchView</string><key>outlet</key><string>playBtn</string>"
        "    <key>subviews</key><array><dict><key>class</key><string>Label</string></dict></array></dict>"
        "  <dict><key>class</key><string>Label</string><key>outlet</key><string>noSuchOutlet</string></dict>"
        "  <dict><key>class</key><string>KTWaveThing</string><key>frame</key><string>{{0, 100}, {320, 200}}</string></dict>"
        "</array></dict>");
}

// The files and the bundle are made anew for each test, and the class name is registered again
// each time, so registration has to accept a repeated name when tests share a process.
class NibTest : public uitest::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        write("Screen.nib", screenNib("{{0, 0}, {320, 504}}"));
        write("Screen-iPad.nib", screenNib("{{0, 0}, {768, 960}}"));
        // Cut off with its tags still open, so parsing itself fails. NoObjects.nib below parses as
        // XML but has an array at its root, so the failure there is the absent "objects" key.
        write("Broken.nib", "<plist><dict><key>objects</key><array><dict>");
        write("NoObjects.nib", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
        m_bundle = std::make_unique<foundation::Bundle>(dir());
        Nib::registerClass<WaveThing>("KTWaveThing");
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before a nib
    // is loaded from it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir() / name) << text; }
    std::unique_ptr<foundation::Bundle> m_bundle;
};

TEST_F(NibTest, ScreenLoadsItsViewWithOutletsPropertiesAndActions) {
    auto owner = std::make_shared<Owner>("Screen", m_bundle.get());
    // Asking for the view is what triggers the load, so the outlets are read only after this call.
    auto view = owner->view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->frame(), (Rect{0, 0, 320, 504}));
    ASSERT_TRUE(owner->playBtn);
    EXPECT_EQ(owner->playBtn->superview(), view);
    EXPECT_EQ(owner->playBtn->frame(), (Rect{130, 420, 60, 60}));
    EXPECT_EQ(owner->playBtn->tag(), 7);
    EXPECT_EQ(owner->playBtn->currentTitle(), "Play");
    EXPECT_EQ(owner->playBtn->outletName(), "playBtn");
    EXPECT_EQ(Nib::outletNameFor(owner->playBtn.get()), "playBtn");

    auto label = owner->titleLabel.lock();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Hello");
    EXPECT_EQ(label->backgroundColor(), Color(1, 0, 0, 1));
    EXPECT_DOUBLE_EQ(label->alpha(), 0.5);
    EXPECT_TRUE(label->isHidden());

    // The unknown class is skipped with its subtree, the unknown outlet's view is kept unconnected,
    // and the application class is made through the registry and woken once connected.
    ASSERT_EQ(view->subviews().size(), 4u);
    // Five subviews are listed and NoSuchView, the third, is dropped: button, label, label without
    // a known outlet, then the wave view at index 3.
    auto wave = std::dynamic_pointer_cast<WaveThing>(view->subviews()[3]);
    ASSERT_TRUE(wave);
    EXPECT_TRUE(wave->awake);
    EXPECT_TRUE(logged("unknown class \"NoSuchView\""));
    EXPECT_TRUE(logged("no outlet noSuchOutlet"));
    EXPECT_TRUE(logged("no action noSuchAction:"));
    EXPECT_TRUE(logged("unknown control event sideways"));

    // Only the known action was wired: one tap, one call, the button as sender.
    m_window->addSubview(view);
    // The button's frame {130, 420, 60, 60} puts its centre at {160, 450} in the root view, below
    // the wave view, which ends at y 300.
    m_window->tap(centerInWindow(*owner->playBtn));
    EXPECT_EQ(owner->plays, 1);
    EXPECT_EQ(owner->lastSender, owner->playBtn);
}

TEST_F(NibTest, DeviceVariantsAreFoundByName) {
    // With a null owner the objects are still built, though there is nothing to connect outlets or
    // actions to. Each variant is asked for by its full name, and the widths 320 and 768 show
    // which file was read.
    auto phone = Nib::loadNibNamed("Screen", nullptr, m_bundle.get());
    auto pad = Nib::loadNibNamed("Screen-iPad", nullptr, m_bundle.get());
    ASSERT_TRUE(phone.ok()) << phone.message();
    ASSERT_TRUE(pad.ok()) << pad.message();
    auto phoneView = std::dynamic_pointer_cast<View>(phone.value().at(0));
    auto padView = std::dynamic_pointer_cast<View>(pad.value().at(0));
    ASSERT_TRUE(phoneView && padView);
    EXPECT_EQ(phoneView->frame().width(), 320);
    EXPECT_EQ(padView->frame().width(), 768);
    EXPECT_TRUE(logged("has no owner") || logged("no owner"));
}

TEST_F(NibTest, MissingAndMalformedNibsAreErrors) {
    struct Case {
        const char* name;
        const char* message;
    };
    // Each expected text is a fragment searched for in the message, so the wording around it may
    // change freely.
    for (auto c : {Case{"Missing", "no nib named Missing"}, Case{"Broken", "nib Broken"},
                   Case{"NoObjects", "\"objects\" array"}}) {
        auto loaded = Nib::loadNibNamed(c.name, nullptr, m_bundle.get());
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_NE(loaded.message().find(c.message), std::string::npos) << loaded.message();
    }
    // A screen whose nib is missing still gets a (plain) view.
    auto owner = std::make_shared<Owner>("Missing", m_bundle.get());
    ASSERT_TRUE(owner->view());
    EXPECT_EQ(owner->playBtn, nullptr);
}

TEST_F(NibTest, NibInstantiatesFreshObjectsEachTime) {
    auto nib = Nib::nibWithNibName("Screen", m_bundle.get());
    ASSERT_TRUE(nib.ok());
    auto first = std::make_shared<Owner>();
    auto second = std::make_shared<Owner>();
    // One loaded nib is instantiated twice. The pointers compared below differ only if each call
    // builds its own button rather than handing out a shared one.
    nib.value()->instantiateWithOwner(first);
    nib.value()->instantiateWithOwner(second);
    ASSERT_TRUE(first->playBtn && second->playBtn);
    EXPECT_NE(first->playBtn, second->playBtn);
}

TEST_F(NibTest, ControllersAndConnectionsInANib) {
    auto contents = foundation::parsePropertyList(plist(
        "<dict><key>class</key><string>NavigationController</string><key>outlet</key><string>navController</string>"
        "  <key>viewControllers</key><array>"
        "    <dict><key>class</key><string>ViewController</string><key>title</key><string>Root</string></dict>"
        "  </array></dict>"));
    ASSERT_TRUE(contents.ok()) << contents.message();
    // The nib is made from a parsed property list in memory, with no file or bundle involved.
    auto nib = Nib::nibWithContents(contents.value());
    ASSERT_TRUE(nib.ok());
    // Only top-level objects are returned: the root controller nested under viewControllers is
    // reached through the navigation controller, which is why one object is expected.
    auto objects = nib.value()->instantiateWithOwner(nullptr);
    ASSERT_EQ(objects.size(), 1u);
    auto nav = std::dynamic_pointer_cast<NavigationController>(objects[0]);
    ASSERT_TRUE(nav);
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController()->title(), "Root");
    // The outlet name is kept on the object even though there was no owner to connect it to.
    EXPECT_EQ(Nib::outletNameFor(nav.get()), "navController");
}

// Both forms need four numbers. A short list gives an empty result rather than a rectangle with
// zeros filled in.
TEST(NibRect, ParsesBothFrameForms) {
    EXPECT_EQ(Nib::parseRect("{{1, 2}, {3, 4}}"), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(Nib::parseRect("1 2 3 4"), (Rect{1, 2, 3, 4}));
    EXPECT_FALSE(Nib::parseRect("1 2 3"));
    EXPECT_FALSE(Nib::parseRect("{{1, 2}, {3}}"));
}

}  // namespace
