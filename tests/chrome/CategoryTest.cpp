// Catalogue entries: what an entry dictionary becomes, new-entry marks across restarts, and the
// catalogue list with its secret and switched-off entries.
#include <gtest/gtest.h>

#include <fstream>

#include "chrome/Category.h"
#include "chrome/RootController.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ChromeSupport.h"
#include "tests/support/Env.h"

namespace {

using foundation::Dictionary;
using foundation::UserDefaults;

// Entries are built straight from dictionaries or read through categoriesFromCatalogue, and then
// compared with what the bundle, the user defaults and the environment hold at that moment. Those
// three are shared by the whole process, so the fixture puts the bundle back and can imitate a
// restart between two readings.
class CategoryTest : public chrometest::ChromeTest {
protected:
    // A case that reads the catalogue from a bundle of its own does not leave it as the main one.
    void TearDown() override {
        // The root controller goes first, while the surroundings it was made in still stand.
        m_root.reset();
        ChromeTest::TearDown();
        foundation::Bundle::setMainBundlePath(testsupport::sourceResources());
    }
    void restart() {
        // The home stays within this test's folder, so what was stored before the restart is there
        // to be found again; the bundle is reloaded as at a launch.
        foundation::Container::setHome(dir() / "home");
        foundation::Bundle::mainBundle().reload();
    }
    // A root controller fixes the device family, as launch makes one.
    void makeRoot() {
        // The device has to be set before this call, as the iPad case does. The member holds the
        // controller until TearDown.
        m_root = std::make_shared<RootController>();
        m_root->becomeShared();
    }
    std::shared_ptr<RootController> m_root;
};

TEST_F(CategoryTest, EntryDictionaryBecomesACategory) {
    auto c = Category::categoryWithDictionary(Dictionary{
        {"Title", "c_create_ringtone"}, {"Prefix", "CreateRingtone"}, {"ShowDisclosure", true},
        {"Action", "showCreateRingtone"}, {"ToneCategory", "type_ringtone"}, {"URL", "https://example.com/x"},
        {"IsSecret", 1}, {"Icon", ""}, {"ValidationUserDefaultsString", ""}});
    EXPECT_EQ(c->localizationKey(), "c_create_ringtone");
    EXPECT_EQ(c->title(), "Create Ringtone");
    EXPECT_EQ(c->prefix(), "CreateRingtone");
    EXPECT_TRUE(c->showDisclosure());
    // The selector is the action with a colon added, while selectorString keeps the entry's own
    // spelling. An entry without an action has an empty selector, not a lone colon, as the bare
    // entry below shows.
    EXPECT_EQ(c->selector(), "showCreateRingtone:");
    EXPECT_EQ(c->selectorString(), "showCreateRingtone");
    EXPECT_EQ(c->toneCategory(), "type_ringtone");
    ASSERT_TRUE(c->URL());
    EXPECT_EQ(c->URL()->absoluteString(), "https://example.com/x");
    EXPECT_TRUE(c->isSecret());
    EXPECT_FALSE(c->iconName());                      // empty counts as absent
    EXPECT_FALSE(c->validationUserDefaultsString());  // likewise
    EXPECT_FALSE(c->isInvalid());
    EXPECT_FALSE(c->isNew());

    auto bare = Category::categoryWithDictionary(Dictionary{});
    EXPECT_TRUE(bare->selector().empty());
    EXPECT_FALSE(bare->URL());
    EXPECT_FALSE(bare->showDisclosure());
}

TEST_F(CategoryTest, PadTitlesUseTheIPadKeyOrShowIt) {
    setDevice("ipad");
    makeRoot();
    // On the iPad "-iPad" is added to the key before the lookup, so c_create_ringtone finds a text
    // of its own. When there is none, the lengthened key itself is shown.
    EXPECT_EQ(Category::categoryWithDictionary(Dictionary{{"Title", "c_create_ringtone"}})->title(), "Create a Ringtone");
    EXPECT_EQ(Category::categoryWithDictionary(Dictionary{{"Title", "c_unknown"}})->title(), "c_unknown-iPad");
}

TEST_F(CategoryTest, NewMarkStaysOffAfterSelectionAcrossRestartsButFollowsTheLanguage) {
    const Dictionary entry{{"Title", "c_record_ringtone"}, {"New", true}};
    auto first = Category::categoryWithDictionary(entry);
    EXPECT_TRUE(first->isNew());
    first->setSeen();
    EXPECT_FALSE(first->isNew());
    // The mark is stored under a fixed prefix followed by the translated title, not the
    // localisation key. This is why a change of language brings the mark back below.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("_NSUserDefaults_NewCategorySeenPrefix_Record Ringtone"));

    restart();
    EXPECT_FALSE(Category::categoryWithDictionary(entry)->isNew());

    // The seen mark belongs to the title as the user read it.
    UserDefaults::standardUserDefaults().setObject(foundation::Array{"de"}, "AppleLanguages");
    // The language change is followed by a reload so that the bundle's texts are taken from
    // German; the same entry then has another title and thus an unused mark.
    foundation::Bundle::mainBundle().reload();
    auto german = Category::categoryWithDictionary(entry);
    EXPECT_EQ(german->title(), "Klingelton aufnehmen");
    EXPECT_TRUE(german->isNew());
}

TEST_F(CategoryTest, RelativeAddressesGoToTheContentServerAndAreNothingWithoutOne) {
    const Dictionary entry{{"Title", "c_tone_contest"}, {"URL", "contest/index.html"}, {"ValidationURL", "/contest/valid.txt"}};
    {
        // The server's address ends in a slash and only one of the two paths begins with one; both
        // must come out with exactly one slash between. The braces end this setting before the
        // next one is made.
        testsupport::ScopedEnv server("TONESMITH_CONTENTSERVER", "http://127.0.0.1:9/");
        auto c = Category::categoryWithDictionary(entry);
        ASSERT_TRUE(c->URL() && c->validationURL());
        EXPECT_EQ(c->URL()->absoluteString(), "http://127.0.0.1:9/contest/index.html");
        EXPECT_EQ(c->validationURL()->absoluteString(), "http://127.0.0.1:9/contest/valid.txt");
    }
    // An empty value counts as having no server, and a relative address then yields no URL instead
    // of a broken one.
    testsupport::ScopedEnv noServer("TONESMITH_CONTENTSERVER", "");
    auto c = Category::categoryWithDictionary(entry);
    EXPECT_FALSE(c->URL());
    EXPECT_FALSE(c->validationURL());
    // The shipped catalogue names no server either.
    UserDefaults::standardUserDefaults().setBool(true, "ContestCategoryIsValid");
    for (const auto& shipped : categoriesFromCatalogue(false)) EXPECT_FALSE(shipped->validationURL()) << shipped->title();
}

TEST_F(CategoryTest, ValidationKeyWithoutAddressFollowsTheStoredValue) {
    const Dictionary entry{{"Title", "c_tone_contest"}, {"ValidationUserDefaultsString", "ContestOK"}};
    // With nothing stored under the key the entry is invalid; only a stored true makes it valid.
    EXPECT_TRUE(Category::categoryWithDictionary(entry)->isInvalid());
    UserDefaults::standardUserDefaults().setBool(true, "ContestOK");
    EXPECT_FALSE(Category::categoryWithDictionary(entry)->isInvalid());
}

TEST_F(CategoryTest, CatalogueListsEntriesInOrderWithoutSwitchedOffOnes) {
    // Collects the localisation keys, so the comparison does not depend on the language.
    auto titles = [](bool hideSecrets) {
        std::vector<std::string> keys;
        for (const auto& c : categoriesFromCatalogue(hideSecrets)) keys.push_back(c->localizationKey());
        return keys;
    };
    // The contest entry has never been validated (and the network is off here): hidden.
    const std::vector<std::string> all = {"c_create_ringtone", "c_create_texttone", "c_record_ringtone",
                                          "c_record_texttone", "c_studio_texttone", "c_more_apps"};
    EXPECT_EQ(titles(false), all);
    auto noSecrets = all;
    // Index 4 is c_studio_texttone, the secret entry that hideSecrets leaves out.
    noSecrets.erase(noSecrets.begin() + 4);
    EXPECT_EQ(titles(true), noSecrets);

    UserDefaults::standardUserDefaults().setBool(true, "ContestCategoryIsValid");
    // The contest entry now takes index 4, the place c_studio_texttone had. With at() a list that
    // is too short throws and is not read past its end.
    EXPECT_EQ(titles(false).at(4), "c_tone_contest");

    foundation::Bundle::setMainBundlePath(dir() / "empty-bundle");
    EXPECT_TRUE(categoriesFromCatalogue(false).empty());
    std::filesystem::create_directories(dir() / "broken");
    // The list breaks off inside a key. The stream is a temporary, so the file is closed and
    // written out before the catalogue is read.
    std::ofstream(dir() / "broken" / "Categories.plist") << "<plist><dict><key>Categories";
    foundation::Bundle::setMainBundlePath(dir() / "broken");
    EXPECT_TRUE(categoriesFromCatalogue(false).empty());
}

}  // namespace
