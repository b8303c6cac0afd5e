/*
 * Chooses a reader for a property list or string table by its leading bytes, not its file name,
 * and adds the calls that work on files. Binary and XML input goes to libplist; other input is
 * decoded to UTF-8 and given to the OpenStep parser. Failures come back as error results, and the
 * file readers put the path in front of parse errors.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/PropertyListInternal.h"

namespace foundation {

using namespace propertylist;

Result<Value> parsePropertyList(const std::string& bytes) {
    if (isBinaryPlist(bytes)) return parseWithLibplist(bytes);
    std::string stripped = bytes;
    // looksLikeXML accepts white space before the first tag but not a byte-order mark, so a UTF-8
    // mark is removed first.
    if (stripped.size() >= 3 && stripped.compare(0, 3, "\xEF\xBB\xBF") == 0) stripped.erase(0, 3);
    if (looksLikeXML(stripped)) return parseWithLibplist(stripped);
    auto text = decodeText(bytes);
    if (!text) return Result<Value>(text.error());
    // UTF-16 XML has a zero byte beside each ASCII character, so it is recognised only after
    // decoding.
    if (looksLikeXML(*text)) return parseWithLibplist(*text);
    return parseOpenStepPropertyList(*text);
}

Result<Value> readPropertyList(const std::filesystem::path& file) {
    auto bytes = readFile(file);
    if (!bytes) return Result<Value>(bytes.error());
    auto v = parsePropertyList(*bytes);
    if (!v) return Result<Value>::failure(file.string() + ": " + v.message());
    return v;
}

Status writePropertyListAtomically(const Value& value, const std::filesystem::path& file) {
    return writeFileAtomically(file, toXMLPropertyList(value));
}

Result<StringTable> parseStringsFile(const std::string& bytes) {
    // Compiled string tables are binary (or XML) property lists.
    if (isBinaryPlist(bytes) || looksLikeXML(bytes)) {
        auto v = parseWithLibplist(bytes);
        if (!v) return Result<StringTable>(v.error());
        if (!v->isDictionary()) return Result<StringTable>::failure("string table is not a dictionary");
        StringTable table;
        for (const auto& [k, item] : v->asDictionary()) {
            // One value of another type rejects the whole table; a partial table is not returned.
            if (!item.isString()) return Result<StringTable>::failure("value for \"" + k + "\" is not a string");
            table[k] = item.asString();
        }
        return table;
    }
    auto text = decodeText(bytes);
    if (!text) return Result<StringTable>(text.error());
    return parseOpenStepStrings(*text);
}

Result<StringTable> readStringsFile(const std::filesystem::path& file) {
    auto bytes = readFile(file);
    if (!bytes) return Result<StringTable>(bytes.error());
    auto t = parseStringsFile(*bytes);
    if (!t) return Result<StringTable>::failure(file.string() + ": " + t.message());
    return t;
}

}  // namespace foundation
