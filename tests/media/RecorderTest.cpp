// Recording from the synthetic microphone into CAF files, checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "SessionSupport.h"
#include "platform/foundation/URL.h"
#include "platform/media/Recorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

using namespace media;
using foundation::Dictionary;
using foundation::URL;

namespace {

// Zero and empty defaults can match none of the values the tests expect, so a field that was never
// filled fails the comparison.
struct Probe {
    std::string format, codec;
    int sampleRate = 0, channels = 0;
    double duration = 0;
};

Probe probe(const std::string& path) {
    auto fields = testsupport::probe(path, "format=format_name,duration:stream=codec_name,sample_rate,channels");
    Probe p;
    p.format = fields["format_name"];
    p.codec = fields["codec_name"];
    // atoi and atof give 0 for text that does not start with a number and report no error, so a
    // missing value shows up as a failed check in the test rather than as an exception here.
    p.sampleRate = std::atoi(fields["sample_rate"].c_str());
    p.channels = std::atoi(fields["channels"].c_str());
    p.duration = std::atof(fields["duration"].c_str());
    return p;
}

// RMS of the whole file, decoded independently by ffmpeg.
double fileRMS(const std::string& path) {
    // Raw 32-bit little-endian floats come back on standard output with no header. Channels are
    // interleaved, so the RMS below runs over the samples of all channels together.
    const std::string raw = testsupport::runTool({"ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-"}).out;
    const std::size_t n = raw.size() / sizeof(float);
    // No decoded samples would mean dividing zero by zero. Returning 0 instead makes the caller's
    // level check fail plainly.
    if (n == 0) return 0;
    std::vector<float> pcm(n);
    // Copied rather than cast, because a char buffer may not be read through a float pointer. The
    // size is n whole floats, so stray bytes at the end are left behind.
    std::memcpy(pcm.data(), raw.data(), n * sizeof(float));
    double sum = 0;
    for (float v : pcm) sum += double(v) * v;
    return std::sqrt(sum / double(n));
}

// Keeps the delegate messages in order of arrival, so a test can check their number as well as
// their content. onMainThread starts true and is only ever and-ed: one message on another thread
// turns it false for good, but it also stays true when no message came, so check the lists first.
struct Observer : AudioRecorderDelegate {
    std::vector<bool> finished;
    std::vector<std::string> errors;
    bool onMainThread = true;
    void audioRecorderDidFinishRecording(Recorder&, bool successfully) override {
        onMainThread = onMainThread && foundation::RunLoop::isMainThread();
        finished.push_back(successfully);
    }
    void audioRecorderEncodeErrorDidOccur(Recorder&, const foundation::Error& error) override {
        onMainThread = onMainThread && foundation::RunLoop::isMainThread();
        errors.push_back(error.message);
    }
};

// The editor's own settings: no format given, quality 127, bit rate 32, stereo, 44.1 kHz.
Dictionary editorSettings() {
    // Neither format nor bit depth is given, so a test using these settings also checks the
    // recorder's defaults, which must come out as 16-bit little-endian PCM.
    return Dictionary{{EncoderAudioQualityKey, AudioQualityMax},
                      {EncoderBitRateKey, 32},
                      {NumberOfChannelsKey, 2},
                      {SampleRateKey, 44100.0}};
}

class RecorderTest : public media_test::AudioTest {
protected:
    void SetUp() override {
        // The base class resets the session, so it has to run before the permission answer and the
        // factory are installed on that session.
        AudioTest::SetUp();
        AudioSession::sharedInstance().setRecordPermissionAnswer(true);
        microphone = nullptr;
        // The factory runs when an input is opened, not here. It keeps a second reference in the
        // fixture, so a test can change the very device the recorder is listening to, and a null
        // microphone means that none was opened.
        AudioSession::sharedInstance().setInputDeviceFactory([this](int rate, int channels) {
            microphone = SyntheticAudioInputDevice::create(rate, channels, 440.0, 0.5);
            return std::shared_ptr<AudioInputDevice>(microphone);
        });
    }
    // Calls without a name give the same path within a test, which the tests rely on when one take
    // or recorder has to replace another's file.
    URL file(const std::string& name = "Record.caf") const { return URL::fileURL((dir / name).string()); }

    testsupport::TempDir dir{"ts-record"};
    std::shared_ptr<SyntheticAudioInputDevice> microphone;
};

}  // namespace

TEST_F(RecorderTest, WritesLinearPCMInCAFWithTheSettingsRateChannelsAndLength) {
    struct Case {
        const char* name;
        Dictionary settings;
        const char* codec;
        int rate, channels;
    } cases[] = {
        {"the editor's settings", editorSettings(), "pcm_s16le", 44100, 2},
        {"mono, 22.05 kHz, big-endian",
         Dictionary{{FormatIDKey, kAudioFormatLinearPCM}, {SampleRateKey, 22050}, {NumberOfChannelsKey, 1},
                    {LinearPCMBitDepthKey, 16}, {LinearPCMIsBigEndianKey, true}},
         "pcm_s16be", 22050, 1},
    };
    // Both cases write to the same path, so the second also has to replace a file of another rate,
    // channel count and byte order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto created = Recorder::recorderWithURL(file(), c.settings);
        ASSERT_TRUE(created) << created.message();
        auto recorder = *created;
        auto observer = std::make_shared<Observer>();
        recorder->setDelegate(observer);
        ASSERT_TRUE(recorder->prepareToRecord());
        ASSERT_TRUE(recorder->record());
        EXPECT_TRUE(recorder->isRecording());
        // Only the manual clock moves, so the take needs no real waiting and its length can be
        // compared exactly on the next line.
        advance(1.5);
        EXPECT_DOUBLE_EQ(recorder->currentTime(), 1.5);
        recorder->stop();
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_TRUE(observer->finished.empty()) << "the finish message arrives through the run loop";
        // stop() has only queued the message. This turn of the loop delivers it, and comparing the
        // whole list afterwards also catches a second one.
        loop->runOnce();
        ASSERT_EQ(observer->finished, std::vector<bool>{true});
        EXPECT_TRUE(observer->onMainThread);

        const Probe p = probe(recorder->url().path());
        EXPECT_EQ(p.format, "caf");
        EXPECT_EQ(p.codec, c.codec);
        EXPECT_EQ(p.sampleRate, c.rate);
        EXPECT_EQ(p.channels, c.channels);
        // One frame of slack plus a little for rounding: about 0.000024 s at 44100 Hz and 0.000046
        // s at 22050 Hz.
        EXPECT_NEAR(p.duration, 1.5, 1.0 / c.rate + 1e-6);
        // A sine's RMS is its amplitude over the square root of two, here 0.354. If one of two
        // channels were silent the result would be 0.25, well outside the tolerance.
        EXPECT_NEAR(fileRMS(recorder->url().path()), 0.5 / std::sqrt(2.0), 0.01);  // the 0.5 sine
    }
}

TEST_F(RecorderTest, ASecondTakeReplacesTheFirst) {
    auto recorder = *Recorder::recorderWithURL(file(), editorSettings());
    ASSERT_TRUE(recorder->record());
    advance(2.0);
    recorder->stop();
    // The same recorder starts again without a call to prepareToRecord(). Had the take been
    // appended, the file would last 2.5 s instead of 0.5 s.
    ASSERT_TRUE(recorder->record());
    advance(0.5);
    recorder->stop();
    EXPECT_NEAR(probe(recorder->url().path()).duration, 0.5, 1e-4);

    // A new recorder on the same file starts it over too.
    auto next = *Recorder::recorderWithURL(file(), editorSettings());
    ASSERT_TRUE(next->record());
    advance(0.25);
    next->stop();
    EXPECT_NEAR(probe(file().path()).duration, 0.25, 1e-4);
}

TEST_F(RecorderTest, MetersReportRMSAndPeakInDecibels) {
    auto recorder = *Recorder::recorderWithURL(file(), editorSettings());
    ASSERT_TRUE(recorder->record());
    advance(0.2);
    recorder->updateMeters();
    EXPECT_EQ(recorder->averagePowerForChannel(0), kMeterFloorDecibels) << "metering is off by default";

    recorder->setMeteringEnabled(true);
    // Time has to pass after metering is switched on, so that there are new samples to measure.
    advance(0.2);
    recorder->updateMeters();
    for (int channel : {0, 1}) {
        // 20·log10(0.354) is -9.03 for the RMS, and 20·log10(0.5) is -6.02 for the peak.
        EXPECT_NEAR(recorder->averagePowerForChannel(channel), -9.03, 0.05);  // RMS of a 0.5 sine
        EXPECT_NEAR(recorder->peakPowerForChannel(channel), -6.02, 0.05);
    }
    // The recording is stereo, so channel 2 does not exist; the meter answers with the floor.
    EXPECT_EQ(recorder->averagePowerForChannel(2), kMeterFloorDecibels);

    ASSERT_TRUE(microphone);
    microphone->setAmplitude(0.0);
    // After a stretch of silence both values must be back at the floor, with nothing held over
    // from the louder sound before.
    advance(0.1);
    recorder->updateMeters();
    EXPECT_EQ(recorder->averagePowerForChannel(0), kMeterFloorDecibels);
    EXPECT_EQ(recorder->peakPowerForChannel(0), kMeterFloorDecibels);
    recorder->stop();
}

TEST_F(RecorderTest, NothingIsRecordedWithoutPermissionOrMicrophone) {
    AudioSession& session = AudioSession::sharedInstance();
    // Both recorders report to this one observer, so the empty lists at the end speak for both.
    auto observer = std::make_shared<Observer>();

    session.setRecordPermissionAnswer(false);
    auto denied = *Recorder::recorderWithURL(file(), editorSettings());
    denied->setDelegate(observer);
    EXPECT_FALSE(denied->record());
    EXPECT_FALSE(denied->isRecording());
    ASSERT_TRUE(denied->lastError().has_value());
    EXPECT_EQ(microphone, nullptr) << "no microphone is opened without permission";

    session.setRecordPermissionAnswer(true);
    // A factory that returns a null pointer is how a machine without a microphone is simulated.
    session.setInputDeviceFactory([](int, int) { return std::shared_ptr<AudioInputDevice>(); });
    EXPECT_FALSE(session.inputIsAvailable());
    auto noInput = *Recorder::recorderWithURL(file(), editorSettings());
    noInput->setDelegate(observer);
    // Preparing succeeds without an input device; its absence only matters once record() is
    // called.
    EXPECT_TRUE(noInput->prepareToRecord());
    EXPECT_FALSE(noInput->record());
    EXPECT_EQ(noInput->lastError()->message, "Audio input hardware not available");
    noInput->stop();  // not recording: nothing to report

    // Time moves on before the lists are read, so a message that arrives late would still be
    // noticed.
    advance(0.5);
    EXPECT_TRUE(observer->finished.empty());
    EXPECT_TRUE(observer->errors.empty());
}

TEST_F(RecorderTest, ATakeStoppedBeforeAnyFrameArrivedIsNotASuccess) {
    auto recorder = *Recorder::recorderWithURL(file(), editorSettings());
    auto observer = std::make_shared<Observer>();
    recorder->setDelegate(observer);
    ASSERT_TRUE(recorder->record());
    // The clock has not moved since record(), so the take holds no frames. The delegate still
    // hears of it, with false, unlike a recorder that never started, which reports nothing.
    recorder->stop();
    loop->runOnce();
    EXPECT_EQ(observer->finished, std::vector<bool>{false});
}

TEST_F(RecorderTest, RefusesSettingsItCannotRecord) {
    struct Case {
        const char* name;
        Dictionary settings;
    } cases[] = {
        {"compressed format", {{FormatIDKey, 0x61616320}}},  // 'aac '
        {"three channels", {{NumberOfChannelsKey, 3}}},
        {"rate too low", {{SampleRateKey, 1000.0}}},
        {"12-bit samples", {{LinearPCMBitDepthKey, 12}}},
        {"non-interleaved", {{LinearPCMIsNonInterleaved, true}}},
    };
    // Each dictionary holds a single setting, so a refusal can only come from that one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::Status status;
        // Built directly instead of through recorderWithURL, so that there is an object whose
        // methods can be called even though its settings were refused.
        auto recorder = std::make_shared<Recorder>(file(), c.settings, &status);
        EXPECT_FALSE(status.ok());
        EXPECT_FALSE(recorder->prepareToRecord());
        EXPECT_FALSE(recorder->record());
        EXPECT_FALSE(std::filesystem::exists(file().path()));
    }
}

TEST_F(RecorderTest, AFileThatCannotBeWrittenFailsOrReportsAnEncodeError) {
    // A folder that does not exist: preparing fails at once.
    auto missing = *Recorder::recorderWithURL(URL::fileURL((dir / "absent" / "Record.caf").string()), editorSettings());
    EXPECT_FALSE(missing->prepareToRecord());
    EXPECT_FALSE(missing->record());

    // A full disk: the failure shows once data is written; recording stops, one message, no finish.
    auto full = *Recorder::recorderWithURL(URL::fileURL("/dev/full"), editorSettings());
    // On Linux /dev/full can be opened but every write fails for lack of space, which is why
    // record() succeeds and the error comes later.
    auto observer = std::make_shared<Observer>();
    full->setDelegate(observer);
    ASSERT_TRUE(full->record());
    // Written data may sit in a buffer for a while, so recording goes on until the error arrives,
    // for at most 200 rounds of 0.1 s, or 20 s of sound.
    for (int i = 0; i < 200 && observer->errors.empty(); ++i) {
        advance(0.1);
        loop->runUntil([&] { return !observer->errors.empty(); }, 0.05);
    }
    ASSERT_EQ(observer->errors.size(), 1u);
    EXPECT_TRUE(observer->onMainThread);
    EXPECT_FALSE(full->isRecording());
    // The error has already ended the take, so this stop must not add a finish message.
    full->stop();
    advance(0.1);
    EXPECT_TRUE(observer->finished.empty());
}
