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

#include <cstdlib>
#include <cstring>

namespace {

const char *failed_name(const batch_state &batch, int index) {
    return batch.failed_names + static_cast<std::size_t>(index) * 7;
}

// The names of the conversions that failed, ten a line; a dry run says what could not be.
void sum_up_failures(const batch_state &batch) {
    const int batch_size = batch.size;
    const int failures = batch.failures;
    const bool dry_run = batch.run->dry_run;
    if (dry_run && batch.replaceable > 0) {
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
    if (outcome.done) {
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
        // The way back puts its files in place only at the end, all together.
        print_message(message_level::reason,
                      "batchwav: stopped at file %d of %d (%s); no sample file was written or "
                      "replaced\n",
                      done, batch->size, outcome.name);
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
    const bool failed = batch.failures > 0 || batch.stopped || batch.replaceable > 0;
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
    if (dry_run && !batch.stopped && batch.failures == 0 && !refused) {
        // A check that found nothing wrong says so, rather than nothing; what -f would do
        // is no failure of the files, but the run as given would refuse it.
        print_message(message_level::reason, "batchwav: all %d can be converted%s\n", batch.size,
                      batch.replaceable > 0 ? " with -f (--force)" : "");
    }
    return failed || refused;
}

int batch_status(bool failed, bool written) {
    // Said last; a lost report is a failure even when every file was converted.
    const bool lost = report_lost();
    return failed || !written || lost ? EXIT_FAILURE : EXIT_SUCCESS;
}

void batch_free(batch_state *batch) {
    std::free(batch->failed_names);
    hints_free(&batch->hints);
    *batch = {};
}
