#pragma once
// The share and help module's content, read from a property list in the bundle: a title, a
// background picture and titled sections of rows, each row with the action a tap performs. Rows
// the machine cannot serve (no mail account, no text messages, no tweet service), rows not
// marked visible and rows of unknown type are dropped while loading, and so are sections left
// empty.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"

namespace ui { class Image; }
class SMAction;

// Row types as the file's "Type" names them.
enum SMSectionItemType : int {
    SMSectionItemTypeNone = 0,
    SMSectionItemTypeInstructions = 1,
    SMSectionItemTypeEmail = 2,
    SMSectionItemTypeLink = 3,
    SMSectionItemTypeNewsletter = 4,
    SMSectionItemTypeShareText = 5,
    SMSectionItemTypeLikeFacebook = 7,
    SMSectionItemTypeShareTwitter = 8,
    SMSectionItemTypeYoutubeVideo = 9,
};

class SMSectionItem : public foundation::Object {
public:
    TS_CLASS_NAME(SMSectionItem)
    // Null when the row is dropped.
    static std::shared_ptr<SMSectionItem> itemWithDictionary(const foundation::Value& dictionary,
                                                             std::shared_ptr<ui::Image> backgroundImage = nullptr);
    static std::shared_ptr<SMSectionItem> initWithDictionary(const foundation::Value& dictionary,
                                                             std::shared_ptr<ui::Image> backgroundImage = nullptr) {
        return itemWithDictionary(dictionary, std::move(backgroundImage));
    }

    int type() const { return m_type; }
    const std::string& title() const { return m_title; }
    const std::shared_ptr<ui::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<ui::Image> image) { m_image = std::move(image); }
    const std::shared_ptr<SMAction>& action() const { return m_action; }
    void setAction(std::shared_ptr<SMAction> action) { m_action = std::move(action); }
    const std::shared_ptr<ui::Image>& backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(std::shared_ptr<ui::Image> image) { m_backgroundImage = std::move(image); }

private:
    int m_type = SMSectionItemTypeNone;
    std::string m_title;
    std::shared_ptr<ui::Image> m_image;
    std::shared_ptr<SMAction> m_action;
    std::shared_ptr<ui::Image> m_backgroundImage;
};

class SMSection : public foundation::Object {
public:
    TS_CLASS_NAME(SMSection)
    // Null when no row survives.
    static std::shared_ptr<SMSection> sectionWithTitle(const std::string& headerKey, const foundation::Array& items,
                                                       std::shared_ptr<ui::Image> backgroundImage = nullptr);

    const std::string& title() const { return m_title; }
    std::vector<std::shared_ptr<SMSectionItem>>& items() { return m_items; }
    const std::vector<std::shared_ptr<SMSectionItem>>& items() const { return m_items; }
    // Null for a negative index or one past the end.
    std::shared_ptr<SMSectionItem> itemWithID(long index) const;
    int numberOfItems() const { return static_cast<int>(m_items.size()); }

private:
    std::string m_title;
    std::vector<std::shared_ptr<SMSectionItem>> m_items;
};

class SMShareModuleInfo : public foundation::Object {
public:
    TS_CLASS_NAME(SMShareModuleInfo)
    static constexpr const char* kDefaultList = "ShareModuleInfo.plist";

    // Loads "ShareModuleInfo.plist", or another file of the bundle (name with extension).
    explicit SMShareModuleInfo(const std::string& fileName = kDefaultList);
    // Loads another file of the bundle (name with extension).
    static std::shared_ptr<SMShareModuleInfo> initWithAlternateList(const std::string& fileName);

    const std::string& title() const { return m_title; }
    const std::shared_ptr<ui::Image>& backgroundImage() const { return m_backgroundImage; }
    std::vector<std::shared_ptr<SMSection>>& sections() { return m_sections; }
    int numberOfSections() const { return m_numberOfSections; }

    // Null for a negative index or one not below the number of sections.
    const std::vector<std::shared_ptr<SMSectionItem>>* itemsForSection(long index) const;
    std::shared_ptr<SMSection> sectionWithID(long index) const;
    // The index path must lie in the list that shows this module.
    std::shared_ptr<SMSectionItem> itemForIndexPath(const ui::IndexPath& indexPath) const;
    // The action of the first instruction row, scanning in order; null when there is none.
    std::shared_ptr<SMAction> getInstructionsAction() const;

private:
    void load(const std::string& fileName);
    std::string m_title;
    std::shared_ptr<ui::Image> m_backgroundImage;
    std::vector<std::shared_ptr<SMSection>> m_sections;
    int m_numberOfSections = 0;
};
