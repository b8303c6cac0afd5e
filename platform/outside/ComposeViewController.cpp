/*
 * Runs a compose form whose messages are written to an outbox folder instead of being transmitted.
 * The composer is a navigation controller that pushes one inner screen, which has the composer
 * fill in the form and routes its Cancel and Send buttons back to it. Each edit stores the new
 * text and then refreshes the title and the Send button. Sending checks for a refusal, composes
 * the text, writes the file and shows a notice; m_done makes sure that finished is called once,
 * whether by cancelling, failing or succeeding.
 */
#include "platform/outside/Composers.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/foundation/Container.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/outside/Settings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

namespace outside {

namespace fs = std::filesystem;

namespace {

// Written atomically: a reader never sees half a message.
foundation::Result<fs::path> writeToOutbox(const std::string& name, const std::string& contents) {
    // The folder is created on demand; one that already exists is not an error.
    fs::path folder = outboxFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return foundation::Error{"cannot create the outbox " + folder.string() + ": " + ec.message()};
    // The stamp goes between stem and extension: "mail.eml" becomes "mail-STAMP.eml". A name
    // without a dot is kept whole and gets no extension.
    auto dot = name.rfind('.');
    std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot);
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char stamp[32];
    std::tm tm{};
    // UTC, so names sort by time and do not jump when the time zone changes. The stamp takes 15
    // characters and a terminator, well within the buffer.
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    fs::path target;
    // Two messages in the same second would share a name, so the second gets "-2", the next "-3"
    // and so on. If the existence check itself fails, the loop ends and the write reports the
    // trouble.
    for (int n = 1;; ++n) {
        target = folder / (stem + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ext);
        if (!fs::exists(target, ec)) break;
    }
    if (auto written = foundation::writeFileAtomically(target, contents); !written)
        return foundation::Error{"cannot write " + written.message()};
    return target;
}

}  // namespace

fs::path outboxFolder() { return foundation::Container::library() / "Outbox"; }

// Only "TWRequest" can be offered, and it is unless the setting turns it off; other names give
// false.
bool systemOffersClass(const std::string& name) {
    if (name == "TWRequest") return Settings::shared().boolForKey(settings::kTweetService, true);
    return false;
}

// --- the compose screen -------------------------------------------------------------------------

class ComposeViewController::Screen : public ui::ViewController {
public:
    std::string className() const override { return "ComposeScreen"; }
    explicit Screen(ComposeViewController* owner) : m_owner(owner) {}

    const foundation::ActionTable& actionTable() const override {
        // Built once and shared by all screens. It holds member functions, not a particular
        // screen, and links to the base class's table.
        static const foundation::ActionTable table = [this] {
            foundation::ActionTable t(&ui::ViewController::actionTable());
            t.add("cancel:", &Screen::cancelTapped);
            t.add("send:", &Screen::sendTapped);
            return t;
        }();
        return table;
    }

    void loadView() override {
        auto view = ui::View::create(ui::Screen::mainScreen().applicationFrame());
        view->setBackgroundColor(ui::Color::whiteColor());
        view->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
        setView(view);
    }

    void viewDidLoad() override {
        auto cancel = std::make_shared<ui::BarButtonItem>("Cancel", ui::BarButtonItemStyle::Bordered,
                                                          weakAs<foundation::Object>(), "cancel:");
        // The button refers to the screen weakly, since the screen owns the button and a strong
        // reference would form a cycle.
        m_send = std::make_shared<ui::BarButtonItem>("Send", ui::BarButtonItemStyle::Done, weakAs<foundation::Object>(),
                                                     "send:");
        navigationItem()->setLeftBarButtonItem(cancel);
        navigationItem()->setRightBarButtonItem(m_send);
        // The form is built before the refresh, so that the first title and Send state are worked
        // out with the fields in place.
        if (m_owner) m_owner->buildForm(*view());
        refresh();
    }

    void viewDidAppear(bool animated) override {
        ui::ViewController::viewDidAppear(animated);
        if (!m_owner) return;
        // Takes the focus only when no field has it, so appearing again does not pull the user out
        // of the field being edited.
        if (auto field = m_owner->initialField(); field && !ui::TextField::firstResponder()) field->becomeFirstResponder();
    }

    void refresh() {
        // Edits may be reported before the view exists; nothing is lost, because viewDidLoad
        // refreshes at its end.
        if (!isViewLoaded() || !m_owner) return;
        setTitle(m_owner->screenTitle());
        if (m_send) m_send->setEnabled(m_owner->canSend());
    }

private:
    void cancelTapped(const foundation::ObjectPtr&) {
        if (m_owner) m_owner->cancel();
    }
    void sendTapped(const foundation::ObjectPtr&) {
        if (m_owner) m_owner->send();
    }
    // The composer owns this screen through its stack.
    ComposeViewController* m_owner;
    std::shared_ptr<ui::BarButtonItem> m_send;
};

ComposeViewController::ComposeViewController() { setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet); }

void ComposeViewController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    // Guards against pushing a second screen should the view be loaded again.
    if (!m_screen) {
        m_screen = std::make_shared<Screen>(this);
        pushViewController(m_screen, false);
        // Asking for the view loads it now, so the form's fields exist when this method returns
        // instead of at first display.
        m_screen->view();
    }
}

std::shared_ptr<ui::ViewController> ComposeViewController::composeScreen() const { return m_screen; }

void ComposeViewController::contentChanged() {
    if (m_screen) m_screen->refresh();
}

std::shared_ptr<ui::TextField> ComposeViewController::addHeaderRow(ui::View& content, double y, const std::string& label,
                                                                   const std::string& outlet,
                                                                   const std::string& placeholder) {
    const double width = content.bounds().width();
    auto name = ui::Label::create({12, y, 80, kRowHeight});
    name->setText(label);
    name->setFont(ui::Font::systemFontOfSize(15));
    name->setTextColor(ui::Color::grayColor());
    name->sizeToFit();
    // The label is shrunk to its text first, then centred in the row: an 18-point label in a
    // 44-point row sits 13 points below y.
    name->setFrame({12, y + (kRowHeight - name->frame().height()) / 2, name->frame().width(), name->frame().height()});
    // The field takes what the label leaves. With a width of 320 and a label ending at 52, it
    // starts at 54, is 260 wide and ends 6 points short of the edge.
    auto field = ui::TextField::create({name->frame().maxX() + 2, y, width - name->frame().maxX() - 8, kRowHeight});
    field->setFont(ui::Font::systemFontOfSize(15));
    field->setPlaceholder(placeholder);
    field->setOutletName(outlet);
    field->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    auto line = ui::View::create({0, y + kRowHeight - 0.5, width, 0.5});
    line->setBackgroundColor(ui::Color(0.78, 0.78, 0.8));
    line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    content.addSubview(name);
    content.addSubview(field);
    content.addSubview(line);
    return field;
}

std::shared_ptr<ui::TextView> ComposeViewController::addBodyView(ui::View& content, double top, double bottom,
                                                                 const std::string& outlet) {
    ui::Rect b = content.bounds();
    // The bottom argument is space left free under the text. A content height of 416 with top 88
    // and bottom 40 gives 288; when little or nothing is left, the body still gets one row's
    // height.
    auto body = ui::TextView::create({4, top, b.width() - 8, std::max(kRowHeight, b.height() - top - bottom)});
    body->setFont(ui::Font::systemFontOfSize(16));
    body->setOutletName(outlet);
    body->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    content.addSubview(body);
    return body;
}

// The field keeps this closure, so it holds the composer weakly to avoid a cycle. The lock also
// comes before change, which therefore runs only while the composer is alive. The text has to be
// stored before contentChanged, or the Send button would be judged on the old value.
void ComposeViewController::onEdit(const std::shared_ptr<ui::TextField>& field, std::function<void(const std::string&)> change) {
    std::weak_ptr<ComposeViewController> self = weakAs<ComposeViewController>();
    field->addAction(
        [self, change = std::move(change)](ui::Control& sender) {
            auto composer = self.lock();
            if (!composer) return;
            change(static_cast<ui::TextField&>(sender).text());
            composer->contentChanged();
        },
        ui::ControlEvent::EditingChanged);
}

// Moves the focus on when editing of the first field ends with the return key. The next field is
// held weakly, so even fields chained in a ring can be freed.
void ComposeViewController::chainFields(const std::shared_ptr<ui::TextField>& from, const std::shared_ptr<ui::TextField>& to) {
    std::weak_ptr<ui::TextField> next = to;
    from->addAction(
        [next](ui::Control&) {
            if (auto field = next.lock()) field->becomeFirstResponder();
        },
        ui::ControlEvent::EditingDidEndOnExit);
}

void ComposeViewController::cancel() {
    if (m_done) return;
    // Set before finished, so a second tap or a call made from within finished does nothing. The
    // empty message tells a cancel apart from a failure, which passes its text.
    m_done = true;
    finished(false, {});
}

// A refusal leaves m_done unset, so sending can be tried again. A failure to compose or to write
// is final: it is logged and passed to finished as text.
void ComposeViewController::send() {
    if (m_done) return;
    if (auto why = refusal()) {
        // Nothing is finished: the user mends the message and sends again, or cancels.
        auto alert = std::make_shared<ui::AlertView>(why->title, why->message, std::weak_ptr<ui::AlertViewDelegate>(), "OK");
        alert->show();
        return;
    }
    auto text = composedText();
    if (!text) {
        foundation::LogString("composer: " + text.message());
        m_done = true;
        return finished(false, text.message());
    }
    auto written = writeToOutbox(outboxName(), *text);
    m_done = true;
    if (!written) {
        foundation::LogString("composer: " + written.message());
        return finished(false, written.message());
    }
    // Recorded before the notice and finished, so both can rely on the file's path.
    m_sentFile = *written;
    // Before the delegate hears of it: finishing may close and release this composer.
    auto notice = savedNotice(m_sentFile);
    auto alert = std::make_shared<ui::AlertView>(notice.title, notice.message, std::weak_ptr<ui::AlertViewDelegate>(), "OK");
    alert->show();
    finished(true, {});
}

}  // namespace outside
