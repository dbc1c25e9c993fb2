// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// Writes the fuzz target's seed WAV files into the folder it is given: small files made by
// libsndfile in every format the reader takes (and some it refuses), and hand-built ones for
// what libsndfile never writes (the chunks' order, pad bytes, cut sizes, RF64, ...).
// make_corpus.sh runs it, and adds files made by sox.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
// Set in main before the first seed is written. save() and sndfile_seed() put it before a name,
// and clear_peak_time() cuts it off again by its length.
std::string folder;
// Failures are counted, not fatal, so one bad seed doesn't stop the rest; main turns a count above
// zero into exit status 1.
int failures = 0;

// fclose's result counts as well as fwrite's, because buffered bytes may reach the disk only at
// the close, and a full disk can show up there first.
void save(const std::string &name, const bytes &content) {
    const std::string path = folder + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(content.data(), 1, content.size(), f) != content.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        ++failures;
    }
}

// Low byte first, whatever the host's byte order: 0x1234 with size 2 gives 34 12. Bytes above size
// are dropped. size must not pass 8, as a 64-bit value can't be shifted by 64 bits.
void put_le(bytes &out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// n = 0 means up to the terminator. A count is given to take the terminator along, as text("bell",
// 5) does, and must not exceed the literal's own storage.
bytes text(const char *s, std::size_t n = 0) {
    return bytes(s, s + (n != 0 ? n : std::strlen(s)));
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The size is written as given and is not checked against what follows, so callers can declare
// more or less than they append. id must have at least four characters.
bytes header(const char *id, std::uint64_t size) {
    bytes out = text(id, 4);
    put_le(out, size, 4);
    return out;
}

// The size field counts the body without its pad byte: a 9-byte body is declared as 9 and takes 8
// + 9 + 1 = 18 bytes. With pad false the next chunk, or the end of the file, comes at an odd
// offset.
bytes chunk(const char *id, const bytes &body, bool pad = true) {
    bytes out = cat({header(id, body.size()), body});
    if (pad && body.size() % 2 == 1) {
        out.push_back(0);
    }
    return out;
}

// The 4 is for "WAVE", which the RIFF size includes. The size follows the bytes really present,
// even when a chunk inside declares more: 72 bytes of chunks give 76.
bytes riff(const bytes &chunks) {
    return cat({header("RIFF", chunks.size() + 4), text("WAVE"), chunks});
}

// The plain 16-byte body. Block align and byte rate are derived: 2 channels of 16 bits at 22050
// give 4 and 88200. Bits are divided by 8 rounding down, so 12 bits mono gives an align of 1, and
// 0 channels make both fields 0.
bytes fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    bytes out;
    const std::uint32_t align = channels * (bits / 8u);
    put_le(out, tag, 2);
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    put_le(out, rate * align, 4);
    put_le(out, align, 2);
    put_le(out, bits, 2);
    return out;
}

// A 40-byte body: the 16 bytes of fmt(), the extension's size of 22, valid bits equal to the
// container's, the speaker mask, then a 16-byte GUID. sub fills the GUID's first four bytes (1 for
// PCM, 3 for float) and tail the other twelve. The mask is front left and right for stereo, else
// front centre.
bytes extensible(std::uint16_t channels, std::uint16_t bits, std::uint32_t sub) {
    static const unsigned char tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                           0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    bytes out = fmt(0xFFFE, channels, 22050, bits);
    put_le(out, 22, 2);
    put_le(out, bits, 2);
    put_le(out, channels == 2 ? 3 : 4, 4);
    put_le(out, sub, 4);
    out.insert(out.end(), tail, tail + 12);
    return out;
}

// Sample bytes that are the same on every run: 3, 32, 61 and so on, modulo 256. As 29 is odd, no
// value comes back within 256 bytes, so a shifted or skipped byte shows.
bytes ramp(std::size_t n) {
    bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<unsigned char>(i * 29 + 3);
    }
    return out;
}

// The PEAK chunk that libsndfile writes for floats holds the time of writing; it is zeroed, so
// that the seeds come out the same every time.
void clear_peak_time(const std::string &path) {
    // The whole file is read and closed before save() opens the same path for writing, which
    // truncates it.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    bytes content;
    int c;
    while (f != nullptr && (c = std::fgetc(f)) != EOF) {
        content.push_back(static_cast<unsigned char>(c));
    }
    if (f == nullptr || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_seeds: cannot read %s back\n", path.c_str());
        ++failures;
        return;
    }
    // A plain byte search from behind the 12-byte RIFF header, not a walk over chunks. The time
    // lies 12 bytes after the id, behind the chunk's size and version, so i + 16 must fit in the
    // file. Without a match the file stays as libsndfile wrote it.
    for (std::size_t i = 12; i + 16 <= content.size(); ++i) {
        if (std::memcmp(content.data() + i, "PEAK", 4) == 0) {
            std::memset(content.data() + i + 12, 0, 4);
            // save() puts the folder in front again, so the folder and its slash are cut off here;
            // path must begin with them.
            save(path.substr(folder.size() + 1), content);
            return;
        }
    }
}

// libsndfile's writing, to a temporary path, read back into memory.
void sndfile_seed(const std::string &name, int format, int channels, int rate, bool strings) {
    const std::string path = folder + "/" + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *sf = sf_open(path.c_str(), SFM_WRITE, &info);
    // No handle exists after a failed open, so the error is asked for with a null one.
    if (sf == nullptr) {
        std::fprintf(stderr, "make_seeds: libsndfile cannot write %s: %s\n", name.c_str(),
                     sf_strerror(nullptr));
        ++failures;
        return;
    }
    if (strings) {
        sf_set_string(sf, SF_STR_TITLE, "seed");
        sf_set_string(sf, SF_STR_ARTIST, "batchwav");
    }
    std::vector<double> frames(48 * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The index runs over interleaved samples, so channels differ within a frame. The factor
        // 1.25 takes some samples past full scale: sample 20 is sin(14) * 1.25, about 1.24.
        frames[i] = std::sin(static_cast<double>(i) * 0.7) * (i % 5 == 0 ? 1.25 : 0.9);
    }
    sf_writef_double(sf, frames.data(), 48);
    // The close completes the header and flushes the file, so it has to come before the file is
    // read back and patched.
    sf_close(sf);
    clear_peak_time(path);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    // The folder must already exist, as opening a file for writing doesn't create directories.
    folder = argv[1];
    sndfile_seed("sf_u8_mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 22050, false);
    sndfile_seed("sf_s16_stereo_info.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, true);
    sndfile_seed("sf_s24_three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, 22050, false);
    sndfile_seed("sf_s32_mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 22050, false);
    sndfile_seed("sf_float_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 22050, true);
    sndfile_seed("sf_double_mono.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 22050, false);
    sndfile_seed("sf_ext_s16_six.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 22050, false);
    sndfile_seed("sf_ext_float_eight.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 8, 22050, false);
    sndfile_seed("sf_ext_s24_stereo_info.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 22050, true);
    sndfile_seed("sf_s16_44100.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, false);
    sndfile_seed("sf_ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 22050, false);
    sndfile_seed("sf_alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 22050, false);
    sndfile_seed("sf_ext_ulaw_stereo.wav", SF_FORMAT_WAVEX | SF_FORMAT_ULAW, 2, 22050, false);
    sndfile_seed("sf_ext_alaw_three.wav", SF_FORMAT_WAVEX | SF_FORMAT_ALAW, 3, 22050, true);
    sndfile_seed("sf_ima_adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 22050, false);
    sndfile_seed("sf_ms_adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, 22050, false);
    sndfile_seed("sf_gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 22050, false);
    sndfile_seed("sf_rf64_s16.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 22050, false);

    // Mono 8-bit PCM has one byte per frame, so in the seeds that use this chunk ramp's length is
    // also the number of frames.
    const bytes fmt8 = chunk("fmt ", fmt(1, 1, 22050, 8));
    // The body is 4 + 4 + 4 + 5 = 17 bytes, the 5 counting the terminator of "bell", so chunk()
    // adds a pad byte. A reader that forgets it looks for the next header one byte early.
    const bytes list_odd =
        chunk("LIST", cat({text("INFOINAM"), bytes{5, 0, 0, 0}, text("bell", 5)}));
    save("own_8bit.wav", riff(cat({fmt8, chunk("data", ramp(40))})));
    save("own_empty.wav", riff(cat({fmt8, chunk("data", {})})));
    // The 21 data bytes are padded to 22, which puts the fmt chunk at offset 12 + 8 + 22 = 42.
    save("data_before_fmt.wav", riff(cat({chunk("data", ramp(21)), fmt8})));
    save("odd_list_pad.wav", riff(cat({list_odd, fmt8, chunk("data", ramp(9), false)})));
    // The 3-byte cue body is odd too, so a pad byte stands right before the data chunk.
    save("junk_fact_cue.wav",
         riff(cat({chunk("JUNK", bytes(12)), fmt8, chunk("fact", bytes{9, 0, 0, 0}),
                   chunk("cue ", bytes(3, 1)), chunk("data", ramp(9))})));
    save("fmt18_stereo.wav", riff(cat({chunk("fmt ", cat({fmt(1, 2, 22050, 16), bytes{0, 0}})),
                                       chunk("data", ramp(32))})));
    // The 34 extra bytes are all 7, so the extension's size field reads 0x0707 = 1799, far more
    // than the chunk holds.
    save("fmt50.wav", riff(cat({chunk("fmt ", cat({fmt(1, 1, 22050, 8), bytes(34, 7)})),
                                chunk("data", ramp(8))})));
    save("ext_pcm24.wav",
         riff(cat({chunk("fmt ", extensible(1, 24, 1)), chunk("data", ramp(30))})));
    save("ext_float_stereo.wav",
         riff(cat({chunk("fmt ", extensible(2, 32, 3)), chunk("data", ramp(32))})));
    save("ext_double.wav",
         riff(cat({chunk("fmt ", extensible(1, 64, 3)), chunk("data", ramp(32))})));
    save("ext_adpcm.wav", riff(cat({chunk("fmt ", extensible(1, 16, 2)), chunk("data", ramp(8))})));
    // The tail is added outside riff(), so the RIFF size doesn't cover it. The next seed's tail of
    // 3 bytes is too short even for a chunk header.
    save("trailing_garbage.wav", cat({riff(cat({fmt8, chunk("data", ramp(8))})), text("tail!")}));
    save("trailing_cut_header.wav", cat({riff(cat({fmt8, chunk("data", ramp(8))})), text("LIS")}));
    save("riff_size_zero.wav",
         cat({header("RIFF", 0), text("WAVE"), fmt8, chunk("data", ramp(6))}));
    // header() with a body of another length replaces chunk() here, to declare 1000 bytes and hold
    // 10. The RIFF size still matches the real file.
    save("data_cut.wav", riff(cat({fmt8, header("data", 1000), ramp(10)})));
    save("data_streamed_ffffffff.wav", riff(cat({fmt8, header("data", 0xFFFFFFFF), ramp(10)})));
    save("data_streamed_zero.wav", riff(cat({fmt8, header("data", 0), ramp(10)})));
    save("data_streamed_pipe.wav", riff(cat({fmt8, header("data", 0x7FFFF000), ramp(10)})));
    save("empty_data_then_list.wav",
         riff(cat({fmt8, chunk("data", {}), list_odd, chunk("id3 ", text("ID3\x03", 4))})));
    save("list_cut.wav", riff(cat({fmt8, header("LIST", 500), text("INFO")})));
    // Two bytes short of the 16 a plain fmt body has, which leaves out the bits per sample.
    save("fmt14.wav", riff(cat({chunk("fmt ", bytes(14, 1)), chunk("data", ramp(4))})));
    save("zero_channels.wav",
         riff(cat({chunk("fmt ", fmt(1, 0, 22050, 16)), chunk("data", ramp(4))})));
    save("pcm12.wav", riff(cat({chunk("fmt ", fmt(1, 1, 22050, 12)), chunk("data", ramp(4))})));
    // Five whole 4-byte frames and 3 bytes of a sixth. The 23 bytes are odd, so a pad byte follows
    // that could be mistaken for the missing one.
    save("last_frame_cut.wav",
         riff(cat({chunk("fmt ", fmt(1, 2, 22050, 16)), chunk("data", ramp(4 * 5 + 3))})));
    save("rifx.wav", cat({text("RIFX"), bytes{0, 0, 0, 36}, text("WAVE"), fmt8}));
    save("rf64_hand.wav", cat({text("RF64"), header("\xff\xff\xff\xff", 0), text("WAVEds64"),
                               bytes(28), fmt8, chunk("data", ramp(4))}));
    save("flac_magic.wav", cat({text("fLaC"), bytes(30)}));
    // Ends inside the RIFF size field, after one of its four bytes.
    save("riff_cut.wav", text("RIFF\x10", 5));
    // Floats at full scale, beyond it, infinite and NaN, mono and stereo.
    bytes floats;
    // 1.0000001f is the next float above 1.0, and 0.00390625 is exactly 1/256. The bits are copied
    // out as an integer so that put_le() can fix the byte order.
    for (float v : {1.0f, -1.0f, 1.0000001f, -1.5f, 0.00390625f, -0.00390625f}) {
        std::uint32_t raw;
        std::memcpy(&raw, &v, 4);
        put_le(floats, raw, 4);
    }
    put_le(floats, 0x7F800000, 4); // +inf
    put_le(floats, 0xFF800000, 4); // -inf
    put_le(floats, 0x7FC00000, 4); // NaN
    put_le(floats, 0x3F800000, 4); // 1.0
    save("float_edges.wav",
         riff(cat({chunk("fmt ", fmt(3, 1, 22050, 32)), chunk("data", floats)})));
    // The same ten values pair up into five frames, which puts +inf and -inf in one frame, where
    // their sum is NaN, and NaN beside 1.0 in the last.
    save("float_edges_stereo.wav",
         riff(cat({chunk("fmt ", fmt(3, 2, 22050, 32)), chunk("data", floats)})));
    bytes doubles;
    for (double v : {1.0, -1.0, 1e308, -1e308, 0.5, 1.0 / 256}) {
        std::uint64_t raw;
        std::memcpy(&raw, &v, 8);
        put_le(doubles, raw, 8);
    }
    save("double_edges.wav",
         riff(cat({chunk("fmt ", fmt(3, 1, 22050, 64)), chunk("data", doubles)})));
    // Doubles within an ulp of a rounding boundary, which the rule in double gets wrong.
    bytes near_ties;
    // Three frames of six channels. The first value is just under 6/256, so that frame's mean is
    // just under 1/256; the second frame has five times 1/256 and one value an ulp below. In the
    // third, 1e300 swallows 0.3 when added left to right in double, and -1e300 then cancels it.
    for (double v :
         {0x1.7ffffffffffffp-6, 0.0, 0.0, 0.0, 0.0, 0.0, 0x1p-8, 0x1p-8, 0x1p-8, 0x1p-8, 0x1p-8,
          0x1.fffffffffffffp-9, 1e300, 0.3, -1e300, 0x1p-7, -0x1p-70, 0x1.fffffffffffffp-9}) {
        std::uint64_t raw;
        std::memcpy(&raw, &v, 8);
        put_le(near_ties, raw, 8);
    }
    save("double_near_ties_six.wav",
         riff(cat({chunk("fmt ", fmt(3, 6, 22050, 64)), chunk("data", near_ties)})));
    // IBM's G.711 tags; sox's pipe sizes of other block aligns; a rate of 0; an empty data
    // chunk, a chunk and stray bytes; a wrong block align; extensible fmt chunks too short for
    // their GUID, with and without the sub-format's tag.
    save("ibm_mu_law.wav",
         riff(cat({chunk("fmt ", fmt(0x0101, 1, 22050, 8)), chunk("data", ramp(9))})));
    save("ibm_a_law_stereo.wav",
         riff(cat({chunk("fmt ", fmt(0x0102, 2, 22050, 8)), chunk("data", ramp(10))})));
    // The declared size is the largest multiple of the frame size not above 0x7FFFF000: for
    // 12-byte frames that is 4 less, 0x7FFFEFFC, and for the 3-byte frames of the next seed 1
    // less, 0x7FFFEFFF.
    save("data_pipe_float_three.wav",
         riff(cat({chunk("fmt ", fmt(3, 3, 22050, 32)), header("data", 0x7FFFEFFC), ramp(24)})));
    save("data_pipe_s24_mono.wav",
         riff(cat({chunk("fmt ", fmt(1, 1, 22050, 24)), header("data", 0x7FFFEFFF), ramp(9)})));
    save("rate_zero.wav", riff(cat({chunk("fmt ", fmt(1, 2, 0, 16)), chunk("data", ramp(8))})));
    save("empty_data_list_stray.wav", riff(cat({fmt8, chunk("data", {}), list_odd, text("ab")})));
    bytes wrong_align = fmt(1, 2, 22050, 16);
    // Offset 12 is the low byte of the block align, so 4 becomes 8 while the channels, bits and
    // byte rate still describe 4-byte frames.
    wrong_align[12] = 8;
    save("block_align_wrong.wav", riff(cat({chunk("fmt ", wrong_align), chunk("data", ramp(16))})));
    // The GUID starts at offset 24. A cut at 30 keeps its first six bytes, a cut at 26 just the
    // two that hold the value 1; the extension's size still says 22 in both.
    const bytes ext_s16 = extensible(2, 16, 1);
    save("ext_fmt30.wav", riff(cat({chunk("fmt ", bytes(ext_s16.begin(), ext_s16.begin() + 30)),
                                    chunk("data", ramp(16))})));
    save("ext_fmt30_cut.wav", riff(cat({chunk("fmt ", bytes(ext_s16.begin(), ext_s16.begin() + 30)),
                                        header("data", 400), ramp(10)})));
    save("ext_fmt26.wav", riff(cat({chunk("fmt ", bytes(ext_s16.begin(), ext_s16.begin() + 26)),
                                    chunk("data", ramp(16))})));
    bytes no_valid_bits = extensible(2, 16, 1);
    // Offset 18 is the low byte of the valid bits. The high byte is 0 already, so the field
    // becomes 0, while the container size at offset 14 stays 16.
    no_valid_bits[18] = 0;
    save("ext_no_valid_bits.wav",
         riff(cat({chunk("fmt ", no_valid_bits), chunk("data", ramp(8))})));
    // Past the reader's window of 4096 bytes: a chunk header across its edge, and a data chunk
    // to jump over before the fmt chunk.
    save("long_junk_before_fmt.wav",
         riff(cat({chunk("JUNK", bytes(4096 - 12 - 8 - 4, 0x20)), fmt8, chunk("data", ramp(64))})));
    // Both odd bodies are padded, so fmt starts at 12 + 8 + 5002 + 8 + 8 = 5038. Its 4-byte frames
    // divide the 5001 data bytes into 1250 frames and one spare byte, which can be known only once
    // fmt is read.
    save("long_data_before_fmt.wav",
         riff(cat({chunk("data", ramp(5001)), chunk("LIST", bytes(7, 0x41)),
                   chunk("fmt ", fmt(1, 2, 22050, 16))})));
    // The fmt body starts at 20 + 4048 + 8 = 4076, so the edge falls after 20 of its 40 bytes,
    // right before the speaker mask.
    save("extensible_across_window.wav",
         riff(cat({chunk("JUNK", bytes(4096 - 12 - 8 - 8 - 20, 0x20)),
                   chunk("fmt ", extensible(2, 24, 1)), chunk("data", ramp(60))})));
    return failures == 0 ? 0 : 1;
}
