#pragma once
// The music picker: a full-screen modal screen listing the music library (title, artist, album,
// length) with a search field that filters as you type. Picking a row or Cancel is reported to
// the delegate; the presenter dismisses the picker.
#include <memory>
#include <string>
#include <vector>

#include "platform/media/MusicLibrary.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
class TableView;
class TextField;
class View;
}  // namespace ui

namespace media {

enum : unsigned { MediaTypeMusic = 1, MediaTypePodcast = 2, MediaTypeAudioBook = 4, MediaTypeAnyAudio = 0xFF };

class MediaPickerController : public ui::ViewController {
public:
    explicit MediaPickerController(unsigned mediaTypes = MediaTypeAnyAudio);
    ~MediaPickerController() override;
    TS_CLASS_NAME(MediaPickerController)

    unsigned mediaTypes() const { return m_mediaTypes; }
    // Not retained: the presenter keeps its delegate alive while the picker is shown.
    void setDelegate(MediaPickerControllerDelegate* delegate) { m_delegate = delegate; }
    MediaPickerControllerDelegate* delegate() const { return m_delegate; }
    void setAllowsPickingMultipleItems(bool allows) { m_allowsPickingMultipleItems = allows; }
    bool allowsPickingMultipleItems() const { return m_allowsPickingMultipleItems; }
    // Shown in the bar instead of the default title.
    void setPrompt(std::string prompt);
    const std::string& prompt() const { return m_prompt; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    const foundation::ActionTable& actionTable() const override;

    // --- what the screen shows (tests, hosts) ---
    // True once the library is loaded (at once from the index, or after the background scan).
    bool isLibraryLoaded() const { return m_libraryLoaded; }
    // The rows the current search leaves, in list order.
    const std::vector<std::shared_ptr<MediaItem>>& filteredItems() const { return m_filtered; }
    const std::string& searchText() const { return m_searchText; }
    void setSearchText(const std::string& text);

    // Picks `item` as a tap on its row does (a dropped file comes this way too). Only the first
    // pick or cancel of a presentation is reported: a second tap while the picker slides away
    // does nothing.
    void pickItem(const std::shared_ptr<MediaItem>& item);
    // Cancel in the bar.
    void cancel();
    // The "Open a file…" row above the list (and Ctrl+O): asks the delegate for a file chooser.
    void openFile();
    bool handleKeyCommand(const ui::KeyCommand& command) override;
    // The text shown instead of the list ("Loading…", an empty library, no match); empty when
    // rows are shown.
    std::string emptyStateText() const;
    // The search field and the list, once the view is loaded.
    std::shared_ptr<ui::TextField> searchField() const;
    std::shared_ptr<ui::TableView> tableView() const;

    // Where the library is read from; the default music folder and index file unless set before
    // the view loads.
    void setLibraryLocation(std::filesystem::path folder, std::filesystem::path indexFile);

private:
    struct Impl;
    struct ListSource;
    void startLoading();
    void libraryDidLoad(std::vector<std::shared_ptr<MediaItem>> items);
    void applyFilter();
    void updateEmptyState();
    void droppedFile(const std::string& path);
    bool m_finished = false;

    unsigned m_mediaTypes;
    MediaPickerControllerDelegate* m_delegate = nullptr;
    bool m_allowsPickingMultipleItems = false;
    std::string m_prompt;
    std::string m_searchText;
    bool m_libraryLoaded = false;
    std::vector<std::shared_ptr<MediaItem>> m_items;
    std::vector<std::shared_ptr<MediaItem>> m_filtered;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace media
