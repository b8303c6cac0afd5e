/*
 * Reads and writes property lists and strings tables in their various encodings and compares the
 * results with values built by hand. Good input must come back equal, down to the type of each
 * entry, while damaged input must come back as an error result. The sample value and the UTF-16
 * encoder at the top feed several of the tests, and the file tests work inside a temporary folder.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <fstream>

#include "TestSupport.h"
#include "platform/foundation/PropertyList.h"

using namespace foundation;

namespace {

// Holds the value kinds the round trips must keep apart. The name has quotes, a non-ASCII letter
// and markup characters that XML must escape, 1 << 40 does not fit in 32 bits, and 0.25 is exact
// in binary, so comparing for equality is sound.
Value sample() {
    return Value(Dictionary{
        {"name", Value("Ringtone \"Ä\" <&>")},
        {"count", Value(-12)},
        {"big", Value(static_cast<long long>(1) << 40)},
        {"ratio", Value(0.25)},
        {"on", Value(true)},
        {"when", Value(Date{1700000000})},
        {"bytes", Value(Data{0, 1, 254, 255})},
        {"list", Value(Array{Value("a"), Value(Dictionary{{"x", Value(1)}})})},
    });
}

// Encodes text as UTF-16 bytes behind a byte order mark. Each code unit is split into two bytes:
// 'A' (0x0041) becomes 00 41 in big-endian order and 41 00 in little-endian order. Surrogates are
// written as they come, so a lone one can be produced on purpose.
std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

}  // namespace

TEST(PropertyList, XMLRoundTripKeepsEveryType) {
    std::string xml = toXMLPropertyList(sample());
    auto back = parsePropertyList(xml);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, sample()) << back->description();
}

TEST(PropertyList, ReadsBinaryPlistWrittenByLibplist) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "title", plist_new_string("Bell"));
    plist_dict_set_item(dict, "seconds", plist_new_uint(40));
    plist_t arr = plist_new_array();
    plist_array_append_item(arr, plist_new_bool(1));
    plist_array_append_item(arr, plist_new_real(1.5));
    plist_dict_set_item(dict, "flags", arr);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(dict, &bin, &len);
    plist_free(dict);
    // Copied with its length, since binary data holds NUL bytes, and before the library's buffer
    // is freed.
    std::string bytes(bin, len);
    plist_to_bin_free(bin);

    testsupport::TempDir dir;
    std::ofstream(dir / "b.plist", std::ios::binary) << bytes;
    auto v = readPropertyList(dir / "b.plist");
    ASSERT_TRUE(v.ok()) << v.message();
    EXPECT_EQ((*v)["title"].asString(), "Bell");
    EXPECT_EQ((*v)["seconds"].asInteger(), 40);
    EXPECT_EQ((*v)["flags"], Value(Array{Value(true), Value(1.5)}));

    // A damaged binary plist is an error, not a crash.
    for (size_t cut : {bytes.size() / 2, size_t(9)}) {
        // The cut at 9 keeps the eight-byte "bplist00" signature and one byte more, so the data is
        // still recognisable as binary but has no trailer.
        EXPECT_FALSE(parsePropertyList(bytes.substr(0, cut)).ok()) << cut;
    }
    // libplist itself would abort on a key holding a NUL character.
    std::string nulKey = bytes;
    auto at = nulKey.find("seconds");
    ASSERT_NE(at, std::string::npos);
    // Overwrites the 'o' of "seconds" in place. The length and all offsets stay valid, so the
    // key's content is the only thing wrong.
    nulKey[at + 3] = '\0';
    EXPECT_FALSE(parsePropertyList(nulKey).ok());
}

TEST(PropertyList, MalformedInputIsAnErrorValue) {
    const char* inputs[] = {
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>",           // truncated XML
        "<plist version=\"1.0\"><dict><key>a</key><string>x</dict></plist>",  // mismatched tags
        "bplist00\x01\x02\x03garbage-garbage-garbage-garbage",            // broken binary
        "{ a = \"unterminated; }",                                         // OpenStep string
        "{ a = b }",                                                       // missing ';'
        "( 1, 2",                                                          // open array
        "{ a = <0g>; }",                                                   // bad data
        "{ a = b; } trailing",                                             // text after the list
        "/* never closed",                                                 // comment
    };
    for (const char* in : inputs) {
        auto v = parsePropertyList(in);
        EXPECT_FALSE(v.ok()) << in << " parsed as " << (v ? v->description() : "");
        // The message is read only on failure, so an input that parses by mistake is reported once
        // and the loop goes on.
        if (!v.ok()) {
            EXPECT_FALSE(v.message().empty());
        }
    }
    EXPECT_FALSE(readPropertyList("/nonexistent/file.plist").ok());
}

TEST(PropertyList, ParsesOpenStepText) {
    auto v = parsePropertyList(R"(
        // a comment
        {
            title = "Make \"Ringtone\"\n";   /* block
                                                comment */
            items = (one, "two", 3);
            blob = <0aff 10>;
            nested = { path = /tmp/x.m4r; };
        })");
    ASSERT_TRUE(v.ok()) << v.message();
    EXPECT_EQ((*v)["title"].asString(), "Make \"Ringtone\"\n");
    // Unquoted words are strings in this format, so the bare 3 arrives as "3" and not as a number.
    EXPECT_EQ((*v)["items"], Value(Array{Value("one"), Value("two"), Value("3")}));
    // The space between the hex digits is skipped: "0aff 10" gives three bytes.
    EXPECT_EQ((*v)["blob"], Value(Data{0x0a, 0xff, 0x10}));
    EXPECT_EQ((*v)["nested"]["path"].asString(), "/tmp/x.m4r");
}

TEST(StringsFile, ReadsUTF8AndUTF16WithCommentsAndEscapes) {
    // The doubled backslashes leave the escapes in the text for the parser to decode. Hex digits
    // come in both cases, and \UD83D\UDD14 is a surrogate pair that must join into one character,
    // the four UTF-8 bytes F0 9F 94 94 expected below.
    const std::u16string text =
        u"/* Menu */\n\"Create\" = \"Erstellen\";\n// line comment\n"
        u"\"Quote\" = \"Er sagte \\\"Hallo\\\"\\n\";\n"
        u"\"Esc\" = \"\\U00e9t\\u00E9 \\UD83D\\UDD14 tab\\tend\";\n"
        u"\"Umlaut\" = \"Töne 🔔\";\n"
        u"Bare = unquoted_value;\n"
        u"\"SelfKey\";\n";
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        auto table = parseStringsFile(utf16(text, bigEndian));
        ASSERT_TRUE(table.ok()) << table.message();
        EXPECT_EQ(table->at("Create"), "Erstellen");
        EXPECT_EQ(table->at("Quote"), "Er sagte \"Hallo\"\n");
        EXPECT_EQ(table->at("Esc"), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x94 tab\tend");
        EXPECT_EQ(table->at("Umlaut"), "T\xC3\xB6ne \xF0\x9F\x94\x94");
        EXPECT_EQ(table->at("Bare"), "unquoted_value");
        // An entry without a value maps the key to itself.
        EXPECT_EQ(table->at("SelfKey"), "SelfKey");
    }
    // UTF-8 input may start with a byte order mark, which must not become part of the first key.
    auto plain = parseStringsFile("\xEF\xBB\xBF\"Save\" = \"Speichern\"; /* end */");
    ASSERT_TRUE(plain.ok()) << plain.message();
    EXPECT_EQ(plain->at("Save"), "Speichern");
}

TEST(StringsFile, MalformedTablesAreErrors) {
    // These are std::string values with explicit lengths where needed, because the raw UTF-16
    // inputs contain NUL bytes that would end a C string early. The five-byte one is a mark, one
    // whole unit and half of another; in the last one 3D D8 is the high surrogate D83D, followed
    // by a plain 'A' where its partner belongs.
    const std::string inputs[] = {
        "\"a\" = \"b\"",                              // missing ';'
        "\"a\" = \"b;\n",                             // unterminated string
        "\"a\" \"b\";",                               // missing '='
        "\"a\" = (1, 2);",                            // not a string
        std::string("\xFF\xFE\x41\x00\x42", 5),       // odd UTF-16 length
        utf16(u"\"a\" = \"\\UD83D\";", false),        // lone surrogate escape
        std::string("\xFF\xFE\x3D\xD8\x41\x00", 6),   // lone surrogate in the text
    };
    for (const auto& in : inputs) {
        EXPECT_FALSE(parseStringsFile(in).ok()) << in;
    }
}

TEST(PropertyList, AtomicWriteReplacesFileAndLeavesNoTemporaries) {
    testsupport::TempDir dir;
    auto file = dir / "sub" / "prefs.plist";
    // The "sub" folder has not been created here, so the first write has to make it; the second
    // write then replaces an existing file.
    ASSERT_TRUE(writePropertyListAtomically(Value(Dictionary{{"a", Value(1)}}), file).ok());
    ASSERT_TRUE(writePropertyListAtomically(sample(), file).ok());
    auto back = readPropertyList(file);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, sample());
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(file.parent_path())) {
        (void)e;
        ++entries;
    }
    // Counting the folder's entries shows that neither write left a helper file beside the result.
    EXPECT_EQ(entries, 1);

    // A folder where the file should go cannot be replaced: an error, and the folder survives.
    std::filesystem::create_directories(dir / "taken");
    std::ofstream(dir / "taken" / "inside") << "x";
    EXPECT_FALSE(writeFileAtomically(dir / "taken", "data").ok());
    EXPECT_TRUE(std::filesystem::exists(dir / "taken" / "inside"));
}
