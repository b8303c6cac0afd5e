#pragma once
// Shared set-up for the sound tests: a fresh container and main run loop per test, and the sound
// readings of the independent tools (ffprobe, ffmpeg, AtomicParsley) for what the export wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "BuildFolders.h"
#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/Screen.h"
#include "tests/support/Env.h"
#include "tests/support/FoundationState.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Tools.h"

namespace soundtest {

namespace fs = std::filesystem;

inline fs::path fixture(const std::string& name) { return fs::path(TONESMITH_FIXTURES) / "sound" / name; }

using testsupport::atomNames;
using testsupport::atoms;
using testsupport::probe;
using testsupport::probedDuration;
using testsupport::runTool;

// The file decoded by ffmpeg to mono float samples at 44.1 kHz.
inline std::vector<float> decodeMono(const fs::path& file) { return testsupport::decode(file, 1, 44100); }

// RMS of `samples` over [fromSec, toSec) at 44.1 kHz (interleaved with `channels`).
inline double rms(const std::vector<float>& samples, double fromSec, double toSec, int channels = 1) {
    const size_t first = size_t(std::max(0.0, fromSec) * 44100), last = size_t(toSec * 44100);
    return last > first ? testsupport::rms(samples, first, last - first, channels) : 0;
}

// The media kind number of the "stik" atom, -1 when there is none.
inline int stik(const fs::path& file) {
    const std::string text = atoms(file);
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("Atom \"stik\" contains: [^\n]*?(\\d+)\\s*(\n|$)"))) return -1;
    return std::stoi(m[1]);
}

inline std::vector<std::string> documents() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(foundation::Container::documents())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::shared_ptr<media::MediaItem> songItem(const fs::path& file, std::string title, std::string artist,
                                                  bool playable = true) {
    media::MediaItem::Fields f;
    f.title = std::move(title);
    f.artist = std::move(artist);
    f.path = file.string();
    f.playable = playable;
    return std::make_shared<media::MediaItem>(f);
}

// Counts what the manager relays.
struct Delegate : KTSoundManagerProtocol {
    int recordOK = 0, recordBad = 0, started = 0, trimOK = 0, trimBad = 0;
    void recordSuccessful() override { ++recordOK; }
    void recordFailed() override { ++recordBad; }
    void recordingStarted() override { ++started; }
    void trimmSoundSuccessfuly() override { ++trimOK; }
    void trimmSoundFalied() override { ++trimBad; }
    int trimResults() const { return trimOK + trimBad; }
};

// A fresh container under a temporary folder (tests/support/FoundationState.h) and a fresh main run
// loop (real clock unless asked).
class SoundTest : public testsupport::FoundationTest {
protected:
    void SetUp() override {
        FoundationTest::SetUp();
        media::AudioSession::sharedInstance().reset();
        installRunLoop(usesManualClock());
        manager = KTSoundManager::create();
        delegate = std::make_shared<Delegate>();
        manager->setSoundManagerDelegate(delegate);
    }
    void TearDown() override {
        FoundationTest::TearDown();
        // A case that switched the device does not leave it to the next test.
        ui::setDeviceProfile(ui::defaultDeviceProfile());
        // The folder must be removable when the test's temporary folder goes.
        std::error_code ec;
        fs::permissions(foundation::Container::documents(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Playback and recording tests drive time by hand.
    virtual bool usesManualClock() const { return false; }
    void installRunLoop(bool manualClock) {
        m_manualLoop.reset();
        m_realLoop.reset();
        if (manualClock) {
            clock = m_manualLoop.emplace(0).clock();
        } else {
            m_realLoop.emplace();
        }
    }
    // Documents/ that takes no new files: read-only, or (for a user whom permissions do not stop)
    // a plain file standing where the folder should be.
    void makeDocumentsUnwritable() {
        const auto docs = foundation::Container::documents();
        fs::permissions(docs, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        if (access(docs.c_str(), W_OK) != 0) return;
        fs::remove_all(docs);
        std::ofstream(docs) << "not a folder";
    }
    // Runs posted work until an export has reported (or 30 s of real time pass).
    bool waitForTrimResult(int count = 1) {
        return foundation::RunLoop::main().runUntil([&] { return delegate->trimResults() >= count; }, 30);
    }

    // Sound goes to the null speaker and comes from the synthetic microphone.
    testsupport::ScopedEnv m_audio{"TONESMITH_AUDIO", "null"};
    std::optional<testsupport::ManualMainLoop> m_manualLoop;
    std::optional<testsupport::RealMainLoop> m_realLoop;
    std::shared_ptr<foundation::ManualClock> clock;
    std::shared_ptr<KTSoundManager> manager;
    std::shared_ptr<Delegate> delegate;
};

}  // namespace soundtest
