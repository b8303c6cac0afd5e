#pragma once
// The iPad menu: a vertically scrolling grid of 250-point tiles, three a row, centred on the
// screen. Tiles exist only for the rows around the visible part; tiles of rows that scroll away
// wait in a cache and are reused for the rows that come into range.
#include <memory>
#include <string>
#include <vector>

#include "menu/MasterViewControllerBase.h"
#include "menu/MasterViewIPadCell.h"
#include "platform/ui/ScrollView.h"

class MasterViewControllerIPad : public MasterViewControllerBase,
                                 public ui::ScrollViewDelegate,
                                 public MasterViewIPadCellDelegate {
public:
    static constexpr int kTilesPerRow = 3;
    static constexpr double kTileSize = 250;
    static constexpr double kRowHeight = 250;
    static constexpr double kGridWidth = kTilesPerRow * kTileSize;
    static constexpr size_t kInitialTileCacheCapacity = 12;

    MasterViewControllerIPad() = default;
    TS_CLASS_NAME(MasterViewControllerIPad)
    const foundation::OutletTable& outletTable() const override;

    void initWithNibName(const std::string& nibName) override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void rebuildCategories() override;

    // Lays the grid out anew for the current list, around the last top row.
    void _reloadCells();
    // Gives every slot of the row a tile (no-op outside the grid or when the row has tiles).
    void _addCellsForRowIndex(int row);
    // Puts the row's tiles back into the tile cache.
    void _removeCellsForRowIndex(int row);

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void didHitCell(MasterViewIPadCell& cell) override;
    // The arrows walk the tiles (the focus ring shows the one they stand on); Return or Space
    // opens it, as a tap would.
    bool handleKeyCommand(const ui::KeyCommand& command) override;
    void didShowAd(const foundation::Notification* notification) override;
    void didHideAd(const foundation::Notification* notification) override;

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    // One slot per entry; null where no tile shows the entry.
    const std::vector<std::shared_ptr<MasterViewIPadCell>>& cells() const { return m_cells; }
    const std::vector<std::shared_ptr<MasterViewIPadCell>>& tileCache() const { return m_tileCache; }
    int rowCount() const { return m_rowCount; }
    double contentHeight() const { return m_contentHeight; }
    int lastTopRow() const { return m_lastTopRow; }
    double lastScrollOffset() const { return m_lastScrollOffset; }
    // The grid's left edge: the 750-point grid centred on the main screen.
    static double gridLeftEdge();

private:
    bool isRowPopulated(int row) const;

    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::vector<std::shared_ptr<MasterViewIPadCell>> m_cells;
    std::vector<std::shared_ptr<MasterViewIPadCell>> m_tileCache;
    int m_rowCount = 0;
    double m_contentHeight = 0;
    int m_lastTopRow = 0;
    double m_lastScrollOffset = 0;
};
