#pragma once
// Property lists: XML and binary through libplist, the OpenStep text form and .strings tables read
// here. A malformed file is an error value, never a crash.
#include <filesystem>
#include <map>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace foundation {

Result<Value> readPropertyList(const std::filesystem::path& file);      // XML, binary or OpenStep
Result<Value> parsePropertyList(const std::string& bytes);              // same, from memory
Result<Value> parseOpenStepPropertyList(const std::string& text);
std::string toXMLPropertyList(const Value& value);
// Writes an XML plist to a temporary file beside `file`, then renames it into place.
Status writePropertyListAtomically(const Value& value, const std::filesystem::path& file);

// A string table ("key" = "value"; with comments and escapes), UTF-8 or UTF-16 with a byte-order mark.
using StringTable = std::map<std::string, std::string>;
Result<StringTable> readStringsFile(const std::filesystem::path& file);
Result<StringTable> parseStringsFile(const std::string& bytes);

}  // namespace foundation
