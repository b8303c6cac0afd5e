/*
 * Fetches a property list with pictures and an optional one-time message, keeps the newest copy on
 * disk and shows the message. A run starts on the main thread, where settings are read and a timer
 * is set. A background job then loads the list, posts the message to the main loop and downloads
 * changed pictures into a temp folder. Back on the main thread the pictures are moved into the
 * update folder and the list is written after them. The integer TimeStamp of each list decides
 * between the bundled, installed and downloaded content. One process-wide slot holds the updater
 * of the current run, so a second request joins it instead of starting another.
 */
#include "infopages/DynamicInfoPage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"

const char* const kDIPNotificationNagScreenDidDismiss = "_DIP_NOTIFICATION_NagScreenDidDismiss";

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::Value;

namespace {

const char* const kRegionKey = "_DIP_regionIdentifier";
const char* const kLanguageKey = "_DIP_languageIdentifier";

// The process's registered updater; read and cleared under one lock so its reference is dropped
// exactly once, whichever thread ends the run.
std::mutex g_slotMutex;
std::shared_ptr<DynamicInfoPage> g_slot;
// Read when a request is built and kept until resetProcessState, so it has to be set before the
// run that should send it.
std::atomic<bool> g_iPadBundle{false};
// Checked at the moment a message would be presented, so setting it also affects a run already
// under way. resetProcessState clears it.
std::atomic<bool> g_suppressNag{false};

// A static object, so that functions returning a list by reference have something lasting to refer
// to when there is none.
const foundation::Array& emptyArray() {
    static const foundation::Array empty;
    return empty;
}

// The result refers into `content`, so the dictionary must outlive it. A missing or non-array
// entry reads as an empty list.
const foundation::Array& imageLinksOf(const Dictionary& content) {
    auto it = content.find("ImageLinks");
    if (it == content.end() || !it->second.isArray()) return emptyArray();
    return it->second.asArray();
}

// An alert shows a few lines of title and a screenful of text; the server's text is cut to that
// before anything lays it out.
constexpr size_t kNagTitleLength = 100;
constexpr size_t kNagTextLength = 600;

// The first `limit` characters (code points) of `text`, with an ellipsis when it was longer.
std::string shortened(const std::string& text, size_t limit) {
    size_t at = 0, count = 0;
    while (at < text.size() && count < limit) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        ++count;
    }
    if (at >= text.size()) return text;
    return text.substr(0, at) + "\u2026";
}

int screenScale() {
    // The cast drops any fraction, so 2.6 counts as 2, and a value below 1 is raised to 1.
    int scale = static_cast<int>(ui::Screen::mainScreen().scale());
    return scale < 1 ? 1 : scale;
}

}  // namespace

// Refers into this object's own content, so the list must not be used after the content is
// replaced or destroyed.
const foundation::Array& DIPDisplayContent::entries() const {
    return content ? imageLinksOf(*content) : emptyArray();
}

// --- process-wide operations -------------------------------------------------------------------

std::shared_ptr<DynamicInfoPage> DynamicInfoPage::updateWithDelegate(std::weak_ptr<DIPUpdateDelegate> delegate,
                                                                     const std::optional<std::string>& localList,
                                                                     const std::string& remoteList,
                                                                     const std::string& remoteMedia, float nagTimeout) {
    TS_ASSERT_MAIN_THREAD();
    auto updater = std::make_shared<DynamicInfoPage>();
    {
        std::lock_guard lock(g_slotMutex);
        // A run is already registered: the caller gets that updater, and the delegate, paths and
        // timeout passed here are ignored. The check and the registration share one lock, so two
        // callers cannot both register.
        if (g_slot) return g_slot;
        g_slot = updater;
    }
    updater->m_delegate = std::move(delegate);
    updater->updateWithLocalList(localList, remoteList, remoteMedia, nagTimeout);
    return updater;
}

// An updater outside the slot that starts no run, for reading content already on disk.
std::shared_ptr<DynamicInfoPage> DynamicInfoPage::source() { return std::make_shared<DynamicInfoPage>(); }

void DynamicInfoPage::sendIPadBundle() { g_iPadBundle = true; }

void DynamicInfoPage::suppressNagScreenOnNextUpdate() { g_suppressNag = true; }

std::shared_ptr<DynamicInfoPage> DynamicInfoPage::sharedUpdater() {
    std::lock_guard lock(g_slotMutex);
    return g_slot;
}

void DynamicInfoPage::resetProcessState() {
    // Declared outside the locked block, so the last reference goes after the mutex is released
    // and a destructor cannot run under it.
    std::shared_ptr<DynamicInfoPage> dropped;
    {
        std::lock_guard lock(g_slotMutex);
        dropped = std::move(g_slot);
    }
    g_iPadBundle = false;
    g_suppressNag = false;
}

void DynamicInfoPage::endRun() {
    std::shared_ptr<DynamicInfoPage> dropped;  // released outside the lock
    std::lock_guard lock(g_slotMutex);
    // Only the registered updater can empty the slot, so a second call, or one from an
    // unregistered updater, changes nothing. Locals are destroyed in reverse order, which is why
    // `dropped` is declared before the lock.
    if (g_slot.get() == this) dropped = std::move(g_slot);
}

// --- settings and the run ----------------------------------------------------------------------

std::shared_ptr<const Dictionary> DynamicInfoPage::downloadedPlist() const {
    // The caller gets its own reference to a dictionary that is const, so it can go on reading it
    // after another thread has installed a new one.
    std::lock_guard lock(m_downloadedMutex);
    return m_downloadedPlist;
}

void DynamicInfoPage::setDownloadedPlist(std::shared_ptr<const Dictionary> plist) {
    std::lock_guard lock(m_downloadedMutex);
    m_downloadedPlist = std::move(plist);
}

void DynamicInfoPage::updateWithLocalList(const std::optional<std::string>& localList, const std::string& remoteList,
                                          const std::string& remoteMedia, float nagTimeout) {
    TS_ASSERT_MAIN_THREAD();
    // An absent or empty name becomes the marker that bundlePlist() answers with no file.
    m_localList = localList && !localList->empty() ? *localList : kNoBundleFile;
    m_mediaPath = remoteMedia;
    m_remoteList = remoteList;
    m_nagTimeout = nagTimeout;
    // What the background part needs of the interface and the defaults is read here, on the main
    // thread, before the job starts.
    _setupNagTimeOut();
    auto request = _requestURL();
    // Stored for _copyBundleToDocuments, which runs in the background and must not ask the screen
    // itself.
    m_screenScale = screenScale();
    auto self = sharedAs<DynamicInfoPage>();
    // The job keeps the updater alive until it ends; the delivery is released on the main loop.
    foundation::BackgroundWork::shared().schedule(
        [self, request](const foundation::CancellationToken& token) {
            return self->_checkForUpdateAndPresentNag(request, token);
        },
        [self](RunOutcome outcome) { self->finishRun(std::move(outcome)); });
}

std::optional<foundation::URL> DynamicInfoPage::_requestURL() {
    std::string aid = foundation::Bundle::mainBundle().bundleIdentifier();
    // The suffix needs both a pad and the flag set through sendIPadBundle.
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad && g_iPadBundle) aid += ".ipad";
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto languages = defaults.preferredLanguages();
    const std::string lid = languages.empty() ? std::string() : languages.front();
    const std::string rid = foundation::currentCountryCode();
    // Stores the value and raises the changed flag when it differs from the stored one. A first
    // launch, with nothing stored yet, counts as a change too. newestContent() later uses the flag
    // to prefer the download over local content with the same or a later stamp.
    auto remember = [&](const char* key, const std::string& seen) {
        Value stored = defaults.objectForKey(key);
        if (stored.isString() && stored.asString() == seen) return;
        defaults.setString(seen, key);
        m_languageOrRegionChanged = true;
    };
    remember(kRegionKey, rid);
    remember(kLanguageKey, lid);
    defaults.synchronize();

    auto base = foundation::URL::fromString(m_remoteList);
    // No URL does not stop the run: the job then goes on without a body and works from local
    // content.
    if (!base) return std::nullopt;
    // Every value is percent-escaped: none of them may add keys or change the path.
    return base
        ->appendingQuery({{"aid", aid},
                          {"lid", lid},
                          {"rid", rid},
                          {"scaleFactor", std::to_string(screenScale())},
                          {"ios", ui::Device::currentDevice().systemVersion()}})
        .standardized();
}

DynamicInfoPage::RunOutcome DynamicInfoPage::_checkForUpdateAndPresentNag(const std::optional<foundation::URL>& request,
                                                                          const foundation::CancellationToken& token) {
    std::optional<std::string> body;
    if (request) {
        foundation::URLLoadOptions options;
        options.timeout = kLoadTimeout;
        options.maxBodySize = kMaxContentSize;
        options.cancellation = token;
        auto loaded = foundation::stringWithContentsOfURL(*request, options);
        if (loaded) body = std::move(*loaded);
    }
    // Nothing has been stored or posted at this point, so a cancelled job leaves the earlier state
    // as it was.
    if (token.isCancelled()) return {RunOutcome::LeftSet, {}};
    auto self = sharedAs<DynamicInfoPage>();
    if (body) {
        // A body that is not a dictionary clears the downloaded list, yet the run continues, so
        // the message can still come from local content.
        auto parsed = foundation::parsePropertyList(*body);
        if (parsed && parsed->isDictionary()) setDownloadedPlist(std::make_shared<const Dictionary>(parsed->asDictionary()));
        else setDownloadedPlist(nullptr);
    } else if (!readContent(bundlePlist())) {
        // Nothing to show from and nothing to install: the nag timer still ends the nag flow.
        return {RunOutcome::LeftSet, {}};
    }
    // Posted before the pictures are fetched, so the message does not wait for them. The
    // downloaded list has to be stored by now, because _showNagScreen chooses through
    // newestContent().
    foundation::RunLoop::main().post([self] { self->_showNagScreen(); });
    return _proceed(token);
}

DynamicInfoPage::RunOutcome DynamicInfoPage::_proceed(const foundation::CancellationToken& token) {
    auto bundleContent = readContent(bundlePlist());
    auto updateContent = readContent(updatedPlist());
    // The bundle is copied over when nothing is installed or when it is strictly newer. With the
    // bundle at 20, an installed list at 15 is replaced, while one at 20 stays.
    if (bundleContent && (!updateContent || timeStampOf(updateContent) < timeStampOf(bundleContent))) {
        _copyBundleToDocuments();
        // Set from memory, so the choice below does not depend on how the copy went.
        updateContent = bundleContent;
    }
    // The outcome carries the stale names because the folder is listed here in the background,
    // which leaves the main thread only the removals and moves.
    auto install = [&]() -> std::optional<RunOutcome> {
        if (!_downloadContentToTempFolder(token)) return std::nullopt;
        return RunOutcome{RunOutcome::Install, _staleImageNames()};
    };
    if (updateContent) {
        // Reads the update folder again, so the download is compared with the bundle copy if one
        // has just been made. An equal stamp means there is nothing to install.
        if (newestLocation() != kDownloaded) return {RunOutcome::Ended, {}};
        if (auto done = install()) return *done;
        return {RunOutcome::Ended, {}};
    }
    // Reached only when neither the bundle nor the update folder has a readable list, so a
    // downloaded one is installed whatever its stamp.
    if (!downloadedPlist()) return {RunOutcome::Ended, {}};
    if (auto done = install()) return *done;
    return {RunOutcome::LeftSet, {}};
}

void DynamicInfoPage::finishRun(RunOutcome outcome) {
    // The files go in before the slot is released. With LeftSet the slot stays taken, so
    // sharedUpdater() still returns this updater and a further updateWithDelegate() call joins it.
    if (outcome.kind == RunOutcome::Install) _syncUpdateAndTempFolders(outcome.stale);
    if (outcome.kind != RunOutcome::LeftSet) endRun();
}

// --- locations -----------------------------------------------------------------------------------

fs::path DynamicInfoPage::documentsPath() const { return foundation::Container::temporary(); }
// The update and temp folders share one parent, which lets the install move pictures by renaming
// them. That parent is the container's temporary folder, so the content may vanish between runs
// and code reading it has to cope with that.
fs::path DynamicInfoPage::updateFolder() const { return documentsPath() / "_DIP_Update"; }
fs::path DynamicInfoPage::updateImagesFolder() const { return updateFolder() / "images"; }
fs::path DynamicInfoPage::tempFolder() const { return documentsPath() / "_DIP_Temp"; }
fs::path DynamicInfoPage::tempImagesFolder() const { return tempFolder() / "images"; }
fs::path DynamicInfoPage::updatedPlist() const { return updateFolder() / "_DIP_Content.plist"; }
fs::path DynamicInfoPage::tempPlist() const { return tempFolder() / "_DIP_Content.plist"; }

std::optional<fs::path> DynamicInfoPage::bundlePlist() const {
    if (m_localList.empty() || m_localList == kNoBundleFile) return std::nullopt;
    // Only the stem is used, so "Rows.plist" and "Rows" both look up the resource "Rows" of type
    // plist.
    return foundation::Bundle::mainBundle().pathForResource(fs::path(m_localList).stem().string(), "plist");
}

// Reads the disk on each call, so the answer follows installs and copies made meanwhile. No path,
// a missing or unreadable file and a root that is not a dictionary all give nullopt.
std::optional<Dictionary> DynamicInfoPage::readContent(const std::optional<fs::path>& file) const {
    if (!file) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(*file, ec)) return std::nullopt;
    auto plist = foundation::readPropertyList(*file);
    if (!plist || !plist->isDictionary()) return std::nullopt;
    return plist->asDictionary();
}

// --- values --------------------------------------------------------------------------------------

std::int32_t DynamicInfoPage::integerValue(const Value& value) {
    // Stays 0 for other value types and for strings without leading digits. " -12abc" gives -12.
    long long n = 0;
    if (value.isNumber() || value.isBoolean()) {
        n = value.asInteger();
    } else if (value.isString()) {
        // The leading integer of the string, as the platform reads a numeric string.
        const std::string& s = value.asString();
        size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
            n = n * 10 + (s[i] - '0');
            // Stopping at the first value above INT_MAX keeps the long long from overflowing
            // however long the string is. "99999999999" stops at 9999999999, which the clamp turns
            // into 2147483647.
            if (n > INT_MAX) break;
        }
        if (negative) n = -n;
    }
    return static_cast<std::int32_t>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

// Missing content and a missing stamp both count as 0, so they lose to any positive stamp.
std::int32_t DynamicInfoPage::timeStampOf(const std::optional<Dictionary>& content) {
    if (!content) return 0;
    auto it = content->find("TimeStamp");
    return it == content->end() ? 0 : integerValue(it->second);
}

// Accepts a single path component only. An empty name or "." would mean the folder itself, and a
// slash or ".." could lead out of it. The ".." test covers the whole name, so "a..b" is refused as
// well.
bool DynamicInfoPage::isSafeFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           name.find("..") == std::string::npos && name != ".";
}

std::optional<foundation::URL> DynamicInfoPage::webURL(const std::string& text) {
    auto url = foundation::URL::fromString(text);
    if (!url) return std::nullopt;
    // Scheme and host are checked on the standardized form, which is also the one returned, so the
    // caller opens exactly what was checked.
    auto standard = url->standardized();
    const std::string scheme = standard.scheme();
    if ((scheme != "http" && scheme != "https") || standard.host().empty()) return std::nullopt;
    return standard;
}

// --- comparisons ---------------------------------------------------------------------------------

std::int32_t DynamicInfoPage::lastLocalTimeStamp() const {
    // An installed list is used even if the bundle's is newer. In a run, _proceed has already
    // replaced an older one by the time the download asks.
    if (auto update = readContent(updatedPlist())) return timeStampOf(update);
    return timeStampOf(readContent(bundlePlist()));
}

int DynamicInfoPage::newestLocation() const {
    auto downloaded = downloadedPlist();
    if (!downloaded) return kNothingDownloaded;
    const std::int32_t d = timeStampOf(*downloaded);
    // Only a strictly later stamp makes the download the newest: 31 against 30 gives kDownloaded,
    // 30 against 30 gives kUpdateFolder. The bundle is consulted only when no installed list can
    // be read.
    if (auto update = readContent(updatedPlist())) return d > timeStampOf(update) ? kDownloaded : kUpdateFolder;
    if (auto bundle = readContent(bundlePlist())) return d > timeStampOf(bundle) ? kDownloaded : kBundle;
    return kDownloaded;
}

std::optional<Dictionary> DynamicInfoPage::newestContent() const {
    auto downloaded = downloadedPlist();
    auto update = readContent(updatedPlist());
    auto bundle = readContent(bundlePlist());
    if (downloaded) {
        // The installed list stands for the local side whenever it exists, without comparing it
        // with the bundle.
        auto local = update ? update : bundle;
        if (!local) return *downloaded;
        if (timeStampOf(*downloaded) > timeStampOf(local)) return *downloaded;
        // Local content may be in the former language or for the former region, so after a change
        // the download wins even without a later stamp. With both at 30 the result is the download
        // if the flag is set and the local list if not.
        return m_languageOrRegionChanged ? std::optional<Dictionary>(*downloaded) : local;
    }
    if (update) return timeStampOf(update) > timeStampOf(bundle) ? update : bundle;
    return bundle;
}

// --- reading the installed content ----------------------------------------------------------------

std::optional<DIPDisplayContent> DynamicInfoPage::_loadNewestSource() const {
    auto update = readContent(updatedPlist());
    auto bundle = readContent(bundlePlist());
    if (!update && !bundle) return std::nullopt;
    DIPDisplayContent display;
    fs::path folder;
    // Content and folder are chosen together, since file names are valid only in their own folder.
    // The copy made by _copyBundleToDocuments has the bundle's stamp, so the tie goes to the
    // bundle, whose list still has the original names.
    if (update && timeStampOf(update) > timeStampOf(bundle)) {
        display.content = std::move(update);
        folder = updateImagesFolder();
    } else {
        display.content = std::move(bundle);
        folder = foundation::Bundle::mainBundle().bundlePath();
    }
    const auto& entries = display.entries();
    display.images.reserve(entries.size());
    // A row shows no more than the screen's width and two rows' height; pictures are reduced to
    // that on reading, each file is read once however many entries name it, and the pictures
    // together stay within a budget (the entries past it show none).
    const ui::Screen& screen = ui::Screen::mainScreen();
    const double scale = std::max(1.0, screen.scale());
    // The longer side is taken so that the limit suits both orientations: a 1024 by 768 screen at
    // scale 2 allows 2048 pixels.
    const int maxWidth = int(std::ceil(std::max(screen.bounds().width(), screen.bounds().height()) * scale));
    const int maxHeight = int(std::ceil(kRowPictureHeight * scale));
    std::map<std::string, std::shared_ptr<ui::Image>> decoded;
    long long budget = kRowPicturesPixelBudget;
    bool overBudget = false;
    for (const auto& entry : entries) {
        std::shared_ptr<ui::Image> image;
        const std::string name = entry["Filename"].asString();
        std::error_code ec;
        // A name that would leave the folder gets an empty image, as a missing file does.
        if (auto known = decoded.find(name); known != decoded.end()) {
            image = known->second;
        } else if (isSafeFileName(name) && fs::is_regular_file(folder / name, ec)) {
            image = ui::Image::fittedWithin(ui::Image::imageWithContentsOfFile((folder / name).string()), maxWidth, maxHeight);
            if (image) {
                // Widened before the multiplication, so that a large picture cannot overflow an
                // int.
                const long long pixels = (long long)image->pixelWidth() * image->pixelHeight();
                // A picture that does not fit is dropped without using up the budget, so a smaller
                // one later can still be shown. With 1000 pixels left, one of 1200 is skipped and
                // a following one of 800 fits.
                if (pixels > budget) {
                    overBudget = true;
                    image = nullptr;
                } else {
                    budget -= pixels;
                }
            }
            // Null results are remembered too, so a missing or rejected file is not tried again
            // for another entry of the same name.
            decoded[name] = image;
        }
        // One element per entry, null where there is no picture, which keeps the indexes of images
        // and entries equal.
        display.images.push_back(std::move(image));
    }
    if (overBudget)
        foundation::Log("DynamicInfoPage: the pictures exceed %lld pixels together; some rows show none",
                        kRowPicturesPixelBudget);
    return display;
}

std::optional<DIPDisplayContent> DynamicInfoPage::content() {
    // Each call reads both lists and decodes the pictures again, so callers should keep the result
    // instead of asking repeatedly.
    m_content = _loadNewestSource();
    return m_content;
}

std::optional<foundation::URL> DynamicInfoPage::nagURL() {
    // Goes through content(), so it has the same cost and also replaces m_content. It sees only
    // content on disk, not a download that is still waiting to be installed.
    auto display = content();
    if (!display || !display->content) return std::nullopt;
    const Value nag = Value(*display->content)["NagScreen"];
    if (!nag.isDictionary()) return std::nullopt;
    return webURL(nag["Link"].asString());
}

// --- folders and files (background, except the install) --------------------------------------------

void DynamicInfoPage::_createUpdateFoldersDeleteIfExists(bool deleteIfExists) {
    std::error_code ec;
    if (fs::exists(updateFolder(), ec)) {
        if (!deleteIfExists) {
            // A purged images folder would make every move of the install fail.
            if (!fs::exists(updateImagesFolder(), ec)) fs::create_directory(updateImagesFolder(), ec);
            return;
        }
        fs::remove_all(updateFolder(), ec);
    }
    // create_directory makes one level only, so the parent has to come first.
    fs::create_directory(updateFolder(), ec);
    fs::create_directory(updateImagesFolder(), ec);
}

bool DynamicInfoPage::_createTempFolders() {
    std::error_code ec;
    // Starts from nothing, so pictures left by an interrupted download cannot be moved in by a
    // later install.
    fs::remove_all(tempFolder(), ec);
    bool made = fs::create_directory(tempFolder(), ec);
    // The call stands left of && so that it runs even when the first folder could not be made.
    made = fs::create_directory(tempImagesFolder(), ec) && made;
    return made;
}

bool DynamicInfoPage::_copyBundleToDocuments() {
    auto bundle = readContent(bundlePlist());
    if (!bundle) return true;
    // The old pictures go with the old list, so the folder ends up with the bundle's content
    // alone.
    _createUpdateFoldersDeleteIfExists(true);
    const std::string suffix = m_screenScale > 1 ? "@2x" : "";
    // A copy is edited because file names change on the way. The TimeStamp is kept, so the
    // installed list later compares equal to the bundle.
    Dictionary changed = *bundle;
    auto links = changed.find("ImageLinks");
    if (links != changed.end() && links->second.isArray()) {
        const auto& main = foundation::Bundle::mainBundle();
        for (auto& entry : links->second.mutableArray()) {
            if (!entry.isDictionary()) continue;
            const std::string name = entry["Filename"].asString();
            if (!isSafeFileName(name)) continue;
            const fs::path path(name);
            const std::string stem = path.stem().string();
            std::string extension = path.extension().string();
            if (!extension.empty()) extension.erase(0, 1);
            // The high-resolution picture on a high-resolution screen, as the image loader picks.
            std::optional<fs::path> file;
            if (m_screenScale > 1) file = main.pathForResource(stem + "@2x", "png");
            if (!file) file = main.pathForResource(stem, "png");
            const std::string newName = stem + suffix + "." + extension;
            if (file && isSafeFileName(newName)) {
                if (auto image = ui::Image::imageWithContentsOfFile(file->string())) {
                    if (auto png = image->pngData())
                        (void)foundation::writeFileAtomically(updateImagesFolder() / newName,
                                                              std::string(png->begin(), png->end()));
                }
            }
            // The name changes whether or not a picture was written. An entry without its file
            // then shows an empty picture.
            entry.mutableDictionary()["Filename"] = newName;
        }
    }
    // The content file goes last, after its images.
    (void)foundation::writePropertyListAtomically(Value(changed), updatedPlist());
    return true;
}

bool DynamicInfoPage::_downloadContentToTempFolder(const foundation::CancellationToken& token) {
    _createTempFolders();
    const float last = static_cast<float>(lastLocalTimeStamp());
    auto downloaded = downloadedPlist();
    if (!downloaded) return false;
    for (const auto& entry : imageLinksOf(*downloaded)) {
        // Checked before each picture, so a cancelled run stops after at most the transfer in
        // progress.
        if (token.isCancelled()) return false;
        const std::string name = entry["Filename"].asString();
        // Skipped: such a name would write outside the images folder. Its row shows no image.
        if (!isSafeFileName(name)) continue;
        const std::int32_t change = integerValue(entry["Filechange"]);
        std::error_code ec;
        // An unchanged picture stays where it is. With local content at 20, a Filechange of 15 is
        // skipped if the file exists, 25 is fetched, and 0 or a missing value is fetched each
        // time.
        if (change != 0 && static_cast<float>(change) <= last && fs::exists(updateImagesFolder() / name, ec)) continue;
        auto url = foundation::URL::fromString(m_mediaPath + "/" + foundation::URL::percentEncode(name));
        if (!url) return false;
        foundation::URLLoadOptions options;
        options.timeout = kLoadTimeout;
        options.maxBodySize = kMaxImageSize;
        options.cancellation = token;
        auto data = foundation::dataWithContentsOfURL(url->standardized(), options);
        // One failed transfer gives up the whole download, so the installed list and its pictures
        // stay as they were.
        if (!data) return false;
        (void)foundation::writeFileAtomically(tempImagesFolder() / name, std::string(data->begin(), data->end()));
    }
    // The result of this write decides whether the install takes place. The install itself writes
    // the list from memory, not from this file.
    return foundation::writePropertyListAtomically(Value(*downloaded), tempPlist()).ok();
}

std::optional<std::vector<std::string>> DynamicInfoPage::_staleImageNames() const {
    std::error_code ec;
    if (!fs::is_directory(updateImagesFolder(), ec)) return std::nullopt;
    // Names the new list still uses. If the folder holds a.png and b.png and the list names b.png
    // and c.png, only a.png is stale.
    std::set<std::string> named;
    if (auto downloaded = downloadedPlist())
        for (const auto& entry : imageLinksOf(*downloaded)) named.insert(entry["Filename"].asString());
    std::vector<std::string> stale;
    // The error_code forms do not throw, and an error while listing just ends the loop with the
    // names found so far.
    for (fs::directory_iterator it(updateImagesFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!named.count(name)) stale.push_back(std::move(name));
    }
    if (stale.empty()) return std::nullopt;
    return stale;
}

bool DynamicInfoPage::_syncUpdateAndTempFolders(const std::optional<std::vector<std::string>>& stale) {
    TS_ASSERT_MAIN_THREAD();
    auto downloaded = downloadedPlist();
    if (!downloaded) return false;
    // Existing pictures must be kept here, because the download skipped the unchanged ones and
    // they are not in the temp folder.
    _createUpdateFoldersDeleteIfExists(false);
    std::error_code ec;
    if (stale)
        for (const auto& name : *stale)
            if (isSafeFileName(name)) fs::remove(updateImagesFolder() / name, ec);
    for (fs::directory_iterator it(tempImagesFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = updateImagesFolder() / it->path().filename();
        // Separate from `ec`, which controls the loop: one picture that cannot be moved does not
        // stop the others.
        std::error_code ignored;
        fs::remove(target, ignored);
        fs::rename(it->path(), target, ignored);
    }
    // Written last: a reader never sees content whose images are not in place yet.
    (void)foundation::writePropertyListAtomically(Value(*downloaded), updatedPlist());
    fs::remove_all(tempFolder(), ec);
    return true;
}

// --- the nag -------------------------------------------------------------------------------------------

void DynamicInfoPage::_setupNagTimeOut() {
    // The delay has a lower bound of zero. The timer is not cancelled when the message comes
    // earlier, and its late call then ends at the flag in _showNagScreen.
    auto self = sharedAs<DynamicInfoPage>();
    // The timer's block holds the updater until it has fired.
    foundation::RunLoop::main().after(std::max(0.0, double(m_nagTimeout)), [self] { self->_nagTimeOut(); });
}

// If the load has not finished by now, the message is chosen from local content.
void DynamicInfoPage::_nagTimeOut() { _showNagScreen(); }

void DynamicInfoPage::_showNagScreen() {
    TS_ASSERT_MAIN_THREAD();
    // Both the timer and the finished load lead here, and the first to arrive decides. The two run
    // on the main thread, so a plain flag is enough.
    if (m_didShowNagScreen) return;
    m_didShowNagScreen = true;
    std::optional<Dictionary> nag;
    if (auto newest = newestContent()) {
        auto it = newest->find("NagScreen");
        if (it != newest->end() && it->second.isDictionary()) nag = it->second.asDictionary();
    }
    // Called even without a message, since the delegate waits for a dismissal in that case too.
    _presentNagScreen(nag);
}

std::string DynamicInfoPage::nagIdentity(const Dictionary& nag) {
    const Value n(nag);
    // An explicit ID takes precedence, so a message can be reworded without appearing again. The
    // string "7" and the integer 7 give the same identity, "id:7".
    if (n["ID"].isString() && !n["ID"].asString().empty()) return "id:" + n["ID"].asString();
    if (n["ID"].isInteger()) return "id:" + std::to_string(n["ID"].asInteger());
    // FNV-1a: stable across runs and builds, unlike std::hash.
    std::uint64_t h = 14695981039346656037ull;
    for (const char* key : {"Title", "Content", "Link"}) {
        // The separator marks where each field ends, so "ab" followed by "c" hashes differently
        // from "a" followed by "bc".
        for (unsigned char c : n[key].asString() + '\x1f') {
            h ^= c;
            h *= 1099511628211ull;
        }
    }
    // Sixteen hex digits and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string("text:") + hex;
}

namespace {

bool nagWasShown(const std::string& identity) {
    for (const auto& v : foundation::UserDefaults::standardUserDefaults().arrayForKey(DynamicInfoPage::kShownNagsKey))
        if (v.isString() && v.asString() == identity) return true;
    return false;
}

void rememberNag(const std::string& identity) {
    // The most recent identities are enough: an old nag does not come back once replaced.
    constexpr std::size_t kKept = 64;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    foundation::Array shown = defaults.arrayForKey(DynamicInfoPage::kShownNagsKey);
    shown.push_back(Value(identity));
    // New identities are appended, so the oldest are at the front: with 65 stored, the first one
    // is erased.
    if (shown.size() > kKept) shown.erase(shown.begin(), shown.end() - kKept);
    defaults.setObject(Value(std::move(shown)), DynamicInfoPage::kShownNagsKey);
    defaults.synchronize();
}

}  // namespace

void DynamicInfoPage::_presentNagScreen(const std::optional<Dictionary>& nag) {
    TS_ASSERT_MAIN_THREAD();
    // A nag is a one-time message: one already shown (in any earlier run) counts as none.
    const std::string identity = nag ? nagIdentity(*nag) : std::string();
    // The order matters: the identity is empty when there is no message, and the first test keeps
    // it from being looked up.
    if (!nag || g_suppressNag || nagWasShown(identity)) {
        // Nothing was shown, but the dismissal is still reported, so code waiting for the end of
        // the message flow can continue.
        if (auto d = delegate()) d->nagScreenDidDismiss();
        foundation::NotificationCenter::defaultCenter().post(kDIPNotificationNagScreenDidDismiss, this);
        return;
    }
    const Value n(*nag);
    // Kept until the alert closes, because the button handler receives only an index.
    m_nagLink = n["Link"].isString() ? std::optional<std::string>(n["Link"].asString()) : std::nullopt;
    std::vector<std::string> others;
    // The confirm text goes among the other buttons, whose index is above 0. That is how
    // didDismissWithButtonIndex recognises it.
    if (std::string confirm = n["Confirm"].asString(); !confirm.empty()) others.push_back(confirm);
    std::string cancel = n["Cancel"].asString();
    // An alert without any button could never be closed.
    if (cancel.empty() && others.empty()) cancel = foundation::NSLocalizedString("DIPNagClose");
    auto self = sharedAs<DynamicInfoPage>();
    auto alert = std::make_shared<ui::AlertView>(shortened(n["Title"].asString(), kNagTitleLength),
                                                 shortened(n["Content"].asString(), kNagTextLength),
                                                 std::static_pointer_cast<ui::AlertViewDelegate>(self), cancel,
                                                 others);
    // A deliberate reference to itself: the run may end and drop its own references while the
    // alert is open, and the alert's delegate has to last until the dismissal.
    m_selfWhileAlert = self;
    // Recorded before the alert appears, so quitting the app with it open does not bring the
    // message back.
    rememberNag(identity);
    alert->show();
    if (auto d = delegate()) d->nagScreenDidShow();
}

void DynamicInfoPage::didDismissWithButtonIndex(ui::AlertView&, int buttonIndex) {
    auto keep = std::move(m_selfWhileAlert);  // let go once the flow has ended
    if (buttonIndex > 0) {
        if (m_nagLink)
            if (auto url = webURL(*m_nagLink)) ui::Application::sharedApplication().openURL(*url);
        if (auto d = delegate()) d->nagScreenDidClickOk();
        // Confirming also frees a slot that finishRun left taken. If the run has already ended,
        // the call does nothing.
        endRun();
    }
    // Both buttons end here, so after a confirmation the delegate hears of the click first and
    // then of the dismissal.
    if (auto d = delegate()) d->nagScreenDidDismiss();
    foundation::NotificationCenter::defaultCenter().post(kDIPNotificationNagScreenDidDismiss, this);
    m_nagLink.reset();
}
