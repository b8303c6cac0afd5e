/*
 * Lists the songs of the music library with a search field, and reports one pick to the delegate.
 * Loading the view first shows what the index file holds, then scans the library in the background
 * and replaces the list only when the scan differs. Both results go to libraryDidLoad, which
 * stores m_items; applyFilter then derives m_filtered from m_items and m_searchText, reloads the
 * table and updates the text for an empty list. Tapped rows and dropped files meet in pickItem,
 * which like cancel sets m_finished, so that one showing of the picker reports a single result.
 */
#include "platform/media/MediaPickerController.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ShownText.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace media {

namespace fs = std::filesystem;

namespace {

constexpr double kBarHeight = ui::NavigationBar::DefaultHeight;
constexpr double kSearchHeight = 44;
constexpr double kOpenFileHeight = 44;
constexpr double kRowHeight = 54;
const char* const kCellIdentifier = "MediaPickerSong";
const ui::Color kUnavailableColor = ui::Color::fromWhite(0.62);

// The picker's texts are keyed by their English wording, which is also what shows when a table
// lacks the key.
std::string localized(const char* english) { return foundation::NSLocalizedString(english); }

// The argument goes in after translation, so each language can place the %@ where its grammar
// needs it.
std::string localizedWith(const char* english, const std::string& argument) {
    return foundation::stringWithFormat(localized(english), {argument});
}

// Lower case, compatibility-decomposed, accents dropped: "Beyoncé" and "BEYONCE" fold alike, so a
// search finds a song however its tags or the query were typed.
std::string fold(const std::string& s) {
    if (s.empty()) return {};
    gchar* norm = g_utf8_normalize(s.c_str(), gssize(s.size()), G_NORMALIZE_NFKD);
    // Text that is not valid UTF-8 gives null here and so folds to an empty string, which in a
    // query filters nothing out.
    if (!norm) return {};
    gchar* folded = g_utf8_casefold(norm, -1);
    g_free(norm);
    std::string out;
    for (const gchar* p = folded; *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        // NFKD has split "é" into "e" and a combining accent, and the accent is what this skips.
        if (g_unichar_ismark(c)) continue;
        out.append(p, std::size_t(g_utf8_next_char(p) - p));
    }
    g_free(folded);
    return out;
}

// Splits at white space of any kind; runs of it and blanks at the ends make no empty words, so "
// night  drive " gives "night" and "drive".
std::vector<std::string> words(const std::string& folded) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = folded.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_isspace(c)) {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word.append(p, std::size_t(g_utf8_next_char(p) - p));
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// "3:05", "1:02:09"; empty when the length is unknown.
std::string lengthText(double seconds) {
    // The negated comparison also turns away NaN.
    if (!(seconds > 0) || !std::isfinite(seconds)) return {};
    // Rounding comes before the split, so 59.6 seconds give 60 and "1:00", where rounding the
    // seconds alone would give "0:60".
    long total = std::lround(seconds);
    long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    char buf[32];
    if (h > 0) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", h, m, s);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", m, s);
    return buf;
}

// The second line of a row. An unplayable song says so in place of its artist and album; otherwise
// whichever of the two is known is used.
std::string detailText(const MediaItem& item) {
    if (!item.fields().playable) return localized("Not available");
    const auto& f = item.fields();
    if (!f.artist.empty() && !f.albumTitle.empty()) return f.artist + " \xC2\xB7 " + f.albumTitle;
    if (!f.artist.empty()) return f.artist;
    if (!f.albumTitle.empty()) return f.albumTitle;
    return localized("Unknown artist");
}

// Decides whether a finished scan changes the list. A field that the rows or the search come to
// depend on has to be added, or a scan in which only that field changed would leave the old rows
// up.
bool sameFields(const MediaItem::Fields& a, const MediaItem::Fields& b) {
    return a.path == b.path && a.title == b.title && a.artist == b.artist && a.albumTitle == b.albumTitle &&
           a.playable == b.playable && a.playbackDuration == b.playbackDuration;
}

// A magnifying glass for the search field.
class SearchGlass : public ui::View {
public:
    SearchGlass() : ui::View(ui::Rect{0, 0, 16, 16}) {}
    void drawRect(ui::GraphicsContext& context, const ui::Rect&) override {
        context.setStrokeColor(ui::Color::fromWhite(0.55));
        context.setLineWidth(1.8);
        // The ring spans 1.5 to 11 in both directions, and the handle starts at 10, 10, inside the
        // thickness of the ring's line, so the two join.
        context.strokeEllipseInRect(ui::Rect{1.5, 1.5, 9.5, 9.5});
        context.setLineCap(ui::LineCap::Round);
        context.strokeLine(ui::Point{10, 10}, ui::Point{14.5, 14.5});
    }
};

}  // namespace

// The list's data source and delegate; the controller owns it and outlives the table's use of it.
struct MediaPickerController::ListSource : public ui::TableViewDataSource, public ui::TableViewDelegate {
    explicit ListSource(MediaPickerController& owner) : picker(owner) {}
    int numberOfRowsInSection(ui::TableView&, int) override { return int(picker.m_filtered.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {
        auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
        if (!cell) {
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Subtitle, kCellIdentifier);
            cell->textLabel()->setFont(ui::Font::boldSystemFontOfSize(16));
            cell->detailTextLabel()->setFont(ui::Font::systemFontOfSize(13));
            // The length label is made once per cell and found again below through accessoryView.
            auto length = ui::Label::create(ui::Rect{0, 0, 58, 20});
            length->setFont(ui::Font::systemFontOfSize(13));
            length->setTextAlignment(ui::TextAlignment::Right);
            length->setTextColor(ui::Color::fromWhite(0.42));
            cell->setAccessoryView(length);
        }
        const auto& item = picker.m_filtered.at(std::size_t(path.row));
        bool playable = item->fields().playable;
        cell->textLabel()->setText(foundation::shownName(item->fields().title));
        // As cells are recycled, the colours are set for both cases, or a playable song could show
        // in the grey of an earlier row.
        cell->textLabel()->setTextColor(playable ? ui::Color::blackColor() : kUnavailableColor);
        cell->detailTextLabel()->setText(foundation::shownName(detailText(*item)));
        cell->detailTextLabel()->setTextColor(playable ? ui::Color::fromWhite(0.4) : kUnavailableColor);
        if (auto length = std::dynamic_pointer_cast<ui::Label>(cell->accessoryView()))
            length->setText(lengthText(item->playbackDuration()));
        return cell;
    }
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {
        table.deselectRowAtIndexPath(path, false);
        if (path.row < 0 || std::size_t(path.row) >= picker.m_filtered.size()) return;
        picker.pickItem(picker.m_filtered[std::size_t(path.row)]);
    }
    MediaPickerController& picker;
};

// State kept out of the header. The view pointers are null until loadView has run, so methods that
// can be called earlier test them first.
struct MediaPickerController::Impl {
    std::shared_ptr<ListSource> source;
    std::shared_ptr<ui::NavigationBar> bar;
    std::shared_ptr<ui::NavigationItem> item;
    std::shared_ptr<ui::TextField> search;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<ui::Label> emptyLabel;
    fs::path folder;
    fs::path indexFile;
    // False lets startLoading fill in the default folder and index file.
    bool locationSet = false;
    bool scanning = false;
    foundation::CancellationToken scan;
    // Held only while the picker is on screen, from viewWillAppear to viewWillDisappear.
    foundation::Observation dropObservation;
    // Folded "title\nartist\nalbum" per library item, made on the first search.
    std::vector<std::string> keys;
};

MediaPickerController::MediaPickerController(unsigned mediaTypes)
    : m_mediaTypes(mediaTypes), m_impl(std::make_unique<Impl>()) {}

// Asks the scan to stop; a result that still arrives finds its weak pointer empty and is dropped.
MediaPickerController::~MediaPickerController() { m_impl->scan.cancel(); }

const foundation::ActionTable& MediaPickerController::actionTable() const {
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&this->ui::ViewController::actionTable());
        t.add("cancel:", [](foundation::Object& self, const foundation::ObjectPtr&) {
            static_cast<MediaPickerController&>(self).cancel();
        });
        return t;
    }();
    return table;
}

// An empty prompt shows the default title. Before loadView the text is only stored, and loadView
// reads it.
void MediaPickerController::setPrompt(std::string prompt) {
    m_prompt = std::move(prompt);
    if (m_impl->item) m_impl->item->setTitle(m_prompt.empty() ? localized("Songs") : m_prompt);
}

// Call this before the view loads: startLoading reads the location once, at the end of loadView.
// The flag, not an empty path, marks it as set.
void MediaPickerController::setLibraryLocation(fs::path folder, fs::path indexFile) {
    m_impl->folder = std::move(folder);
    m_impl->indexFile = std::move(indexFile);
    m_impl->locationSet = true;
}

std::shared_ptr<ui::TextField> MediaPickerController::searchField() const { return m_impl->search; }
std::shared_ptr<ui::TableView> MediaPickerController::tableView() const { return m_impl->table; }

void MediaPickerController::loadView() {
    ui::Rect frame = ui::Screen::mainScreen().applicationFrame();
    auto root = std::make_shared<ui::View>(frame);
    root->setBackgroundColor(ui::Color::whiteColor());
    double w = frame.width(), h = frame.height();
    using namespace ui::Autoresizing;

    auto& d = *m_impl;
    d.bar = std::make_shared<ui::NavigationBar>(ui::Rect{0, 0, w, kBarHeight});
    d.bar->setAutoresizingMask(FlexibleWidth);
    d.item = std::make_shared<ui::NavigationItem>(m_prompt.empty() ? localized("Songs") : m_prompt);
    d.item->setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(localized("Cancel"), ui::BarButtonItemStyle::Plain,
                                                                      weak_from_this(), "cancel:"));
    d.bar->setItems({d.item});
    root->addSubview(d.bar);

    auto searchBar = std::make_shared<ui::View>(ui::Rect{0, kBarHeight, w, kSearchHeight});
    searchBar->setBackgroundColor(ui::Color(0.89, 0.9, 0.92, 1));
    searchBar->setAutoresizingMask(FlexibleWidth);
    d.search = ui::TextField::create(ui::Rect{8, 7, w - 16, kSearchHeight - 14});
    d.search->setAutoresizingMask(FlexibleWidth);
    d.search->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    d.search->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    d.search->setFont(ui::Font::systemFontOfSize(15));
    d.search->setPlaceholder(localized("Search"));
    d.search->setLeftView(std::make_shared<SearchGlass>());
    d.search->setOutletName("searchField");
    // The handlers live in views that the picker owns, so they hold it weakly to avoid a cycle.
    std::weak_ptr<MediaPickerController> weak = std::static_pointer_cast<MediaPickerController>(shared_from_this());
    d.search->addAction(
        [weak](ui::Control& sender) {
            auto self = weak.lock();
            if (!self) return;
            self->m_searchText = static_cast<ui::TextField&>(sender).text();
            self->applyFilter();
        },
        ui::ControlEvent::EditingChanged);
    searchBar->addSubview(d.search);
    root->addSubview(searchBar);

    double top = kBarHeight + kSearchHeight;
    // Any file, not only the library's: the desktop's chooser or the file browser.
    auto openFileRow = ui::Button::create(ui::Rect{0, top, w, kOpenFileHeight});
    openFileRow->setAutoresizingMask(FlexibleWidth);
    openFileRow->setTitle(localized("Open a file\xE2\x80\xA6"));
    openFileRow->setTitleColor(ui::Color(0.1, 0.3, 0.6, 1));
    openFileRow->setBackgroundColor(ui::Color(0.96, 0.97, 0.98, 1));
    openFileRow->setOutletName("openFileRow");
    openFileRow->addAction(
        [weak](ui::Control&) {
            if (auto self = weak.lock()) self->openFile();
        },
        ui::ControlEvent::TouchUpInside);
    root->addSubview(openFileRow);
    top += kOpenFileHeight;
    d.table = ui::TableView::create(ui::Rect{0, top, w, std::max(0.0, h - top)});
    d.table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    d.table->setRowHeight(kRowHeight);
    d.table->setOutletName("songTable");
    d.source = std::make_shared<ListSource>(*this);
    d.table->setDataSource(d.source);
    d.table->setDelegate(d.source);
    root->addSubview(d.table);

    d.emptyLabel = ui::Label::create(ui::Rect{20, top + 40, w - 40, 120});
    d.emptyLabel->setAutoresizingMask(FlexibleWidth);
    d.emptyLabel->setNumberOfLines(0);
    d.emptyLabel->setTextAlignment(ui::TextAlignment::Center);
    d.emptyLabel->setTextColor(ui::Color::fromWhite(0.42));
    d.emptyLabel->setFont(ui::Font::systemFontOfSize(15));
    // The label lies over the table and must not catch its touches.
    d.emptyLabel->setUserInteractionEnabled(false);
    d.emptyLabel->setOutletName("emptyLabel");
    root->addSubview(d.emptyLabel);

    // Loading comes last because songs from the index go into the table and the empty label at
    // once.
    setView(root);
    startLoading();
}

void MediaPickerController::startLoading() {
    auto& d = *m_impl;
    if (!d.locationSet) {
        d.folder = MusicLibrary::defaultMusicFolder();
        d.indexFile = MusicLibrary::defaultIndexFile();
    }
    // What the index knows shows at once; the scan then checks the files behind it.
    if (auto indexed = MusicLibrary::itemsFromIndex(d.folder, d.indexFile)) libraryDidLoad(std::move(*indexed));
    else updateEmptyState();

    d.scanning = true;
    std::weak_ptr<MediaPickerController> weak = std::static_pointer_cast<MediaPickerController>(shared_from_this());
    // The worker gets copies of the two paths and no pointer to the picker, so it touches none of
    // its state.
    d.scan = foundation::BackgroundWork::shared().schedule(
        [folder = d.folder, index = d.indexFile](const foundation::CancellationToken&) {
            MusicLibrary library(folder, index);
            // Trouble with the index is only logged; the library's songs are still returned.
            if (auto error = library.indexError()) foundation::LogString("music library: " + error->message);
            return library.items();
        },
        [weak](std::vector<std::shared_ptr<MediaItem>> items) {
            auto self = weak.lock();
            if (!self) return;
            self->m_impl->scanning = false;
            // The m_libraryLoaded test matters when there was no index and the scan finds no song:
            // both lists are empty and would compare equal, yet the text must change from loading
            // to no songs.
            bool same = self->m_libraryLoaded && items.size() == self->m_items.size() &&
                        std::equal(items.begin(), items.end(), self->m_items.begin(),
                                   [](const auto& a, const auto& b) { return sameFields(a->fields(), b->fields()); });
            // An unchanged library keeps its rows (and the user's scroll position).
            if (same) return;
            self->libraryDidLoad(std::move(items));
        });
}

void MediaPickerController::libraryDidLoad(std::vector<std::shared_ptr<MediaItem>> items) {
    m_items = std::move(items);
    // The keys are rebuilt only when their number differs from that of the songs, so without this
    // a new library of the same size would be searched with the old keys.
    m_impl->keys.clear();
    // Set before applyFilter, whose empty text depends on it.
    m_libraryLoaded = true;
    applyFilter();
}

void MediaPickerController::setSearchText(const std::string& text) {
    // Loads the view if need be, as the search field exists only after loadView.
    view();
    m_impl->search->setText(text);
    m_searchText = m_impl->search->text();
    applyFilter();
}

// Keeps the songs that contain each word of the query somewhere in title, artist or album, in
// library order. For "Night Drive" by "Café Trio" the key begins with "night drive", a line break
// and "cafe trio"; the query "trio NIG" folds to "trio" and "nig", both are found, and the song
// stays.
void MediaPickerController::applyFilter() {
    auto query = words(fold(m_searchText));
    // A query of blanks alone counts as none.
    if (query.empty()) {
        m_filtered = m_items;
    } else {
        auto& keys = m_impl->keys;
        if (keys.size() != m_items.size()) {
            keys.clear();
            keys.reserve(m_items.size());
            for (const auto& item : m_items) {
                const auto& f = item->fields();
                // The line breaks keep the fields apart: a query word holds no white space, so it
                // cannot match across two fields.
                keys.push_back(fold(f.title) + "\n" + fold(f.artist) + "\n" + fold(f.albumTitle));
            }
        }
        m_filtered.clear();
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            bool all = std::all_of(query.begin(), query.end(),
                                   [&](const std::string& w) { return keys[i].find(w) != std::string::npos; });
            if (all) m_filtered.push_back(m_items[i]);
        }
    }
    if (m_impl->table) {
        m_impl->table->reloadData();
        m_impl->table->setContentOffset(ui::Point{0, 0});
    }
    updateEmptyState();
}

// The order matters: before the first load m_items is empty too, so loading has to be tested ahead
// of the empty library. What is left can only be a search without matches.
std::string MediaPickerController::emptyStateText() const {
    if (!m_filtered.empty()) return {};
    if (!m_libraryLoaded) return localized("Loading songs\xE2\x80\xA6");
    if (m_items.empty())
        return localized("No songs") + "\n\n" +
               localizedWith("Songs in %@ show here. You can also drop a song file on this window.", m_impl->folder.string());
    return localizedWith("No songs match \xE2\x80\x9C%@\xE2\x80\x9D", m_searchText);
}

void MediaPickerController::updateEmptyState() {
    if (!m_impl->emptyLabel) return;
    std::string text = emptyStateText();
    m_impl->emptyLabel->setText(text);
    m_impl->emptyLabel->setHidden(text.empty());
}

void MediaPickerController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Lets the same picker be shown again after it has reported a result.
    m_finished = false;
    std::weak_ptr<MediaPickerController> weak = std::static_pointer_cast<MediaPickerController>(shared_from_this());
    m_impl->dropObservation = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidReceiveDroppedFileNotification, nullptr, [weak](const foundation::Notification& n) {
            auto it = n.userInfo.find(ui::ApplicationDroppedFilePathKey);
            if (it == n.userInfo.end()) return;
            if (auto self = weak.lock()) self->droppedFile(it->second.asString());
        });
}

void MediaPickerController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // On a desktop, typing right away searches.
    if (m_impl->search && !m_finished) m_impl->search->becomeFirstResponder();
}

void MediaPickerController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // A picker that is hidden but still alive must not react to files dropped on the window.
    m_impl->dropObservation.remove();
    if (m_impl->search) m_impl->search->resignFirstResponder();
}

void MediaPickerController::droppedFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        foundation::LogString("media picker: ignored a drop that is not a file: " + path);
        return;
    }
    // A song the library lists comes with the library's reading of it.
    for (const auto& item : m_items) {
        // Compares the files, not the spelling of the paths, so a song reached through a link is
        // found. An error, as for a listed song that has since been deleted, counts as no match
        // and the search goes on.
        std::error_code same;
        if (fs::equivalent(item->path(), path, same) && !same) return pickItem(item);
    }
    pickItem(MusicLibrary::itemForFile(path));
}

// Ends the picker with one song; a null item or a second pick is ignored. The playable flag is not
// consulted, so the delegate also gets songs shown as not available.
void MediaPickerController::pickItem(const std::shared_ptr<MediaItem>& item) {
    if (!item || m_finished) return;
    m_finished = true;
    // Keeps the picker alive while the delegate, which may release it, runs.
    auto self = shared_from_this();
    if (m_impl->search) m_impl->search->resignFirstResponder();
    if (m_delegate) m_delegate->didPickMediaItems(self, MediaItemCollection({item}));
    else dismissViewControllerAnimated(true);
}

// Leaves m_finished alone: the picker stays open while a file is sought and can still report a
// pick or a cancel. Without a delegate there is no one to ask, so nothing happens.
void MediaPickerController::openFile() {
    if (m_finished || !m_delegate) return;
    auto self = shared_from_this();
    m_delegate->mediaPickerWantsFile(self);
}

bool MediaPickerController::handleKeyCommand(const ui::KeyCommand& command) {
    if (command.is("ctrl+o")) {
        openFile();
        return true;
    }
    return ui::ViewController::handleKeyCommand(command);
}

// The flag is set before the delegate is told, so a call back into cancel or pickItem from there
// does nothing.
void MediaPickerController::cancel() {
    if (m_finished) return;
    m_finished = true;
    auto self = shared_from_this();
    if (m_impl->search) m_impl->search->resignFirstResponder();
    if (m_delegate) m_delegate->mediaPickerDidCancel(self);
    // Without a delegate nobody would take the picker away.
    else dismissViewControllerAnimated(true);
}

}  // namespace media
