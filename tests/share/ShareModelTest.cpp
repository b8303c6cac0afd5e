// Loading the module's description file: what is kept, what is dropped, and the cells rows get.
#include <gtest/gtest.h>

#include "share/SMAction.h"
#include "share/SMMainViewController.h"
#include "share/SMShareModuleInfo.h"
#include "share/SMTableViewCell.h"
#include "tests/share/ShareTestSupport.h"
#include "tests/support/Env.h"

using namespace sharetest;
using foundation::Value;

namespace {

// Flattens a module to one list per section, the header in brackets first and the row titles after
// it. A section kept without rows would still give {"[header]"}, so an expected {} proves that the
// section itself was dropped.
std::vector<std::vector<std::string>> titles(SMShareModuleInfo& info) {
    std::vector<std::vector<std::string>> out;
    for (auto& s : info.sections()) {
        std::vector<std::string> rows{"[" + s->title() + "]"};
        for (auto& item : s->items()) rows.push_back(item->title());
        out.push_back(rows);
    }
    return out;
}

}  // namespace

TEST_F(ShareTest, LoadingKeepsOnlyRowsThisMachineCanServe) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;  // environment
        std::vector<Value> rows;
        std::vector<std::vector<std::string>> expected;
    };
    // Text is a translation key, not the title: SM_Email has to come out as "Tell a friend by
    // e-mail". The last case covers a key with no translation.
    auto mail = row({{"Type", "Email"}, {"IsVisible", true}, {"Text", "SM_Email"}});
    auto text = row({{"Type", "ShareText"}, {"IsVisible", true}, {"Text", "SM_Text"}});
    auto tweet = row({{"Type", "ShareTwitter"}, {"IsVisible", true}, {"Text", "SM_Tweet"}});
    auto link = row({{"Type", "Link"}, {"IsVisible", true}, {"Text", "SM_Link"}, {"URL", "https://example.org/"}});
    auto video = row({{"Type", "YoutubeVideo"}, {"IsVisible", true}, {"Text", "SM_Video"}, {"VideoId", "x"}});
    // Where one share is switched off, a Link row stands beside it to show that only the
    // unavailable row goes. The cases that expect {} hold a single row, so dropping it must take
    // the section along. A case without settings still has a video server, since the fixture names
    // one.
    const Case cases[] = {
        {"every share available", {}, {mail, text, tweet, link},
         {{"[Tell a Friend]", "Tell a friend by e-mail", "Tell a friend by text message", "Tweet about it", "Visit our website"}}},
        {"no mail account", {{"TONESMITH_CANSENDMAIL", "false"}}, {mail, link}, {{"[Tell a Friend]", "Visit our website"}}},
        {"no text messages", {{"TONESMITH_CANSENDTEXT", "false"}}, {text, link}, {{"[Tell a Friend]", "Visit our website"}}},
        {"no tweet service", {{"TONESMITH_TWEETSERVICE", "false"}}, {tweet, link}, {{"[Tell a Friend]", "Visit our website"}}},
        {"a video server", {}, {video, link}, {{"[Tell a Friend]", "Watch the video", "Visit our website"}}},
        {"no video server", {{"TONESMITH_VIDEOSERVER", ""}}, {video, link}, {{"[Tell a Friend]", "Visit our website"}}},
        {"a video server that is no web address", {{"TONESMITH_VIDEOSERVER", "file:///tmp"}}, {video}, {}},
        {"a section of shares the machine cannot do goes", {{"TONESMITH_CANSENDMAIL", "false"}}, {mail}, {}},
        {"no visibility flag", {}, {row({{"Type", "Link"}, {"Text", "SM_Link"}})}, {}},
        {"visibility false", {}, {row({{"Type", "Link"}, {"IsVisible", false}, {"Text", "SM_Link"}})}, {}},
        {"type names are matched exactly", {}, {row({{"Type", "email"}, {"IsVisible", true}, {"Text", "SM_Email"}})}, {}},
        {"unknown type", {}, {row({{"Type", "Podcast"}, {"IsVisible", true}, {"Text", "SM_Link"}})}, {}},
        {"newsletter rows stay", {}, {row({{"Type", "Newsletter"}, {"IsVisible", true}, {"Text", "SM_Newsletter"}})},
         {{"[Tell a Friend]", "Newsletter (coming soon)"}}},
        {"an untranslated key shows as written", {}, {row({{"Type", "Link"}, {"IsVisible", true}, {"Text", "Our shop"}})},
         {{"[Tell a Friend]", "Our shop"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
        // The settings must be in place before the list is loaded, and they live only until the
        // end of this round, so one case does not reach into the next.
        for (auto& [k, v] : c.settings) env.push_back(std::make_unique<testsupport::ScopedEnv>(k, v));
        writeList("Case.plist", list({{"SM_Header_Share", c.rows}}));
        auto info = SMShareModuleInfo::initWithAlternateList("Case.plist");
        EXPECT_EQ(titles(*info), c.expected);
        EXPECT_EQ(info->numberOfSections(), int(c.expected.size()));
    }
}

TEST_F(ShareTest, TheShippedFileShowsEveryKindOfRowAndDropsTheOthers) {
    SMShareModuleInfo info;
    EXPECT_EQ(info.title(), "Help & Share");
    ASSERT_TRUE(info.backgroundImage());
    std::vector<int> types;
    for (auto& s : info.sections())
        for (auto& item : s->items()) {
            types.push_back(item->type());
            EXPECT_TRUE(item->image()) << item->title();
            EXPECT_EQ(item->backgroundImage(), info.backgroundImage());
            // Comparing the two conditions checks both directions: a Newsletter row must have no
            // action, and a row of another type must have one.
            EXPECT_EQ(item->action() == nullptr, item->type() == SMSectionItemTypeNewsletter) << item->title();
        }
    // The types are gathered section by section in list order, so moving a row in the shipped file
    // changes this list even when no row is added or lost.
    EXPECT_EQ(types, (std::vector<int>{1, 9, 2, 5, 8, 3, 7, 4}));
    auto instructions = std::dynamic_pointer_cast<SMActionInstructions>(info.getInstructionsAction());
    ASSERT_TRUE(instructions);
    EXPECT_EQ(instructions->backgroundImage(), info.backgroundImage());
    EXPECT_NE(instructions->url().find("HelpRingtone.html"), std::string::npos);

    // Indexes are tried just below the first and just past the last; both must give null.
    EXPECT_EQ(info.itemsForSection(-1), nullptr);
    EXPECT_EQ(info.itemsForSection(info.numberOfSections()), nullptr);
    EXPECT_EQ(info.sectionWithID(-1), nullptr);
    EXPECT_EQ(info.sectionWithID(info.numberOfSections()), nullptr);
    EXPECT_EQ(info.sectionWithID(0)->itemWithID(-1), nullptr);
    EXPECT_EQ(info.sectionWithID(0)->itemWithID(2), nullptr);
    // An index path is section then row, both from zero, so {1, 2} is the third row of the second
    // section.
    EXPECT_EQ(info.itemForIndexPath({1, 2})->title(), "Tweet about it");
}

TEST_F(ShareTest, AMissingFileGivesAnEmptyModule) {
    // The loader still returns an object when the file is not there, so callers must look at its
    // contents, not at the pointer, to notice.
    auto info = SMShareModuleInfo::initWithAlternateList("Missing.plist");
    EXPECT_EQ(info->title(), "");
    EXPECT_EQ(info->backgroundImage(), nullptr);
    EXPECT_EQ(info->numberOfSections(), 0);
    EXPECT_EQ(info->getInstructionsAction(), nullptr);
}

TEST_F(ShareTest, CellsFollowTheRowsPositionInItsSection) {
    // Newsletter rows need neither a URL nor an available device service to survive loading. These
    // texts have no translation and so come back unchanged as titles.
    auto link = [](const char* text) { return row({{"Type", "Newsletter"}, {"IsVisible", true}, {"Text", text}}); };
    writeList("Cells.plist", list({{"A", {link("one")}}, {"B", {link("first"), link("last")}},
                                   {"C", {link("top"), link("middle"), link("centre"), link("bottom")}}}));
    auto screen = SMMainViewController::initWithList("Cells.plist");
    root->presentViewController(screen, false);
    screen->view()->layoutIfNeeded();
    auto& table = *screen->tableView();
    std::vector<std::vector<std::string>> classes;
    for (int s = 0; s < screen->numberOfSectionsInTableView(table); ++s) {
        classes.emplace_back();
        for (int r = 0; r < screen->numberOfRowsInSection(table, s); ++r) {
            auto cell = std::dynamic_pointer_cast<SMTableViewCell>(screen->cellForRowAtIndexPath(table, {s, r}));
            ASSERT_TRUE(cell);
            classes.back().push_back(cell->className() + ":" + cell->titleLabel()->text());
        }
    }
    // A lone row is Single. Otherwise row 0 is Top, the last row is Bottom and whatever lies
    // between is Center: with four rows, 1 and 2 are Center and 3 is Bottom.
    EXPECT_EQ(classes, (std::vector<std::vector<std::string>>{
                           {"SMTableViewCellSingle:one"},
                           {"SMTableViewCellTop:first", "SMTableViewCellBottom:last"},
                           {"SMTableViewCellTop:top", "SMTableViewCellCenter:middle", "SMTableViewCellCenter:centre",
                            "SMTableViewCellBottom:bottom"}}));

    // Types outside 0-3 (a negative one counts as large) and missing nibs give plain cells.
    SMTableViewCellProvider provider;
    for (long type : {-1L, 4L, 99L})
        EXPECT_EQ(provider.cellWithType(type, table)->reuseIdentifier(), "SMDefaultTableViewCell") << type;
    // The bundle entry is a symbolic link made by the fixture, and remove deletes the link itself,
    // so the application's own resource stays.
    std::filesystem::remove(bundle / "SMTopTableViewCell.nib");
    SMTableViewCellProvider withoutTop;
    EXPECT_EQ(withoutTop.nibTopCell(), nullptr);
    auto plain = withoutTop.cellWithType(SMTableViewCellProvider::kTop, table);
    EXPECT_EQ(plain->className(), "SMTableViewCell");
    // A plain cell has its title in textLabel, whereas the nib cells above were read through
    // titleLabel. The null icon must not keep the title from being set.
    plain->setIcon(nullptr, "Still titled");
    EXPECT_EQ(plain->textLabel()->text(), "Still titled");
}
