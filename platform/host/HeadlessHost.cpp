#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string_view>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScreenWork.h"
#include "platform/host/FirstFrame.h"
#include "platform/host/Host.h"
#include "platform/host/ViewTree.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace host {

namespace {
// On the manual clock, background work the screen is about to show (a waveform) gets the real time
// it needs, up to a bound, before time moves on or the screen is captured.
void settleScreenWork() {
    if (!foundation::RunLoop::main().clock().isManual()) return;
    if (!foundation::ScreenWork::waitUntilDone(30))
        foundation::LogString("headless: work the screen waits for is still running after 30 s");
}

// Longer waits are mistakes in a script (a unit slip), and would keep the runner busy for hours.
constexpr double kLongestWait = 86400;

std::optional<double> number(const std::string& s) {
    try {
        size_t used = 0;
        double v = std::stod(s, &used);
        if (used != s.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// Types one character (code point) at a time, as a keyboard does, so each sends its own change.
void typeText(ui::TextField& field, const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t n = 1;
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        field.insertText(text.substr(i, n));
        i += n;
    }
}

ui::Point centerOf(const ui::View& v) {
    ui::Rect b = v.bounds();
    return v.convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr);
}
}  // namespace

std::vector<std::string> splitScriptLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inQuotes = false, have = false;
    for (char c : line) {
        if (c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if (!inQuotes && std::isspace(static_cast<unsigned char>(c))) {
            if (have) words.push_back(word);
            word.clear();
            have = false;
        } else {
            word += c;
            have = true;
        }
    }
    if (have) words.push_back(word);
    return words;
}

ScriptRunner::ScriptRunner(HostOptions options, ui::ApplicationDelegateFactory factory, std::ostream& out)
    : m_options(std::move(options)), m_factory(std::move(factory)), m_out(out) {}

ScriptRunner::~ScriptRunner() = default;

std::shared_ptr<ui::Window> ScriptRunner::window() { return ui::Application::sharedApplication().keyWindow(); }

void ScriptRunner::drain() {
    auto& loop = foundation::RunLoop::main();
    for (int i = 0; i < 1000 && loop.runOnce() > 0; ++i) {
    }
}

bool ScriptRunner::waitFor(const std::function<bool()>& condition) {
    drain();
    if (condition()) return true;
    return foundation::RunLoop::main().runUntil(condition, m_expectTimeout);
}

bool ScriptRunner::waitAdvancingFor(const std::function<bool()>& condition) {
    auto& loop = foundation::RunLoop::main();
    if (!loop.clock().isManual()) return waitFor(condition);
    drain();
    if (condition()) return true;
    // What is expected may need time to pass on the manual clock (an animation ending), or real
    // time on a thread (an export): the clock moves in wait's steps, and each step also gives
    // threads as much real time, up to the limit on both clocks.
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(std::max(0.0, m_expectTimeout)));
    const double step = 0.010;
    for (double advanced = 0; advanced < m_expectTimeout && Steady::now() < deadline; advanced += step) {
        loop.advance(step, step);
        settleScreenWork();
        if (condition() || loop.runUntil(condition, step)) return true;
    }
    return condition();
}

std::optional<ScriptRunner::Failure> ScriptRunner::ensureLaunched() {
    if (m_launched) return std::nullopt;
    auto applied = applyHostOptions(m_options);
    if (!applied) return Failure{applied.message()};
    m_launched = true;
    if (!ui::Application::sharedApplication().launch(m_factory, launchOptions(m_options)))
        return Failure{"the application did not finish launching"};
    drain();
    // Without a screen the first frame is drawn only when a report asks for its time.
    firstFrameDrawn([this] {
        if (auto w = window()) ui::Renderer::renderView(*w, ui::Screen::mainScreen().scale());
    });
    return std::nullopt;
}

ScriptResult ScriptRunner::runFile(const std::filesystem::path& file) {
    auto text = foundation::readFile(file);
    if (!text) return ScriptResult{2, "cannot read script " + file.string()};
    return run(*text, file.filename().string());
}

ScriptResult ScriptRunner::run(const std::string& text, const std::string& scriptName) {
    // Editors on some systems save a byte-order mark before the first line.
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream lines(text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? text.substr(kByteOrderMark.size())
                                                                                          : text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // '#' starts a comment unless it is inside quotes.
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == '#' && !quoted) {
                line.erase(i);
                break;
            }
        }
        auto words = splitScriptLine(line);
        if (words.empty()) continue;
        // The text after the command word, for commands that take one free text.
        std::string rest;
        {
            auto start = line.find(words[0]) + words[0].size();
            auto first = line.find_first_not_of(" \t", start);
            if (first != std::string::npos) rest = line.substr(first);
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
            if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
        }
        if (auto failure = execute(words, rest)) {
            std::string message = scriptName + ":" + std::to_string(number) + ": " + words[0] + ": " + failure->message;
            return ScriptResult{1, message};
        }
        if (m_quit) break;
        drain();
    }
    return ScriptResult{0, {}};
}

// The script's commands, one handler each. Those marked as acting on the application need a
// word after the command and launch the application first, when a script did not.
class ScriptRunner::Commands {
public:
    using Words = std::vector<std::string>;
    using Handler = std::optional<Failure> (*)(ScriptRunner&, const Words&, const std::string& rest);
    struct Command {
        std::string_view name;
        bool actsOnApplication;
        Handler run;
    };

    static const Command* named(const std::string& name) {
        static const Command table[] = {
            {"launch", false, launch},
            {"wait", false, wait},
            {"tap", true, tap},
            {"drag", true, drag},
            {"pinch", true, pinch},
            {"wheel", true, wheel},
            {"hover", true, hover},
            {"type", true, type},
            {"key", true, key},
            {"drop", true, drop},
            {"expect-screen", true, expectScreen},
            {"expect-text", true, expectText},
            {"expect-alert", true, expectAlert},
            {"expect-idle", false, expectIdle},
            {"alert-button", true, alertButton},
            {"screenshot", true, screenshot},
            {"dump", true, dump},
        };
        for (const auto& command : table)
            if (command.name == name) return &command;
        return nullptr;
    }

private:
    // The view filling the outlet a word names ("@saveButton"), waiting for one to show.
    static std::optional<Failure> findOutlet(ScriptRunner& runner, const std::string& word, ui::ViewPtr& out) {
        if (word.size() < 2 || word[0] != '@') return Failure{"expected @outlet, got \"" + word + "\""};
        std::string name = word.substr(1);
        bool ok = runner.waitFor([&] {
            auto w = runner.window();
            out = w ? findViewByOutlet(*w, name) : nullptr;
            return out != nullptr;
        });
        if (!ok) return Failure{"no visible view fills the outlet " + name};
        return std::nullopt;
    }

    static std::optional<Failure> launch(ScriptRunner& runner, const Words& words, const std::string&) {
        if (runner.m_launched) return Failure{"the application is already running"};
        // The same device options, checked the same way, as the process's command line.
        HostOptions chosen = runner.m_options;
        CLI::App line("Launches the application", "launch");
        line.set_help_flag();
        addDeviceOptions(line, chosen);
        std::vector<std::string> args(words.rbegin(), words.rend() - 1);
        try {
            line.parse(args);
        } catch (const CLI::ParseError& e) {
            return Failure{e.what()};
        }
        runner.m_options.device = chosen.device;
        runner.m_options.systemVersion = chosen.systemVersion;
        return runner.ensureLaunched();
    }

    static std::optional<Failure> wait(ScriptRunner& runner, const Words& words, const std::string&) {
        if (words.size() != 2) return Failure{"usage: wait SECONDS"};
        auto seconds = number(words[1]);
        if (!seconds || *seconds < 0) return Failure{"bad number of seconds \"" + words[1] + "\""};
        if (*seconds > kLongestWait) return Failure{"at most 86400 seconds (a day), not " + words[1]};
        if (auto f = runner.ensureLaunched()) return f;
        auto& loop = foundation::RunLoop::main();
        if (loop.clock().isManual()) {
            loop.advance(*seconds, 0.010);
            settleScreenWork();
        } else {
            loop.runUntil([] { return false; }, *seconds);
        }
        return std::nullopt;
    }

    // Scrolls each shown list a screenful at a time, as a user looking for a row would, until a
    // view shows `text`; a list that does not have it goes back where it was.
    static ui::ViewPtr findRowByScrolling(ui::Window& window, const std::string& text) {
        std::vector<std::shared_ptr<ui::TableView>> tables;
        std::function<void(const ui::ViewPtr&)> collect = [&](const ui::ViewPtr& v) {
            if (auto t = std::dynamic_pointer_cast<ui::TableView>(v); t && isShown(*t, window) && !isInAlert(*t)) tables.push_back(t);
            for (auto& sub : v->subviews()) collect(sub);
        };
        collect(std::static_pointer_cast<ui::View>(window.shared_from_this()));
        for (auto& table : tables) {
            const ui::Point start = table->contentOffset();
            const double page = std::max(1.0, table->bounds().height() - 1);
            for (double y = 0;; y += page) {
                table->setContentOffset(ui::Point{start.x, std::min(y, table->maximumContentOffset().y)});
                layoutTree(window);
                if (auto found = findViewByText(window, text)) return found;
                if (y >= table->maximumContentOffset().y) break;
            }
            table->setContentOffset(start);
        }
        return nullptr;
    }

    static std::optional<Failure> tap(ScriptRunner& runner, const Words& words, const std::string& rest) {
        ui::ViewPtr target;
        if (rest[0] == '@' && words.size() == 2) {
            if (auto f = findOutlet(runner, words[1], target)) return f;
        } else {
            // A view showing the text, else a link with that text on a page.
            std::optional<ui::Point> link;
            bool ok = runner.waitFor([&] {
                auto w = runner.window();
                target = w ? findViewByText(*w, rest) : nullptr;
                if (!target && w) link = findLinkByText(*w, rest);
                // A row further down a list has no view until the list scrolls to it.
                if (!target && !link && w) target = findRowByScrolling(*w, rest);
                return target != nullptr || link.has_value();
            });
            if (!ok) return Failure{"no visible view shows \"" + rest + "\""};
            if (!target) {
                runner.window()->tap(*link);
                return std::nullopt;
            }
        }
        auto w = runner.window();
        if (!w) return Failure{"no window"};
        // A row below the fold of a list (or anything a scroll view clips) is scrolled into view
        // first, as a user would; a tap that would land on another view fails, naming its target.
        for (ui::View* v = target->superviewRaw(); v; v = v->superviewRaw())
            if (auto scroll = dynamic_cast<ui::ScrollView*>(v)) {
                ui::Rect inScroll = target->convertRectToView(target->bounds(), scroll);
                if (!scroll->bounds().contains(inScroll)) scroll->scrollRectToVisible(inScroll, false);
            }
        layoutTree(*w);
        const ui::Point at = centerOf(*target);
        auto hit = w->hitTest(at);
        // What takes the tap for the target: the control or list row it lies in (a row's label
        // is hit through the row's other views).
        const ui::View* taker = target.get();
        for (const ui::View* v = target.get(); v; v = v->superviewRaw())
            if (dynamic_cast<const ui::Control*>(v) || dynamic_cast<const ui::TableViewCell*>(v)) {
                taker = v;
                break;
            }
        const bool reaches = hit && (hit.get() == taker || hit->isDescendantOfView(taker) || taker->isDescendantOfView(hit.get()));
        if (!reaches) return Failure{"\"" + rest + "\" cannot be tapped: " + (hit ? "another view lies over it" : "it is out of view")};
        w->tap(at);
        return std::nullopt;
    }

    static std::optional<Failure> drag(ScriptRunner& runner, const Words& words, const std::string&) {
        if (words.size() != 4) return Failure{"usage: drag @outlet DX DY"};
        auto dx = number(words[2]), dy = number(words[3]);
        if (!dx || !dy) return Failure{"bad distance \"" + words[2] + " " + words[3] + "\""};
        ui::ViewPtr target;
        if (auto f = findOutlet(runner, words[1], target)) return f;
        ui::Point from = centerOf(*target);
        runner.window()->drag(from, ui::Point{from.x + *dx, from.y + *dy}, 10);
        return std::nullopt;
    }

    static std::optional<Failure> pinch(ScriptRunner& runner, const Words& words, const std::string&) {
        if (words.size() != 3) return Failure{"usage: pinch @outlet SCALE"};
        auto scale = number(words[2]);
        if (!scale || *scale <= 0) return Failure{"bad scale \"" + words[2] + "\""};
        ui::ViewPtr target;
        if (auto f = findOutlet(runner, words[1], target)) return f;
        std::shared_ptr<ui::ScrollView> scroll;
        for (auto v = target; v && !scroll; v = v->superview()) scroll = std::dynamic_pointer_cast<ui::ScrollView>(v);
        if (!scroll) return Failure{words[1] + " is not in a scroll view"};
        // Two fingers through the window, as a person would pinch; when they land on a view that
        // keeps its touches (a control over the content), the scroll view is pinched directly.
        ui::Rect b = scroll->bounds();
        int pinches = scroll->pinchGestureCount();
        if (auto w = runner.window()) w->pinch(centerOf(*scroll), *scale, std::min(100.0, b.width() / 2));
        if (scroll->pinchGestureCount() == pinches) scroll->zoomBy(*scale, ui::Point{b.midX(), b.midY()});
        return std::nullopt;
    }

    static std::optional<Failure> wheel(ScriptRunner& runner, const Words& words, const std::string&) {
        const bool ctrl = words.size() == 5 && words[4] == "ctrl";
        if (words.size() != 4 && !ctrl) return Failure{"usage: wheel @outlet DX DY [ctrl]"};
        auto dx = number(words[2]), dy = number(words[3]);
        if (!dx || !dy) return Failure{"bad wheel steps \"" + words[2] + " " + words[3] + "\""};
        ui::ViewPtr target;
        if (auto f = findOutlet(runner, words[1], target)) return f;
        // Through the window at the view's centre, as the pointer would send it: what scrolls is
        // whatever lies under that point.
        runner.window()->sendWheel(centerOf(*target), *dx, *dy, ctrl);
        return std::nullopt;
    }

    static std::optional<Failure> hover(ScriptRunner& runner, const Words& words, const std::string&) {
        if (words.size() != 2) return Failure{"usage: hover @outlet"};
        ui::ViewPtr target;
        if (auto f = findOutlet(runner, words[1], target)) return f;
        runner.window()->sendHover(centerOf(*target));
        return std::nullopt;
    }

    static std::optional<Failure> type(ScriptRunner& runner, const Words& words, const std::string& rest) {
        std::string text = rest;
        std::shared_ptr<ui::TextField> field;
        if (words.size() >= 3 && words[1].size() > 1 && words[1][0] == '@') {
            ui::ViewPtr target;
            if (auto f = findOutlet(runner, words[1], target)) return f;
            field = std::dynamic_pointer_cast<ui::TextField>(target);
            if (!field) return Failure{words[1] + " is not a text field"};
            if (!field->becomeFirstResponder()) return Failure{words[1] + " cannot take the keyboard"};
            text.clear();
            for (size_t i = 2; i < words.size(); ++i) text += (i > 2 ? " " : "") + words[i];
        } else if (!runner.waitFor([&] { return (field = ui::TextField::firstResponder()) != nullptr; })) {
            return Failure{"no text field has the keyboard"};
        }
        typeText(*field, text);
        return std::nullopt;
    }

    static std::optional<Failure> key(ScriptRunner& runner, const Words&, const std::string& rest) {
        auto command = ui::KeyCommand::named(rest);
        if (!command || !command->isKnown())
            return Failure{"unknown key \"" + rest + "\" (space, return, escape, tab, left, right, up, down, home, end, "
                           "backspace, delete, f1 to f12, a character; ctrl+, alt+ or shift+ before it)"};
        if (command->is("ctrl+q")) {
            // As closing the window: the application terminates and the script ends here.
            ui::Application::sharedApplication().terminate();
            runner.m_quit = true;
            return std::nullopt;
        }
        // A window gets the character of a typing key as text input; a script has only the key.
        if (auto field = ui::TextField::firstResponder(); field && command->typesText()) {
            std::string text = command->is("space") ? " " : command->key;
            if (command->shift && text.size() == 1) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
            typeText(*field, text);
            return std::nullopt;
        }
        if (ui::sendKeyCommand(*command)) return std::nullopt;
        bool fieldKey = command->editingKey() && !ui::TextField::firstResponder();
        return Failure{"nothing on screen answers the key " + command->name() +
                       (fieldKey ? " (no text field has the keyboard)" : "")};
    }

    static std::optional<Failure> drop(ScriptRunner&, const Words&, const std::string& rest) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(rest, ec)) return Failure{"no file " + rest};
        ui::Application::sharedApplication().openDroppedFile(rest);
        return std::nullopt;
    }

    static std::optional<Failure> expectScreen(ScriptRunner& runner, const Words&, const std::string& rest) {
        if (runner.waitAdvancingFor([&] { return visibleScreenClass() == rest; })) return std::nullopt;
        std::string shown = visibleScreenClass();
        return Failure{"expected screen " + rest + ", but " + (shown.empty() ? std::string("no screen") : shown) + " is shown"};
    }

    static std::optional<Failure> expectText(ScriptRunner& runner, const Words&, const std::string& rest) {
        if (runner.waitAdvancingFor([&] {
                auto w = runner.window();
                return w && showsText(*w, rest);
            }))
            return std::nullopt;
        return Failure{"no visible text \"" + rest + "\""};
    }

    // Until no background work is left (a loudness reading, the song's analysis), so what a dump
    // shows next is what the workers settled on.
    static std::optional<Failure> expectIdle(ScriptRunner& runner, const Words&, const std::string&) {
        if (runner.waitAdvancingFor([] { return foundation::BackgroundWork::shared().isIdle(); })) return std::nullopt;
        return Failure{"background work still running"};
    }

    static std::optional<Failure> expectAlert(ScriptRunner& runner, const Words&, const std::string& rest) {
        auto& app = ui::Application::sharedApplication();
        auto hasAlert = [&] {
            for (auto& a : app.visibleAlerts())
                if (a->title() == rest) return true;
            return false;
        };
        if (runner.waitAdvancingFor(hasAlert)) return std::nullopt;
        std::string shown;
        for (auto& a : app.visibleAlerts()) shown += (shown.empty() ? "" : ", ") + ("\"" + a->title() + "\"");
        return Failure{"no alert titled \"" + rest + "\"" + (shown.empty() ? " (no alert on screen)" : " (on screen: " + shown + ")")};
    }

    static std::optional<Failure> alertButton(ScriptRunner& runner, const Words&, const std::string& rest) {
        std::shared_ptr<ui::AlertView> alert;
        int index = -1;
        bool ok = runner.waitFor([&] {
            auto& alerts = ui::Application::sharedApplication().visibleAlerts();
            for (auto it = alerts.rbegin(); it != alerts.rend(); ++it)
                if (int i = (*it)->indexOfButtonWithTitle(rest); i >= 0) {
                    alert = *it;
                    index = i;
                    return true;
                }
            return false;
        });
        if (!ok) return Failure{"no alert on screen has a button \"" + rest + "\""};
        alert->tapButtonAtIndex(index);
        return std::nullopt;
    }

    static std::optional<Failure> screenshot(ScriptRunner& runner, const Words&, const std::string& rest) {
        settleScreenWork();
        auto w = runner.window();
        if (!w) return Failure{"no window to capture"};
        auto status = ui::Renderer::renderToPNG(*w, ui::Screen::mainScreen().scale(), rest);
        if (!status) return Failure{status.message()};
        runner.m_out << "screenshot: " << std::filesystem::absolute(rest).string() << "\n";
        return std::nullopt;
    }

    static std::optional<Failure> dump(ScriptRunner& runner, const Words&, const std::string& rest) {
        settleScreenWork();
        auto w = runner.window();
        if (!w) return Failure{"no window to dump"};
        std::string json = dumpViewTree(*w).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (auto written = foundation::writeFileAtomically(rest, json); !written)
            return Failure{"cannot write " + written.message()};
        runner.m_out << "dump: " << std::filesystem::absolute(rest).string() << "\n";
        return std::nullopt;
    }
};

std::optional<ScriptRunner::Failure> ScriptRunner::execute(const std::vector<std::string>& words, const std::string& rest) {
    const Commands::Command* command = Commands::named(words[0]);
    if (!command) return Failure{"unknown command"};
    if (command->actsOnApplication) {
        if (rest.empty()) return Failure{"missing argument"};
        if (auto f = ensureLaunched()) return f;
    }
    return command->run(*this, words, rest);
}

int runHeadless(const HostOptions& options, const ui::ApplicationDelegateFactory& factory) {
    if (!options.script) {
        std::cerr << "tonesmith: --headless needs --script FILE\n";
        return 2;
    }
    std::shared_ptr<foundation::Clock> clock;
    if (options.realTime) clock = std::make_shared<foundation::RealClock>();
    else clock = std::make_shared<foundation::ManualClock>(0);
    foundation::RunLoop::setMain(std::make_shared<foundation::RunLoop>(clock));
    auto& app = ui::Application::sharedApplication();
    app.reset();
    // Scripted runs record the URLs they open instead of starting a browser.
    app.setURLOpenerProgram("");

    ScriptRunner runner(options, factory, std::cout);
    runner.setExpectTimeout(options.expectTimeout);
    auto result = runner.runFile(*options.script);
    if (app.isLaunched()) app.terminate();
    if (result.exitCode != 0) std::cerr << "tonesmith: " << result.message << "\n";
    return result.exitCode;
}

}  // namespace host
