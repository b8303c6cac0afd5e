#pragma once
// Shared set-up for the playback, recording and session tests: a main run loop on a manual clock,
// a fresh audio session and a null speaker whose played samples the tests read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/AudioSession.h"
#include "tests/support/MainLoop.h"

namespace media_test {

// SDL's dummy driver stands in for a sound card, so the SDL devices run for real on any machine.
inline const bool kDummySDLDriver = (::setenv("SDL_AUDIODRIVER", "dummy", 0), true);

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::AudioSession::sharedInstance().reset();
        output = media::NullAudioOutputDevice::create();
        media::AudioSession::sharedInstance().setOutputDevice(output);
    }
    void TearDown() override { media::AudioSession::sharedInstance().reset(); }

    void advance(double seconds) { loop->advance(seconds); }

    testsupport::ManualMainLoop mainLoop{100.0};
    std::shared_ptr<foundation::ManualClock> clock = mainLoop.clock();
    std::shared_ptr<foundation::RunLoop> loop = mainLoop.loop();
    std::shared_ptr<media::NullAudioOutputDevice> output;
};

}  // namespace media_test
