#pragma once
// A full-screen modal file browser for when the desktop offers no file chooser: the folders and the
// audio files of one folder (hidden ones left out), folders first, with Home, Music and Up
// shortcuts. It starts in the music folder. Choosing a file or Cancel is told to the delegate; the
// presenter dismisses the browser.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
class NavigationBar;
class NavigationItem;
class TableView;
}  // namespace ui

namespace media {

class FileBrowserController;

class FileBrowserDelegate {
public:
    virtual ~FileBrowserDelegate() = default;
    virtual void fileBrowserDidChooseFile(FileBrowserController&, const std::filesystem::path&) {}
    virtual void fileBrowserDidCancel(FileBrowserController&) {}
};

class FileBrowserController : public ui::ViewController {
public:
    struct Entry {
        std::string name;
        std::filesystem::path path;
        bool isFolder = false;
    };

    // Starts in `folder`, else in the music folder (the home folder when that is missing).
    explicit FileBrowserController(std::filesystem::path folder = {});
    ~FileBrowserController() override;
    TS_CLASS_NAME(FileBrowserController)

    // Not retained: the presenter keeps its delegate alive while the browser is shown.
    void setDelegate(FileBrowserDelegate* delegate) { m_delegate = delegate; }

    void loadView() override;
    const foundation::ActionTable& actionTable() const override;
    bool handleKeyCommand(const ui::KeyCommand& command) override;

    // --- what the screen shows and does (tests, hosts) ---
    const std::filesystem::path& folder() const { return m_folder; }
    const std::vector<Entry>& entries() const { return m_entries; }
    // Why the folder shows nothing ("cannot be read: …", "no folders or audio files"); empty when
    // it shows entries.
    const std::string& emptyText() const { return m_emptyText; }
    // Lists `folder` (a folder that cannot be read shows why).
    void showFolder(const std::filesystem::path& folder);
    // A folder is entered, a file is chosen.
    void chooseEntry(std::size_t index);
    void goHome();
    void goToMusic();
    void goUp();
    void cancel();

    // A folder's entries as the browser lists them; a folder that cannot be read is an error.
    static foundation::Result<std::vector<Entry>> listFolder(const std::filesystem::path& folder);
    // The folder as a person reads it: under the home folder it starts with "~".
    static std::string displayName(const std::filesystem::path& folder);

private:
    struct ListSource;
    void reload();

    std::filesystem::path m_folder;
    std::vector<Entry> m_entries;
    std::string m_emptyText;
    FileBrowserDelegate* m_delegate = nullptr;
    bool m_finished = false;
    std::shared_ptr<ListSource> m_source;
    std::shared_ptr<ui::NavigationItem> m_item;
    std::shared_ptr<ui::Label> m_folderLabel, m_emptyLabel;
    std::shared_ptr<ui::TableView> m_table;
};

}  // namespace media
