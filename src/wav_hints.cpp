// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The commands that make a WAV file the way back takes of one it refused. Each writes a new
// file of its own beside the refused one and renames it over it only when it has succeeded, so
// that none is ever typed with its input as its output (sox leaves a file of no frames then).

#include "wav_hints.h"

#include "messages.h"
#include "shell_words.h"

#include <cstdlib>
#include <cstring>

namespace {

// The WAV file's path, quoted for the shell, and that of the new file beside it: the path
// with `ending` in place of its .wav.
struct file_pair {
    char *input;
    char *output;
};

file_pair pair_for(const char *path, const char *ending) {
    const std::size_t length = std::strlen(path);
    const std::size_t stem = length >= 4 ? length - 4 : length;
    char *output = format_text("%.*s%s", static_cast<int>(stem), path, ending);
    file_pair pair{shell_quoted(path, length), shell_quoted(output, std::strlen(output))};
    std::free(output);
    return pair;
}

void free_pair(file_pair pair) {
    std::free(pair.input);
    std::free(pair.output);
}

// `command`, which makes the new file (and is freed here), then the new file renamed over the
// old one.
char *replacing(char *command, const file_pair &files) {
    char *text =
        format_text("%s && %s %s %s", command, shell_move_command(), files.output, files.input);
    std::free(command);
    return text;
}

char *resample_hint(const char *path) {
    const file_pair files = pair_for(path, ".22050.wav");
    char *sox = replacing(format_text("sox %s -r 22050 %s", files.input, files.output), files);
    char *ffmpeg =
        replacing(format_text("ffmpeg -i %s -ar 22050 %s", files.input, files.output), files);
    char *text = format_text("batchwav: resample it first: %s, or %s\n", sox, ffmpeg);
    std::free(sox);
    std::free(ffmpeg);
    free_pair(files);
    return text;
}

// sox does not read the 64-bit WAV: ffmpeg alone then.
char *convert_hint(const char *path, bool sox_reads_it) {
    const file_pair files = pair_for(path, ".16.wav");
    char *sox =
        replacing(format_text("sox %s -b 16 -r 22050 %s", files.input, files.output), files);
    char *ffmpeg = replacing(
        format_text("ffmpeg -i %s -c:a pcm_s16le -ar 22050 %s", files.input, files.output), files);
    char *text = sox_reads_it ? format_text("batchwav: to make a WAV file of it that batchwav "
                                            "reads: %s, or %s\n",
                                            sox, ffmpeg)
                              : format_text("batchwav: to make a WAV file of it that batchwav "
                                            "reads: %s\n",
                                            ffmpeg);
    std::free(sox);
    std::free(ffmpeg);
    free_pair(files);
    return text;
}

// What a rewrite by sox does to float frames: sox holds every sample as a 32-bit integer.
const char *float_note(const wav_layout &layout) {
    if (layout.channels == 0 || layout.kind != wav_sample_kind::ieee_float) {
        return "";
    }
    return layout.sample_bytes == 8
               ? " (sox clips float samples beyond full scale, and rounds each to 32 bits)"
               : " (sox clips float samples beyond full scale)";
}

// sox reads such a file to its end when told to ignore the length its header gives.
char *rewrite_hint(const char *path, const wav_layout &layout) {
    const file_pair files = pair_for(path, ".fixed.wav");
    char *sox =
        replacing(format_text("sox --ignore-length %s %s", files.input, files.output), files);
    char *text = format_text("batchwav: if a program is still writing it, let it finish, then "
                             "run again; if not, %s rewrites it whole%s\n",
                             sox, float_note(layout));
    std::free(sox);
    free_pair(files);
    return text;
}

// sox reads past a block align that disagrees with the rest of the header, and keeps the frames
// of a file cut short as far as they go; either way it writes a whole header of its own.
char *sox_rewrite_hint(const char *path, const wav_layout &layout, bool cut_short) {
    const file_pair files = pair_for(path, ".fixed.wav");
    char *sox = replacing(format_text("sox %s %s", files.input, files.output), files);
    char *text = cut_short ? format_text("batchwav: if it was cut short (a download or a copy "
                                         "that stopped), get it again whole; to keep the frames "
                                         "that are there: %s%s\n",
                                         sox, float_note(layout))
                           : format_text("batchwav: to give it a header that batchwav reads: "
                                         "%s%s\n",
                                         sox, float_note(layout));
    std::free(sox);
    free_pair(files);
    return text;
}

// sox's words for the frames' encoding and sample size.
const char *sox_encoding(const wav_layout &layout) {
    switch (layout.kind) {
    case wav_sample_kind::unsigned_int:
        return "unsigned-integer";
    case wav_sample_kind::signed_int:
        return "signed-integer";
    case wav_sample_kind::ieee_float:
        return "floating-point";
    case wav_sample_kind::mu_law:
        return "mu-law";
    case wav_sample_kind::a_law:
        return "a-law";
    }
    return "signed-integer";
}

// A header no program reads: one sox takes the data chunk's bytes out of the file as 8-bit raw
// samples (which it keeps as they are), and another reads them as the frames they are.
char *raw_hint(const char *path, const wav_layout &layout) {
    const file_pair files = pair_for(path, ".fixed.wav");
    const unsigned long long bytes =
        static_cast<unsigned long long>(layout.frame_count) * layout.channels * layout.sample_bytes;
    char *sox = replacing(
        format_text("sox -D -t raw -r %u -e unsigned-integer -b 8 -c 1 %s -t raw - trim %llus "
                    "%llus | sox -D -t raw -r %u -e %s -b %u -c %u - %s",
                    layout.sample_rate, files.input,
                    static_cast<unsigned long long>(layout.data_offset), bytes, layout.sample_rate,
                    sox_encoding(layout), layout.sample_bytes * 8, layout.channels, files.output),
        files);
    char *text = format_text("batchwav: no program reads its header; to read its frames as they "
                             "are and give them one that batchwav reads: %s%s\n",
                             sox, float_note(layout));
    std::free(sox);
    free_pair(files);
    return text;
}

// The sound may have been emptied on purpose: then its sample file is emptied too, by hand,
// and the way back takes the empty WAV file.
char *empty_sample_hint(const char *path, const char *sample_file) {
    char *quoted = shell_quoted(sample_file, std::strlen(sample_file));
    char *text = format_text("batchwav: if %s is empty on purpose, empty its sample file too, then "
                             "run again: %s %s\n",
                             shown_name(path, shown_slot::first), shell_empty_command(), quoted);
    std::free(quoted);
    return text;
}

} // namespace

char *wav_refusal_hint(const conversion_outcome &failure) {
    const char *path = failure.input_path;
    if (failure.emptied_over != nullptr) {
        return empty_sample_hint(path, failure.emptied_over);
    }
    const wav_layout &layout = failure.refused_layout;
    switch (failure.refusal) {
    case wav_refusal::rate:
        return resample_hint(path);
    case wav_refusal::encoding:
        return convert_hint(path, true);
    case wav_refusal::wav64:
        return convert_hint(path, false);
    case wav_refusal::size_unfilled:
        return rewrite_hint(path, layout);
    case wav_refusal::header_fault:
        return sox_rewrite_hint(path, layout, false);
    case wav_refusal::cut_short:
        return sox_rewrite_hint(path, layout, true);
    case wav_refusal::raw_frames:
        return raw_hint(path, layout);
    case wav_refusal::none:
    case wav_refusal::other:
        break;
    }
    return nullptr;
}
