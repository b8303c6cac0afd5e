/*
 * Converts between libplist's node trees and Value, and recognises binary and XML lists by their
 * first characters. Reading checks the size, walks the string objects of a binary list, lets
 * libplist build a tree, then copies that tree recursively into a Value before it is freed.
 * Writing goes the other way, from a Value to a tree that libplist prints as XML. PlistPtr owns a
 * finished tree, while the strings, keys and data libplist hands out are freed where they are
 * copied.
 */
#include "platform/foundation/PropertyListInternal.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace foundation {

namespace {

using propertylist::kMaxDepth;

// Seconds between the Unix epoch and the property-list epoch (2001-01-01).
constexpr double kPlistEpoch = 978307200.0;

// plist_t is a void pointer, hence the unique_ptr<void>. Freeing a node frees its children as
// well, so only a root may be held this way.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Copies a node and its children into a Value that no longer depends on the tree. The root has
// depth 0, so a node at depth 512 is still accepted and one at 513 is not. A single failing child
// fails the whole conversion.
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
            // With a null pointer the range is empty whatever the length says, which gives empty
            // Data.
            Data d(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + (bytes ? length : 0));
            free(bytes);
            return Value(std::move(d));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // A stored 0 becomes 978307200 seconds since 1970, and 500000 microseconds add 0.5 to
            // that.
            return Value(Date{kPlistEpoch + sec + usec / 1e6});
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            // The UID becomes a plain Integer, so writing the Value back produces an integer node,
            // not a UID.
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
                // A null value marks the end of the iteration. The key is a copy that must be
                // freed on each pass, while the value still belongs to the dictionary.
                if (!val) {
                    free(key);
                    break;
                }
                std::string k = key ? key : "";
                free(key);
                auto item = fromPlist(val, depth + 1);
                if (!item) {
                    // The iterator is a separate allocation outside the tree, so this early exit
                    // has to free it too.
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
            // Rounding down, not toward zero, keeps the fraction positive for dates before 2001:
            // -0.25 splits into second -1 and 750000 microseconds.
            double sec = std::floor(rel);
            sec = std::clamp(sec, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
            int32_t usec = static_cast<int32_t>(std::lround((rel - sec) * 1e6));
            // Rounding can reach a full second, as a fraction of 0.9999999 gives 1000000, so it is
            // lowered to the last microsecond.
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
                // The array takes ownership of the appended node, so it must not be freed
                // separately.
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

// Reads width bytes with the most significant first: 01 02 gives 258. The caller has to keep at +
// width inside the string, and a width above 8 would shift the leading bytes out.
std::uint64_t readBigEndian(const std::string& bytes, size_t at, size_t width) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// libplist aborts the process (an assertion) on a string or key holding a NUL character, so every
// string object of a binary plist is checked first. The walk also rejects an inconsistent trailer.
bool binaryStringsAreSafe(const std::string& bytes) {
    // The layout is an 8-byte header, the objects, a table of object offsets and a 32-byte
    // trailer. The trailer gives the width, length and position of the table, which then leads to
    // each object.
    const size_t size = bytes.size();
    if (size < 8 + 32) return false;
    const size_t trailer = size - 32;
    const size_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
    const size_t refSize = static_cast<unsigned char>(bytes[trailer + 7]);
    const std::uint64_t count = readBigEndian(bytes, trailer + 8, 8);
    const std::uint64_t tableOffset = readBigEndian(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    // Dividing the room left avoids overflow in count * offsetSize. With the table at 100, the
    // trailer at 120 and 2-byte offsets, at most 10 objects fit.
    if (tableOffset < 8 || tableOffset > trailer || count > (trailer - tableOffset) / offsetSize) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t at = readBigEndian(bytes, tableOffset + i * offsetSize, offsetSize);
        if (at < 8 || at >= tableOffset) return false;
        auto marker = static_cast<unsigned char>(bytes[at]);
        unsigned type = marker >> 4;
        // Only types 5 (ASCII) and 6 (UTF-16) hold characters; other objects are passed over.
        if (type != 0x5 && type != 0x6) continue;
        std::uint64_t length = marker & 0x0F;
        size_t start = at + 1;
        // A low nibble of 15 means the length follows as an integer object of 1, 2, 4 or 8 bytes.
        // For 5F 10 14 the width is 1, the length is 20 and the characters start three bytes after
        // the marker.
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
        // The test on length alone is needed because length * 2 can wrap around to a small number
        // for a huge length.
        if (length > tableOffset || start + byteLength > tableOffset) return false;
        if (type == 0x5) {
            if (std::memchr(bytes.data() + start, 0, byteLength)) return false;
        } else {
            // Compares whole UTF-16 units, since one zero byte is normal: 'A' is stored as 00 41.
            for (std::uint64_t k = 0; k < byteLength; k += 2) {
                if (bytes[start + k] == 0 && bytes[start + k + 1] == 0) return false;
            }
        }
    }
    return true;
}

}  // namespace

namespace propertylist {

bool isBinaryPlist(const std::string& bytes) { return bytes.size() >= 8 && bytes.compare(0, 6, "bplist") == 0; }

// A '<' alone is not enough, because OpenStep data also starts with it: <0fa1> must reach the text
// parser.
bool looksLikeXML(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\r\n");
    return i != std::string::npos && text[i] == '<' && i + 1 < text.size() &&
           (text[i + 1] == '?' || text[i + 1] == '!' || text.compare(i, 6, "<plist") == 0);
}

Result<Value> parseWithLibplist(const std::string& bytes) {
    // libplist takes 32-bit lengths, so a larger size would be cut short by the casts below.
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return Result<Value>::failure("property list too large");
    plist_t root = nullptr;
    if (isBinaryPlist(bytes) && !binaryStringsAreSafe(bytes)) return Result<Value>::failure("malformed binary property list");
    if (isBinaryPlist(bytes)) plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        return Result<Value>::failure(isBinaryPlist(bytes) ? "malformed binary property list"
                                                           : "malformed XML property list");
    }
    // fromPlist copies what it needs, so the tree can be freed on return, whether or not the
    // conversion succeeded.
    PlistPtr guard(root);
    return fromPlist(root, 0);
}

}  // namespace propertylist

std::string toXMLPropertyList(const Value& value) {
    plist_t root = toPlist(value);
    // A Null value has no node, so it is written as an empty dictionary.
    if (!root) root = plist_new_dict();
    PlistPtr guard(root);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string out = xml ? std::string(xml, length) : std::string();
    if (xml) plist_to_xml_free(xml);
    return out;
}

}  // namespace foundation
