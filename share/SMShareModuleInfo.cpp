/*
 * Turns a property list into the sections and rows that the list screen reads by index. Loading
 * goes downwards: the module hands each section's entries to SMSection, which hands each entry to
 * SMSectionItem, and a null result at either level means "leave this out". Rows that are hidden or
 * that the device cannot perform therefore disappear, and so does a section left without rows.
 * Indices count what remains. The background picture is loaded before the sections because it is
 * passed down to their rows.
 */
#include "share/SMShareModuleInfo.h"

#include "chrome/ImageLookup.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/outside/Composers.h"
#include "platform/ui/Image.h"
#include "share/SMAction.h"

namespace {

using foundation::NSLocalizedString;

// The file's text serves as a localization key. Anything but a non-empty string gives an empty
// result without a lookup.
std::string localizedValue(const foundation::Value& v) {
    return v.isString() && !v.asString().empty() ? NSLocalizedString(v.asString()) : std::string();
}

// Accepts a boolean or a non-zero number. A missing value or a string, even "YES", counts as
// false.
bool isTrue(const foundation::Value& v) {
    if (v.isBoolean()) return v.asBool();
    if (v.isNumber()) return v.asInteger() != 0;
    return false;
}

// A picture of the bundle by its file name (the device's sharper variants preferred).
std::shared_ptr<ui::Image> bundlePicture(const std::string& name) {
    // Refuses two consecutive dots anywhere in the name, which keeps parent-directory steps out of
    // the lookup.
    if (name.empty() || name.find("..") != std::string::npos) return nullptr;
    // The name as given must be found in the bundle before the sharper variants are considered.
    if (!foundation::Bundle::mainBundle().pathForResource(name)) return nullptr;
    return retina4ImageNamed(name);
}

}  // namespace

// --- item ---------------------------------------------------------------------------------------

std::shared_ptr<SMSectionItem> SMSectionItem::itemWithDictionary(const foundation::Value& d,
                                                                 std::shared_ptr<ui::Image> backgroundImage) {
    if (!d.isDictionary()) return nullptr;
    auto item = std::make_shared<SMSectionItem>();
    item->m_backgroundImage = backgroundImage;
    std::string type = d["Type"].asString();
    if (type == "Instructions") {
        item->m_type = SMSectionItemTypeInstructions;
        auto action = SMActionInstructions::actionWithDictionary(d);
        action->setBackgroundImage(backgroundImage);
        item->m_action = action;
    } else if (type == "Email") {
        // Asked once, while loading: the row does not appear or vanish later if the device's mail
        // setup changes.
        item->m_type = outside::MailComposeViewController::canSendMail() ? SMSectionItemTypeEmail : SMSectionItemTypeNone;
        // Relies on SMSectionItemTypeNone being zero, here and in the similar tests below, so that
        // an unavailable type gets no action.
        if (item->m_type) item->m_action = SMActionEmail::actionWithDictionary(d);
    } else if (type == "Link") {
        item->m_type = SMSectionItemTypeLink;
        item->m_action = SMActionLink::actionWithDictionary(d);
    } else if (type == "Newsletter") {
        // Has no action: the row is still listed, and tapping it merely selects and deselects it.
        item->m_type = SMSectionItemTypeNewsletter;
    } else if (type == "ShareText") {
        item->m_type = outside::MessageComposeViewController::canSendText() ? SMSectionItemTypeShareText : SMSectionItemTypeNone;
        if (item->m_type) item->m_action = SMActionText::actionWithDictionary(d);
    } else if (type == "ShareTwitter") {
        item->m_type = outside::systemOffersClass("TWRequest") ? SMSectionItemTypeShareTwitter : SMSectionItemTypeNone;
        if (item->m_type) item->m_action = SMActionTwitter::actionWithDictionary(d);
    } else if (type == "YoutubeVideo") {
        // Without a video server there is no page to show: the row would only ever fail.
        item->m_type = SMActionYoutubeVideo::videoServer() ? SMSectionItemTypeYoutubeVideo : SMSectionItemTypeNone;
        if (item->m_type) item->m_action = SMActionYoutubeVideo::actionWithDictionary(d);
    } else if (type == "LikeFacebook") {
        item->m_type = SMSectionItemTypeLikeFacebook;
        item->m_action = SMActionLikeFacebook::actionWithDictionary(d);
    }
    if (d.contains("Image")) item->m_image = bundlePicture(d["Image"].asString());
    // Visibility must be stated: an entry without "IsVisible" is dropped just like one of an
    // unavailable type.
    if (!isTrue(d["IsVisible"]) || item->m_type == SMSectionItemTypeNone) return nullptr;
    item->m_title = localizedValue(d["Text"]);
    return item;
}

// --- section ------------------------------------------------------------------------------------

std::shared_ptr<SMSection> SMSection::sectionWithTitle(const std::string& headerKey, const foundation::Array& items,
                                                       std::shared_ptr<ui::Image> backgroundImage) {
    auto section = std::make_shared<SMSection>();
    // An empty key leaves the title empty, which the list screen takes as "no header".
    section->m_title = headerKey.empty() ? std::string() : NSLocalizedString(headerKey);
    for (const auto& d : items) {
        // Dropped entries leave no gap. With a hidden row, an email row and a link row on a device
        // that cannot send mail, the link becomes row 0.
        if (auto item = SMSectionItem::itemWithDictionary(d, backgroundImage)) {
            item->setBackgroundImage(backgroundImage);
            section->m_items.push_back(std::move(item));
        }
    }
    if (section->m_items.empty()) return nullptr;
    return section;
}

// Bounds are checked while the index is still signed; a negative one cast to size_t would become
// huge.
std::shared_ptr<SMSectionItem> SMSection::itemWithID(long index) const {
    if (index < 0 || index >= long(m_items.size())) return nullptr;
    return m_items[size_t(index)];
}

// --- module -------------------------------------------------------------------------------------

SMShareModuleInfo::SMShareModuleInfo(const std::string& fileName) { load(fileName); }

std::shared_ptr<SMShareModuleInfo> SMShareModuleInfo::initWithAlternateList(const std::string& fileName) {
    return std::make_shared<SMShareModuleInfo>(fileName);
}

void SMShareModuleInfo::load(const std::string& fileName) {
    m_sections.reserve(10);
    foundation::Value root;
    auto dot = fileName.rfind('.');
    // Splits at the last dot: "a.b.plist" gives "a.b" and "plist". Without a dot the whole name is
    // kept and the type is empty; the test matters because npos + 1 wraps to 0 and would return
    // the full name as the type.
    std::string name = fileName.substr(0, dot), type = dot == std::string::npos ? "" : fileName.substr(dot + 1);
    // If the file is not found, cannot be read or has no dictionary at its root, `root` stays
    // empty and the module ends up with no title and no sections.
    if (auto path = foundation::Bundle::mainBundle().pathForResource(name, type)) {
        if (auto plist = foundation::readPropertyList(*path); plist && plist->isDictionary()) root = *plist;
    }
    m_title = localizedValue(root["Title"]);
    if (root["BackgroundImage"].isString()) m_backgroundImage = bundlePicture(root["BackgroundImage"].asString());
    if (root["Sections"].isArray()) {
        for (const auto& s : root["Sections"].asArray()) {
            if (!s.isDictionary()) continue;
            // A section without an "Items" array is treated as having no rows, so it is dropped
            // below.
            foundation::Array items = s["Items"].isArray() ? s["Items"].asArray() : foundation::Array{};
            if (auto section = SMSection::sectionWithTitle(s["Header"].asString(), items, m_backgroundImage))
                m_sections.push_back(std::move(section));
        }
    }
    // Counted after filtering, so it matches the indices that sectionWithID accepts.
    m_numberOfSections = static_cast<int>(m_sections.size());
}

// The pointer leads into a section that m_sections keeps alive, so it must not outlive this
// object. Null means that the index is out of range.
const std::vector<std::shared_ptr<SMSectionItem>>* SMShareModuleInfo::itemsForSection(long index) const {
    auto section = sectionWithID(index);
    return section ? &section->items() : nullptr;
}

std::shared_ptr<SMSection> SMShareModuleInfo::sectionWithID(long index) const {
    if (index < 0 || index >= m_numberOfSections || index >= long(m_sections.size())) return nullptr;
    return m_sections[size_t(index)];
}

// Both levels check their bounds, so a path that is out of range in either part gives null.
std::shared_ptr<SMSectionItem> SMShareModuleInfo::itemForIndexPath(const ui::IndexPath& indexPath) const {
    auto section = sectionWithID(indexPath.section);
    return section ? section->itemWithID(indexPath.row) : nullptr;
}

// Takes the first match in list order. A hidden instructions row was dropped while loading and is
// not found here.
std::shared_ptr<SMAction> SMShareModuleInfo::getInstructionsAction() const {
    for (auto& section : m_sections)
        for (auto& item : section->items())
            if (item->type() == SMSectionItemTypeInstructions) return item->action();
    return nullptr;
}
