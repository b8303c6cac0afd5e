/*
 * Holds the table of export formats and touches up finished MPEG-4 files in place. Both touch-ups
 * load the whole movie atom into memory through openMovie, walk it with childAtoms and findAtom,
 * and write changes back to the same file. Offsets in that buffer count from the movie atom's own
 * first byte, so a file position is the atom's start plus the offset. One touch-up overwrites
 * duration fields without moving a byte; the other inserts a tag and so has to enlarge each
 * enclosing atom. Both need a file that is already complete on disk.
 */
#include "platform/media/ExportOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/media/ExportSession.h"
#include "platform/media/MediaEngine.h"

namespace media {

const std::vector<ExportFormat>& exportFormats() {
    // Built once, on the first call, and never changed, so references and the pointers
    // findExportFormat returns stay valid while the program runs. The last two values are bit rate
    // and quality: a row sets one and leaves the other 0.
    static const std::vector<ExportFormat> formats = {
        {ExportPresetAppleM4A, FileTypeAppleM4A, "ipod", "aac", 256000, 0},
        {ExportPresetOggVorbis, FileTypeOggVorbis, "ogg", "libvorbis", 0, 6},
        {ExportPresetMP3, FileTypeMP3, "mp3", "libmp3lame", 0, 2},
    };
    return formats;
}

const ExportFormat* findExportFormat(const std::string& preset) {
    for (const auto& f : exportFormats())
        if (preset == f.preset) return &f;
    return nullptr;
}

namespace {

// --- MPEG-4 atoms, for the media-duration touch-up ---

// a * b / c rounded to the nearest, for the non-negative durations and timescales of a header.
std::int64_t rescale(std::int64_t a, std::int64_t b, std::int64_t c) {
    // The product is formed in 128 bits because a long duration times a timescale can pass 64
    // bits. Adding c / 2 first rounds to nearest: 5 * 1 / 2 gives (5 + 1) / 2 = 3. A zero divisor
    // gives 0.
    return c > 0 ? std::int64_t((__int128(a) * b + c / 2) / c) : 0;
}

std::uint64_t readBE(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    // The most significant byte comes first: 00 00 01 0A reads as 266. The caller must ensure that
    // the bytes lie inside the buffer.
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

void writeBE(unsigned char* p, int bytes, std::uint64_t v) {
    // Filled from the last byte backwards; bits that do not fit in the given width are dropped.
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
}

struct Atom {
    std::string type;
    std::size_t body;  // offset of the contents within the buffer
    std::size_t end;   // offset just past the atom
};

// The atoms directly inside buffer[from, to).
std::vector<Atom> childAtoms(const std::vector<unsigned char>& buffer, std::size_t from, std::size_t to) {
    std::vector<Atom> atoms;
    // Each atom returned lies wholly inside [from, to), which lets callers index its header and
    // contents. A size that breaks this ends the walk, and the atoms found before it are still
    // returned. Each step advances by at least 8 bytes, so the loop ends.
    while (from + 8 <= to) {
        std::uint64_t size = readBE(&buffer[from], 4);
        std::size_t header = 8;
        // Size 1 means that the real size is in the 8 bytes after the type, making the header 16
        // bytes long.
        if (size == 1) {
            if (from + 16 > to) break;
            size = readBE(&buffer[from + 8], 8);
            header = 16;
        } else if (size == 0) {
            // Size 0 means that the atom runs to the end of its parent.
            size = to - from;
        }
        if (size < header || size > to - from) break;
        atoms.push_back(Atom{std::string(reinterpret_cast<const char*>(&buffer[from + 4]), 4), from + header,
                             from + std::size_t(size)});
        from += std::size_t(size);
    }
    return atoms;
}

// The result points into the given vector, so that vector must outlive it. The first match wins;
// null when there is none.
const Atom* findAtom(const std::vector<Atom>& atoms, const char* type) {
    for (const auto& a : atoms)
        if (a.type == type) return &a;
    return nullptr;
}

// A media or movie header's timescale and where its duration lies.
struct Header {
    std::uint32_t timescale = 0;
    std::size_t durationAt = 0;
    int durationBytes = 0;
};

// Movie and media headers share this layout up to the duration: version and flags (4 bytes), two
// times, timescale, duration. Version 0 has 4-byte times, so the timescale is at body + 12 and the
// duration at body + 16; version 1 has 8-byte times, giving body + 20 and body + 24. Nothing is
// returned if the duration would pass the atom's end.
std::optional<Header> parseHeader(const std::vector<unsigned char>& b, const Atom& atom) {
    if (atom.end - atom.body < 4) return std::nullopt;
    const int version = b[atom.body];
    const std::size_t timesBytes = version == 1 ? 8 : 4;
    const std::size_t timescaleAt = atom.body + 4 + 2 * timesBytes;
    if (timescaleAt + 4 + timesBytes > atom.end) return std::nullopt;
    return Header{std::uint32_t(readBE(&b[timescaleAt], 4)), timescaleAt + 4, int(timesBytes)};
}

// An MPEG-4 file opened for its movie atom to be touched up in place.
struct MovieFile {
    // Closed by the destructor, so each early return releases it. Pass the struct by reference: a
    // copy would close the same descriptor a second time.
    int fd = -1;
    off_t at = 0;    // where the movie atom starts
    bool last = false;  // nothing follows it, so it may grow
    std::vector<unsigned char> moov;
    ~MovieFile() {
        if (fd >= 0) ::close(fd);
    }
};

foundation::Status openMovie(const std::string& path, MovieFile& file) {
    file.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (file.fd < 0) return foundation::Status::failure("cannot reopen " + path);
    auto readAt = [&](std::vector<unsigned char>& buf, std::size_t n, off_t at) {
        buf.resize(n);
        return ::pread(file.fd, buf.data(), n, at) == ssize_t(n);
    };
    // Find the movie atom among the top-level atoms.
    off_t at = 0;
    std::vector<unsigned char> head;
    std::uint64_t moovSize = 0;
    // The 16-byte read covers an extended size; the 8-byte one catches a small atom at the very
    // end of the file. Past the end both fail and the search stops.
    while (readAt(head, 16, at) || readAt(head, 8, at)) {
        std::uint64_t size = readBE(head.data(), 4);
        if (size == 1 && head.size() == 16) size = readBE(head.data() + 8, 8);
        // A size below 8 cannot cover the atom's own header, and stepping by 0 would loop forever.
        if (size < 8) break;
        if (std::memcmp(head.data() + 4, "moov", 4) == 0) {
            moovSize = size;
            break;
        }
        at += off_t(size);
    }
    // A tone's movie atom is a few kilobytes; anything huge is not ours to touch.
    if (moovSize == 0 || moovSize > (64u << 20)) return foundation::Status::failure("no movie atom in " + path);
    file.at = at;
    if (!readAt(file.moov, std::size_t(moovSize), at)) return foundation::Status::failure("cannot read " + path);
    const off_t end = ::lseek(file.fd, 0, SEEK_END);
    // True only when the atom's end is the file's end; addGaplessInfo relies on this before
    // growing it.
    file.last = end == at + off_t(moovSize);
    return {};
}

// An atom of `type` holding `body`.
std::vector<unsigned char> makeAtom(const char* type, const std::vector<unsigned char>& body) {
    std::vector<unsigned char> atom(8);
    // The stored size counts the 8 header bytes too: a 4-byte body gives 12.
    writeBE(atom.data(), 4, body.size() + 8);
    std::memcpy(&atom[4], type, 4);
    atom.insert(atom.end(), body.begin(), body.end());
    return atom;
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The iTunes free-form atom "----" (mean, name, and UTF-8 data).
std::vector<unsigned char> freeFormAtom(const std::string& mean, const std::string& name, const std::string& value) {
    const std::vector<unsigned char> zero(4, 0);
    auto withFlags = [&](std::vector<unsigned char> flags, const std::string& text) {
        auto body = bytesOf(text);
        body.insert(body.begin(), flags.begin(), flags.end());
        return body;
    };
    // The mean and name atoms put 4 zero bytes before their text, the data atom 8 bytes.
    std::vector<unsigned char> body = makeAtom("mean", withFlags(zero, mean));
    const auto nameAtom = makeAtom("name", withFlags(zero, name));
    body.insert(body.end(), nameAtom.begin(), nameAtom.end());
    // Type 1 (UTF-8 text), then the locale (0).
    const auto data = makeAtom("data", withFlags({0, 0, 0, 1, 0, 0, 0, 0}, value));
    body.insert(body.end(), data.begin(), data.end());
    return makeAtom("----", body);
}

}  // namespace

foundation::Result<std::unique_ptr<ExportOutput>> ExportOutput::make() {
    auto engine = MediaEngine::shared();
    if (!engine) return engine.error();
    return (*engine)->makeExportOutput();
}

std::string gaplessInfoText(const GaplessInfo& info) {
    char text[160];
    std::snprintf(text, sizeof text, " 00000000 %08X %08X %016llX", unsigned(info.delay), unsigned(info.padding),
                  static_cast<unsigned long long>(info.length));
    std::string out = text;
    for (int i = 0; i < 8; ++i) out += " 00000000";
    return out;
}

foundation::Status addGaplessInfo(const std::string& path, const GaplessInfo& info) {
    MovieFile file;
    if (auto st = openMovie(path, file); !st) return st;
    auto& moov = file.moov;
    // Growing an atom in the middle would overwrite what follows it. At the end of the file, the
    // audio data before it stays put, so the chunk offsets stored in the movie atom remain right.
    if (!file.last) return foundation::Status::failure("the movie atom of " + path + " is not at its end");
    // Sizes are enlarged below as 4-byte fields, so an atom with an extended size is refused, here
    // and at each level.
    if (readBE(moov.data(), 4) == 1) return foundation::Status::failure("unexpected movie atom in " + path);
    // The atoms from the movie down to the tag list, the ones missing made on the way: the user
    // data, the metadata (a full atom with its handler) and the item list.
    std::vector<std::size_t> parents{0};  // offsets of the atoms whose sizes grow
    std::size_t from = 8, to = moov.size();
    // The new atom is 188 bytes: 8 of header, 28 for mean, 20 for name and 132 for data. It is
    // appended without looking for an earlier one, so call this once per file.
    std::vector<unsigned char> insert = freeFormAtom("com.apple.iTunes", "iTunSMPB", gaplessInfoText(info));
    std::size_t insertAt = to;
    const char* levels[] = {"udta", "meta", "ilst"};
    for (int level = 0; level < 3; ++level) {
        const auto children = childAtoms(moov, from, to);
        const Atom* found = findAtom(children, levels[level]);
        if (!found) {
            // Wrap what is inserted in the levels still missing, innermost first.
            for (int missing = 2; missing >= level; --missing) {
                if (std::strcmp(levels[missing], "meta") == 0) {
                    std::vector<unsigned char> body(4, 0);  // version and flags
                    std::vector<unsigned char> hdlr(8, 0);  // version, flags, pre-defined
                    const auto mdir = bytesOf("mdirappl");
                    hdlr.insert(hdlr.end(), mdir.begin(), mdir.end());
                    hdlr.insert(hdlr.end(), 9, 0);  // reserved and an empty name
                    const auto handler = makeAtom("hdlr", hdlr);
                    body.insert(body.end(), handler.begin(), handler.end());
                    body.insert(body.end(), insert.begin(), insert.end());
                    insert = makeAtom("meta", body);
                } else {
                    insert = makeAtom(levels[missing], insert);
                }
            }
            // The end of the deepest level that exists, so the new atoms become its last children.
            // With all three levels missing, the 188 bytes grow to 196 (ilst), 241 (meta) and 249
            // (udta), and only the movie atom's size changes.
            insertAt = to;
            break;
        }
        if (readBE(&moov[found->body - 8], 4) == 1) return foundation::Status::failure("unexpected atom in " + path);
        parents.push_back(found->body - 8);
        from = found->body + (level == 1 ? 4 : 0);  // the metadata atom's version and flags
        to = found->end;
        insertAt = to;
    }
    // Each enclosing atom grows by the full inserted length. Their headers all lie before
    // insertAt, so the offsets stay valid after the insertion.
    for (std::size_t parent : parents)
        writeBE(&moov[parent], 4, readBE(&moov[parent], 4) + insert.size());
    moov.insert(moov.begin() + std::ptrdiff_t(insertAt), insert.begin(), insert.end());
    if (::pwrite(file.fd, moov.data(), moov.size(), file.at) != ssize_t(moov.size()))
        return foundation::Status::failure("cannot update " + path);
    return {};
}

foundation::Status matchMediaDurationsToEditLists(const std::string& path) {
    MovieFile file;
    if (auto st = openMovie(path, file); !st) return st;
    auto& moov = file.moov;
    const int fd = file.fd;
    const off_t at = file.at;

    // Overwriting fields of unchanged width moves nothing, so this works wherever the movie atom
    // lies and with either header length.
    const auto top = childAtoms(moov, readBE(moov.data(), 4) == 1 ? 16 : 8, moov.size());
    const Atom* mvhd = findAtom(top, "mvhd");
    const auto movie = mvhd ? parseHeader(moov, *mvhd) : std::nullopt;
    if (!movie || movie->timescale == 0) return foundation::Status::failure("no movie header in " + path);
    for (const auto& trak : top) {
        if (trak.type != "trak") continue;
        const auto parts = childAtoms(moov, trak.body, trak.end);
        const Atom* edts = findAtom(parts, "edts");
        const Atom* mdia = findAtom(parts, "mdia");
        // A track lacking an edit list or a readable media header is skipped, not treated as an
        // error.
        if (!edts || !mdia) continue;
        const auto edits = childAtoms(moov, edts->body, edts->end);
        const Atom* elst = findAtom(edits, "elst");
        const auto media = childAtoms(moov, mdia->body, mdia->end);
        const Atom* mdhdAtom = findAtom(media, "mdhd");
        if (!elst || !mdhdAtom) continue;
        const auto mdhd = parseHeader(moov, *mdhdAtom);
        if (!mdhd || mdhd->timescale == 0 || elst->end - elst->body < 8) continue;
        const int version = moov[elst->body];
        const int field = version == 1 ? 8 : 4;
        const std::uint64_t count = readBE(&moov[elst->body + 4], 4);
        // An entry is a duration, a media time and a 4-byte rate: 12 bytes in version 0, 20 in
        // version 1.
        const std::size_t entryBytes = std::size_t(2 * field + 4);
        // The count comes from the file, so it is checked against the atom's size before any entry
        // is read.
        if (elst->body + 8 + count * entryBytes > elst->end) continue;
        // The played length: every edit that shows media (an empty edit, media time -1, only delays).
        std::uint64_t played = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const unsigned char* e = &moov[elst->body + 8 + std::size_t(i) * entryBytes];
            const std::uint64_t duration = readBE(e, field);
            const std::uint64_t mediaTime = readBE(e + field, field);
            // Media time -1, as an unsigned value of the field's width.
            const std::uint64_t empty = field == 8 ? ~std::uint64_t(0) : 0xFFFFFFFFu;
            if (mediaTime != empty) played += duration;
        }
        // Edit durations are in the movie's timescale, the media header's in its own. With 1000
        // and 44100, an edit of 30000 becomes 1323000 samples.
        const std::uint64_t inMedia =
            std::uint64_t(rescale(std::int64_t(played), mdhd->timescale, movie->timescale));
        const std::uint64_t current = readBE(&moov[mdhd->durationAt], mdhd->durationBytes);
        // The duration is only ever shortened. A zero result, or one not below the stored value,
        // leaves the track alone, so a second run changes nothing.
        if (inMedia == 0 || inMedia >= current) continue;
        writeBE(&moov[mdhd->durationAt], mdhd->durationBytes, inMedia);
        // Only this field is written, track by track; if a later write fails, earlier tracks keep
        // their new durations.
        if (::pwrite(fd, &moov[mdhd->durationAt], std::size_t(mdhd->durationBytes), at + off_t(mdhd->durationAt)) !=
            ssize_t(mdhd->durationBytes))
            return foundation::Status::failure("cannot update " + path);
    }
    return {};
}

}  // namespace media
