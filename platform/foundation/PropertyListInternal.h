#pragma once
// What the property-list code shares between its files: the libplist bridge
// (PropertyListLibplist.cpp) and the OpenStep text form (PropertyListOpenStep.cpp), both used by
// the entry points in PropertyList.cpp.
#include <string>

#include "platform/foundation/PropertyList.h"

namespace foundation::propertylist {

// Deeper nesting than any real plist; stops a hostile file from exhausting the stack.
constexpr int kMaxDepth = 512;

bool isBinaryPlist(const std::string& bytes);
bool looksLikeXML(const std::string& text);
// A binary or XML property list, read through libplist.
Result<Value> parseWithLibplist(const std::string& bytes);

// Text of a .strings or OpenStep file as UTF-8: UTF-16 when it has a byte-order mark (or plainly
// looks like UTF-16), else UTF-8 with an optional mark.
Result<std::string> decodeText(const std::string& bytes);
// A string table in the OpenStep text form, already decoded to UTF-8.
Result<StringTable> parseOpenStepStrings(const std::string& text);

}  // namespace foundation::propertylist
