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

// sox reads such a file to its end when told to ignore the length its header gives.
char *rewrite_hint(const char *path) {
    const file_pair files = pair_for(path, ".fixed.wav");
    char *sox =
        replacing(format_text("sox --ignore-length %s %s", files.input, files.output), files);
    char *text = format_text("batchwav: if a program is still writing it, let it finish, then "
                             "run again; if not, %s rewrites it whole\n",
                             sox);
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
    switch (failure.refusal) {
    case wav_refusal::rate:
        return resample_hint(path);
    case wav_refusal::encoding:
        return convert_hint(path, true);
    case wav_refusal::wav64:
        return convert_hint(path, false);
    case wav_refusal::size_unfilled:
        return rewrite_hint(path);
    case wav_refusal::none:
    case wav_refusal::other:
        break;
    }
    return nullptr;
}
