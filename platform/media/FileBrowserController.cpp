/*
 * Shows one folder at a time as a list and lets the user walk the file system to an audio file.
 * Moves by a tapped row, a shortcut or Backspace go through showFolder, which lists the folder
 * into m_entries, sets the text for an empty list and calls reload to bring the views in line. The
 * table reads its rows back from m_entries through ListSource. Choosing a file or cancelling sets
 * m_finished, after which further choices and cancels are ignored, and tells the delegate, or
 * dismisses the browser when there is none.
 */
#include "platform/media/FileBrowserController.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ShownText.h"
#include "platform/foundation/StringFormat.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"

namespace media {

namespace fs = std::filesystem;

namespace {

constexpr double kBarHeight = ui::NavigationBar::DefaultHeight;
constexpr double kShortcutHeight = 40;
constexpr double kFolderHeight = 24;
constexpr double kRowHeight = 44;
const char* const kCellIdentifier = "FileBrowserEntry";

std::string localized(const char* english) { return foundation::NSLocalizedString(english); }

// An unset or empty HOME gives the root folder, so callers have a path in either case.
fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/");
}

// Names in the order a person expects, in any locale: case does not split them apart, and
// numbers count ("track 2" before "track 10").
std::string sortKey(const std::string& name) {
    gchar* folded = g_utf8_casefold(name.c_str(), gssize(name.size()));
    // The key is only for comparing: the byte order of two keys gives the order of the names, so
    // it must not be shown.
    gchar* key = g_utf8_collate_key_for_filename(folded ? folded : name.c_str(), -1);
    std::string out = key ? key : name;
    g_free(key);
    g_free(folded);
    return out;
}

bool before(const std::string& a, const std::string& b) { return sortKey(a) < sortKey(b); }

}  // namespace

// The table's view of m_entries. The reference back to the browser is plain, so the source must
// not be used once the browser is gone.
struct FileBrowserController::ListSource : public ui::TableViewDataSource, public ui::TableViewDelegate {
    explicit ListSource(FileBrowserController& owner) : browser(owner) {}
    int numberOfRowsInSection(ui::TableView&, int) override { return int(browser.m_entries.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {
        auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
        if (!cell) {
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kCellIdentifier);
            cell->textLabel()->setFont(ui::Font::systemFontOfSize(16));
        }
        // A recycled cell still carries its last row's text, colour and accessory, so all three
        // are set on each call; only the font is set once, at creation.
        const auto& entry = browser.m_entries.at(std::size_t(path.row));
        cell->textLabel()->setText(foundation::shownName(entry.isFolder ? entry.name + "/" : entry.name));
        cell->textLabel()->setTextColor(entry.isFolder ? ui::Color(0.1, 0.3, 0.6, 1) : ui::Color::blackColor());
        cell->setAccessoryType(entry.isFolder ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                              : ui::TableViewCellAccessoryType::None);
        return cell;
    }
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {
        table.deselectRowAtIndexPath(path, false);
        // A negative row would turn into a huge index; chooseEntry checks the upper bound.
        if (path.row >= 0) browser.chooseEntry(std::size_t(path.row));
    }
    FileBrowserController& browser;
};

// Only picks the folder; the listing waits for loadView. A folder that was given but does not
// exist falls back to the home folder, not to the music folder.
FileBrowserController::FileBrowserController(fs::path folder) {
    std::error_code ec;
    if (folder.empty()) folder = MusicLibrary::defaultMusicFolder();
    if (!fs::is_directory(folder, ec)) folder = homeFolder();
    m_folder = fs::absolute(folder, ec).lexically_normal();
    if (ec) m_folder = folder;
}

FileBrowserController::~FileBrowserController() = default;

const foundation::ActionTable& FileBrowserController::actionTable() const {
    // Built on the first call and shared by all browsers, so the action works on the self it is
    // handed and must not capture this.
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&this->ui::ViewController::actionTable());
        t.add("cancel:", [](foundation::Object& self, const foundation::ObjectPtr&) {
            static_cast<FileBrowserController&>(self).cancel();
        });
        return t;
    }();
    return table;
}

// Gives folders first, then audio files, each group sorted by name. Names that start with a dot
// and other kinds of file are left out.
foundation::Result<std::vector<FileBrowserController::Entry>> FileBrowserController::listFolder(const fs::path& folder) {
    using R = foundation::Result<std::vector<Entry>>;
    std::error_code ec;
    // Without skip_permission_denied: a folder that cannot be opened is an error to show, not an
    // empty folder.
    fs::directory_iterator it(folder, ec);
    if (ec) return R::failure(ec.message());
    std::vector<Entry> folders, files;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return R::failure(ec.message());
        const auto name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // An entry whose kind cannot be determined, such as a link to nothing, is left out without
        // failing the whole listing.
        std::error_code kind;
        // Links are followed: a linked music folder is a folder.
        if (fs::is_directory(it->path(), kind)) folders.push_back({name, it->path(), true});
        else if (fs::is_regular_file(it->path(), kind) && MusicLibrary::isAudioFile(it->path())) files.push_back({name, it->path(), false});
    }
    auto byName = [](const Entry& a, const Entry& b) { return before(a.name, b.name); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

// With home "/home/me", "/home/me/Music" becomes "~/Music", while "/home/me2" stays as it is
// because the character after the match is not a slash. A home of "/" shortens nothing, since
// every absolute path would then start with "~".
std::string FileBrowserController::displayName(const fs::path& folder) {
    const std::string text = folder.lexically_normal().string();
    std::string home = homeFolder().lexically_normal().string();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/") return text;
    if (text == home) return "~";
    if (text.size() > home.size() && text.compare(0, home.size(), home) == 0 && text[home.size()] == '/')
        return "~" + text.substr(home.size());
    return text;
}

void FileBrowserController::loadView() {
    ui::Rect frame = ui::Screen::mainScreen().applicationFrame();
    auto root = std::make_shared<ui::View>(frame);
    root->setBackgroundColor(ui::Color::whiteColor());
    const double w = frame.width(), h = frame.height();
    using namespace ui::Autoresizing;

    auto bar = std::make_shared<ui::NavigationBar>(ui::Rect{0, 0, w, kBarHeight});
    bar->setAutoresizingMask(FlexibleWidth);
    m_item = std::make_shared<ui::NavigationItem>(localized("Open a File"));
    m_item->setRightBarButtonItem(
        std::make_shared<ui::BarButtonItem>(localized("Cancel"), ui::BarButtonItemStyle::Plain, weak_from_this(), "cancel:"));
    bar->setItems({m_item});
    root->addSubview(bar);

    auto shortcuts = std::make_shared<ui::View>(ui::Rect{0, kBarHeight, w, kShortcutHeight});
    shortcuts->setBackgroundColor(ui::Color(0.89, 0.9, 0.92, 1));
    shortcuts->setAutoresizingMask(FlexibleWidth);
    // The view tree holds the buttons and the browser holds the view, so a strong pointer in the
    // handlers would keep the browser alive for ever.
    std::weak_ptr<FileBrowserController> weak = std::static_pointer_cast<FileBrowserController>(shared_from_this());
    struct Shortcut {
        const char* title;
        const char* outlet;
        void (FileBrowserController::*go)();
    };
    const Shortcut list[] = {{"Home", "homeBtn", &FileBrowserController::goHome},
                             {"Music", "musicBtn", &FileBrowserController::goToMusic},
                             {"Up", "parentBtn", &FileBrowserController::goUp}};
    // The buttons share the width less 8 at each side: at 320 wide each gets 101, so they start at
    // 8, 109 and 210 and are 97 wide, leaving a gap of 4.
    const double width = std::floor((w - 16) / 3);
    for (std::size_t i = 0; i < std::size(list); ++i) {
        auto button = ui::Button::create(ui::Rect{8 + width * double(i), 4, width - 4, kShortcutHeight - 8});
        button->setTitle(localized(list[i].title));
        button->setTitleColor(ui::Color(0.1, 0.3, 0.6, 1));
        button->setOutletName(list[i].outlet);
        auto go = list[i].go;
        button->addAction(
            [weak, go](ui::Control&) {
                if (auto self = weak.lock()) ((*self).*go)();
            },
            ui::ControlEvent::TouchUpInside);
        shortcuts->addSubview(button);
    }
    root->addSubview(shortcuts);

    double top = kBarHeight + kShortcutHeight;
    m_folderLabel = ui::Label::create(ui::Rect{12, top + 2, w - 24, kFolderHeight - 4});
    m_folderLabel->setAutoresizingMask(FlexibleWidth);
    m_folderLabel->setFont(ui::Font::systemFontOfSize(13));
    m_folderLabel->setTextColor(ui::Color::fromWhite(0.4));
    // Cuts a long path at its front, so the innermost folder stays readable.
    m_folderLabel->setLineBreakMode(ui::LineBreakMode::TruncateHead);
    m_folderLabel->setOutletName("folderLbl");
    root->addSubview(m_folderLabel);
    top += kFolderHeight;

    m_table = ui::TableView::create(ui::Rect{0, top, w, std::max(0.0, h - top)});
    m_table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_table->setRowHeight(kRowHeight);
    m_table->setOutletName("fileTable");
    m_source = std::make_shared<ListSource>(*this);
    m_table->setDataSource(m_source);
    m_table->setDelegate(m_source);
    root->addSubview(m_table);

    m_emptyLabel = ui::Label::create(ui::Rect{20, top + 40, w - 40, 100});
    m_emptyLabel->setAutoresizingMask(FlexibleWidth);
    m_emptyLabel->setNumberOfLines(0);
    m_emptyLabel->setTextAlignment(ui::TextAlignment::Center);
    m_emptyLabel->setTextColor(ui::Color::fromWhite(0.42));
    m_emptyLabel->setFont(ui::Font::systemFontOfSize(15));
    // The label lies over the table, so it must let touches through.
    m_emptyLabel->setUserInteractionEnabled(false);
    m_emptyLabel->setOutletName("emptyLabel");
    root->addSubview(m_emptyLabel);

    // The view must be set first, because reload does nothing until the view is loaded.
    setView(root);
    showFolder(m_folder);
}

// The argument may be m_folder itself, as in loadView, so it is read only before m_folder is
// assigned. An unreadable folder still becomes the current one, with no entries and the reason as
// its text, so Up works from there.
void FileBrowserController::showFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (ec) absolute = folder;
    // "dir/" normalises to "dir/" with an empty file name; the folder is the same without it.
    if (absolute.has_relative_path() && absolute.filename().empty()) absolute = absolute.parent_path();
    m_folder = absolute;
    auto listed = listFolder(m_folder);
    m_entries = listed ? std::move(listed.value()) : std::vector<Entry>{};
    if (!listed)
        m_emptyText = foundation::stringWithFormat(localized("This folder cannot be read (%@)."), {listed.message()});
    else if (m_entries.empty())
        m_emptyText = localized("No folders or audio files here.");
    else
        m_emptyText.clear();
    reload();
}

// Does nothing before the view exists; loadView lists the folder again once it does.
void FileBrowserController::reload() {
    if (!isViewLoaded()) return;
    // The root folder has no file name, so its whole path "/" is the title.
    if (m_item) m_item->setTitle(foundation::shownName(m_folder.has_filename() ? m_folder.filename().string() : m_folder.string()));
    if (m_folderLabel) m_folderLabel->setText(foundation::shownName(displayName(m_folder)));
    if (m_emptyLabel) {
        m_emptyLabel->setText(m_emptyText);
        m_emptyLabel->setHidden(m_emptyText.empty());
    }
    if (m_table) {
        m_table->reloadData();
        m_table->setContentOffset(ui::Point{0, 0});
    }
}

void FileBrowserController::chooseEntry(std::size_t index) {
    if (index >= m_entries.size() || m_finished) return;
    // A copy, because showFolder replaces m_entries, and the delegate may cause that while it
    // still holds a reference to the path.
    const Entry entry = m_entries[index];
    if (entry.isFolder) return showFolder(entry.path);
    m_finished = true;
    // Keeps the browser alive through the callback, in which the delegate may drop the last other
    // reference.
    auto self = shared_from_this();
    if (m_delegate) m_delegate->fileBrowserDidChooseFile(*this, entry.path);
    else dismissViewControllerAnimated(true);
}

void FileBrowserController::goHome() { showFolder(homeFolder()); }

void FileBrowserController::goToMusic() {
    std::error_code ec;
    const fs::path music = MusicLibrary::defaultMusicFolder();
    showFolder(fs::is_directory(music, ec) ? music : homeFolder());
}

// The root has an empty relative path, so going up stops there.
void FileBrowserController::goUp() {
    if (m_folder.has_relative_path()) showFolder(m_folder.parent_path());
}

// Shares m_finished with chooseEntry, so the delegate hears of either a file or a cancel, and only
// once.
void FileBrowserController::cancel() {
    if (m_finished) return;
    m_finished = true;
    auto self = shared_from_this();
    if (m_delegate) m_delegate->fileBrowserDidCancel(*this);
    else dismissViewControllerAnimated(true);
}

bool FileBrowserController::handleKeyCommand(const ui::KeyCommand& command) {
    // Backspace goes up a folder, as in desktop file browsers.
    if (command.is("backspace")) {
        goUp();
        return true;
    }
    return ui::ViewController::handleKeyCommand(command);
}

}  // namespace media
