/*
 * Sends touches through a window to a button and checks which control events come out and which
 * targets and closures they reach. Named actions are looked up in the target's action table, so
 * the test target registers its own methods there and records the calls. The rest covers what the
 * button shows: images and titles for each state, values set by nib key, and the darkened picture
 * while pressed. A log capture shows when an action name could not be resolved.
 */
#include <gtest/gtest.h>

#include "ViewSupport.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"
#include "tests/support/LogCapture.h"

using namespace ui;

namespace {

// Keeps the last sender as a strong reference, so the target can hold a button alive after its
// window has let it go.
class Target : public foundation::Object {
public:
    std::vector<std::string> calls;
    std::shared_ptr<foundation::Object> lastSender;
    std::string className() const override { return "Target"; }
    const foundation::ActionTable& actionTable() const override {
        // Built once, on the first call, and shared by all instances. It links to the table of the
        // base class, so names not added here can still be found there.
        static const foundation::ActionTable table = [this] {
            foundation::ActionTable t(&Object::actionTable());
            // This name ends in a colon and its method takes the sender; the one without a colon
            // takes nothing.
            t.add("tapped:", &Target::tapped);
            t.add("down", &Target::down);
            return t;
        }();
        return table;
    }
    void tapped(const foundation::ObjectPtr& sender) {
        calls.push_back("tapped:");
        lastSender = sender;
    }
    void down() { calls.push_back("down"); }
};

struct ViewsControl : ::testing::Test {
    testsupport::ManualMainLoop loop{100};
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 480});
    std::shared_ptr<Button> button = Button::create({100, 100, 60, 40});
    std::shared_ptr<Target> target = std::make_shared<Target>();
    testsupport::LogCapture log;
    void SetUp() override { window->addSubview(button); }
};

}  // namespace

TEST_F(ViewsControl, TapSendsTouchDownAndUpInsideToTheTarget) {
    button->addTarget(target, "tapped:", ControlEvent::TouchUpInside);
    button->addTarget(target, "down", ControlEvent::TouchDown);
    // The button covers x 100 to 160 and y 100 to 140, so both touches of this test lie inside it.
    window->sendTouch(TouchPhase::Began, {110, 110});
    EXPECT_TRUE(button->isHighlighted());
    window->sendTouch(TouchPhase::Ended, {120, 120});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(target->calls, (std::vector<std::string>{"down", "tapped:"}));
    EXPECT_EQ(target->lastSender.get(), button.get());
}

TEST_F(ViewsControl, LiftingFarOutsideIsUpOutsideAndDraggingReportsEnterAndExit) {
    std::vector<std::string> events;
    // Makes a closure that adds the given name to the list. The list is held by reference and must
    // outlive the button's use of the closures.
    auto note = [&](const char* name) { return [&events, name](Control&) { events.push_back(name); }; };
    button->addAction(note("upInside"), ControlEvent::TouchUpInside);
    button->addAction(note("upOutside"), ControlEvent::TouchUpOutside);
    button->addAction(note("exit"), ControlEvent::TouchDragExit);
    button->addAction(note("enter"), ControlEvent::TouchDragEnter);
    window->sendTouch(TouchPhase::Began, {110, 110});
    window->sendTouch(TouchPhase::Moved, {200, 110});  // within the 70-point slop: still inside
    // Far beyond the slop on both axes, so this is the exit. The earlier move to x 200 was 40
    // points past the right edge and reported nothing.
    window->sendTouch(TouchPhase::Moved, {300, 300});
    EXPECT_FALSE(button->isHighlighted());
    window->sendTouch(TouchPhase::Moved, {120, 110});
    window->sendTouch(TouchPhase::Moved, {300, 300});
    window->sendTouch(TouchPhase::Ended, {300, 300});
    // Lifting outside gives upOutside in place of upInside, and the crossings before it appear in
    // the order they happened.
    EXPECT_EQ(events, (std::vector<std::string>{"exit", "enter", "exit", "upOutside"}));
}

TEST_F(ViewsControl, UnknownSelectorIsLoggedAndGoneTargetsAreSkipped) {
    button->addTarget(target, "noSuchAction:", ControlEvent::TouchUpInside);
    window->tap({110, 110});
    // The tap goes on after a name that the target does not know; the one trace is a log line that
    // names it.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("noSuchAction:"), std::string::npos);

    auto shortLived = std::make_shared<Target>();
    auto other = Button::create({0, 0, 50, 50});
    window->addSubview(other);
    other->addTarget(shortLived, "tapped:", ControlEvent::TouchUpInside);
    // The button does not keep its targets alive, so this destroys the target while its
    // registration stays behind.
    shortLived.reset();
    EXPECT_TRUE(window->tap({10, 10}));  // nothing to call, nothing to crash
    // Still the line from the first part: a target that is gone is skipped without logging, unlike
    // an unknown name.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ViewsControl, DisabledControlSendsNothingAndRemovingTargetsStopsActions) {
    button->addTarget(target, "tapped:", ControlEvent::TouchUpInside);
    button->setEnabled(false);
    window->tap({110, 110});
    EXPECT_TRUE(target->calls.empty());
    EXPECT_FALSE(button->isHighlighted());
    button->setEnabled(true);
    // The control is enabled again first, so the silence that follows comes from the removal and
    // not from the disabled state.
    button->removeTarget(target, "tapped:", ControlEvent::TouchUpInside);
    window->tap({110, 110});
    EXPECT_TRUE(target->calls.empty());
    // An action that removes the button from its window during delivery is safe.
    button->addAction([](Control& c) { c.removeFromSuperview(); }, ControlEvent::TouchUpInside);
    // Added after the closure that removes the button, so the call counted below shows that
    // delivery goes on once the button has left its window.
    button->addTarget(target, "tapped:", ControlEvent::TouchUpInside);
    std::weak_ptr<Button> weak = button;
    // From here the window holds the button, and the closure makes it let go in the middle of the
    // tap.
    button.reset();
    window->tap({110, 110});
    EXPECT_EQ(target->calls.size(), 1u);
    target->lastSender.reset();  // the sender was the last reference
    EXPECT_TRUE(weak.expired());
}

TEST_F(ViewsControl, ButtonStateValuesFallBackToNormal) {
    // Three separate images of equal size; the comparisons below are by pointer, so equal contents
    // do not confuse them.
    auto normal = Image::blank(10, 10), pressed = Image::blank(10, 10), chosen = Image::blank(10, 10);
    button->setImage(normal);
    button->setImage(pressed, ControlState::Highlighted);
    button->setImage(chosen, ControlState::Selected);
    button->setTitle("Play");
    button->setTitle("Stop", ControlState::Selected);
    EXPECT_EQ(button->currentImage(), normal);
    button->setHighlighted(true);
    EXPECT_EQ(button->currentImage(), pressed);
    EXPECT_EQ(button->imageView()->image(), pressed);
    EXPECT_EQ(button->currentTitle(), "Play");
    button->setSelected(true);  // highlighted + selected: the selected values
    EXPECT_EQ(button->currentImage(), chosen);
    EXPECT_EQ(button->titleLabel()->text(), "Stop");
    button->setHighlighted(false);
    button->setSelected(false);
    button->setEnabled(false);
    // No image was set for the disabled state, so the normal one is used.
    EXPECT_EQ(button->currentImage(), normal);
    // The state is a set of flags; with the other two cleared, the disabled flag is all that is
    // left.
    EXPECT_EQ(button->state(), unsigned(ControlState::Disabled));
}

TEST_F(ViewsControl, NibPropertiesSetPerStateValues) {
    EXPECT_TRUE(button->setNibProperty("title", foundation::Value("Save")));
    EXPECT_TRUE(button->setNibProperty("highlightedTitle", foundation::Value("Saving")));
    // A dictionary sets several states in one property, and a colour may be written as hex or by
    // name.
    EXPECT_TRUE(button->setNibProperty("titleColor", foundation::Value(foundation::Dictionary{
                                                         {"normal", "#ff0000"}, {"selected", "blue"}})));
    EXPECT_TRUE(button->setNibProperty("enabled", foundation::Value(false)));
    EXPECT_TRUE(button->setNibProperty("frame", foundation::Value("{{1, 2}, {3, 4}}")));
    // A rectangle without its size is refused and the frame set before it stays, as the check
    // further down shows.
    EXPECT_FALSE(button->setNibProperty("frame", foundation::Value("{{1, 2}}")));
    EXPECT_FALSE(button->setNibProperty("noSuchKey", foundation::Value(1)));
    EXPECT_EQ(button->titleForState(ControlState::Highlighted), "Saving");
    EXPECT_EQ(button->titleColorForState(ControlState::Normal), Color::redColor());
    EXPECT_EQ(button->titleColorForState(ControlState::Selected), Color::blueColor());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->frame(), Rect(1, 2, 3, 4));
    EXPECT_EQ(controlEventFromName("touchUpInside"), std::optional<ControlEvents>(ControlEvent::TouchUpInside));
    // An unknown event name gives an empty result, not some default event.
    EXPECT_FALSE(controlEventFromName("touchUpSideways"));
}

TEST_F(ViewsControl, PressedLookDarkensAPictureWithoutItsOwnVariant) {
    // A white picture makes the darkening easy to measure: white is 1 in each channel, so what is
    // left is the factor itself, about 0.65.
    GraphicsContext c({2, 2}, 1);
    c.setFillColor(Color::whiteColor());
    c.fillRect({0, 0, 2, 2});
    auto white = c.imageFromContext();
    button->setImage(white);
    button->setHighlighted(true);
    auto shown = button->imageView()->displayedImage();
    // The darkened version is a separate image, so the white one can come back unchanged when the
    // press ends.
    ASSERT_NE(shown, white);
    EXPECT_NEAR(shown->colorAt(0, 0).red(), 0.65, 0.01);
    EXPECT_EQ(button->imageView()->image(), white);  // what dumps report stays the picture itself
    button->setHighlighted(false);
    EXPECT_EQ(button->imageView()->displayedImage(), white);
    // With the adjustment off, a press shows the same image object as before.
    button->setAdjustsImageWhenHighlighted(false);
    button->setHighlighted(true);
    EXPECT_EQ(button->imageView()->displayedImage(), white);
}
