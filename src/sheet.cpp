// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The sheet's bookkeeping and its file: a card for each entry of the table, filled in as the
// batch goes (the figures from the copy pass's blocks, then what became of the entry), and at
// the batch's end the page, written as the outputs are: a new file beside sheet.html, renamed
// onto it once complete. A sheet.html of anyone else's is never replaced.

#include "sheet.h"

#include "messages.h"
#include "os.h"
#include "path_facts.h"
#include "sheet_html.h"
#include "shell_words.h"
#include "sound_match.h"
#include "table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *page_name = "sheet.html";
// What marks a sheet.html as this program's; the page carries it near its top.
constexpr const char *generator_mark = "<meta name=\"generator\" content=\"batchwav ";
constexpr std::size_t head_size = 4096;

// The texts one after the other, in new memory: made for each card, so not through printf.
char *joined(const char *first, const char *second, const char *third) {
    const std::size_t lengths[3] = {std::strlen(first), std::strlen(second), std::strlen(third)};
    auto *text = static_cast<char *>(std::malloc(lengths[0] + lengths[1] + lengths[2] + 1));
    if (text == nullptr) {
        out_of_memory();
    }
    std::memcpy(text, first, lengths[0]);
    std::memcpy(text + lengths[0], second, lengths[1]);
    std::memcpy(text + lengths[0] + lengths[1], third, lengths[2] + 1);
    return text;
}

char *copy_of(const char *text) {
    return joined(text != nullptr ? text : "", "", "");
}

// `name` in `folder` (null: the current directory), with a separator added when the folder
// lacks one, and `extension` after it.
char *path_in(const char *folder, const char *name, const char *extension = "") {
    if (folder == nullptr) {
        return joined(name, extension, "");
    }
    const std::size_t length = std::strlen(folder);
    const bool separated = length == 0 || os_is_separator(folder[length - 1]);
    const char separator[2] = {os_separator_for(folder, length), '\0'};
    char *file = joined(name, extension, "");
    char *path = joined(folder, separated ? "" : separator, file);
    std::free(file);
    return path;
}

// The first `length` characters of `text`; null for none (the current directory).
char *folder_copy(const char *text, std::size_t length) {
    return length > 0 ? format_text("%.*s", static_cast<int>(length), text) : nullptr;
}

char *outputs_folder(const char *output_dir) {
    return output_dir != nullptr ? copy_of(output_dir) : nullptr;
}

// The folder the way back reads its WAV files from: -i's, or the prefix's folder part.
char *inputs_folder(const path_prefix &inputs) {
    const std::size_t length =
        inputs.input_dir ? inputs.length : directory_part_length(inputs.text, inputs.length);
    return folder_copy(inputs.text, length);
}

// Whether the head of the open file carries the generator mark.
bool carries_mark(int descriptor) {
    char head[head_size + 1];
    const long long got =
        os_read_input(descriptor, reinterpret_cast<unsigned char *>(head), head_size);
    if (got < 0) {
        return false;
    }
    head[got] = '\0';
    return std::strstr(head, generator_mark) != nullptr;
}

void say_left(const char *path) {
    print_message(message_level::warning,
                  "batchwav: warning: %s was not written by batchwav: it is left as it is, and no "
                  "sheet was written; give --sheet=FILE to write it elsewhere\n",
                  shown_name(path, shown_slot::first));
}

bool say_failed(const char *path, int error) {
    print_message(message_level::reason, "batchwav: %s: %s; no sheet was written\n",
                  shown_name(path, shown_slot::first), os_error_text(error != 0 ? error : EIO));
    return false;
}

// What stands at the page's path.
enum class page_place {
    nothing,
    ours,          // a page of this program's, which may be replaced
    someone_elses, // a file without the mark, a directory, a FIFO or device: left as it is
    unreadable,    // a path that cannot be looked at (said on standard error)
};

page_place look_at_page(const os_folder &folder, const char *path) {
    bool not_regular = false;
    os_file_info info{};
    errno = 0;
    const int descriptor = os_open_input(folder, path, &not_regular, &info);
    const int error = errno;
    if (descriptor < 0) {
        // Windows refuses to open a directory as a file (EACCES) rather than saying what it is.
        if (not_regular || error == EISDIR || os_is_directory(path)) {
            return page_place::someone_elses;
        }
        if (error == ENOENT) {
            return page_place::nothing;
        }
        say_failed(path, error);
        return page_place::unreadable;
    }
    const bool marked = carries_mark(descriptor);
    os_close_file(descriptor);
    return marked ? page_place::ours : page_place::someone_elses;
}

// The page's bytes into a new file beside it, renamed onto it once complete. It is not made to
// reach the disk first, as a sample file that replaces another is: a page lost in a crash is
// made again by the next run, and the wait would cost more than making it.
// The new page beside the sheet, under a name of its own: the process number and a random
// part, made only where nothing is (a leftover of a run that was killed, or another run's page,
// is never touched), tried again under another name when one is taken. Its descriptor, or -1
// with errno set; *new_path is the name last tried.
int open_new_page(const os_folder &folder, const char *path, char **new_path) {
    bool is_input = false;
    int output = -1;
    for (int attempt = 0; attempt < 16 && output < 0; ++attempt) {
        std::free(*new_path);
        *new_path = format_text("%s.batchwav-%lu-%08lx", path, os_process_number(),
                                os_random_number() & 0xffffffffUL);
        errno = 0;
        output = os_open_output(folder, *new_path, discard_lines_for(*new_path),
                                os_output_mode::new_file, nullptr, &is_input);
        // Held from now on, so that a later run never takes it for a leftover; one that such a
        // run is taking meanwhile is let go, for another name.
        const int held = output >= 0 ? os_hold_output(output) : 0;
        if (held != 0) {
            os_close_output_unneeded(output);
            output = -1;
            errno = held;
        }
        if (output < 0 && errno != EEXIST) {
            break;
        }
    }
    return output;
}

// What became of the page.
enum class page_fate { written, left, failed };

// The page put in place: over a sheet of this program's (`replace`), else only where nothing
// is, so that a file someone put there since the look is never replaced (and is left, as one
// there before would be). A second name the page keeps beside it is named.
page_fate put_page(int output, const char *path, const char *new_path, bool replace) {
    int left = 0;
    errno = 0;
    const bool placed = os_close_output_to(output, path, replace, &left) == 0;
    const int error = errno;
    if (placed && left != 0) {
        print_message(message_level::reason,
                      "batchwav: %s: a second name of the new sheet %s, left behind: it could "
                      "not be removed: %s\n",
                      shown_name(new_path, shown_slot::first), shown_name(path, shown_slot::second),
                      os_error_text(left));
        return page_fate::failed;
    }
    if (!placed && error == EEXIST) {
        say_left(path);
        return page_fate::left;
    }
    if (!placed) {
        say_failed(path, error);
        os_discard_output();
    }
    return placed ? page_fate::written : page_fate::failed;
}

page_fate write_page(const os_folder &folder, const char *path, const page_text &page,
                     bool replace) {
    char *new_path = nullptr;
    const int output = open_new_page(folder, path, &new_path);
    bool written = output >= 0;
    int error = errno;
    // A new page that could not be made is named, not the sheet it was to replace.
    const char *failed = written ? path : new_path;
    if (written) {
        errno = 0;
        written = os_write_output(output, reinterpret_cast<const unsigned char *>(page.text),
                                  page.length) == 0;
        error = errno;
        if (!written) {
            os_close_file(output);
        }
    }
    if (written) {
        const page_fate fate = put_page(output, path, new_path, replace);
        std::free(new_path);
        return fate;
    }
    say_failed(failed, error);
    os_discard_output();
    std::free(new_path);
    return page_fate::failed;
}

// Whether the figures hold the whole of a sound of some samples.
bool whole_sound(const sound_figures &figures) {
    return figures.columns > 0 && figures.length == figures.expected;
}

// The figures of the sample file at `path`, in `folder`: false when it cannot be read whole,
// and the card draws only what it has.
bool read_sample_sound(const os_folder &folder, const char *path, sound_figures *figures) {
    bool not_regular = false;
    os_file_info info{};
    const int descriptor = os_open_input(folder, path, &not_regular, &info);
    if (descriptor < 0) {
        return false;
    }
    unsigned char block[16384];
    begin_figures(figures, static_cast<std::uint64_t>(info.size));
    long long got = 0;
    while ((got = os_read_input(descriptor, block, sizeof block)) > 0) {
        take_figures(figures, block, static_cast<std::size_t>(got));
    }
    os_close_file(descriptor);
    return got == 0 && whole_sound(*figures);
}

// The figures of the WAV file at `path` as -b takes it, and how it is made: false when it cannot
// be read whole as a sound.
bool read_wav_sound(const os_folder &folder, const char *path, sound_figures *figures,
                    wav_layout *layout) {
    bool not_regular = false;
    os_file_info info{};
    const int descriptor = os_open_input(folder, path, &not_regular, &info);
    if (descriptor < 0) {
        return false;
    }
    bool heard = false;
    const bool read = read_sound_figures(descriptor, info.size, figures, layout, &heard);
    os_close_file(descriptor);
    return read && heard;
}

// A dry run of the way back: a sample file that would change is drawn as the bank holds it now.
void look_at_bank(const sheet_state &sheet, sheet_card *card) {
    const bool would_change = card->sample == sample_fate::replaced ||
                              (card->sample == sample_fate::refused && card->heard);
    if (!would_change) {
        return;
    }
    char *path = path_in(sheet.sample_folder, card->name, ".sap");
    card->compared = read_sample_sound(sheet.outputs, path, &card->present);
    std::free(path);
}

// A dry run forwards writes no WAV file: the card draws the sound the run would write, read
// from its sample file, and above it that of a WAV file there that it would replace or keeps,
// which is what the card plays.
void look_at_wav_files(const sheet_state &sheet, const conversion_outcome &outcome,
                       sheet_card *card) {
    card->wav = outcome.wav;
    if (card->state == card_state::failed) {
        return;
    }
    if (card->state == card_state::kept) {
        card->present = outcome.figures;
        card->compared = outcome.kept_heard;
    } else if (outcome.wav == wav_fate::replaced) {
        card->compared =
            read_wav_sound(sheet.outputs, card->wav_path, &card->present, &card->layout);
    }
    card->figures = {};
    card->foreseen = read_sample_sound(os_no_folder(), card->source_path, &card->figures);
}

} // namespace

sheet_state sheet_begin(const run_settings &run) {
    sheet_state sheet{};
    if (!run.sheet) {
        return sheet;
    }
    sheet.asked = true;
    sheet.making_samples = run.back;
    sheet.dry_run = run.dry_run;
    sheet.sample_folder = run.output_dir;
    sheet.outputs = run.outputs;
    sheet.wav_folder = run.output_dir;
    if (run.sheet_file != nullptr) {
        sheet.page_path = copy_of(run.sheet_file);
        sheet.page_folder = folder_copy(
            run.sheet_file, directory_part_length(run.sheet_file, std::strlen(run.sheet_file)));
    } else {
        // Beside the WAV files it plays, so that it travels with them.
        sheet.page_folder = run.back ? inputs_folder(run.inputs) : outputs_folder(run.output_dir);
        sheet.page_path = path_in(sheet.page_folder, page_name);
    }
    const auto entries = static_cast<std::size_t>(run.walk_length);
    sheet.cards = static_cast<sheet_card *>(std::calloc(entries, sizeof *sheet.cards));
    if (sheet.cards == nullptr && entries > 0) {
        out_of_memory();
    }
    sheet.card_count = run.walk_length;
    for (int index = 0; index < run.walk_length; ++index) {
        const table_entry &entry = run.walk[index];
        sheet_card &card = sheet.cards[index];
        std::memcpy(card.name, sample_name(entry.group, entry.item).text, sizeof card.name);
        card.group = entry.group;
        card.state = card_state::not_reached;
    }
    return sheet;
}

void sheet_take_outcome(sheet_state *sheet, const conversion_outcome &outcome) {
    if (!sheet->asked || outcome.walk_index < 0 || outcome.walk_index >= sheet->card_count) {
        return;
    }
    sheet_card &card = sheet->cards[outcome.walk_index];
    card.source_path = copy_of(outcome.input_path);
    if (sheet->making_samples) {
        card.wav_path = copy_of(outcome.input_path);
    } else {
        card.wav_path = path_in(sheet->wav_folder, card.name, ".wav");
    }
    card.sample = outcome.sample;
    card.layout = outcome.sound_layout;
    const bool kept = outcome.wav == wav_fate::kept_edit || outcome.wav == wav_fate::kept_users;
    if (outcome.done) {
        card.state = card_state::done;
        card.figures = outcome.figures;
    } else if (kept) {
        card.state = card_state::kept;
        card.kept_as = outcome.wav;
        card.heard = outcome.kept_heard;
        card.figures = outcome.figures;
        card.failed_path = copy_of(outcome.path);
    } else {
        card.state = card_state::failed;
        card.failed_path = copy_of(outcome.path);
        card.reason = copy_of(outcome.reason);
        // A dry run's refusal waits until the whole sound is taken, for the sheet.
        card.heard = outcome.exists_already && whole_sound(outcome.figures);
        card.figures = outcome.figures;
    }
    if (sheet->dry_run && sheet->making_samples) {
        look_at_bank(*sheet, &card);
    } else if (sheet->dry_run) {
        look_at_wav_files(*sheet, outcome, &card);
    }
}

bool sheet_write(const sheet_state &sheet) {
    if (!sheet.asked) {
        return true;
    }
    const char *path = sheet.page_path;
    const page_place place = look_at_page(sheet.outputs, path);
    // A sheet.html of someone else's, left as it is, is no failure of the batch.
    bool written = place == page_place::someone_elses;
    if (place == page_place::someone_elses) {
        say_left(path);
    } else if (place != page_place::unreadable) {
        page_text page = compose_sheet(sheet.cards, sheet.card_count,
                                       {sheet.making_samples, sheet.dry_run, sheet.page_folder});
        const page_fate fate = write_page(sheet.outputs, path, page, place == page_place::ours);
        written = fate != page_fate::failed;
        std::free(page.text);
        if (fate == page_fate::written && sheet.dry_run) {
            print_message(message_level::warning,
                          "batchwav: the dry run wrote nothing but the sheet, %s\n",
                          shown_name(path, shown_slot::first));
        }
    }
    return written;
}

void sheet_free(sheet_state *sheet) {
    for (int i = 0; i < sheet->card_count; ++i) {
        std::free(sheet->cards[i].source_path);
        std::free(sheet->cards[i].failed_path);
        std::free(sheet->cards[i].reason);
        std::free(sheet->cards[i].wav_path);
    }
    std::free(sheet->page_path);
    std::free(sheet->page_folder);
    std::free(sheet->cards);
    *sheet = {};
}
