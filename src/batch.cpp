// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The batch's bookkeeping: its position in the table, the failures by name, the line that says
// where a stopped batch stopped, and the summary of one that went on past its failures.

#include "batch.h"

#include "messages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int batch_size;
bool keep_going;
bool dry_run;
int conversions_begun;
char current_name[7];
char (*failed_names)[7]; // batch_size entries
int failures;

// The names of the conversions that failed, ten a line; a dry run says what could not be.
void sum_up_failures() {
    if (dry_run) {
        print_stream(stderr, "batchwav: %d of %d can be converted; %d cannot:\n",
                     batch_size - failures, batch_size, failures);
    } else {
        print_stream(stderr, "batchwav: %d of %d converted; %d failed:\n", batch_size - failures,
                     batch_size, failures);
    }
    for (int i = 0; i < failures; ++i) {
        const bool line_start = i % 10 == 0;
        const bool line_end = i % 10 == 9 || i + 1 == failures;
        print_stream(stderr, "%s %s", line_start ? "batchwav:  " : "", failed_names[i]);
        if (line_end) {
            print_text(stderr, "\n");
        }
    }
}

} // namespace

void batch_begin(int size, bool keep_going_on_failure, bool checking_only) {
    batch_size = size;
    keep_going = keep_going_on_failure || checking_only;
    dry_run = checking_only;
    conversions_begun = 0;
    failures = 0;
    std::free(failed_names);
    failed_names = static_cast<char(*)[7]>(std::calloc(static_cast<std::size_t>(size), 7));
    if (failed_names == nullptr) {
        print_stream(stderr, "batchwav: %s\n", std::strerror(ENOMEM));
        std::exit(EXIT_FAILURE);
    }
}

void batch_next(const char *sample_name) {
    ++conversions_begun;
    std::strncpy(current_name, sample_name, sizeof current_name - 1);
}

void batch_failed(failure_facts facts) {
    facts.first_entry = conversions_begun == 1;
    facts.first_failure = failures == 0;
    facts.stops_batch = !keep_going;
    if (!keep_going) {
        print_stream(stderr, "batchwav: stopped at file %d of %d (%s); %d converted\n",
                     conversions_begun, batch_size, current_name, conversions_begun - 1);
        print_hint(facts);
        report_lost();
        std::exit(EXIT_FAILURE);
    }
    print_hint(facts);
    if (failures < batch_size) {
        std::memcpy(failed_names[failures], current_name, sizeof current_name);
        ++failures;
    }
}

int batch_end() {
    const bool failed = failures > 0;
    if (failed) {
        sum_up_failures();
        if (failures == batch_size) {
            print_first_hint_again();
        }
    }
    // Said last; a lost report is a failure even when every file was converted.
    const bool lost = report_lost();
    return failed || lost ? EXIT_FAILURE : EXIT_SUCCESS;
}
