#pragma once
// A table: sections of rows in a vertical scroll view. Cells come from the data source and are
// reused by identifier; only the cells in view exist as subviews.
#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    static IndexPath indexPathForRow(int row, int section) { return {section, row}; }
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain = 0, Grouped };
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None = 0, Top, Middle, Bottom };
enum class TableViewCellStyle { Default = 0, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None = 0, Blue, Gray, Default };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine, SingleLineEtched };

class TableViewCell : public View {
public:
    TableViewCell();
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    ~TableViewCell() override;
    static std::shared_ptr<TableViewCell> create(TableViewCellStyle style, std::string reuseIdentifier) {
        return std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
    }
    TS_CLASS_NAME(TableViewCell)

    TableViewCellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string identifier) { m_reuseIdentifier = std::move(identifier); }

    // The container for the cell's content; textLabel, detailTextLabel and imageView live in it
    // and are made on first use (detailTextLabel only for styles other than Default).
    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();
    // Whether the parts above were made (dumps look at them without making them).
    bool hasTextLabel() const { return m_textLabel != nullptr; }
    bool hasDetailTextLabel() const { return m_detailTextLabel != nullptr; }
    bool hasImageView() const { return m_imageView != nullptr; }

    std::shared_ptr<View> accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(TableViewCellAccessoryType type);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }
    std::shared_ptr<View> backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);
    std::shared_ptr<View> selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { setSelected(selected, false); }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    virtual void setHighlighted(bool highlighted, bool animated);

    // Called by the table before the cell is handed out again by dequeue.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    // Keys: reuseIdentifier, selectionStyle ("none", "blue", "gray" or 0-3), accessoryType,
    // style. Plus the View keys.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

private:
    void applyHighlightToLabels();
    TableViewCellStyle m_style = TableViewCellStyle::Default;
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailTextLabel;
    std::shared_ptr<ImageView> m_imageView;
    std::shared_ptr<View> m_accessoryView;
    std::shared_ptr<View> m_accessoryStandardView;
    TableViewCellAccessoryType m_accessoryType = TableViewCellAccessoryType::None;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Blue;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    bool m_selected = false;
    bool m_highlighted = false;
};

// numberOfRowsInSection and cellForRowAtIndexPath are required; the rest are optional.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView& tableView) {
        (void)tableView;
        return 1;
    }
    virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
    // Empty: no title.
    virtual std::string titleForHeaderInSection(TableView& tableView, int section) {
        (void)tableView;
        (void)section;
        return {};
    }
    virtual std::string titleForFooterInSection(TableView& tableView, int section) {
        (void)tableView;
        (void)section;
        return {};
    }
};

// Every method is optional. Heights answering automaticDimension mean "the table's default".
class TableViewDelegate : public virtual ScrollViewDelegate {
public:
    static constexpr double automaticDimension = -1;
    virtual double heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
        return automaticDimension;
    }
    virtual double heightForHeaderInSection(TableView& tableView, int section) {
        (void)tableView;
        (void)section;
        return automaticDimension;
    }
    virtual double heightForFooterInSection(TableView& tableView, int section) {
        (void)tableView;
        (void)section;
        return automaticDimension;
    }
    virtual ViewPtr viewForHeaderInSection(TableView& tableView, int section) {
        (void)tableView;
        (void)section;
        return nullptr;
    }
    virtual ViewPtr viewForFooterInSection(TableView& tableView, int section) {
        (void)tableView;
        (void)section;
        return nullptr;
    }
    virtual void willDisplayCell(TableView& tableView, const std::shared_ptr<TableViewCell>& cell,
                                 const IndexPath& indexPath) {
        (void)tableView;
        (void)cell;
        (void)indexPath;
    }
    // Answer nullopt to refuse the selection, or another index path to select that one.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
    }
    virtual void didDeselectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
    }
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
    }
};

class TableView : public ScrollView {
public:
    TableView();
    explicit TableView(const Rect& frame, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    static std::shared_ptr<TableView> create(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain) {
        return std::make_shared<TableView>(frame, style);
    }
    TS_CLASS_NAME(TableView)

    TableViewStyle style() const { return m_style; }
    // Neither is retained. The delegate is also the scroll view's delegate.
    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return m_tableDelegate.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double height);
    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style) { m_separatorStyle = style; }
    Color separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const Color& color) { m_separatorColor = color; }
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    ViewPtr tableHeaderView() const { return m_tableHeaderView; }
    void setTableHeaderView(ViewPtr view);
    ViewPtr tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(ViewPtr view);
    ViewPtr backgroundView() const { return m_backgroundView; }
    void setBackgroundView(ViewPtr view);

    // Asks the data source again for everything; visible cells go back to the reuse pool.
    void reloadData();
    // Reloads the given sections (the animation is accepted; rows change at once).
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);

    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;

    // A cell waiting for reuse with this identifier (prepared for reuse), or nullptr.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    // The visible cell at the index path, or nullptr.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // Point in the table's (content) coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }

    Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
    Rect rectForSection(int section) const;
    Rect rectForHeaderInSection(int section) const;
    Rect rectForFooterInSection(int section) const;

    // Selecting in code does not tell the delegate, as on the platform.
    void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // Lays out the visible headers and cells from the content offset.
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    // A tap on a row highlights it while the finger is down and selects it on lift (telling
    // willSelectRowAtIndexPath / didSelectRowAtIndexPath); a drag scrolls instead.
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;

    // Keys: style ("plain"/"grouped"), rowHeight, sectionHeaderHeight, sectionFooterHeight,
    // separatorStyle, separatorColor, allowsSelection. Plus the ScrollView keys.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

    // The row the keyboard stands on (none until Up or Down moves it): Up/Down step through every
    // row of every section, scrolling it into view; Return selects it as a tap does.
    std::optional<IndexPath> keyboardRow() const;
    bool moveKeyboardRow(int delta);
    bool selectKeyboardRow();
    // Moves the keyboard row to `indexPath` (an assistive technology choosing a row).
    bool setKeyboardRow(const IndexPath& indexPath);
    // Selects the row as a tap on it does, telling the delegate.
    void selectRowAsTapped(const IndexPath& indexPath) { selectFromTouch(indexPath); }

    // How many times the data source was asked for a cell.
    int cellsRequested() const { return m_cellsRequested; }

protected:
    void didChangeContentOffset() override;

private:
    struct SectionInfo {
        double headerHeight = 0;
        double footerHeight = 0;
        std::string headerTitle;
        std::string footerTitle;
        ViewPtr headerView;  // the delegate's, else one made for the title
        ViewPtr footerView;
        std::vector<double> rowOffsets;  // y of each row, relative to the section's top
        std::vector<double> rowHeights;
        double top = 0;
        double height = 0;
    };
    void rebuildGeometry();
    void ensureGeometry() const;
    void tileCells();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void selectFromTouch(const IndexPath& indexPath);
    void placeSupplementaryViews();
    Rect cellFrame(const IndexPath& indexPath) const;
    void invalidateAll();

    TableViewStyle m_style = TableViewStyle::Plain;
    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_tableDelegate;
    double m_rowHeight = 44;
    double m_sectionHeaderHeight = 22;
    double m_sectionFooterHeight = 22;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    Color m_separatorColor{0.88, 0.88, 0.88, 1};
    bool m_allowsSelection = true;
    ViewPtr m_tableHeaderView;
    ViewPtr m_tableFooterView;
    ViewPtr m_backgroundView;

    bool m_geometryValid = false;
    std::vector<SectionInfo> m_sections;
    double m_contentTop = 0;  // below the table header view
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_reusePool;
    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_touchRow;
    std::optional<IndexPath> m_keyboardRow;
    bool m_touchMovedAway = false;
    bool m_inLayout = false;
    int m_cellsRequested = 0;
};

}  // namespace ui
