// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// batchwav: converts the fixed table of 140 signed 8-bit sample files into WAV files in the
// working directory or the -o folder, and with -b the table's WAV files back into sample files.
// The options may stand anywhere; the optional prefix, the first argument that is no option,
// puts its first token in front of every input path (or -i names the folder whole).
// Here: the driver alone. The entry point, the dispatch of what the command line asks for
// (command_line.h), and the walk over the table (table.h), which hands each conversion's
// outcome to the batch.

#include "back_conversion.h"
#include "batch.h"
#include "command_line.h"
#include "entry_files.h"
#include "hints.h"
#include "leftovers.h"
#include "messages.h"
#include "os.h"
#include "path_facts.h"
#include "run.h"
#include "run_advice.h"
#include "sample_bank.h"
#include "sample_conversion.h"
#include "sheet.h"
#include "shell_words.h"
#include "table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// --help, --version and --list have nothing to do but write: a report that could not be
// written, or had nowhere to go, is their failure, said as a conversion's lost report is. A
// reader that went away (batchwav -l | head -1) took what it wanted, as with the report.
int finish_option_output() {
    flush_report();
    return report_lost() ? EXIT_FAILURE : EXIT_SUCCESS;
}

// The input path of every entry of the walk, one a line, in its order.
int list_table(const run_settings &run, const command_line &line) {
    char *path = nullptr;
    std::size_t capacity = 0;
    for (int index = 0; index < run.walk_length; ++index) {
        const table_entry &entry = run.walk[index];
        form_entry_path(run.inputs, sample_name(entry.group, entry.item).text, run.input_extension,
                        &path, &capacity);
        print_report("%s\n", path);
    }
    const int status = finish_option_output();
    if (line.input_dir == nullptr && line.prefix != nullptr && run.walk_length > 0) {
        const table_entry &first = run.walk[0];
        form_entry_path(run.inputs, sample_name(first.group, first.item).text, run.input_extension,
                        &path, &capacity);
        print_list_warning(run.inputs, path);
    }
    std::free(path);
    return status;
}

// The walk: each conversion returns what became of its entry, which goes to the sheet, the
// bank and the batch; the batch says whether the walk goes on.
bool walk_table(const run_settings &run, batch_state *batch, sheet_state *sheet,
                sample_bank *bank) {
    const auto convert = run.back ? convert_back : convert_sample;
    entry_files entry = new_entry(&run);
    bool went_on = true;
    for (int index = 0; index < run.walk_length && went_on; ++index) {
        const conversion_outcome outcome = convert(&entry, index);
        sheet_take_outcome(sheet, outcome);
        bank_take(bank, outcome);
        went_on = batch_record(batch, outcome);
    }
    free_entry(&entry);
    return went_on;
}

int convert_table(const run_settings &run) {
    batch_state batch = batch_begin(&run);
    sheet_state sheet = sheet_begin(run);
    sample_bank bank = bank_begin(run);
    // What runs that ended left in these folders goes first, so that none is taken for a file
    // of this run's, and a dry run names what the run would remove.
    leftover_sweep sweep = sweep_leftovers(run, sheet.asked ? sheet.page_path : nullptr);
    bool bank_done = true;
    bool bank_whole = false;
    if (!walk_table(run, &batch, &sheet, &bank)) {
        bank_abandon(&bank);
    } else if (run.back) {
        // The way back's new sample files, all ready, are put in place together; a dry run says
        // what the run would do with them.
        if (run.dry_run) {
            bank_say_would_write(bank);
        }
        bank_done = run.dry_run ? bank_say_room(bank, run.outputs, run.output_dir)
                                : bank_commit(&bank, run.outputs);
        bank_whole = bank_done && !run.dry_run;
    }
    const bool failed = batch_sum_up(batch);
    end_sweep(&sweep, bank_whole && !failed);
    const bool sheet_written = sheet_write(sheet);
    const int status = batch_status(failed, sheet_written);
    sheet_free(&sheet);
    bank_free(&bank);
    batch_free(&batch);
    return bank_done ? status : EXIT_FAILURE;
}

int run_command_line(const command_line &line, char *const *argv) {
    const os_start start = os_prepare_process();
    if (start.error != 0) {
        say_failed_start(start.failed_descriptor, start.error);
        return EXIT_FAILURE;
    }
    // Whatever runs, it still writes to the null device in its place, so that no WAV file can
    // get the report's text.
    if (!start.output_open) {
        report_closed_at_start();
    }
    switch (line.what) {
    case action::show_help:
        print_usage();
        return finish_option_output();
    case action::show_version:
        print_report("%s", "batchwav " BATCHWAV_VERSION "\n");
        return finish_option_output();
    case action::unreadable_argument:
        return say_unreadable_argument(line);
    case action::usage_error:
        return say_usage_error(line);
    case action::list:
    case action::convert:
        break;
    }
    name_ignored_arguments(line, argv);
    run_settings run{};
    make_run(line, &run);
    if (line.what == action::list) {
        return list_table(run, line);
    }
    // Opened once, so that a folder moved during the walk takes no output elsewhere.
    const int error = open_outputs_folder(&run);
    if (error != 0) {
        print_message(
            message_level::reason, "batchwav: %s: %s\n",
            shown_name(run.output_dir != nullptr ? run.output_dir : ".", shown_slot::first),
            os_error_text(error));
    } else if (!run.back) {
        gather_known_samples(&run);
    }
    const int status = error != 0 ? EXIT_FAILURE : convert_table(run);
    free_run(&run);
    return status;
}

int run_batch(int argc, char *const *argv) {
    command_line line = read_command_line(argc, argv);
    const int status = run_command_line(line, argv);
    free_command_line(&line);
    return status;
}

} // namespace

#ifdef _WIN32
// The arguments in UTF-8; one that is not valid UTF-16 stays null.
int wmain(int argc, wchar_t **argv) {
    auto **arguments =
        static_cast<char **>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char *)));
    if (arguments == nullptr) {
        out_of_memory();
    }
    for (int i = 0; i < argc; ++i) {
        arguments[i] = os_utf8_argument(argv[i]);
    }
    return run_batch(argc, arguments);
}
#else
int main(int argc, char **argv) {
    return run_batch(argc, argv);
}
#endif
