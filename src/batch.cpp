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
#include "table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int kept_count(const batch_state &batch) {
    return batch.wav_files.kept_edits.count + batch.wav_files.kept_users.count;
}

const char *failed_name(const batch_state &batch, int index) {
    return batch.failed_names + static_cast<std::size_t>(index) * 7;
}

// The names of the conversions that failed, ten a line; a dry run says what could not be.
void sum_up_failures(const batch_state &batch) {
    const int batch_size = batch.size;
    const int failures = batch.failures;
    const bool dry_run = batch.run->dry_run;
    // The kept WAV files are no failures, nor converted: the end names them apart.
    const int converted = batch_size - failures - kept_count(batch);
    if (dry_run && batch.replaceable > 0) {
        print_message(message_level::reason,
                      "batchwav: %d of %d can be converted with -f (--force); %d cannot:\n",
                      converted, batch_size, failures);
    } else if (dry_run) {
        print_message(message_level::reason, "batchwav: %d of %d can be converted; %d cannot:\n",
                      converted, batch_size, failures);
    } else {
        print_message(message_level::reason, "batchwav: %d of %d converted; %d failed:\n",
                      converted, batch_size, failures);
    }
    for (int i = 0; i < failures; ++i) {
        const bool line_start = i % 10 == 0;
        const bool line_end = i % 10 == 9 || i + 1 == failures;
        print_message(message_level::reason, "%s %s", line_start ? "batchwav:  " : "",
                      failed_name(batch, i));
        if (line_end) {
            print_message_text(message_level::reason, "\n");
        }
    }
}

void keep_failed_name(batch_state *batch, const char *name) {
    const std::size_t offset = static_cast<std::size_t>(batch->failures) * 7;
    reserve_bytes(&batch->failed_names, &batch->failed_names_capacity, offset + 7);
    std::memcpy(batch->failed_names + offset, name, 6);
    batch->failed_names[offset + 6] = '\0';
    ++batch->failures;
}

void add_name(name_list *list, const char *name) {
    const std::size_t offset = static_cast<std::size_t>(list->count) * 7;
    reserve_bytes(&list->names, &list->capacity, offset + 7);
    std::memcpy(list->names + offset, name, 6);
    list->names[offset + 6] = '\0';
    ++list->count;
}

// Forwards, the WAV file of an entry done, or kept as it is.
void tally_wav_file(wav_tally *tally, const conversion_outcome &outcome) {
    const wav_fate fate = outcome.wav;
    if (fate == wav_fate::kept_edit) {
        add_name(&tally->kept_edits, outcome.name);
    } else if (fate == wav_fate::kept_users) {
        add_name(&tally->kept_users, outcome.name);
    } else if (!outcome.done) {
        return;
    } else if (fate == wav_fate::made) {
        add_name(&tally->made, outcome.name);
    } else if (fate == wav_fate::replaced) {
        add_name(&tally->replaced, outcome.name);
    } else if (fate == wav_fate::unchanged) {
        ++tally->unchanged;
    }
}

bool is_kept(const conversion_outcome &outcome) {
    return outcome.wav == wav_fate::kept_edit || outcome.wav == wav_fate::kept_users;
}

// "LABEL: NAME NAME ...", on one line, when the list holds any.
void print_name_list(const char *label, const name_list &list) {
    if (list.count == 0) {
        return;
    }
    print_message(message_level::reason, "batchwav: %s:", label);
    for (int i = 0; i < list.count; ++i) {
        print_message(message_level::reason, " %s", list.names + static_cast<std::size_t>(i) * 7);
    }
    print_message_text(message_level::reason, "\n");
}

// What became of the WAV files, when the run replaced or kept any (a dry run: met any there):
// the counts, then the names of the ones that change or are kept, and what to do with those.
void sum_up_wav_files(const batch_state &batch) {
    const wav_tally &tally = batch.wav_files;
    const bool dry_run = batch.run->dry_run;
    const int kept = kept_count(batch);
    const bool met = tally.replaced.count > 0 || kept > 0 || (dry_run && tally.unchanged > 0);
    if (batch.run->back || !met) {
        return;
    }
    char parts[128] = "";
    std::size_t used = 0;
    const int counts[] = {tally.made.count, tally.replaced.count, tally.unchanged, kept};
    const char *words[] = {"new", "replaced", "unchanged", "kept"};
    for (int i = 0; i < 4; ++i) {
        if (counts[i] != 0) {
            used +=
                static_cast<std::size_t>(std::snprintf(parts + used, sizeof parts - used, "%s%d %s",
                                                       used > 0 ? ", " : "", counts[i], words[i]));
        }
    }
    const int total = counts[0] + counts[1] + counts[2] + counts[3];
    print_message(message_level::reason, "batchwav: %d WAV file%s%s: %s\n", total,
                  total == 1 ? "" : "s", dry_run ? " would be" : "", parts);
    if (dry_run) {
        print_name_list("new", tally.made);
    }
    print_name_list("replaced", tally.replaced);
    print_name_list("kept as edits (changed after their sample files were)", tally.kept_edits);
    print_name_list("kept as yours (in another form, with another sound)", tally.kept_users);
    if (kept > 0) {
        print_message(message_level::hint,
                      "batchwav: take the kept files back with -b, or give -f to replace them\n");
    }
}

void free_name_list(name_list *list) {
    std::free(list->names);
    *list = {};
}

} // namespace

batch_state batch_begin(const run_settings *run) {
    batch_state batch{};
    batch.run = run;
    batch.size = run->walk_length;
    batch.keep_going = run->keep_going || run->dry_run;
    batch.hints = hints_begin(*run);
    return batch;
}

bool batch_record(batch_state *batch, const conversion_outcome &outcome) {
    ++batch->conversions_done;
    batch->output_created = batch->output_created || outcome.output_opened;
    if (!batch->run->back) {
        tally_wav_file(&batch->wav_files, outcome);
    }
    if (outcome.done || is_kept(outcome)) {
        return true;
    }
    if (outcome.exists_already) {
        ++batch->replaceable;
        return true;
    }
    const int done = batch->conversions_done;
    const failure_facts facts{&outcome, batch->output_created, done == 1, batch->failures == 0,
                              !batch->keep_going};
    if (!batch->keep_going && batch->run->back) {
        // The way back puts its files in place only at the end, all together; a new file it
        // could not remove is named already.
        print_message(message_level::reason,
                      "batchwav: stopped at file %d of %d (%s); no sample file was %s\n", done,
                      batch->size, outcome.name,
                      outcome.left_behind ? "replaced, and a temporary file is left behind"
                                          : "written or replaced");
    } else if (!batch->keep_going && kept_count(*batch) > 0) {
        const int kept = kept_count(*batch);
        print_message(message_level::reason,
                      "batchwav: stopped at file %d of %d (%s); %d converted, %d kept\n", done,
                      batch->size, outcome.name, done - 1 - kept, kept);
    } else if (!batch->keep_going) {
        print_message(message_level::reason,
                      "batchwav: stopped at file %d of %d (%s); %d converted\n", done, batch->size,
                      outcome.name, done - 1);
    }
    if (!batch->keep_going) {
        print_hint(&batch->hints, facts);
        batch->stopped = true;
        return false;
    }
    print_hint(&batch->hints, facts);
    keep_failed_name(batch, outcome.name);
    return true;
}

bool batch_sum_up(const batch_state &batch) {
    const bool dry_run = batch.run->dry_run;
    const bool failed =
        batch.failures > 0 || batch.stopped || batch.replaceable > 0 || kept_count(batch) > 0;
    bool refused = false;
    if (batch.failures > 0) {
        sum_up_failures(batch);
        if (batch.failures == batch.size) {
            print_first_hint_again(batch.hints);
        }
    }
    // A dry run promises only what the real run can do: the folder must take the outputs.
    if (dry_run && !batch.stopped) {
        refused = print_unwritable_folder(batch.run->output_dir, batch.run->back);
    }
    if (dry_run && !batch.stopped && batch.failures == 0 && kept_count(batch) == 0 && !refused) {
        // A check that found nothing wrong says so, rather than nothing; what -f would do
        // is no failure of the files, but the run as given would refuse it.
        print_message(message_level::reason, "batchwav: all %d can be converted%s\n", batch.size,
                      batch.replaceable > 0 ? " with -f (--force)" : "");
    }
    sum_up_wav_files(batch);
    return failed || refused;
}

int batch_status(bool failed, bool written) {
    // Said last; a lost report is a failure even when every file was converted.
    const bool lost = report_lost();
    return failed || !written || lost ? EXIT_FAILURE : EXIT_SUCCESS;
}

void batch_free(batch_state *batch) {
    std::free(batch->failed_names);
    free_name_list(&batch->wav_files.made);
    free_name_list(&batch->wav_files.replaced);
    free_name_list(&batch->wav_files.kept_edits);
    free_name_list(&batch->wav_files.kept_users);
    hints_free(&batch->hints);
    *batch = {};
}
