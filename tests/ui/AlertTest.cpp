/*
 * Follows alerts from being shown to being dismissed: the delegate's calls, the queue behind the
 * alert on screen, the keys and the fit of the button titles. The listener turns callbacks into
 * strings, so a test compares a whole sequence at once. Alerts are answered by a tap in the
 * window, by button index, by a key command or by a dismissal in code. An animated dismissal takes
 * the alert off the visible list at once but reports didDismiss only when the fade ends, so tests
 * check before and after advancing the manual clock.
 */
#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommand.h"
#include "tests/ui/ControllerSupport.h"

using namespace ui;
using uitest::Events;

namespace {

// Each string carries the button's index, so a wrong button, a repeated call and a wrong order all
// show up in the same comparison. One listener may serve several alerts.
class Listener : public AlertViewDelegate {
public:
    Events events;
    void clickedButtonAtIndex(AlertView& a, int i) override { events.push_back("clicked " + std::to_string(i) + " tag " + std::to_string(a.tag())); }
    void willDismissWithButtonIndex(AlertView&, int i) override { events.push_back("willDismiss " + std::to_string(i)); }
    void didDismissWithButtonIndex(AlertView&, int i) override { events.push_back("didDismiss " + std::to_string(i)); }
};

// Searches depth first, the root included, and returns the first button whose title matches
// exactly, or null if there is none. The root itself must not be null, as its subviews are read
// without a check.
std::shared_ptr<Button> findButton(const ViewPtr& root, const std::string& title) {
    if (auto b = std::dynamic_pointer_cast<Button>(root); b && b->currentTitle() == title) return b;
    for (auto& sub : root->subviews())
        if (auto found = findButton(sub, title)) return found;
    return nullptr;
}

using AlertTest = uitest::ControllerTest;

TEST_F(AlertTest, TappedButtonReportsClickThenWillThenDidDismiss) {
    auto listener = std::make_shared<Listener>();
    auto alert = std::make_shared<AlertView>("Saved", "Your ringtone is ready.", listener, "OK",
                                             std::vector<std::string>{"Show me"});
    alert->setTag(2);
    // A cancel title takes index 0 and the other buttons follow it, which makes "Show me" button
    // 1.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    alert->show();
    alert->show();  // a second show does nothing
    auto& app = Application::sharedApplication();
    ASSERT_EQ(app.visibleAlerts().size(), 1u);
    EXPECT_EQ(app.visibleAlerts()[0], alert);
    ASSERT_TRUE(alert->alertView());
    EXPECT_EQ(alert->alertView()->superview(), m_window);

    auto button = findButton(alert->alertView(), "Show me");
    ASSERT_TRUE(button);
    // Goes through the window's own touch handling at the button's centre, unlike the tests that
    // call tapButtonAtIndex.
    m_window->tap(centerInWindow(*button));
    // No didDismiss yet: the clock has not moved since the tap, so the fade is still running.
    EXPECT_EQ(listener->events, (Events{"clicked 1 tag 2", "willDismiss 1"}));
    EXPECT_TRUE(app.visibleAlerts().empty()) << "off the list as soon as it starts to go";

    m_window->tap(centerInWindow(*button));  // a tap during the fade does nothing
    advance(0.5);
    EXPECT_EQ(listener->events, (Events{"clicked 1 tag 2", "willDismiss 1", "didDismiss 1"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->alertView(), nullptr);
    EXPECT_EQ(m_window->subviews().size(), 0u);
}

TEST_F(AlertTest, DismissInCodeSkipsTheClickAndUnanimatedEndsAtOnce) {
    auto listener = std::make_shared<Listener>();
    auto alert = std::make_shared<AlertView>("T", "M", listener, "Cancel", std::vector<std::string>{"A", "B"});
    alert->show();
    // Without animation both calls are made before this returns, so the clock need not advance. No
    // "clicked" is reported, because no button was tapped.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(listener->events, (Events{"willDismiss 0", "didDismiss 0"}));
    EXPECT_TRUE(Application::sharedApplication().visibleAlerts().empty());
    // Titles are still answered after the dismissal. The indices are Cancel 0, A 1 and B 2; 3 is
    // past the end and gives an empty string.
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "B");
    EXPECT_EQ(alert->buttonTitleAtIndex(3), "");
    EXPECT_EQ(alert->indexOfButtonWithTitle("A"), 1);
}

TEST_F(AlertTest, AlertWithoutCancelOrDelegateStillWorks) {
    auto alert = std::make_shared<AlertView>("Failed!", "Your ringtone is not created.", std::weak_ptr<AlertViewDelegate>{},
                                             "", std::vector<std::string>{"OK"});
    // An empty cancel title means no cancel button: its index is -1 and the other buttons start at
    // 0 instead of 1.
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 0);
    // A weak pointer watches the lifetime without extending it; once the strong one is reset, only
    // the application can be keeping the alert.
    std::weak_ptr<AlertView> weak = alert;
    alert->show();
    alert.reset();
    ASSERT_FALSE(weak.expired()) << "the application keeps a shown alert alive";
    weak.lock()->tapButtonAtIndex(0);
    advance(0.5);
    EXPECT_TRUE(weak.expired()) << "and lets it go once dismissed";
}

TEST_F(AlertTest, AnAlertShownBeforeAnyWindowIsKeyIsDrawnOnTopOnceOneIs) {
    // Drops the fixture's window, which leaves the application without a key window to draw in.
    m_window.reset();
    ASSERT_FALSE(Application::sharedApplication().keyWindow());
    auto listener = std::make_shared<Listener>();
    auto alert = std::make_shared<AlertView>("Rate", "", listener, "No, Thanks", std::vector<std::string>{"Rate", "Later"});
    // Counting from the cancel button: "No, Thanks" is 0, "Rate" 1 and "Later" 2.
    alert->setPreferredButtonIndex(2);
    alert->show();
    auto window = std::make_shared<Window>(Screen::mainScreen().bounds());
    window->addSubview(View::create(window->bounds()));
    // Becoming key is the moment when the alert that was shown earlier gets its view in this
    // window.
    window->makeKeyAndVisible();
    ASSERT_TRUE(alert->alertView());
    EXPECT_EQ(alert->alertView()->window(), window);
    // What the launch adds later still lies under it.
    window->addSubview(View::create(window->bounds()));
    // The last subview is the topmost, so the alert must stay last even after another view is
    // added.
    EXPECT_EQ(window->subviews().back(), alert->alertView());
    // The preferred button is the bold one and the one Return presses.
    EXPECT_TRUE(findButton(alert->alertView(), "Later")->titleLabel()->font().isBold());
    EXPECT_FALSE(findButton(alert->alertView(), "No, Thanks")->titleLabel()->font().isBold());
    EXPECT_TRUE(alert->handleKeyCommand(*KeyCommand::named("return")));
    // Only the first event is compared, as the dismissal adds more behind it. The tag is 0 because
    // none was set.
    EXPECT_EQ(listener->events.front(), "clicked 2 tag 0");
}

TEST_F(AlertTest, ReturnPressesTheCancelButtonUnlessAnotherIsPreferred) {
    struct Case {
        std::string cancel;
        std::vector<std::string> others;
        int preferred;
    };
    // None of these alerts sets a preference, so the default is tested. It is index 0 each time:
    // the cancel button where there is one, otherwise the first of the others.
    for (const Case& c : {Case{"OK", {"Don't show again"}, 0}, Case{"", {"OK"}, 0}, Case{"", {"A", "B"}, 0}}) {
        auto alert = std::make_shared<AlertView>("T", "", std::weak_ptr<AlertViewDelegate>{}, c.cancel, c.others);
        EXPECT_EQ(alert->preferredButtonIndex(), c.preferred) << c.cancel;
    }
}

TEST_F(AlertTest, DelegateThatWentAwayIsNotCalled) {
    auto listener = std::make_shared<Listener>();
    auto alert = std::make_shared<AlertView>("T", "", listener, "OK");
    alert->show();
    // Frees the listener, since the alert holds its delegate only weakly. The tap that follows
    // must still close the alert.
    listener.reset();
    alert->tapButtonAtIndex(0);
    advance(0.5);
    EXPECT_FALSE(alert->isVisible());
}

// Alerts never pile up: one is on screen, the rest wait and come in turn as each is answered; a
// waiting one dismissed in code leaves the queue. The box is opaque, so nothing behind it shows.
TEST_F(AlertTest, AlertsComeOneAtATimeInTheOrderShown) {
    auto& app = Application::sharedApplication();
    auto listener = std::make_shared<Listener>();
    auto make = [&](const std::string& title) {
        auto a = std::make_shared<AlertView>(title, "", listener, "OK");
        a->show();
        return a;
    };
    // Declarators are initialised from left to right, so the alerts are shown in exactly this
    // order: the first takes the screen and the other three queue.
    auto hint = make("How it works"), nag = make("Welcome"), damaged = make("Cannot open"), rate = make("Rate");
    nag->show();  // shown again while waiting: still once in the queue
    ASSERT_EQ(app.visibleAlerts(), (std::vector<std::shared_ptr<AlertView>>{hint}));
    EXPECT_EQ(app.queuedAlerts(), (std::vector<std::shared_ptr<AlertView>>{nag, damaged, rate}));
    EXPECT_FALSE(nag->isVisible());
    EXPECT_TRUE(nag->isQueued());
    EXPECT_EQ(m_window->subviews().size(), 1u) << "only the alert on screen is drawn";
    ASSERT_TRUE(hint->alertView() && hint->alertView()->subviews().size() == 1);
    EXPECT_EQ(hint->alertView()->subviews()[0]->backgroundColor().alpha(), 1.0);

    // An alert that was never on screen still reports both dismissal calls to its delegate.
    rate->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(listener->events, (Events{"willDismiss 0", "didDismiss 0"}));
    EXPECT_FALSE(rate->isQueued());

    // With another alert waiting there is no fade to wait for: the clock stands still, yet the
    // window already holds the next alert's view alone.
    hint->tapButtonAtIndex(0);
    ASSERT_EQ(app.visibleAlerts(), (std::vector<std::shared_ptr<AlertView>>{nag})) << "the next takes its place at once";
    EXPECT_EQ(nag->alertView()->superview(), m_window);
    EXPECT_EQ(m_window->subviews().size(), 1u);
    EXPECT_TRUE(nag->handleKeyCommand(*KeyCommand::named("return")));
    ASSERT_EQ(app.visibleAlerts(), (std::vector<std::shared_ptr<AlertView>>{damaged}));
    // The last one fades out; one shown meanwhile ends that fade and is alone on screen.
    damaged->tapButtonAtIndex(0);
    // Nothing is queued behind this one, so the single view left is its own, still fading.
    EXPECT_EQ(m_window->subviews().size(), 1u);
    auto late = make("Late");
    EXPECT_EQ(m_window->subviews().size(), 1u);
    EXPECT_FALSE(damaged->isVisible());
    late->tapButtonAtIndex(0);
    advance(0.5);
    EXPECT_TRUE(app.visibleAlerts().empty());
    EXPECT_TRUE(app.queuedAlerts().empty());
    EXPECT_EQ(m_window->subviews().size(), 0u);
    // One for each alert: rate, hint, nag, damaged and late. A fade cut short must still report
    // its end, and only once.
    EXPECT_EQ(std::count(listener->events.begin(), listener->events.end(), "didDismiss 0"), 5);
}

// A button's title is never cut: a long pair is stacked, a longer one widens the box, and one
// wider than the screen wraps inside a taller button; each title keeps clear of the box's edges.
TEST_F(AlertTest, ButtonTitlesAreNeverCut) {
    struct Case {
        const char* device;
        std::string cancel;
        std::vector<std::string> others;
    };
    const std::string huge = "Remind me again about rating this application some other day, please, when I have time";
    const Case cases[] = {
        {"iphone-4in", "OK", {"Don't show again"}},
        {"iphone-3.5", "Later", {"Remind me tomorrow morning"}},
        {"iphone-4in", "No, Thanks", {"Rate Tonesmith on the store page now", "Remind Me Later"}},
        {"iphone-3.5", "", {huge}},
        {"ipad", "Cancel", {huge}},
    };
    for (const auto& c : cases) {
        // Replaces the window and the screen's size, so it has to come before the alert is shown
        // and the bounds are read.
        setDevice(c.device);
        auto alert = std::make_shared<AlertView>("How it works", "A message.", std::weak_ptr<AlertViewDelegate>{}, c.cancel,
                                                 c.others);
        alert->show();
        auto box = alert->alertView()->subviews().at(0);
        Rect screen = Screen::mainScreen().bounds();
        EXPECT_TRUE(screen.contains(box->frame())) << c.device << " " << c.others[0];
        for (const auto& title : alert->buttonTitles()) {
            auto button = findButton(alert->alertView(), title);
            ASSERT_TRUE(button);
            // The title label's frame is settled by the button's layout, so that has to run before
            // the label is measured.
            button->layoutIfNeeded();
            auto label = button->titleLabel();
            // The label sits inside the button, so its bounds are converted to the box's
            // coordinates before the 8-point margins are checked.
            Rect inBox = label->convertRectToView(label->bounds(), box.get());
            EXPECT_GE(inBox.x(), 8) << title;
            EXPECT_LE(inBox.maxX(), box->bounds().width() - 8) << title;
            // The whole text fits the label: on one line, or wrapped within its height.
            Size needed = label->sizeThatFits(Size{label->bounds().width(), 10000});
            if (label->numberOfLines() == 1) {
                // With practically unlimited width the label reports the length of its text on one
                // line; if that exceeds the real width, the title would be cut.
                EXPECT_LE(label->sizeThatFits(Size{1e6, 1000}).width, label->bounds().width() + 0.5) << title;
            } else {
                EXPECT_LE(needed.height, label->bounds().height() + 0.5) << title;
                // The button must be tall enough as well, or wrapped lines that fit the label
                // could run out of the button.
                EXPECT_GE(button->bounds().height(), needed.height) << title;
            }
        }
        // Ends the alert at once, so that the next case's alert is shown and not queued behind
        // this one.
        alert->dismissWithClickedButtonIndex(0, false);
    }
}

}  // namespace
