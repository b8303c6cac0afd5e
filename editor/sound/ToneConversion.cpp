/*
 * Exports a saved tone whole, in another format, through a sound manager made for that one job.
 * convert loads the tone, makes a Conversion the manager's delegate and starts the trimmer;
 * success, failure and refusal all meet in finish, which posts a single result to the main loop.
 * Manager and delegate hold each other until that posted step parts them.
 */
#include "editor/sound/ToneConversion.h"

#include <memory>

#include "editor/sound/KTSoundManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MusicLibrary.h"

namespace toneconversion {

namespace {

using Done = std::function<void(foundation::Result<std::filesystem::path>)>;

// Hears the export's end, then lets its manager go.
struct Conversion : KTSoundManagerProtocol, std::enable_shared_from_this<Conversion> {
    std::shared_ptr<KTSoundManager> manager;
    Done done;
    std::string tone;
    bool finished = false;
    // Once: a refused export may be reported both ways.
    void finish(foundation::Result<std::filesystem::path> result) {
        if (finished) return;
        finished = true;
        auto keep = shared_from_this();
        // The manager holds this delegate: the cycle ends here, after the trimmer's call returns.
        foundation::RunLoop::main().post([keep, result = std::move(result)]() mutable {
            // Moved out first, then the manager is let go, so the caller hears the result when
            // this conversion no longer holds it. `keep` holds the object itself until then.
            auto callback = std::move(keep->done);
            keep->manager.reset();
            if (callback) callback(std::move(result));
        });
    }
    void trimmSoundSuccessfuly() override { finish(manager->trimmer()->lastOutputPath()); }
    void trimmSoundFalied() override {
        auto session = manager->trimmer()->lastExportSession();
        finish(foundation::Result<std::filesystem::path>::failure(
            "converting " + tone + " failed" + (session && session->error() ? ": " + session->error()->message : "")));
    }
};

}  // namespace

void convert(const std::filesystem::path& tone, KTToneFormat format, bool textTone, Done done) {
    auto conversion = std::make_shared<Conversion>();
    conversion->manager = KTSoundManager::create();
    conversion->done = std::move(done);
    conversion->tone = tone.filename().string();
    auto& manager = *conversion->manager;
    if (!manager.selectedItemsChanged(media::MusicLibrary::itemForFile(tone))) {
        // Goes through finish too, so `done` runs from the loop and not inside convert.
        conversion->finish(foundation::Result<std::filesystem::path>::failure("cannot read " + tone.string()));
        return;
    }
    manager.setFade(false);
    manager.setNormalize(false);
    manager.setSoundManagerDelegate(conversion);
    // A refusal may already have come through trimmSoundFalied; finish then drops this second
    // report and the first message stands.
    if (!manager.trimmer()->trimmAndSaveSoundFrom(0, manager.lengthActiveElemet(), textTone, format))
        conversion->finish(foundation::Result<std::filesystem::path>::failure("cannot convert " + tone.string()));
}

}  // namespace toneconversion
