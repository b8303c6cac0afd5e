#pragma once
// The info page's content store and its updater. Content (a property list of entries, each an
// image with a title, a description and a link, plus an optional one-time nag message) lives in
// up to three places below the application's temporary folder: the bundle (optional), the update
// folder (the last complete install) and the temp folder (a download in progress). Once per launch
// a run asks the content server for the newest content, downloads the images that changed into the
// temp folder on a background job and installs them on the main thread, so a reader on the main
// thread sees either the old or the new content complete. The same run drives the nag: it is shown
// once, after the server's answer or after the time-out, whichever comes first.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"

namespace ui { class Image; }

// Posted (object: the updater) whenever the nag flow ends, shown or not.
extern const char* const kDIPNotificationNagScreenDidDismiss;

// Told about the nag; every operation is optional. Called on the main thread.
class DIPUpdateDelegate {
public:
    virtual ~DIPUpdateDelegate() = default;
    virtual void nagScreenDidShow() {}
    virtual void nagScreenDidClickOk() {}
    virtual void nagScreenDidDismiss() {}
};

// What the info page shows: the chosen content dictionary (absent when the chosen place holds
// none) and one image per entry of its "ImageLinks", in order; a null image stands for a picture
// that could not be read, so row and image indexes always agree.
struct DIPDisplayContent {
    std::optional<foundation::Dictionary> content;
    std::vector<std::shared_ptr<ui::Image>> images;

    // The entries ("ImageLinks") of the content, empty without content.
    const foundation::Array& entries() const;
};

class DynamicInfoPage : public foundation::Object, public ui::AlertViewDelegate {
public:
    TS_CLASS_NAME(DynamicInfoPage)

    // Where newestLocation finds the newest content.
    enum Location { kNothingDownloaded = 0, kBundle = 1, kUpdateFolder = 3, kDownloaded = 4 };

    // The name stored as localList when the caller gives none.
    static constexpr const char* kNoBundleFile = "_DIP_NOBUNDLEFILE";
    // User default: the identities of the nags already shown (each nag is shown once).
    static constexpr const char* kShownNagsKey = "_DIP_ShownNags";
    // A nag's identity: its "ID" when the content gives one, else a digest of its title, text and link.
    static std::string nagIdentity(const foundation::Dictionary& nag);
    // Largest content answer and largest image accepted; real content is a few tens of KB.
    static constexpr std::size_t kMaxContentSize = 1u << 20;
    static constexpr std::size_t kMaxImageSize = 2u << 20;
    // Whole-transfer limit of each load of a run (the server gets no more than this per request).
    static constexpr double kLoadTimeout = 20;

    // Registers a new updater in the process's slot and starts its run, unless one is registered
    // already: then that one is returned and nothing else happens. Main thread.
    static std::shared_ptr<DynamicInfoPage> updateWithDelegate(std::weak_ptr<DIPUpdateDelegate> delegate,
                                                               const std::optional<std::string>& localList,
                                                               const std::string& remoteList,
                                                               const std::string& remoteMedia, float nagTimeout);
    // An updater outside the slot, for reading the installed content only.
    static std::shared_ptr<DynamicInfoPage> source();
    // Runs started afterwards on a pad ask for the pad variant of the content.
    static void sendIPadBundle();
    // Every later nag trigger of the process ends the flow without an alert.
    static void suppressNagScreenOnNextUpdate();
    // The registered updater, if any.
    static std::shared_ptr<DynamicInfoPage> sharedUpdater();
    // Empties the slot and clears the process-wide flags (a relaunch in the same process, tests).
    static void resetProcessState();

    // Stores the settings and starts the run on a background job; returns at once. Main thread.
    void updateWithLocalList(const std::optional<std::string>& localList, const std::string& remoteList,
                             const std::string& remoteMedia, float nagTimeout);

    std::shared_ptr<DIPUpdateDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<DIPUpdateDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::string& localList() const { return m_localList; }
    void setLocalList(std::string name) { m_localList = std::move(name); }
    const std::string& mediaPath() const { return m_mediaPath; }
    void setMediaPath(std::string path) { m_mediaPath = std::move(path); }
    const std::string& remoteList() const { return m_remoteList; }
    void setRemoteList(std::string list) { m_remoteList = std::move(list); }
    float nagTimeout() const { return m_nagTimeout; }
    bool didShowNagScreen() const { return m_didShowNagScreen; }
    const std::optional<std::string>& nagLink() const { return m_nagLink; }
    bool languageOrRegionChanged() const { return m_languageOrRegionChanged; }
    // The content received in this run (safe from any thread: one reference swap).
    std::shared_ptr<const foundation::Dictionary> downloadedPlist() const;
    void setDownloadedPlist(std::shared_ptr<const foundation::Dictionary> plist);

    // The tallest picture a row needs, in points (two rows), and the most pixels the pictures of
    // one display content hold together.
    static constexpr double kRowPictureHeight = 142;
    static constexpr long long kRowPicturesPixelBudget = 16LL * 1024 * 1024;
    // The display content, read from disk at every call and kept in the content field; none when
    // neither the update folder nor the bundle holds a content file. Pictures are reduced to what
    // a row shows, read once per file, and bounded together (kRowPicturesPixelBudget).
    std::optional<DIPDisplayContent> content();
    const std::optional<DIPDisplayContent>& lastContent() const { return m_content; }

    int newestLocation() const;
    // The content the nag comes from, or none.
    std::optional<foundation::Dictionary> newestContent() const;
    std::int32_t lastLocalTimeStamp() const;
    // The installed content's nag link, or none.
    std::optional<foundation::URL> nagURL();

    std::filesystem::path documentsPath() const;
    std::filesystem::path updateFolder() const;
    std::filesystem::path updateImagesFolder() const;
    std::filesystem::path tempFolder() const;
    std::filesystem::path tempImagesFolder() const;
    std::filesystem::path updatedPlist() const;
    std::filesystem::path tempPlist() const;
    std::optional<std::filesystem::path> bundlePlist() const;

    // The request the run sends (exposed for tests); sets languageOrRegionChanged and stores the
    // language and region seen.
    std::optional<foundation::URL> _requestURL();

    // The alert's dismissal.
    void didDismissWithButtonIndex(ui::AlertView& alertView, int buttonIndex) override;

    // Content timestamps: "TimeStamp" as a signed 32-bit integer (a number, or a string read as its
    // leading integer); 0 for missing content or key.
    static std::int32_t timeStampOf(const std::optional<foundation::Dictionary>& content);
    static std::int32_t integerValue(const foundation::Value& value);
    // A "Filename" that stays inside its folder: a plain name, no separator, no "..".
    static bool isSafeFileName(const std::string& name);
    // Links from the content server open only when they are http or https.
    static std::optional<foundation::URL> webURL(const std::string& text);

    // How the background part of a run ended: the run is over (the slot lets go), it stopped with
    // the slot left set, or images wait in the temp folder for the main thread to install them.
    struct RunOutcome {
        enum Kind { Ended, LeftSet, Install } kind = Ended;
        std::optional<std::vector<std::string>> stale;
    };

    // Steps of the run, public for tests; each says on which thread it runs.
    void _setupNagTimeOut();          // main
    void _nagTimeOut();               // main
    void _showNagScreen();            // main
    void _presentNagScreen(const std::optional<foundation::Dictionary>& nag);  // main
    RunOutcome _proceed(const foundation::CancellationToken& token);         // background
    bool _copyBundleToDocuments();                                          // background
    bool _downloadContentToTempFolder(const foundation::CancellationToken& token);  // background
    // The names in the update images folder that no entry names any more; none when none.
    std::optional<std::vector<std::string>> _staleImageNames() const;       // background
    bool _syncUpdateAndTempFolders(const std::optional<std::vector<std::string>>& stale);  // main
    void _createUpdateFoldersDeleteIfExists(bool deleteIfExists);
    bool _createTempFolders();
    std::optional<DIPDisplayContent> _loadNewestSource() const;

private:
    // The background part of a run: request, parse, then the comparison, bundle copy and download.
    RunOutcome _checkForUpdateAndPresentNag(const std::optional<foundation::URL>& request,
                                            const foundation::CancellationToken& token);
    // The main-thread end of a run.
    void finishRun(RunOutcome outcome);
    // Ends the run: the slot lets go of this updater.
    void endRun();
    std::optional<foundation::Dictionary> readContent(const std::optional<std::filesystem::path>& file) const;

    std::weak_ptr<DIPUpdateDelegate> m_delegate;
    std::optional<DIPDisplayContent> m_content;
    std::string m_localList = kNoBundleFile;
    std::string m_mediaPath;
    std::string m_remoteList;
    float m_nagTimeout = 0;
    mutable std::mutex m_downloadedMutex;
    std::shared_ptr<const foundation::Dictionary> m_downloadedPlist;
    bool m_didShowNagScreen = false;
    std::optional<std::string> m_nagLink;
    bool m_languageOrRegionChanged = false;
    // The screen's scale when the run started (the background part must not ask the interface).
    int m_screenScale = 1;
    // Held while the nag alert is on screen.
    std::shared_ptr<DynamicInfoPage> m_selfWhileAlert;
};
