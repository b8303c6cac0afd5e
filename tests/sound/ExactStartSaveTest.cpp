// Tones start on the asked sample whatever the song's codec, through `tonesmith make` in every
// format and through the editor's Save: the tone, decoded by the ffmpeg tool, is found in the
// signal the song was made from by cross-correlation.
#include <string>
#include <vector>

#include "SoundTestSupport.h"
#include "tests/support/ExactStart.h"
#include "tests/support/TempDir.h"

using namespace soundtest;

namespace {

constexpr int kRate = 44100;
constexpr std::size_t kFrames = 8192;

testsupport::TempDir& sources() {
    static auto* dir = new testsupport::TempDir();
    return *dir;
}

// Where the tone's first samples lie in the signal, relative to where they should (`from`).
std::int64_t startError(const fs::path& tone, const std::string& original, double from) {
    const auto pcm = decodeMono(tone);
    if (pcm.size() < kFrames) return INT64_MIN;
    const std::vector<float> head(pcm.begin(), pcm.begin() + kFrames);
    // A time between two samples starts on the earlier.
    return testsupport::bestLag(head, testsupport::startSignal(original), std::int64_t(std::floor(from * kRate + 1e-6)),
                                testsupport::kStartSearch);
}

class ExactStartSaveTest : public SoundTest {};

}  // namespace

TEST_F(ExactStartSaveTest, MakeStartsEveryCodecOnTheAskedSampleInEveryFormat) {
    const char* formats[] = {"m4r", "ogg", "mp3", "m4a"};
    const double starts[] = {0.4, 3.217, 5.5, 7.1};
    const auto& all = testsupport::startSources();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& s = all[i];
        const char* format = formats[i % 4];
        const double from = starts[(i / 4) % 4];
        SCOPED_TRACE(std::string(s.name) + " to " + format + " from " + std::to_string(from) + " s");
        std::string original;
        const std::string song = testsupport::makeStartSource(sources().path(), s, &original);
        char times[2][32];
        std::snprintf(times[0], sizeof times[0], "%.3f", from);
        std::snprintf(times[1], sizeof times[1], "%.3f", from + 0.5);
        auto r = runTool({(fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "make", song, "--from", times[0],
                          "--to", times[1], "--format", format, "--home", home().string()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string out = r.out.substr(0, r.out.find('\n'));
        EXPECT_NEAR(double(startError(out, original, from)), 0.0, s.rate == kRate ? 0.0 : 1.0);
        fs::remove(out);
    }
}

TEST_F(ExactStartSaveTest, TheEditorsSaveStartsOnTheAskedSample) {
    for (const char* name : {"Vorbis", "AC3", "AAC in ADTS", "Opus in WebM"}) {
        SCOPED_TRACE(name);
        const auto& all = testsupport::startSources();
        const auto s = std::find_if(all.begin(), all.end(), [&](const auto& c) { return std::string(c.name) == name; });
        ASSERT_NE(s, all.end());
        std::string original;
        const std::string song = testsupport::makeStartSource(sources().path(), *s, &original);
        ASSERT_TRUE(manager->selectedItemsChanged(songItem(song, "Song", "Band")));
        const int results = delegate->trimResults();
        manager->startTrimmAndSaveFrom(6137, 7137, false);
        ASSERT_TRUE(waitForTrimResult(results + 1));
        ASSERT_EQ(delegate->trimOK, results + 1);
        const fs::path out = foundation::Container::documents() / "Song-Band.m4r";
        EXPECT_NEAR(double(startError(out, original, 6.137)), 0.0, s->rate == kRate ? 0.0 : 1.0);
        fs::remove(out);
    }
}
