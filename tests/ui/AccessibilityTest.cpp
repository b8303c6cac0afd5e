// What screen readers are told of the view tree: roles and names by class, the exposed children
// (decoration left out, parts of a control kept inside it, rows in the list's order), actions that
// act as a tap does, text set as typing it would, and the notifications of what changed.
#include <gtest/gtest.h>

#include "ViewSupport.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// One object answers as both data source and delegate. It builds a cell on request and records
// each picked row, so a test can tell that an accessible action reached the table's ordinary
// selection callback.
class FiveRows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<IndexPath> selected;
    int numberOfRowsInSection(TableView&, int) override { return 5; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        // A reused cell still holds the texts of the row it last showed, so both labels are
        // written below for new and recycled cells alike.
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = TableViewCell::create(TableViewCellStyle::Subtitle, "Cell");
        cell->textLabel()->setText("Song " + std::to_string(ip.row));
        cell->detailTextLabel()->setText("Artist");
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
};

// Gives each test a key window with one root view and a record of what was announced. The loop is
// declared first, so it is built before the window and the screen and destroyed after them.
struct Accessibility : ::testing::Test {
    testsupport::ManualMainLoop loop{100};
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 480});
    std::shared_ptr<View> screen = View::create({0, 0, 320, 480});
    // The view pointers serve only for comparing identity; they keep nothing alive and must not be
    // dereferenced. Entries pile up for the whole test.
    std::vector<std::pair<AccessibilityNotification, View*>> heard;

    void SetUp() override {
        // The application object is shared by all tests in the process, so it is reset on both
        // sides of a test.
        Application::sharedApplication().reset();
        window->addSubview(screen);
        window->makeKeyAndVisible();
        // Set after the window has become key, so that announcements made by the set-up itself
        // stay out of the record.
        setAccessibilityObserver([this](AccessibilityNotification n, View* v, const std::string&) { heard.emplace_back(n, v); });
    }
    void TearDown() override {
        // The observer captures this fixture. It must go before the fixture does, or a later
        // announcement would write into a destroyed vector.
        setAccessibilityObserver({});
        // The first responder and the focused view are reached without any window, so they would
        // carry over into the next test if left set.
        if (auto f = TextField::firstResponder()) f->resignFirstResponder();
        setFocusedView(nullptr);
        Application::sharedApplication().reset();
    }
    // Returns the same pointer with its concrete type, so a test can create, attach and keep a
    // view in one expression.
    template <class V>
    std::shared_ptr<V> add(std::shared_ptr<V> view) {
        screen->addSubview(view);
        return view;
    }
    // Asks only whether this kind was announced for this very view at some time since the set-up.
    // Order and number are not checked, so a match from an earlier step counts too.
    bool heardOf(AccessibilityNotification n, const View* v) const {
        for (auto& [kind, view] : heard)
            if (kind == n && view == v) return true;
        return false;
    }
};

// None of these views is put on the screen: each description has to come from the view's own class
// and settings.
TEST_F(Accessibility, EachClassSaysItsRoleAndName) {
    auto titled = Button::create({0, 0, 60, 30});
    titled->setTitle("Save");
    titled->setToolTip("Save the tone");
    auto tipOnly = Button::create({0, 40, 60, 30});
    tipOnly->setToolTip("Music");
    auto labelled = Button::create({0, 80, 60, 30});
    labelled->setTitle("m4r");
    labelled->setAccessibilityLabel("Format");
    auto backdrop = Button::create({0, 120, 60, 30});
    backdrop->setUserInteractionEnabled(false);
    auto field = TextField::create({0, 160, 100, 30});
    field->setPlaceholder("Search");
    auto text = Label::create({0, 200, 100, 20});
    text->setText("Create Ringtone");
    auto reading = Label::create({0, 220, 100, 20});
    reading->setText("0:12.5");
    // The set label takes over the name, so the text moves to the description: name "Segment
    // length", description "0:12.5".
    reading->setAccessibilityLabel("Segment length");
    auto empty = Label::create({0, 240, 100, 20});
    auto picture = ImageView::create({0, 260, 10, 10});
    auto described = ImageView::create({0, 270, 10, 10});
    described->setAccessibilityLabel("Album art");
    struct Case {
        const char* what;
        std::shared_ptr<View> view;
        AccessibleRole role;
        std::string name, description;
    };
    const Case cases[] = {
        {"a title comes before the tool tip", titled, AccessibleRole::PushButton, "Save", ""},
        {"a round button is called by its tool tip", tipOnly, AccessibleRole::PushButton, "Music", ""},
        {"a label set comes first", labelled, AccessibleRole::PushButton, "Format", ""},
        {"a button that takes no touch is a picture", backdrop, AccessibleRole::None, "", ""},
        {"a field is called by its placeholder", field, AccessibleRole::TextField, "Search", ""},
        {"a label says its text", text, AccessibleRole::Label, "Create Ringtone", ""},
        {"a named reading says it as its description", reading, AccessibleRole::Label, "Segment length", "0:12.5"},
        {"an empty label says nothing", empty, AccessibleRole::None, "", ""},
        {"an undescribed picture is decoration", picture, AccessibleRole::None, "", ""},
        {"a described picture", described, AccessibleRole::Image, "Album art", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = accessibleDescription(*c.view);
        EXPECT_EQ(d.role, c.role);
        // With the role None only the role is compared; the empty strings in those table rows are
        // placeholders.
        if (c.role == AccessibleRole::None) continue;
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.description, c.description);
    }
}

TEST_F(Accessibility, ChildrenLeaveOutWhatIsNotShownAndKeepAControlsPartsInside) {
    auto group = add(View::create({0, 0, 320, 100}));  // a plain container: its children stand in its place
    auto save = Button::create({200, 10, 60, 30});
    save->setTitle("Save");
    auto music = Button::create({10, 10, 60, 30});
    music->setToolTip("Music");
    auto hidden = Button::create({100, 10, 60, 30});
    hidden->setTitle("Hidden");
    hidden->setHidden(true);
    // Save is added before Music although it lies further right (x 200 against 10), so the order
    // expected below can only come from the positions.
    for (const auto& b : {save, music, hidden}) group->addSubview(b);
    auto below = add(Label::create({0, 200, 100, 20}));
    below->setText("Below");

    std::vector<std::string> names;
    for (auto& child : accessibleChildren(*screen)) names.push_back(accessibleDescription(*child).name);
    // In reading order: the row left to right, then what lies below.
    EXPECT_EQ(names, (std::vector<std::string>{"Music", "Save", "Below"}));
    EXPECT_TRUE(accessibleChildren(*save).empty()) << "a button's title is not a child of its own";
}

TEST_F(Accessibility, AListsRowsComeInOrderAndActivateAsATapDoes) {
    auto rows = std::make_shared<FiveRows>();
    auto list = add(TableView::create({0, 0, 320, 480}));
    list->setDataSource(rows);
    list->setDelegate(rows);
    // This test never advances the loop, so the layout is forced by hand before the rows are read.
    window->layoutIfNeeded();
    auto items = accessibleChildren(*list);
    // Has to stop the test on failure, since items 2 and 3 are indexed further down.
    ASSERT_EQ(items.size(), 5u);
    for (size_t i = 0; i < items.size(); ++i) {
        auto d = accessibleDescription(*items[i]);
        EXPECT_EQ(d.role, AccessibleRole::ListItem);
        EXPECT_EQ(d.name, "Song " + std::to_string(i));
        EXPECT_EQ(d.description, "Artist");
    }
    // Moves the keyboard row without picking it: the delegate's record, checked after the
    // activation, must hold row 3 alone and not row 2.
    ASSERT_TRUE(list->setKeyboardRow(IndexPath{0, 2}));
    EXPECT_TRUE(heardOf(AccessibilityNotification::SelectionChanged, list.get()));
    EXPECT_TRUE(accessibleDescription(*items[2]).states & AccessibleState::Selected);
    EXPECT_FALSE(list->setKeyboardRow(IndexPath{0, 9})) << "a row the list does not have";

    EXPECT_TRUE(performAccessibleAction(*items[3], "activate"));
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 3}}));
    // An action name that a row does not offer is refused through the return value.
    EXPECT_FALSE(performAccessibleAction(*items[3], "toggle"));
}

TEST_F(Accessibility, PressActsAsATapAndTextIsTypedWhole) {
    auto button = add(Button::create({0, 0, 60, 30}));
    button->setTitle("Play");
    int taps = 0;
    button->addAction([&](Control&) { ++taps; }, ControlEvent::TouchUpInside);
    EXPECT_TRUE(performAccessibleAction(*button, "press"));
    EXPECT_EQ(taps, 1);
    button->setEnabled(false);
    EXPECT_TRUE(heardOf(AccessibilityNotification::StateChanged, button.get()));
    EXPECT_TRUE(accessibleDescription(*button).states & AccessibleState::Disabled);
    EXPECT_FALSE(performAccessibleAction(*button, "press")) << "a disabled button refuses";
    // The false result alone would not prove that the handler stayed silent; the count still being
    // 1 does.
    EXPECT_EQ(taps, 1);

    auto field = add(TextField::create({0, 40, 100, 30}));
    field->setText("0:10.0");
    int edits = 0;
    field->addAction([&](Control&) { ++edits; }, ControlEvent::EditingChanged);
    // Replaces the old "0:10.0" as a whole instead of adding to it, and also moves the focus to
    // the field, as the checks below show.
    ASSERT_TRUE(setAccessibleText(*field, "1:02.5"));
    EXPECT_EQ(field->text(), "1:02.5");
    // At least one edit is required, not exactly one, so the text may arrive in a single change or
    // in several.
    EXPECT_GE(edits, 1) << "the screen sees the change as typing";
    EXPECT_EQ(focusedView(), field);
    EXPECT_TRUE(heardOf(AccessibilityNotification::FocusChanged, field.get()));
    EXPECT_TRUE(heardOf(AccessibilityNotification::TextChanged, field.get()));
    auto d = accessibleDescription(*field);
    EXPECT_EQ(d.text, "1:02.5");
    // "1:02.5" has six characters, so position 6 is the end of the text, where typing would leave
    // the caret.
    EXPECT_EQ(d.caret, 6u);
    EXPECT_FALSE(setAccessibleText(*button, "x")) << "only fields take text";
}

TEST_F(Accessibility, AnOwnerAddsToWhatTheClassSays) {
    auto marker = add(Button::create({0, 0, 20, 100}));
    double at = 3;
    marker->setAccessibilityLabel("Start marker");
    // Runs whenever a description is asked for and changes only what it assigns: the role becomes
    // Slider while the name set above stays. It captures the variable by reference, so a later
    // description shows the current value.
    marker->setAccessibilityAmender([&](AccessibleDescription& d) {
        d.role = AccessibleRole::Slider;
        d.value = AccessibleValue{at, 0, 30, 0.1};
    });
    // The returned flag becomes the result of setAccessibilityValue. A value over 30 is turned
    // down before anything is stored: 12.5 is kept, and 45 leaves 12.5 in place.
    marker->setAccessibilityValueSetter([&](double v) {
        if (v > 30) return false;
        at = v;
        return true;
    });
    auto d = accessibleDescription(*marker);
    EXPECT_EQ(d.role, AccessibleRole::Slider);
    EXPECT_EQ(d.name, "Start marker");
    ASSERT_TRUE(d.value);
    EXPECT_TRUE(marker->setAccessibilityValue(12.5));
    // A fresh description is taken here because the one read earlier is a copy that still holds 3.
    EXPECT_DOUBLE_EQ(accessibleDescription(*marker).value->current, 12.5);
    EXPECT_FALSE(marker->setAccessibilityValue(45));
    EXPECT_DOUBLE_EQ(at, 12.5);
    EXPECT_FALSE(View::create()->setAccessibilityValue(1)) << "a view without a setter has no value to set";
}

}  // namespace
