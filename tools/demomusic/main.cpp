// demomusic OUTDIR: a small tagged music library for trying the editor without a music folder.
// Five short pieces (melody over chords, bass and a soft beat), synthesised here and encoded with
// FFmpeg's libraries as mp3, m4a, flac, ogg and wav, each with title, artist and album tags.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Rendering and encoding share this rate: it turns seconds into frames, and its inverse is the
// encoder's time base.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// One song: what to compose (key, tempo, chords, seed) and how to store it. The extension of
// `file` picks the container, so `encoder` has to be one that container can hold.
struct Piece {
    const char* file;
    const char* encoder;
    const char* title;
    const char* artist;
    const char* album;
    int tonic;                 // MIDI note of the key's root
    bool minor;
    double bpm;
    int bars;                  // 4/4 bars
    int chords[4];             // scale degrees (0-based) of the progression, one chord a bar
    // Starts the generator behind rhythm, melody and drum noise, so a piece comes out the same on
    // each run.
    unsigned seed;
    double brightness;         // overtone share of the lead voice
};

// The values follow the field order of Piece. In C major (tonic 60) the degrees 0, 4, 5, 3 of the
// first piece are the chords C, G, A minor and F.
const Piece kPieces[] = {
    {"Morning Light.mp3", "libmp3lame", "Morning Light", "The Demo Ensemble", "Tonesmith Demos", 60, false, 100, 10, {0, 4, 5, 3}, 7, 0.35},
    {"Harbour Lights.m4a", "aac", "Harbour Lights", "Nina Sol", "Seaside", 55, false, 92, 12, {0, 5, 3, 4}, 11, 0.2},
    {"Paper Kites.flac", "flac", "Paper Kites", "The Demo Ensemble", "Tonesmith Demos", 62, false, 120, 11, {0, 3, 4, 0}, 23, 0.5},
    {"Slow River.ogg", "libvorbis", "Slow River", "Ada Lind", "Quiet Waters", 57, true, 76, 12, {0, 5, 2, 6}, 5, 0.15},
    {"Copper Bells.wav", "pcm_s16le", "Copper Bells", "Nina Sol", "Seaside", 65, false, 110, 10, {3, 4, 2, 5}, 42, 0.6},
};

// Equal temperament around A4: note 69 gives 440 Hz, and 12 semitones less, note 57, gives 220 Hz.
double midiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Note of scale degree `degree` (may exceed an octave) in the piece's key.
int scaleNote(const Piece& p, int degree) {
    static const int major[] = {0, 2, 4, 5, 7, 9, 11};
    static const int minor[] = {0, 2, 3, 5, 7, 8, 10};
    const int* steps = p.minor ? minor : major;
    // Rounds down for negative degrees too, where plain division would round toward zero and make
    // the index negative. Degree -10 gives octave -2 and index 4, the fifth two octaves down: 60 -
    // 24 + 7 = 43.
    int octave = degree >= 0 ? degree / 7 : (degree - 6) / 7;
    int index = degree - octave * 7;
    return p.tonic + 12 * octave + steps[index];
}

// A linear congruential generator; it relies on unsigned arithmetic wrapping round.
struct Rng {
    unsigned state;
    unsigned next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very few steps, and callers take small
        // remainders, so the lowest eight are dropped.
        return state >> 8;
    }
    // Both ends are reachable, 0 and 1.
    double unit() { return (next() & 0xFFFF) / 65535.0; }
};

// Adds one note with a soft attack and exponential decay.
void addNote(std::vector<float>& mix, double start, double length, double hz, double gain, double overtones,
             double pan, double decay) {
    const std::size_t frames = mix.size() / 2;
    auto first = static_cast<std::size_t>(start * kRate);
    // The note sounds 0.3 s past its length for the release; whatever would run beyond the end of
    // the mix is dropped by the loop condition.
    auto count = static_cast<std::size_t>((length + 0.3) * kRate);
    // Equal-power panning: 0 is left, 1 is right, and 0.5 gives each side about 0.71 of the gain,
    // so loudness does not dip in the middle.
    const double left = gain * std::cos(pan * kPi / 2), right = gain * std::sin(pan * kPi / 2);
    for (std::size_t i = 0; i < count && first + i < frames; ++i) {
        double t = double(i) / kRate;
        // The 12 ms ramp up from zero avoids a click at the start.
        double env = std::min(1.0, t / 0.012) * std::exp(-t * decay);
        // Falls in a straight line to zero over the release; cutting the decay off instead would
        // click.
        if (t > length) env *= std::max(0.0, 1 - (t - length) / 0.3);
        double phase = 2 * kPi * hz * t;
        // The octave gets half the overtone share and the third harmonic a quarter: 0.6 gives 0.3
        // and 0.15.
        double v = env * (std::sin(phase) + overtones * 0.5 * std::sin(2 * phase) + overtones * 0.25 * std::sin(3 * phase));
        mix[2 * (first + i)] += float(v * left);
        mix[2 * (first + i) + 1] += float(v * right);
    }
}

void addKick(std::vector<float>& mix, double start, double gain) {
    const std::size_t frames = mix.size() / 2;
    auto first = static_cast<std::size_t>(start * kRate);
    double phase = 0;
    for (std::size_t i = 0; i < std::size_t(0.25 * kRate) && first + i < frames; ++i) {
        double t = double(i) / kRate;
        // The pitch drops from 135 Hz towards 45 Hz. Because it changes all the time, the phase is
        // summed step by step; frequency times time would give a wrong pitch.
        phase += 2 * kPi * (45 + 90 * std::exp(-t * 30)) / kRate;
        float v = float(gain * std::exp(-t * 14) * std::sin(phase));
        mix[2 * (first + i)] += v;
        mix[2 * (first + i) + 1] += v;
    }
}

// The generator is passed by reference and shared with the melody. A full hit draws 8820 numbers,
// so adding, removing or shortening hits also changes the tune that follows.
void addNoiseHit(std::vector<float>& mix, double start, double gain, double decay, Rng& rng) {
    const std::size_t frames = mix.size() / 2;
    auto first = static_cast<std::size_t>(start * kRate);
    double last = 0;
    for (std::size_t i = 0; i < std::size_t(0.2 * kRate) && first + i < frames; ++i) {
        double t = double(i) / kRate;
        double white = rng.unit() * 2 - 1;
        double bright = white - last;  // a first difference tames the low end
        last = white;
        float v = float(gain * std::exp(-t * decay) * bright);
        mix[2 * (first + i)] += v;
        mix[2 * (first + i) + 1] += v;
    }
}

// Layers pad, bass, beat and melody bar by bar into one interleaved stereo buffer, then limits and
// fades the sum. The limiter keeps each sample within 0.85 of zero.
std::vector<float> render(const Piece& p) {
    const double beat = 60.0 / p.bpm;
    // The extra 1.5 s leaves room for the last notes to ring out. Ten bars at 100 bpm take 24 s,
    // so that piece lasts 25.5 s.
    const double seconds = p.bars * 4 * beat + 1.5;
    std::vector<float> mix(static_cast<std::size_t>(seconds * kRate) * 2, 0.0f);
    Rng rng{p.seed};
    // Degree 7 is the tonic an octave up. The value lives outside the bar loop so the line carries
    // on from one bar to the next.
    int melodyDegree = 7;
    for (int bar = 0; bar < p.bars; ++bar) {
        const double barStart = bar * 4 * beat;
        const int root = p.chords[bar % 4];
        const bool last = bar == p.bars - 1;
        // Pad: the triad, held for the bar.
        for (int k = 0; k < 3; ++k) {
            // Every other scale degree makes the triad, and the key decides whether it is major or
            // minor: root 5 in C major gives A, C, E. The three notes are spread from left to
            // right.
            addNote(mix, barStart, 4 * beat, midiToHz(scaleNote(p, root + 2 * k)), 0.07, 0.1, 0.3 + 0.2 * k, 0.35);
        }
        // Bass: root on beats one and three, fifth on the "and" of four.
        addNote(mix, barStart, 1.8 * beat, midiToHz(scaleNote(p, root - 14)), 0.22, 0.3, 0.5, 1.2);
        addNote(mix, barStart + 2 * beat, 1.3 * beat, midiToHz(scaleNote(p, root - 14)), 0.2, 0.3, 0.5, 1.5);
        // Fourteen degrees down is two octaves, and ten down is the fifth above that low root. The
        // last bar leaves this note out, so the bass ends on the root.
        if (!last) addNote(mix, barStart + 3.5 * beat, 0.4 * beat, midiToHz(scaleNote(p, root - 10)), 0.16, 0.3, 0.5, 3);
        // Beat: kick on one and three, snare on two and four, soft hats on the eighths.
        for (int b = 0; b < 4; ++b) {
            if (b % 2 == 0) addKick(mix, barStart + b * beat, 0.45);
            else addNoiseHit(mix, barStart + b * beat, 0.12, 18, rng);
        }
        // Even eighths fall on the beat and are louder. The steep decay makes these much shorter
        // than the snare.
        for (int e = 0; e < 8; ++e) addNoiseHit(mix, barStart + e * beat / 2, e % 2 ? 0.025 : 0.04, 60, rng);
        // Melody: steps around the chord, mostly chord tones on the beat.
        if (bar == 0) continue;  // one bar of intro
        // Position in the bar, counted in beats. A one-beat note may start at 3.5 and reach over
        // the bar line, while the next bar still starts at 0.
        double t = 0;
        while (t < 4 - 1e-9) {
            // One note in three lasts a full beat on average, the others half a beat.
            double length = (rng.next() % 3 == 0) ? 1.0 : 0.5;
            // One note fills the whole final bar and ends the loop.
            if (last) length = 4 - t;
            bool onBeat = std::fmod(t, 1.0) < 1e-9;
            if (onBeat || last) {
                // Nearest chord tone to where the line is.
                int best = melodyDegree, bestDistance = 99;
                for (int octave = 0; octave <= 2; ++octave)
                    for (int k = 0; k < 3; ++k) {
                        // The tones come in rising order and only a smaller distance replaces the
                        // best, so a tie goes to the lower one: with root 0 and the line at 10,
                        // tone 9 wins over 11.
                        int d = root + 2 * k + 7 * octave;
                        if (std::abs(d - melodyDegree) < bestDistance) {
                            bestDistance = std::abs(d - melodyDegree);
                            best = d;
                        }
                    }
                // The piece closes on the tonic, whatever the chord.
                melodyDegree = last ? 7 : best;
            } else {
                // Between beats the line moves one or two degrees up or down, chord tone or not.
                melodyDegree += (rng.next() % 2 ? 1 : -1) * (1 + int(rng.next() % 2));
            }
            // Holds the line between the fifth and the second octave above the tonic, so random
            // steps cannot drift out of range.
            melodyDegree = std::clamp(melodyDegree, 4, 14);
            // One note in eight becomes a rest; time still moves on below. The closing note is
            // never skipped.
            if (rng.next() % 8 != 0 || last) {
                // Sounds an octave above the degree, to stay clear of the pad, and for 90 percent
                // of its time so that repeated notes separate.
                addNote(mix, barStart + t * beat, length * beat * 0.9, midiToHz(scaleNote(p, melodyDegree) + 12), 0.16,
                        p.brightness, 0.6, 2.2);
            }
            t += length;
        }
    }
    // Gentle limiter so sums never clip.
    for (float& s : mix) s = float(std::tanh(s * 1.1) * 0.85);
    // Fade the tail.
    const std::size_t frames = mix.size() / 2, tail = std::size_t(1.2 * kRate);
    // Counts back from the end: the last frame gets gain 0, and one half a tail earlier gets 0.5.
    for (std::size_t i = 0; i < tail && i < frames; ++i) {
        float g = float(i) / float(tail);
        mix[2 * (frames - 1 - i)] *= g;
        mix[2 * (frames - 1 - i) + 1] *= g;
    }
    return mix;
}

std::string errorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Returns false in each case, so callers can report and leave in one statement.
bool fail(const std::string& what, int code) {
    std::fprintf(stderr, "demomusic: %s: %s\n", what.c_str(), errorText(code).c_str());
    return false;
}

// Writes `count` frames of interleaved float stereo into `frame` in the encoder's sample format.
void fillFrame(AVFrame* frame, const float* in, int count) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 2; ++c) {
            // The integer formats below need this limit; a larger value would not fit them after
            // scaling.
            float v = std::clamp(in[2 * i + c], -1.0f, 1.0f);
            switch (format) {
            case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = v; break;
            // Planar formats keep each channel in its own plane at index i; packed ones alternate
            // both channels in plane 0.
            case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[2 * i + c] = v; break;
            case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame->data[c])[i] = int16_t(std::lrint(v * 32767)); break;
            case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] = int16_t(std::lrint(v * 32767)); break;
            // The factor stays below the int32 maximum of 2147483647, so full scale still fits.
            case AV_SAMPLE_FMT_S32P: reinterpret_cast<int32_t*>(frame->data[c])[i] = int32_t(std::lrint(v * 2147483520.0)); break;
            case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(frame->data[0])[2 * i + c] = int32_t(std::lrint(v * 2147483520.0)); break;
            default: break;
            }
        }
    }
}

// Picks the first format in order of preference that the encoder lists. Float leads because
// render() produces float, which then needs no rounding. fillFrame has a case for each format in
// the list, so a new one needs a case there too.
AVSampleFormat pickFormat(const AVCodec* codec) {
    static const AVSampleFormat preferred[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16P,
                                               AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32};
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
    for (AVSampleFormat want : preferred)
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == want) return want;
    // With no match the encoder is left to refuse the format when it is opened.
    return AV_SAMPLE_FMT_NONE;
}

// Owns the FFmpeg objects of one encode, so each early return in encode() releases them. Members
// start as null and the free calls accept that, which covers a setup that stopped halfway.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            // The file handle is stored in the format context, so it is closed before the context
            // goes.
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Sends one frame, or null to start the final flush, then writes out the packets that are ready.
// One frame may yield none, one or several.
bool drain(Output& o, AVStream* stream, const AVFrame* frame) {
    int rc = avcodec_send_frame(o.codec, frame);
    if (rc < 0) return fail("encode", rc);
    while ((rc = avcodec_receive_packet(o.codec, o.packet)) >= 0) {
        // Writing the header may change the stream's time base, so timestamps are converted from
        // the encoder's to whatever the stream now uses.
        av_packet_rescale_ts(o.packet, o.codec->time_base, stream->time_base);
        o.packet->stream_index = stream->index;
        if ((rc = av_interleaved_write_frame(o.format, o.packet)) < 0) return fail("write", rc);
    }
    // EAGAIN means the encoder wants more input and EOF that the flush is complete; both are the
    // normal way out of the loop.
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? true : fail("encode", rc);
}

bool encode(const Piece& p, const std::vector<float>& pcm, const std::filesystem::path& path) {
    Output o;
    const std::string file = path.string();
    // The container is guessed from the file name's extension.
    int rc = avformat_alloc_output_context2(&o.format, nullptr, nullptr, file.c_str());
    if (rc < 0) return fail(file, rc);
    const AVCodec* codec = avcodec_find_encoder_by_name(p.encoder);
    if (!codec) {
        std::fprintf(stderr, "demomusic: no %s encoder in this FFmpeg\n", p.encoder);
        return false;
    }
    // The stream belongs to the format context and is freed with it.
    AVStream* stream = avformat_new_stream(o.format, nullptr);
    o.codec = avcodec_alloc_context3(codec);
    o.codec->sample_rate = kRate;
    o.codec->sample_fmt = pickFormat(codec);
    av_channel_layout_default(&o.codec->ch_layout, 2);
    // One tick is one sample frame, so a frame's timestamp is simply its position in the piece.
    o.codec->time_base = AVRational{1, kRate};
    if (codec->id == AV_CODEC_ID_MP3 || codec->id == AV_CODEC_ID_AAC) o.codec->bit_rate = 160000;
    if (codec->id == AV_CODEC_ID_VORBIS) {
        // Vorbis is set by quality instead of bit rate; without this flag the quality value would
        // not be used.
        o.codec->flags |= AV_CODEC_FLAG_QSCALE;
        o.codec->global_quality = 5 * FF_QP2LAMBDA;
    }
    // Some containers, MP4 among them, keep the codec's setup data in the file header. The encoder
    // has to know before it is opened.
    if (o.format->oformat->flags & AVFMT_GLOBALHEADER) o.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(o.codec, codec, nullptr)) < 0) return fail("open " + std::string(p.encoder), rc);
    // Copied after opening, because the encoder fills in its setup data only then.
    if ((rc = avcodec_parameters_from_context(stream->codecpar, o.codec)) < 0) return fail("parameters", rc);
    stream->time_base = o.codec->time_base;

    // Tags on the file and on the stream: containers differ in which one they write.
    for (AVDictionary** dict : {&o.format->metadata, &stream->metadata}) {
        av_dict_set(dict, "title", p.title, 0);
        av_dict_set(dict, "artist", p.artist, 0);
        av_dict_set(dict, "album", p.album, 0);
    }
    if ((rc = avio_open(&o.format->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) return fail(file, rc);
    if ((rc = avformat_write_header(o.format, nullptr)) < 0) return fail("header", rc);

    // PCM encoders report zero, meaning any size will do.
    const int frameSize = o.codec->frame_size > 0 ? o.codec->frame_size : 1024;
    o.frame = av_frame_alloc();
    o.packet = av_packet_alloc();
    o.frame->format = o.codec->sample_fmt;
    o.frame->sample_rate = kRate;
    av_channel_layout_copy(&o.frame->ch_layout, &o.codec->ch_layout);
    // Has to be set before the buffer is allocated, which takes its size from it.
    o.frame->nb_samples = frameSize;
    if ((rc = av_frame_get_buffer(o.frame, 0)) < 0) return fail("frame", rc);

    const std::int64_t total = std::int64_t(pcm.size() / 2);
    for (std::int64_t pos = 0; pos < total; pos += frameSize) {
        // The encoder may still hold the previous frame's samples; this gives the frame a fresh
        // buffer in that case, so they are not overwritten.
        if ((rc = av_frame_make_writable(o.frame)) < 0) return fail("frame", rc);
        // Full frames until the rest is shorter. A 25.5 s piece has 1124550 frames; in steps of
        // 1152 the last one holds 198.
        const int count = int(std::min<std::int64_t>(frameSize, total - pos));
        // Encoders without variable frame size take only a short last frame.
        o.frame->nb_samples = count;
        fillFrame(o.frame, pcm.data() + 2 * pos, count);
        o.frame->pts = pos;
        if (!drain(o, stream, o.frame)) return false;
    }
    // Encoders hold samples back, so they are flushed before the trailer; otherwise the end of the
    // song would be lost.
    if (!drain(o, stream, nullptr)) return false;
    if ((rc = av_write_trailer(o.format)) < 0) return fail("trailer", rc);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A leading dash is taken as an option, never as a folder name. Help exits with 0, other
    // misuse with 2.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: demomusic OUTDIR\n  writes five short tagged demo songs (mp3, m4a, flac, ogg, wav)\n");
        return argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") ? 0 : 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "demomusic: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    int failures = 0;
    for (const Piece& p : kPieces) {
        const auto path = dir / p.file;
        // Write beside the final name, so an interrupted run never leaves half a song behind.
        const auto partial = dir / ("." + std::string(p.file) + ".partial" + path.extension().string());
        // The temporary name keeps the song's extension at its end, since encode() picks the
        // container by it. The file is already closed when encode() returns, so it can be renamed.
        if (encode(p, render(p), partial)) {
            std::filesystem::rename(partial, path, ec);
            if (!ec) {
                std::printf("%s\n", path.c_str());
                continue;
            }
        }
        // Reached when encoding or renaming failed. The file may not exist, which the error_code
        // overload tolerates, and the remaining songs are still tried.
        std::filesystem::remove(partial, ec);
        ++failures;
    }
    return failures ? 1 : 0;
}
