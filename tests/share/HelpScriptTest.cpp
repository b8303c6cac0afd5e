// The whole application, driven headless: Help, a mail into the outbox, a page and a link in it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "BuildFolders.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

TEST(HelpScript, OpensHelpSendsAMailAndFollowsALinkInAPage) {
    testsupport::TempDir dir{"share-script"};
    auto home = dir / "home";
    // `env -C` makes the temporary directory the child's working directory, so dumps written under
    // relative names land where the test reads them. The variable is set for the child alone, not
    // for the test process.
    auto r = testsupport::runTool({"/usr/bin/env", "-C", dir.path().string(), "TONESMITH_REACHABILITY=unreachable",
                                   std::string(TONESMITH_BINARY_DIR) + "/tonesmith", "--headless", "--home", home.string(),
                                   "--script", std::string(TONESMITH_SOURCE_DIR) + "/tests/share/help.script"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::vector<std::filesystem::path> outbox;
    for (auto& e : std::filesystem::directory_iterator(home / "Library" / "Outbox")) outbox.push_back(e.path());
    // Fatal rather than EXPECT, because `outbox[0]` is indexed from here on.
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].extension(), ".eml");
    std::ifstream mail(outbox[0]);
    std::string text((std::istreambuf_iterator<char>(mail)), {});
    EXPECT_NE(text.find("To: friend@example.org"), std::string::npos);
    EXPECT_NE(text.find("Subject: Make your own ringtones, made by me"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: image/jpeg"), std::string::npos) << text;
    EXPECT_NE(text.find("filename=AttachedImage.jpg"), std::string::npos) << text;

    // After Send the user is told where the mail went.
    auto sent = nlohmann::json::parse(std::ifstream(dir / "sent.json"));
    // The order matters: `contains` guards the lookup, and the emptiness check guards `back()` on
    // the next line.
    ASSERT_TRUE(sent.contains("alerts") && !sent["alerts"].empty()) << sent.dump();
    const std::string notice = sent["alerts"].back()["message"];
    EXPECT_NE(notice.find(outbox[0].filename().string()), std::string::npos) << notice;
    EXPECT_NE(notice.find((home / "Library" / "Outbox").string()), std::string::npos) << notice;

    // The composer's fields show what was typed.
    auto composer = nlohmann::json::parse(std::ifstream(dir / "composer.json"));
    std::map<std::string, std::string> fields;
    // A lambda cannot name itself, so the recursion goes through a std::function captured by
    // reference. Because `v` is const, `operator[]` cannot add a missing key, so each node of the
    // dump must carry `children`, leaves included.
    std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& v) {
        if (v.contains("outlet") && v.contains("text")) fields[v["outlet"]] = v["text"];
        for (auto& c : v["children"]) collect(c);
    };
    collect(composer["window"]);
    // A missing outlet gives an empty string here, so the comparison fails with a readable message
    // instead of throwing.
    EXPECT_EQ(fields["mailTo"], "friend@example.org");
    EXPECT_EQ(fields["mailSubject"], "Make your own ringtones, made by me");
    // `rfind` with position 0 can match only at index 0, which makes this a starts-with check.
    EXPECT_EQ(fields["mailBody"].rfind("Hi!\n\nI made my own ringtone", 0), 0u) << fields["mailBody"];
    EXPECT_EQ(fields["mailAttachmentName"], "AttachedImage.jpg");

    // The dump was taken on the linked page.
    auto dump = nlohmann::json::parse(std::ifstream(dir / "page.json"));
    std::string url;
    std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& v) {
        // With several web views the last one in depth-first order wins; with none, `url` stays
        // empty and the check below fails.
        if (v["class"] == "WebView") url = v["url"];
        for (auto& c : v["children"]) find(c);
    };
    find(dump["window"]);
    EXPECT_NE(url.find("HelpSetTone.html"), std::string::npos) << url;
    EXPECT_TRUE(std::filesystem::exists(dir / "module.png"));
}
