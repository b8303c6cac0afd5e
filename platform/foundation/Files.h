#pragma once
// Whole-file reading and writing. Every file that holds user data is replaced atomically, so a
// reader (or a crash) never sees half of it.
#include <filesystem>
#include <string>

#include "platform/foundation/Result.h"

namespace foundation {

// The file's bytes; an error names the file and the reason ("<path>: No such file or directory").
Result<std::string> readFile(const std::filesystem::path& file);

// Writes bytes to a uniquely named temporary file in the same folder (made if missing), syncs it,
// then renames it over `file`; the temporary is removed on any failure, so writers racing on one
// path each leave a whole file. Refuses, and leaves alone, anything at `file` that is not a
// regular file (a device, a FIFO, a folder).
Status writeFileAtomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace foundation
