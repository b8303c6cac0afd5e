/*
 * Decodes text to UTF-8 and parses the OpenStep form of property lists and string tables by
 * recursive descent. A parser object holds a reference to the text and one position that its
 * methods move forward; white space and comments are skipped between tokens, and the first error
 * ends the parse with a line number. Both entry points share the dictionary code, which also reads
 * pairs without braces. Scalars come out as strings or data, so an unquoted 42 is the string "42".
 */
#include "platform/foundation/PropertyListInternal.h"

#include <cctype>
#include <cstdint>
#include <optional>

namespace foundation {

namespace {

using propertylist::kMaxDepth;

// ---- Text decoding

void appendUTF8(std::string& out, std::uint32_t cp) {
    // Each branch adds one more byte: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC. Surrogates
    // are not checked here, so callers must reject or combine them first.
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

// Converts from start, which is 2 when a byte-order mark is to be left out and 0 otherwise.
// Malformed text fails the whole conversion; no replacement characters are put in.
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
            // The low half takes bytes i + 2 and i + 3, so both must exist before it is read.
            if (i + 3 >= bytes.size()) return Result<std::string>::failure("truncated UTF-16 surrogate pair");
            std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return Result<std::string>::failure("unpaired UTF-16 surrogate");
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // largest result is 0x10FFFF, which fits the four-byte form.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return Result<std::string>::failure("unpaired UTF-16 surrogate");
        }
        appendUTF8(out, u);
    }
    return out;
}

// ---- OpenStep text form

class OpenStepParser {
public:
    // Keeps a reference, not a copy, so the text must outlive the parser. The position is not
    // reset, so a parser is good for one parse.
    explicit OpenStepParser(const std::string& text) : m_s(text) {}

    Result<Value> parseDocument() {
        auto skipped = skip();
        if (!skipped) return Result<Value>(skipped.error());
        // Text holding nothing but white space and comments counts as an empty dictionary, not an
        // error.
        if (atEnd()) return Value(Dictionary{});
        // A file of bare "key = value;" pairs is a dictionary without braces.
        if (m_s[m_pos] != '{' && m_s[m_pos] != '(' && m_s[m_pos] != '<' && looksLikeBareDictionary()) {
            // No check for trailing text is needed here, since a body without braces ends only at
            // the end of the text or at an error.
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
        // Starts as a valid empty dictionary because a Result must hold a value or an error; both
        // branches below deal with the real content.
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
            // The shared dictionary code accepts nested dictionaries, arrays and data as values,
            // so they are turned away here.
            if (!v.isString()) return Result<StringTable>::failure("value for \"" + k + "\" is not a string");
            table[k] = v.asString();
        }
        return table;
    }

private:
    const std::string& m_s;
    size_t m_pos = 0;

    bool atEnd() const { return m_pos >= m_s.size(); }

    // Counts newlines up to the current position, with the first line as 1, so the cost is paid
    // only on failure. Callers with another result type pass on its error().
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
                // A single '/' is not a comment and is left in place, where it can begin an
                // unquoted string.
                break;
            }
        }
        return {};
    }

    // The cast matters because isalnum is undefined for negative char values, which bytes above
    // 127 can be. As '/' is allowed, a//b is one string; "//" starts a comment only where skip()
    // meets it.
    static bool isUnquoted(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '+' || c == '/' ||
               c == ':' || c == '.' || c == '-';
    }

    // Tries to read a key and then puts the position back, so the real parse starts from the same
    // place. "a = b;" and "a;" count as a dictionary, while a lone "a" stays a string. A malformed
    // key gives false, and parseValue then reports the error.
    bool looksLikeBareDictionary() {
        size_t save = m_pos;
        bool result = false;
        auto key = parseString();
        if (key && skip() && !atEnd() && (m_s[m_pos] == '=' || m_s[m_pos] == ';')) result = true;
        m_pos = save;
        return result;
    }

    // Chooses the form by the first character after white space. Containers hand their own depth
    // on, and their children are parsed at depth + 1, so the limit bounds the recursion.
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

    // Reads pairs up to '}' when braced, or to the end of the text when not. The caller has
    // already consumed the opening brace. A repeated key keeps its last value.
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
            // The ';' is required after the last pair too, unlike the comma in an array.
            if (atEnd() || m_s[m_pos] != ';') return fail("expected ';' after value");
            ++m_pos;
            d[key->asString()] = std::move(*value);
        }
        return Value(std::move(d));
    }

    // Starts after the '('. A comma may come before the closing bracket, so (a, b,) has two items,
    // but (,) fails because a value is expected first.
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

    // Starts after the '<' and pairs up hex digits: <0fA1> gives the bytes 0F and A1, and <> gives
    // empty data. Comments are not recognised inside.
    Result<Value> parseData() {
        Data d;
        int half = -1;
        for (;;) {
            if (atEnd()) return fail("unterminated data");
            char c = m_s[m_pos++];
            if (c == '>') break;
            // White space is ignored even between the two digits of a byte, so <0 f> is the single
            // byte 0F.
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            int nibble;
            if (c >= '0' && c <= '9') nibble = c - '0';
            else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
            else return fail("bad character in data");
            // half is -1 when no digit is waiting; otherwise it holds the upper four bits until
            // the next digit completes the byte.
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

    // Reads a quoted or unquoted string at the current position. It skips nothing itself, so
    // callers must call skip() first.
    Result<Value> parseString() {
        if (atEnd()) return fail("expected a string");
        char quote = m_s[m_pos];
        if (quote != '"' && quote != '\'') {
            size_t start = m_pos;
            while (!atEnd() && isUnquoted(m_s[m_pos])) ++m_pos;
            // An empty unquoted string is an error, which also stops a stray '}' or '=' from being
            // taken as a key. An empty quoted string is accepted.
            if (m_pos == start) return fail("expected a string");
            return Value(m_s.substr(start, m_pos - start));
        }
        ++m_pos;
        std::string out;
        for (;;) {
            if (atEnd()) return fail("unterminated string");
            char c = m_s[m_pos++];
            // Only the quote that opened the string closes it, so "it's" needs no escape.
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
                    // Takes one to four digits, so \U41 before a character that is not a hex digit
                    // is 'A'.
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
                            // The same sum as in utf16ToUTF8: \Ud83d\Ude00 gives U+1F600.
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
                        // The first digit is already in value, so at most two more are read: \101
                        // gives 1 * 64 + 0 * 8 + 1 = 65, which is 'A'.
                        for (int i = 0; i < 2 && !atEnd() && m_s[m_pos] >= '0' && m_s[m_pos] <= '7'; ++i)
                            value = value * 8 + (m_s[m_pos++] - '0');
                        // The number is used as a code point, not as a raw byte, so \351 (233) is
                        // written as the two bytes of U+00E9. The mask keeps \777 within 255.
                        appendUTF8(out, static_cast<std::uint32_t>(value & 0xFF));
                    } else {
                        // \" \' \\ and any other escaped character stand for themselves.
                        out += e;
                    }
            }
        }
        return Value(std::move(out));
    }

    // Stops early at the first character that is not a hex digit and leaves it unread. No digits
    // at all gives nullopt, which tells a missing number from a value of zero.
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

}  // namespace

namespace propertylist {

// Text of a .strings or OpenStep file as UTF-8: UTF-16 when it has a byte-order mark (or plainly
// looks like UTF-16), else UTF-8 with an optional mark.
Result<std::string> decodeText(const std::string& bytes) {
    if (bytes.size() >= 2) {
        auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFE && b1 == 0xFF) return utf16ToUTF8(bytes, 2, true);
        if (b0 == 0xFF && b1 == 0xFE) return utf16ToUTF8(bytes, 2, false);
        // Without a mark, a zero in just one of the first two bytes suggests an ASCII character in
        // UTF-16: 22 00 is a little-endian quote. An odd size rules this out and the bytes are
        // then taken as UTF-8.
        if (b0 != 0 && b1 == 0 && bytes.size() % 2 == 0) return utf16ToUTF8(bytes, 0, false);
        if (b0 == 0 && b1 != 0 && bytes.size() % 2 == 0) return utf16ToUTF8(bytes, 0, true);
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    // The bytes are passed on as they are; whether they form valid UTF-8 is not checked.
    return bytes;
}

Result<StringTable> parseOpenStepStrings(const std::string& text) {
    OpenStepParser parser(text);
    return parser.parseStrings();
}

}  // namespace propertylist

// Expects text that is already UTF-8 without a byte-order mark; parsePropertyList runs decodeText
// before calling it.
Result<Value> parseOpenStepPropertyList(const std::string& text) {
    OpenStepParser parser(text);
    return parser.parseDocument();
}

}  // namespace foundation
