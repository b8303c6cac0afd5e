#pragma once
// Whole-file reading and writing. Every file that holds user data is replaced atomically, so a
// reader (or a crash) never sees half of it.
#include <filesystem>
#include <string>

#include "platform/foundation/Result.h"

namespace foundation {

// The file's bytes; an error names the file and the reason ("<path>: No such file or directory").
// Only a regular file is read (see openRegularFile).
Result<std::string> readFile(const std::filesystem::path& file);

// Opens a file for reading without ever waiting on it: open() on a FIFO blocks until a writer
// comes, and reading a device never ends, so anything but a regular file is refused
// ("<path>: not a regular file") before a byte is read. The descriptor is the caller's to close.
Result<int> openRegularFile(const std::filesystem::path& file);

// Whether `file` is a regular file that can be opened for reading, decided the same way; for
// readers that open the file themselves (the decoder library).
Status checkRegularFile(const std::filesystem::path& file);

// Appends bytes to `file` (made if missing; its folder is not), refusing anything but a regular
// file without waiting on it, as openRegularFile does.
Status appendToFile(const std::filesystem::path& file, const std::string& bytes);

// Writes bytes to a uniquely named temporary file in the same folder (made if missing), syncs it,
// then renames it over `file`; the temporary is removed on any failure, so writers racing on one
// path each leave a whole file. Refuses, and leaves alone, anything at `file` that is not a
// regular file (a device, a FIFO, a folder).
Status writeFileAtomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace foundation
