#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace foundation {

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01).
constexpr double kPlistEpoch = 978307200.0;
// Deeper nesting than any real plist; stops a hostile file from exhausting the stack.
constexpr int kMaxDepth = 512;

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Result<Value> fromPlist(plist_t node, int depth) {
    if (depth > kMaxDepth) return Result<Value>::failure("property list nested too deeply");
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Negative integers are stored as their two's complement.
            return Value(static_cast<long long>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            char* s = nullptr;
            if (plist_get_node_type(node) == PLIST_KEY) plist_get_key_val(node, &s);
            else plist_get_string_val(node, &s);
            std::string out = s ? s : "";
            free(s);
            return Value(out);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            Data d(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + (bytes ? length : 0));
            free(bytes);
            return Value(std::move(d));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return Value(Date{kPlistEpoch + sec + usec / 1e6});
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            return Value(static_cast<long long>(u));
        }
        case PLIST_ARRAY: {
            Array a;
            uint32_t n = plist_array_get_size(node);
            a.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                auto item = fromPlist(plist_array_get_item(node, i), depth + 1);
                if (!item) return item;
                a.push_back(std::move(*item));
            }
            return Value(std::move(a));
        }
        case PLIST_DICT: {
            Dictionary d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(node, it, &key, &val);
                if (!val) {
                    free(key);
                    break;
                }
                std::string k = key ? key : "";
                free(key);
                auto item = fromPlist(val, depth + 1);
                if (!item) {
                    free(it);
                    return item;
                }
                d[k] = std::move(*item);
            }
            free(it);
            return Value(std::move(d));
        }
        default: return Result<Value>::failure("unsupported property-list node");
    }
}

// Null values have no plist form; they are left out of containers.
plist_t toPlist(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::String: return plist_new_string(v.asString().c_str());
        case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(v.asInteger()));
        case Value::Type::Real: return plist_new_real(v.asReal());
        case Value::Type::Boolean: return plist_new_bool(v.asBool() ? 1 : 0);
        case Value::Type::Date: {
            double rel = v.asDate().secondsSince1970 - kPlistEpoch;
            double sec = std::floor(rel);
            sec = std::clamp(sec, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
            int32_t usec = static_cast<int32_t>(std::lround((rel - sec) * 1e6));
            if (usec >= 1000000) usec = 999999;
            return plist_new_date(static_cast<int32_t>(sec), usec);
        }
        case Value::Type::Data: {
            const auto& d = v.asData();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        case Value::Type::Array: {
            plist_t a = plist_new_array();
            for (const auto& item : v.asArray()) {
                if (plist_t p = toPlist(item)) plist_array_append_item(a, p);
            }
            return a;
        }
        case Value::Type::Dictionary: {
            plist_t d = plist_new_dict();
            for (const auto& [key, item] : v.asDictionary()) {
                if (plist_t p = toPlist(item)) plist_dict_set_item(d, key.c_str(), p);
            }
            return d;
        }
    }
    return nullptr;
}

// ---- Text decoding

void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

Result<std::string> utf16ToUTF8(const std::string& bytes, size_t start, bool bigEndian) {
    if ((bytes.size() - start) % 2 != 0) return Result<std::string>::failure("odd number of bytes in UTF-16 text");
    std::string out;
    out.reserve((bytes.size() - start) / 2);
    auto unit = [&](size_t i) -> std::uint32_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (size_t i = start; i < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return Result<std::string>::failure("truncated UTF-16 surrogate pair");
            std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return Result<std::string>::failure("unpaired UTF-16 surrogate");
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return Result<std::string>::failure("unpaired UTF-16 surrogate");
        }
        appendUTF8(out, u);
    }
    return out;
}

// Text of a .strings or OpenStep file as UTF-8: UTF-16 when it has a byte-order mark (or plainly
// looks like UTF-16), else UTF-8 with an optional mark.
Result<std::string> decodeText(const std::string& bytes) {
    if (bytes.size() >= 2) {
        auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFE && b1 == 0xFF) return utf16ToUTF8(bytes, 2, true);
        if (b0 == 0xFF && b1 == 0xFE) return utf16ToUTF8(bytes, 2, false);
        if (b0 != 0 && b1 == 0 && bytes.size() % 2 == 0) return utf16ToUTF8(bytes, 0, false);
        if (b0 == 0 && b1 != 0 && bytes.size() % 2 == 0) return utf16ToUTF8(bytes, 0, true);
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    return bytes;
}

// ---- OpenStep text form

class OpenStepParser {
public:
    explicit OpenStepParser(const std::string& text) : m_s(text) {}

    Result<Value> parseDocument() {
        auto skipped = skip();
        if (!skipped) return Result<Value>(skipped.error());
        if (atEnd()) return Value(Dictionary{});
        // A file of bare "key = value;" pairs is a dictionary without braces.
        if (m_s[m_pos] != '{' && m_s[m_pos] != '(' && m_s[m_pos] != '<' && looksLikeBareDictionary()) {
            auto d = parseDictionaryBody(false);
            if (!d) return d;
            return d;
        }
        auto v = parseValue(0);
        if (!v) return v;
        auto s = skip();
        if (!s) return Result<Value>(s.error());
        if (!atEnd()) return fail("unexpected text after the property list");
        return v;
    }

    Result<StringTable> parseStrings() {
        auto skipped = skip();
        if (!skipped) return Result<StringTable>(skipped.error());
        Result<Value> d = Value(Dictionary{});
        if (!atEnd() && m_s[m_pos] == '{') {
            // A braced dictionary is accepted too.
            d = parseValue(0);
            if (d) {
                auto s = skip();
                if (!s) return Result<StringTable>(s.error());
                if (!atEnd()) d = fail("unexpected text after the string table");
            }
        } else {
            d = parseDictionaryBody(false);
        }
        if (!d) return Result<StringTable>(d.error());
        if (!d->isDictionary()) return Result<StringTable>::failure("string table is not a dictionary");
        StringTable table;
        for (const auto& [k, v] : d->asDictionary()) {
            if (!v.isString()) return Result<StringTable>::failure("value for \"" + k + "\" is not a string");
            table[k] = v.asString();
        }
        return table;
    }

private:
    const std::string& m_s;
    size_t m_pos = 0;

    bool atEnd() const { return m_pos >= m_s.size(); }

    Result<Value> fail(const std::string& what) const {
        size_t line = 1;
        for (size_t i = 0; i < m_pos && i < m_s.size(); ++i)
            if (m_s[i] == '\n') ++line;
        return Result<Value>::failure(what + " (line " + std::to_string(line) + ")");
    }

    // Skips white space and comments; an unterminated block comment is an error.
    Status skip() {
        while (!atEnd()) {
            char c = m_s[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == '/') {
                while (!atEnd() && m_s[m_pos] != '\n') ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == '*') {
                size_t end = m_s.find("*/", m_pos + 2);
                if (end == std::string::npos) return Status(fail("unterminated comment").error());
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return {};
    }

    static bool isUnquoted(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '+' || c == '/' ||
               c == ':' || c == '.' || c == '-';
    }

    bool looksLikeBareDictionary() {
        size_t save = m_pos;
        bool result = false;
        auto key = parseString();
        if (key && skip() && !atEnd() && (m_s[m_pos] == '=' || m_s[m_pos] == ';')) result = true;
        m_pos = save;
        return result;
    }

    Result<Value> parseValue(int depth) {
        if (depth > kMaxDepth) return fail("property list nested too deeply");
        auto s = skip();
        if (!s) return Result<Value>(s.error());
        if (atEnd()) return fail("unexpected end of property list");
        char c = m_s[m_pos];
        if (c == '{') {
            ++m_pos;
            auto d = parseDictionaryBody(true, depth);
            return d;
        }
        if (c == '(') {
            ++m_pos;
            return parseArray(depth);
        }
        if (c == '<') {
            ++m_pos;
            return parseData();
        }
        if (c == '"' || c == '\'' || isUnquoted(c)) return parseString();
        return fail(std::string("unexpected character '") + c + "'");
    }

    Result<Value> parseDictionaryBody(bool braced, int depth = 0) {
        Dictionary d;
        for (;;) {
            auto s = skip();
            if (!s) return Result<Value>(s.error());
            if (atEnd()) {
                if (braced) return fail("unterminated dictionary");
                break;
            }
            if (braced && m_s[m_pos] == '}') {
                ++m_pos;
                break;
            }
            auto key = parseString();
            if (!key) return key;
            s = skip();
            if (!s) return Result<Value>(s.error());
            if (atEnd()) return fail("expected '=' or ';' after key");
            if (m_s[m_pos] == ';') {
                // "key;" stands for "key" = "key".
                ++m_pos;
                d[key->asString()] = *key;
                continue;
            }
            if (m_s[m_pos] != '=') return fail("expected '=' after key");
            ++m_pos;
            auto value = parseValue(depth + 1);
            if (!value) return value;
            s = skip();
            if (!s) return Result<Value>(s.error());
            if (atEnd() || m_s[m_pos] != ';') return fail("expected ';' after value");
            ++m_pos;
            d[key->asString()] = std::move(*value);
        }
        return Value(std::move(d));
    }

    Result<Value> parseArray(int depth) {
        Array a;
        for (;;) {
            auto s = skip();
            if (!s) return Result<Value>(s.error());
            if (atEnd()) return fail("unterminated array");
            if (m_s[m_pos] == ')') {
                ++m_pos;
                break;
            }
            auto value = parseValue(depth + 1);
            if (!value) return value;
            a.push_back(std::move(*value));
            s = skip();
            if (!s) return Result<Value>(s.error());
            if (atEnd()) return fail("unterminated array");
            if (m_s[m_pos] == ',') {
                ++m_pos;
            } else if (m_s[m_pos] != ')') {
                return fail("expected ',' or ')' in array");
            }
        }
        return Value(std::move(a));
    }

    Result<Value> parseData() {
        Data d;
        int half = -1;
        for (;;) {
            if (atEnd()) return fail("unterminated data");
            char c = m_s[m_pos++];
            if (c == '>') break;
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            int nibble;
            if (c >= '0' && c <= '9') nibble = c - '0';
            else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
            else return fail("bad character in data");
            if (half < 0) {
                half = nibble;
            } else {
                d.push_back(static_cast<std::uint8_t>(half << 4 | nibble));
                half = -1;
            }
        }
        if (half >= 0) return fail("odd number of hex digits in data");
        return Value(std::move(d));
    }

    Result<Value> parseString() {
        if (atEnd()) return fail("expected a string");
        char quote = m_s[m_pos];
        if (quote != '"' && quote != '\'') {
            size_t start = m_pos;
            while (!atEnd() && isUnquoted(m_s[m_pos])) ++m_pos;
            if (m_pos == start) return fail("expected a string");
            return Value(m_s.substr(start, m_pos - start));
        }
        ++m_pos;
        std::string out;
        for (;;) {
            if (atEnd()) return fail("unterminated string");
            char c = m_s[m_pos++];
            if (c == quote) break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) return fail("unterminated string");
            char e = m_s[m_pos++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case 'U':
                case 'u': {
                    auto cp = readHex(4);
                    if (!cp) return fail("bad \\U escape");
                    std::uint32_t u = *cp;
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        // A surrogate pair is written as two escapes.
                        if (m_pos + 1 < m_s.size() && m_s[m_pos] == '\\' &&
                            (m_s[m_pos + 1] == 'U' || m_s[m_pos + 1] == 'u')) {
                            m_pos += 2;
                            auto low = readHex(4);
                            if (!low || *low < 0xDC00 || *low > 0xDFFF) return fail("unpaired surrogate escape");
                            u = 0x10000 + ((u - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            return fail("unpaired surrogate escape");
                        }
                    } else if (u >= 0xDC00 && u <= 0xDFFF) {
                        return fail("unpaired surrogate escape");
                    }
                    appendUTF8(out, u);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        // Up to three octal digits.
                        int value = e - '0';
                        for (int i = 0; i < 2 && !atEnd() && m_s[m_pos] >= '0' && m_s[m_pos] <= '7'; ++i)
                            value = value * 8 + (m_s[m_pos++] - '0');
                        appendUTF8(out, static_cast<std::uint32_t>(value & 0xFF));
                    } else {
                        // \" \' \\ and any other escaped character stand for themselves.
                        out += e;
                    }
            }
        }
        return Value(std::move(out));
    }

    std::optional<std::uint32_t> readHex(int digits) {
        std::uint32_t v = 0;
        int n = 0;
        while (n < digits && !atEnd() && std::isxdigit(static_cast<unsigned char>(m_s[m_pos]))) {
            char c = m_s[m_pos++];
            v = v * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                               : (std::tolower(c) - 'a' + 10));
            ++n;
        }
        if (n == 0) return std::nullopt;
        return v;
    }
};

bool isBinaryPlist(const std::string& bytes) { return bytes.size() >= 8 && bytes.compare(0, 6, "bplist") == 0; }

bool looksLikeXML(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\r\n");
    return i != std::string::npos && text[i] == '<' && i + 1 < text.size() &&
           (text[i + 1] == '?' || text[i + 1] == '!' || text.compare(i, 6, "<plist") == 0);
}

std::uint64_t readBigEndian(const std::string& bytes, size_t at, size_t width) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// libplist aborts the process (an assertion) on a string or key holding a NUL character, so every
// string object of a binary plist is checked first. The walk also rejects an inconsistent trailer.
bool binaryStringsAreSafe(const std::string& bytes) {
    const size_t size = bytes.size();
    if (size < 8 + 32) return false;
    const size_t trailer = size - 32;
    const size_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
    const size_t refSize = static_cast<unsigned char>(bytes[trailer + 7]);
    const std::uint64_t count = readBigEndian(bytes, trailer + 8, 8);
    const std::uint64_t tableOffset = readBigEndian(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    if (tableOffset < 8 || tableOffset > trailer || count > (trailer - tableOffset) / offsetSize) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t at = readBigEndian(bytes, tableOffset + i * offsetSize, offsetSize);
        if (at < 8 || at >= tableOffset) return false;
        auto marker = static_cast<unsigned char>(bytes[at]);
        unsigned type = marker >> 4;
        if (type != 0x5 && type != 0x6) continue;
        std::uint64_t length = marker & 0x0F;
        size_t start = at + 1;
        if (length == 0x0F) {
            if (start >= tableOffset) return false;
            auto intMarker = static_cast<unsigned char>(bytes[start]);
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
            size_t width = size_t(1) << (intMarker & 0x0F);
            if (start + 1 + width > tableOffset) return false;
            length = readBigEndian(bytes, start + 1, width);
            start += 1 + width;
        }
        const std::uint64_t byteLength = type == 0x6 ? length * 2 : length;
        if (length > tableOffset || start + byteLength > tableOffset) return false;
        if (type == 0x5) {
            if (std::memchr(bytes.data() + start, 0, byteLength)) return false;
        } else {
            for (std::uint64_t k = 0; k < byteLength; k += 2) {
                if (bytes[start + k] == 0 && bytes[start + k + 1] == 0) return false;
            }
        }
    }
    return true;
}

Result<Value> parseWithLibplist(const std::string& bytes) {
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return Result<Value>::failure("property list too large");
    plist_t root = nullptr;
    if (isBinaryPlist(bytes) && !binaryStringsAreSafe(bytes)) return Result<Value>::failure("malformed binary property list");
    if (isBinaryPlist(bytes)) plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        return Result<Value>::failure(isBinaryPlist(bytes) ? "malformed binary property list"
                                                           : "malformed XML property list");
    }
    PlistPtr guard(root);
    return fromPlist(root, 0);
}

}  // namespace

Result<Value> parsePropertyList(const std::string& bytes) {
    if (isBinaryPlist(bytes)) return parseWithLibplist(bytes);
    std::string stripped = bytes;
    if (stripped.size() >= 3 && stripped.compare(0, 3, "\xEF\xBB\xBF") == 0) stripped.erase(0, 3);
    if (looksLikeXML(stripped)) return parseWithLibplist(stripped);
    auto text = decodeText(bytes);
    if (!text) return Result<Value>(text.error());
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

Result<Value> parseOpenStepPropertyList(const std::string& text) {
    OpenStepParser parser(text);
    return parser.parseDocument();
}

std::string toXMLPropertyList(const Value& value) {
    plist_t root = toPlist(value);
    if (!root) root = plist_new_dict();
    PlistPtr guard(root);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string out = xml ? std::string(xml, length) : std::string();
    if (xml) plist_to_xml_free(xml);
    return out;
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
            if (!item.isString()) return Result<StringTable>::failure("value for \"" + k + "\" is not a string");
            table[k] = item.asString();
        }
        return table;
    }
    auto text = decodeText(bytes);
    if (!text) return Result<StringTable>(text.error());
    OpenStepParser parser(*text);
    return parser.parseStrings();
}

Result<StringTable> readStringsFile(const std::filesystem::path& file) {
    auto bytes = readFile(file);
    if (!bytes) return Result<StringTable>(bytes.error());
    auto t = parseStringsFile(*bytes);
    if (!t) return Result<StringTable>::failure(file.string() + ": " + t.message());
    return t;
}

}  // namespace foundation
