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
#include "conversion_settings.h"
#include "entry_comparison.h"
#include "hints.h"
#include "messages.h"
#include "os.h"
#include "path_facts.h"
#include "run_advice.h"
#include "sample_bank.h"
#include "sample_conversion.h"
#include "sheet.h"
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

// The input path of every entry, one a line, in the table's order.
int list_table(const command_line &line) {
    const path_prefix inputs = input_prefix(line.input_dir, line.prefix);
    char *path = nullptr;
    std::size_t capacity = 0;
    for (int index = 0; index < table_size; ++index) {
        const table_entry entry = table_entry_at(index);
        form_entry_path(inputs, sample_name(entry.group, entry.item).text, line.extension, &path,
                        &capacity);
        print_report("%s\n", path);
    }
    const int status = finish_option_output();
    if (line.input_dir == nullptr && line.prefix != nullptr) {
        const table_entry first = table_entry_at(0);
        form_entry_path(inputs, sample_name(first.group, first.item).text, line.extension, &path,
                        &capacity);
        print_list_warning(inputs, path);
    }
    std::free(path);
    return status;
}

// The sheet shows every entry of the table, those the walk never reaches too.
void plan_sheet(const command_line &line) {
    sheet_begin(table_size, line.output_dir, line.back);
    for (int index = 0; index < table_size; ++index) {
        const table_entry entry = table_entry_at(index);
        sheet_plan_entry(entry.group, entry.item);
    }
}

// Each conversion returns what became of its entry; the batch says whether the walk goes on.
int convert_table(const command_line &line) {
    set_conversion_options(line.input_dir, line.output_dir, line.dry_run, line.force);
    if (!line.back) {
        gather_table_sample_files(line.input_dir, line.arg_count, line.prefix);
    }
    batch_begin(table_size, line.keep_going, line.dry_run, line.output_dir, line.back);
    if (line.sheet && !line.dry_run) {
        plan_sheet(line);
    }
    if (line.back && line.dry_run && !line.force) {
        batch_say_existing_samples();
    }
    const auto convert = line.back ? convert_back : convert_sample;
    bank_begin(line.force);
    for (int index = 0; index < table_size; ++index) {
        const table_entry entry = table_entry_at(index);
        if (!batch_record(convert(line.arg_count, line.prefix, entry.group, entry.item))) {
            bank_abandon();
            return batch_end();
        }
    }
    // The way back's new sample files, all ready, are put in place together.
    bool bank_done = true;
    if (line.back) {
        bank_done = line.dry_run ? bank_say_room(line.output_dir) : bank_commit();
    }
    const int status = batch_end();
    return bank_done ? status : EXIT_FAILURE;
}

int run_batch(int argc, char *const *argv) {
    const command_line line = read_command_line(argc, argv);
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
        name_ignored_arguments(line, argv);
        return list_table(line);
    case action::convert:
        break;
    }
    name_ignored_arguments(line, argv);
    set_split_folder(line.split_folder);
    return convert_table(line);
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
