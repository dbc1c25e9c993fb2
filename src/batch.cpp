// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The batch's bookkeeping and its one decision: its position in the table, the failures by
// name, whether the walk goes on after a failure, the line that says where a stopped batch
// stopped, and the summary of one that went on past its failures.

#include "batch.h"

#include "hints.h"
#include "messages.h"
#include "os.h"
#include "run_advice.h"
#include "sheet.h"
#include "table.h"

#include <cstdlib>
#include <cstring>

namespace {

int batch_size;
const char *output_folder; // -o's folder; null for the current directory
bool back;                 // the outputs are sample files
bool keep_going;
bool dry_run;
int conversions_done; // recorded so far, the failed ones included
bool output_created;  // a conversion of this batch created its output
bool stopped;
char *failed_names; // seven characters for each name, its NUL included
std::size_t failed_names_capacity;
int failures;
int replaceable; // a dry run's sample files there already, which -f would replace

const char *failed_name(int index) {
    return failed_names + static_cast<std::size_t>(index) * 7;
}

// The names of the conversions that failed, ten a line; a dry run says what could not be.
void sum_up_failures() {
    if (dry_run && replaceable > 0) {
        print_message(message_level::reason,
                      "batchwav: %d of %d can be converted with -f (--force); %d cannot:\n",
                      batch_size - failures, batch_size, failures);
    } else if (dry_run) {
        print_message(message_level::reason, "batchwav: %d of %d can be converted; %d cannot:\n",
                      batch_size - failures, batch_size, failures);
    } else {
        print_message(message_level::reason, "batchwav: %d of %d converted; %d failed:\n",
                      batch_size - failures, batch_size, failures);
    }
    for (int i = 0; i < failures; ++i) {
        const bool line_start = i % 10 == 0;
        const bool line_end = i % 10 == 9 || i + 1 == failures;
        print_message(message_level::reason, "%s %s", line_start ? "batchwav:  " : "",
                      failed_name(i));
        if (line_end) {
            print_message_text(message_level::reason, "\n");
        }
    }
}

void keep_failed_name(const char *name) {
    const std::size_t offset = static_cast<std::size_t>(failures) * 7;
    reserve_bytes(&failed_names, &failed_names_capacity, offset + 7);
    std::memcpy(failed_names + offset, name, 6);
    failed_names[offset + 6] = '\0';
    ++failures;
}

} // namespace

void batch_begin(int size, bool keep_going_on_failure, bool checking_only, const char *output_dir,
                 bool writing_samples) {
    back = writing_samples;
    batch_size = size;
    output_folder = output_dir;
    keep_going = keep_going_on_failure || checking_only;
    dry_run = checking_only;
    conversions_done = 0;
    output_created = false;
    stopped = false;
    failures = 0;
    replaceable = 0;
}

void batch_say_existing_samples() {
    char *path = nullptr;
    std::size_t capacity = 0;
    int existing = 0;
    const path_prefix folder = folder_prefix(output_folder != nullptr ? output_folder : "");
    for (int index = 0; index < table_size; ++index) {
        const table_entry entry = table_entry_at(index);
        form_entry_path(folder, sample_name(entry.group, entry.item).text, ".sap", &path,
                        &capacity);
        existing += os_is_file(path) ? 1 : 0;
    }
    std::free(path);
    if (existing > 0) {
        print_message(message_level::reason,
                      "batchwav: %d of the sample files exist%s already: -f (--force) would "
                      "replace them\n",
                      existing, existing == 1 ? "s" : "");
    }
}

bool batch_record(const conversion_outcome &outcome) {
    sheet_take_outcome(outcome);
    ++conversions_done;
    output_created = output_created || outcome.output_opened;
    if (outcome.done) {
        return true;
    }
    if (outcome.exists_already) {
        ++replaceable;
        return true;
    }
    const failure_facts facts{&outcome, output_created, conversions_done == 1, failures == 0,
                              !keep_going};
    if (!keep_going && back) {
        // The way back puts its files in place only at the end, all together.
        print_message(message_level::reason,
                      "batchwav: stopped at file %d of %d (%s); no sample file was written or "
                      "replaced\n",
                      conversions_done, batch_size, outcome.name);
    } else if (!keep_going) {
        print_message(message_level::reason,
                      "batchwav: stopped at file %d of %d (%s); %d converted\n", conversions_done,
                      batch_size, outcome.name, conversions_done - 1);
    }
    if (!keep_going) {
        print_hint(facts);
        stopped = true;
        return false;
    }
    print_hint(facts);
    keep_failed_name(outcome.name);
    return true;
}

int batch_end() {
    const bool failed = failures > 0 || stopped || replaceable > 0;
    bool refused = false;
    if (failures > 0) {
        sum_up_failures();
        if (failures == batch_size) {
            print_first_hint_again();
        }
    }
    // A dry run promises only what the real run can do: the folder must take the outputs.
    if (dry_run && !stopped) {
        refused = print_unwritable_folder(output_folder, back);
    }
    if (dry_run && !stopped && failures == 0 && !refused) {
        // A check that found nothing wrong says so, rather than nothing; what -f would do
        // is no failure of the files, but the run as given would refuse it.
        print_message(message_level::reason, "batchwav: all %d can be converted%s\n", batch_size,
                      replaceable > 0 ? " with -f (--force)" : "");
    }
    const bool sheet_written = sheet_write();
    // Said last; a lost report is a failure even when every file was converted.
    const bool lost = report_lost();
    return failed || refused || !sheet_written || lost ? EXIT_FAILURE : EXIT_SUCCESS;
}
