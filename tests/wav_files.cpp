// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The WAV reader's tests' helpers: WAV files built by hand and by libsndfile, in memory; the
// reader run through its step protocol; its verdict compared with the plain model's.
#include "wav_files.h"

#include "wav_model.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- Building WAV files by hand ----

void put_le(bytes &out, std::uint64_t value, int size) {
    // Least significant byte first: 22050 (0x5622) in 4 bytes gives 22 56 00 00. Higher bytes are
    // dropped without notice, and `size` may be at most 8, as a shift by 64 is undefined.
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

bytes text(const char *s) {
    // The terminating zero is left out, so text("RIFF") is exactly 4 bytes.
    return bytes(s, s + std::strlen(s));
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A chunk: its id, its size (that of `body` unless given) and its body, with the pad byte when
// the size is odd.
bytes chunk(const char *id, const bytes &body, bool pad) {
    // Exactly four characters are copied, so a shorter id must carry its spaces, as "fmt " does.
    bytes out(id, id + 4);
    put_le(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    // The size field is already written and does not count the pad byte: a body of 3 bytes makes
    // 12 bytes in all, with 3 as the size.
    if (pad && body.size() % 2 == 1) {
        out.push_back(0);
    }
    return out;
}

bytes chunk_header(const char *id, std::uint32_t size) {
    // Nothing ties `size` to the bytes that follow, so a header can announce more than the file
    // holds.
    bytes out(id, id + 4);
    put_le(out, size, 4);
    return out;
}

// RIFF, its size (right unless given), WAVE, then the chunks.
bytes riff(const bytes &chunks, std::int64_t riff_size) {
    bytes out = text("RIFF");
    // The size counts "WAVE" and the chunks, but not the 8 bytes of "RIFF" and the size itself. A
    // negative argument asks for this right value, so that 0 can still be given as a wrong one.
    put_le(out, riff_size < 0 ? chunks.size() + 4 : static_cast<std::uint64_t>(riff_size), 4);
    const bytes wave = text("WAVE");
    out.insert(out.end(), wave.begin(), wave.end());
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// The 16 bytes every fmt chunk starts with.
bytes fmt_body(const fmt_fields &f) {
    bytes out;
    // An `align` of 0 is written as it stands; only a negative one is derived. The bits are
    // divided first, in whole bytes: 16-bit stereo gives 4, and 12-bit mono gives 1.
    const std::uint32_t align =
        f.align >= 0 ? static_cast<std::uint32_t>(f.align) : f.channels * (f.bits / 8u);
    put_le(out, f.tag, 2);
    put_le(out, f.channels, 2);
    put_le(out, f.rate, 4);
    // Bytes a second, modulo 2^32: a large rate wraps around. A given `align` counts here too, so
    // a wrong one makes both fields agree with each other.
    put_le(out, f.rate * align, 4);
    put_le(out, align, 2);
    put_le(out, f.bits, 2);
    return out;
}

// A const at namespace scope is local to its source file unless it is first declared extern; this
// keeps it linkable under the header's declaration.
extern const std::uint8_t standard_guid_tail[12];
const std::uint8_t standard_guid_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                             0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// An extensible fmt body of 40 bytes (plus `extra`): sub-format `sub` with the standard suffix.
bytes extensible_body(fmt_fields f, std::uint16_t sub, std::uint16_t valid_bits,
                      std::size_t extra) {
    // `f` is the function's own copy, so the caller's fields stay as they were. The real format
    // goes in `sub`, and 0xFFFE only says to look there.
    f.tag = 0xFFFE;
    bytes out = fmt_body(f);
    // The count of the bytes after this field: 2 of valid bits, 4 of mask and 16 of GUID make 22,
    // and 18 + 22 is the body's 40.
    put_le(out, 22 + extra, 2);
    put_le(out, valid_bits, 2);
    put_le(out, 0, 4); // channel mask
    // The GUID's first 4 bytes: the 16-bit tag and two zero bytes, which the model requires at
    // offset 26. The 12 bytes of the tail complete it.
    put_le(out, sub, 4);
    out.insert(out.end(), standard_guid_tail, standard_guid_tail + 12);
    out.insert(out.end(), extra, 0x5A);
    return out;
}

bytes first_bytes(const bytes &b, std::size_t n) {
    // `n` must not exceed the size of `b`, for the end iterator is not checked.
    return bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

bytes ramp(std::size_t size) {
    bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast keeps the value modulo 256: index 7 gives 270, stored as 14. As 37 is odd, 256
        // bytes in a row hold every byte value once.
        out[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return out;
}

// The converter's own WAV file of 8-bit mono samples.
bytes own_wav(const bytes &samples) {
    return riff(concat({chunk("fmt ", fmt_body({})), chunk("data", samples)}));
}

// ---- Running the reader ----

// Scans `file` as the way back does, reading what the reader asks for; a file of `file_size`
// bytes (the size of `file` unless given) whose bytes past `file` read as nothing (a file that
// was cut) or, with `zeros_beyond`, as zeros (a large file held only by its start).
scan_outcome scan(const bytes &file, std::int64_t file_size, bool zeros_beyond) {
    const std::uint64_t size = file_size < 0 ? file.size() : static_cast<std::uint64_t>(file_size);
    scan_outcome out;
    wav_scan state;
    // The reader is told only the size here. Each later step names a range in `want_offset` and
    // `want_size`, and gets its bytes through wav_scan_give until it reaches a verdict.
    wav_step step = wav_scan_begin(&state, size);
    std::vector<unsigned char> buffer(wav_scan_max_want);
    while (step == wav_step::need_bytes) {
        ++out.steps;
        EXPECT_GT(state.want_size, 0u);
        EXPECT_LE(state.want_size, wav_scan_max_want);
        EXPECT_LE(state.want_offset + state.want_size, size);
        // EXPECT records a failure but does not stop, so this check must return before a bad
        // `want_size` overruns the buffer or a reader that makes no progress loops forever. The
        // verdict stays need_bytes.
        if (out.steps > 1000 || state.want_size == 0 || state.want_size > wav_scan_max_want) {
            ADD_FAILURE() << "the reader keeps asking";
            return out;
        }
        std::size_t got = 0;
        // With 20 bytes held, a `file_size` of 100 and 16 bytes wanted at 12, the reader gets 8
        // bytes, or all 16 with `zeros_beyond`.
        for (std::size_t i = 0; i < state.want_size; ++i) {
            const std::uint64_t at = state.want_offset + i;
            if (at < file.size()) {
                buffer[got++] = file[at];
            } else if (zeros_beyond && at < size) {
                buffer[got++] = 0;
            } else {
                break;
            }
        }
        // The rest of the buffer is poison: the reader must not look past what it was given.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0xA5);
        step = wav_scan_give(&state, buffer.data(), got);
    }
    out.verdict = step;
    out.layout = state.layout;
    // The reason is read only after a refusal; any other verdict leaves it empty.
    out.reason = step == wav_step::refused ? state.reason : "";
    out.refusal = state.refusal;
    out.refused_rate = state.refused_rate;
    return out;
}

const char *step_name(wav_step step) {
    return step == wav_step::accepted  ? "accepted"
           : step == wav_step::refused ? "refused"
                                       : "need_bytes";
}

// The reader's verdict and layout are the model's.
::testing::AssertionResult agrees_with_model(const bytes &file, const scan_outcome &got) {
    // The model sees only the bytes held and takes their count as the file's size, so `got` must
    // come from a scan with that same size.
    const model_layout want = model_scan(file);
    // Only acceptance is compared, not the reason for a refusal. A scan that gave up in need_bytes
    // counts as not accepted.
    if ((got.verdict == wav_step::accepted) != want.accepted) {
        return ::testing::AssertionFailure()
               << "the reader says " << step_name(got.verdict) << " (" << got.reason
               << "), the model " << (want.accepted ? "accepted" : "refused");
    }
    if (!want.accepted) {
        return ::testing::AssertionSuccess();
    }
    const wav_layout &l = got.layout;
    // The model sets at most one of these flags; with none set, the samples are signed integers.
    const bool same_kind = want.is_float      ? l.kind == wav_sample_kind::ieee_float
                           : want.is_mu_law   ? l.kind == wav_sample_kind::mu_law
                           : want.is_a_law    ? l.kind == wav_sample_kind::a_law
                           : want.is_unsigned ? l.kind == wav_sample_kind::unsigned_int
                                              : l.kind == wav_sample_kind::signed_int;
    if (!same_kind || l.channels != want.channels || l.sample_bytes != want.sample_bytes ||
        l.data_offset != want.data_offset || l.frame_count != want.frame_count ||
        l.last_frame_cut != want.last_frame_cut || l.sample_rate != want.rate) {
        return ::testing::AssertionFailure()
               << "layouts differ: reader channels " << l.channels << " bytes " << l.sample_bytes
               << " offset " << l.data_offset << " frames " << l.frame_count << " cut "
               << l.last_frame_cut << " rate " << l.sample_rate << "; model channels "
               << want.channels << " bytes " << want.sample_bytes << " offset " << want.data_offset
               << " frames " << want.frame_count << " cut " << want.last_frame_cut << " rate "
               << want.rate;
    }
    // The decoded frames, too.
    const std::size_t frame = l.channels * l.sample_bytes;
    // One output byte for each frame, whatever the channels, since both sides mix a frame to one
    // sample. The model accepts no data chunk that runs past the file, so with equal layouts the
    // decoding below stays inside `file`.
    std::vector<unsigned char> samples(l.frame_count);
    std::uint64_t clipped = 0;
    wav_decode_frames(l, file.data() + l.data_offset, l.frame_count, samples.data(), &clipped);
    std::uint64_t model_clipped = 0;
    for (std::size_t f = 0; f < l.frame_count; ++f) {
        bool frame_clipped = false;
        const int s = model_sample(want, file.data() + l.data_offset + f * frame, &frame_clipped);
        model_clipped += frame_clipped ? 1 : 0;
        // The reader's bytes are signed samples in unsigned storage: 0x80 must be read as -128
        // before it is compared.
        if (static_cast<signed char>(samples[f]) != s) {
            return ::testing::AssertionFailure()
                   << "frame " << f << ": reader " << int(static_cast<signed char>(samples[f]))
                   << ", model " << s;
        }
    }
    if (clipped != model_clipped) {
        return ::testing::AssertionFailure()
               << "clipped frames: reader " << clipped << ", model " << model_clipped;
    }
    return ::testing::AssertionSuccess();
}

std::vector<signed char> decode_all(const wav_layout &layout, const bytes &frames,
                                    std::uint64_t *clipped) {
    // `frames` starts at the first frame, without a header. An incomplete last frame is dropped: 7
    // bytes of 2-byte frames give 3 samples. A layout with no channels or sample bytes would
    // divide by zero.
    const std::size_t frame = layout.channels * layout.sample_bytes;
    std::vector<unsigned char> out(frames.size() / frame);
    wav_decode_frames(layout, frames.data(), out.size(), out.data(), clipped);
    return std::vector<signed char>(out.begin(), out.end());
}

// ---- WAV files from libsndfile, in memory ----

namespace {

// One position serves both reading and writing, as in a real file. libsndfile keeps a pointer to
// this object, so it must outlive the handle.
struct memory_file {
    bytes data;
    sf_count_t at = 0;
};

sf_count_t memory_length(void *user) {
    return static_cast<sf_count_t>(static_cast<memory_file *>(user)->data.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void *user) {
    memory_file *m = static_cast<memory_file *>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? m->at
                                                 : static_cast<sf_count_t>(m->data.size());
    // The position is not held to the end of the data; a write beyond it fills the gap with zeros.
    m->at = base + offset;
    return m->at;
}

sf_count_t memory_read(void *ptr, sf_count_t count, void *user) {
    memory_file *m = static_cast<memory_file *>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->data.size());
    // Near the end the count is cut short: at 8 of 10 bytes, a request for 4 gives 2. At the end
    // it gives 0.
    const sf_count_t n = m->at >= size ? 0 : std::min(count, size - m->at);
    std::memcpy(ptr, m->data.data() + m->at, static_cast<std::size_t>(n));
    m->at += n;
    return n;
}

sf_count_t memory_write(const void *ptr, sf_count_t count, void *user) {
    memory_file *m = static_cast<memory_file *>(user);
    // The data grows only when the write passes its end. libsndfile also goes back to rewrite the
    // header, and that must overwrite bytes in place without cutting off what follows.
    const std::size_t end = static_cast<std::size_t>(m->at + count);
    if (m->data.size() < end) {
        m->data.resize(end);
    }
    std::memcpy(m->data.data() + m->at, ptr, static_cast<std::size_t>(count));
    m->at += count;
    return count;
}

sf_count_t memory_tell(void *user) {
    return static_cast<memory_file *>(user)->at;
}

// The order is fixed by SF_VIRTUAL_IO. The table holds no state of its own: each open passes its
// memory_file as `user`.
SF_VIRTUAL_IO memory_io = {memory_length, memory_seek, memory_read, memory_write, memory_tell};

} // namespace

// A WAV file that libsndfile writes from `frames` (interleaved, full scale +-1).
bytes sndfile_wav(int format, int channels, const std::vector<double> &frames, bool with_strings) {
    memory_file m;
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = channels;
    info.format = format;
    SNDFILE *sf = sf_open_virtual(&memory_io, SFM_WRITE, &info, &m);
    if (sf == nullptr) {
        ADD_FAILURE() << "libsndfile cannot write format " << std::hex << format << ": "
                      << sf_strerror(nullptr);
        return {};
    }
    // The strings must be set before the first frame is written for libsndfile to put them in the
    // header, ahead of the sound.
    if (with_strings) {
        sf_set_string(sf, SF_STR_TITLE, "A bell, edited");
        sf_set_string(sf, SF_STR_ARTIST, "batchwav tests");
        sf_set_string(sf, SF_STR_COMMENT, "odd length");
    }
    // The call counts frames, not values: 600 stereo values are 300 frames.
    EXPECT_EQ(
        sf_writef_double(sf, frames.data(), static_cast<sf_count_t>(frames.size() / channels)),
        static_cast<sf_count_t>(frames.size() / channels));
    // Closing completes the header's sizes through the callbacks, so the data may be taken only
    // afterwards.
    sf_close(sf);
    return m.data;
}

// What libsndfile decodes from `file`, as doubles (full scale +-1, integers exactly).
std::vector<double> sndfile_frames(const bytes &file, int *channels) {
    memory_file m;
    m.data = file;
    // For reading, the format must be zero at the open; libsndfile then fills in what it finds.
    SF_INFO info{};
    SNDFILE *sf = sf_open_virtual(&memory_io, SFM_READ, &info, &m);
    if (sf == nullptr) {
        ADD_FAILURE() << "libsndfile cannot read it back: " << sf_strerror(nullptr);
        // `*channels` is left untouched on this path.
        return {};
    }
    // With normalisation, integer samples are divided by their full scale: a 16-bit 16384 reads as
    // 0.5.
    sf_command(sf, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    std::vector<double> out(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_double(sf, out.data(), info.frames), info.frames);
    sf_close(sf);
    *channels = info.channels;
    return out;
}

std::vector<short> sndfile_shorts(const bytes &file, int *channels) {
    memory_file m;
    m.data = file;
    SF_INFO info{};
    SNDFILE *sf = sf_open_virtual(&memory_io, SFM_READ, &info, &m);
    if (sf == nullptr) {
        ADD_FAILURE() << "libsndfile cannot read it back: " << sf_strerror(nullptr);
        return {};
    }
    // libsndfile brings narrower samples up to 16 bits itself: an 8-bit sample 64 above the middle
    // reads as 16384.
    std::vector<short> out(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_short(sf, out.data(), info.frames), info.frames);
    sf_close(sf);
    *channels = info.channels;
    return out;
}

std::vector<signed char> expected_from_doubles(const std::vector<double> &frames, int channels) {
    std::vector<signed char> out;
    // An incomplete last frame is left out. `channels` must be positive, or the loop would not
    // advance. A stereo frame of 0.5 and 0 gives floor(128 * 0.5 / 2 + 1/2) = 32.
    for (std::size_t f = 0; f + channels <= frames.size(); f += channels) {
        bool clipped = false;
        out.push_back(
            static_cast<signed char>(model_float_rule(frames.data() + f, channels, &clipped)));
    }
    return out;
}

// Frames that cover the range: a spread of values, full scale both ways and exact half steps.
std::vector<double> test_frames(int channels, bool is_float, std::size_t count) {
    std::vector<double> out;
    // A fixed seed gives the same frames on every run, so a failure can be repeated.
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < count * channels; ++i) {
        x = x * 1103515245u + 12345u;
        // The low 8 bits are dropped because they repeat soonest in a generator modulo 2^32. The
        // 24 bits left divide exactly in a double.
        const double unit = static_cast<double>(x >> 8) / double(1 << 24); // [0, 1)
        // Float frames go to 1.5 either way so that some clip; integer formats cannot hold values
        // beyond full scale.
        double v = (is_float ? 3.0 : 2.0) * unit - (is_float ? 1.5 : 1.0);
        // `i` counts values, not frames. As 17 is odd, in stereo the special values fall on both
        // channels in turn.
        switch (i % 17) {
        case 0:
            // In mono, 128 times this plus 1/2 is just under 128.5; its floor, 128, is clamped to
            // 127 but does not count as clipped.
            v = 1.0 - 1.0 / 65536;
            break;
        case 1:
            v = -1.0;
            break;
        case 2:
            // Ties go up: in mono this one gives 1, and its negative below gives 0.
            v = 0.5 / 128; // a tie
            break;
        case 3:
            v = -0.5 / 128;
            break;
        default:
            break;
        }
        out.push_back(v);
    }
    return out;
}
