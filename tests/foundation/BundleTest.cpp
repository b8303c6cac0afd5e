/*
 * Checks how Bundle finds strings, files and Info.plist values in a small resource folder that is
 * written afresh for each case. SetUp fills the folder with an English and a German language
 * directory, and the cases set the AppleLanguages default before asking the bundle. One Bundle
 * object is asked again after the languages change, so its answers have to follow the current
 * setting. The main bundle path is shared by the whole process, so TearDown sets it back.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "BuildFolders.h"
#include "TestSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/UserDefaults.h"

using namespace foundation;

namespace {

void write(const std::filesystem::path& p, const std::string& text) {
    // An output stream does not create missing folders, so the language directories have to exist
    // before the file is opened.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Container::setHome(home.path());
        write(root / "Info.plist",
              "{ CFBundleIdentifier = com.example.bundle; CFBundleVersion = 7; }");
        write(root / "Categories.plist", "{}");
        write(root / "en.lproj" / "Localizable.strings",
              "\"Save\" = \"Save\";\n\"OnlyEnglish\" = \"English only\";\n");
        write(root / "de.lproj" / "Localizable.strings", "\"Save\" = \"Speichern\";\n");
        write(root / "de.lproj" / "Help.html", "<p>Hilfe</p>");
        write(root / "en.lproj" / "Help.html", "<p>Help</p>");
        write(home.path() / "secret.txt", "x");
    }
    // A case that makes its own bundle the main one cannot leave it to the next test.
    void TearDown() override {
        // The environment variable wins when it is set. Otherwise the path is joined from two
        // string literals at compile time.
        Bundle::setMainBundlePath(std::getenv("TONESMITH_RESOURCES") ? std::getenv("TONESMITH_RESOURCES")
                                                                     : TONESMITH_SOURCE_DIR "/resources");
    }
    // Takes the languages in order of preference, first choice first.
    void setLanguages(Array languages) {
        UserDefaults::standardUserDefaults().setObject(Value(std::move(languages)), "AppleLanguages");
    }
    testsupport::TempDir home, dir;
    // Built from dir, so it has to stay declared after it: members are initialised in declaration
    // order.
    std::filesystem::path root = dir.path() / "resources";
};

}  // namespace

TEST_F(BundleTest, LocalizedStringsWithTheMissingKeyRule) {
    Bundle bundle(root);
    // There is no de-DE folder, so the region has to be dropped to reach de.lproj.
    setLanguages({Value("de-DE"), Value("en")});
    EXPECT_EQ(bundle.preferredLocalization(), "de");
    EXPECT_EQ(bundle.localizedString("Save"), "Speichern");
    EXPECT_EQ(bundle.localizedString("OnlyEnglish"), "English only");  // falls back to English
    EXPECT_EQ(bundle.localizedString("LP_Body_3"), "LP_Body_3");       // missing: the key itself
    EXPECT_EQ(bundle.localizedString("LP_Body_3", "Default"), "Default");
    // With an unknown table and an empty default the key comes back, not the empty string.
    EXPECT_EQ(bundle.localizedString("Save", "", "NoSuchTable"), "Save");

    // No folder matches Japanese, so English is chosen.
    setLanguages({Value("ja")});
    EXPECT_EQ(bundle.preferredLocalization(), "en");
    EXPECT_EQ(bundle.localizedString("Save"), "Save");
}

TEST_F(BundleTest, ResourceLookupInRootThenLanguageFolder) {
    Bundle bundle(root);
    setLanguages({Value("de")});
    EXPECT_EQ(bundle.pathForResource("Categories", "plist"), root / "Categories.plist");
    // The extension may be given with or without its dot.
    EXPECT_EQ(bundle.pathForResource("Categories", ".plist"), root / "Categories.plist");
    EXPECT_EQ(bundle.pathForResource("Help.html"), root / "de.lproj" / "Help.html");
    setLanguages({Value("en")});
    EXPECT_EQ(bundle.pathForResource("Help", "html"), root / "en.lproj" / "Help.html");
    EXPECT_FALSE(bundle.pathForResource("Missing", "png"));
    // Names never lead outside the bundle.
    EXPECT_FALSE(bundle.pathForResource("../../secret", "txt"));
    // Joining an absolute path onto root with the filesystem library drops root, so a plain join
    // would reach this existing file.
    EXPECT_FALSE(bundle.pathForResource((home.path() / "secret.txt").string()));
}

TEST_F(BundleTest, IdentifierAndVersionFromInfoPlist) {
    Bundle bundle(root);
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.bundle");
    EXPECT_EQ(bundle.version(), "7");

    // Reads the resources folder of the source tree, so a change to its Info.plist has to be
    // repeated here.
    Bundle shipped(std::filesystem::path(TONESMITH_SOURCE_DIR) / "resources");
    EXPECT_EQ(shipped.bundleIdentifier(), "com.tonesmith.app");
    EXPECT_EQ(shipped.version(), "1.0");
    EXPECT_EQ(shipped.infoDictionary()["CFBundleDisplayName"].asString(), "Tonesmith");
}

TEST_F(BundleTest, NSLocalizedStringUsesTheMainBundle) {
    Bundle::setMainBundlePath(root);
    setLanguages({Value("de")});
    EXPECT_EQ(NSLocalizedString("Save"), "Speichern");
    EXPECT_EQ(NSLocalizedString("Unknown key"), "Unknown key");
}
