// What to try next, for a person whose conversion failed: hints on standard error that look at
// the failed path and what the system said of it.
#ifndef BATCHWAV_HINTS_H
#define BATCHWAV_HINTS_H

#include <cstddef>

// What is known of a failed conversion when its hint is chosen.
struct failure_facts {
    const char *path;          // the file that failed: the sample file or the WAV file
    const char *input_path;    // the sample file's path, as opened
    std::size_t prefix_length; // input_path begins with this many characters of prefix
    const char *argument;      // the argument the prefix was taken from; null when none
    int error;                 // the errno of the failure; 0 when it had none
    bool input_counted;        // the failure came after the counting pass
    bool first_entry;          // the conversion is the table's first
    bool first_failure;        // no conversion of the batch has failed before
};

// Writes at most one hint: what the system said about this file (another program has it open,
// it is read-only), for any failure; otherwise, for the first failure of the batch only, a
// prefix that no path can hold, or the mistakes that a first sample file not found most
// often means.
void print_hint(const failure_facts &facts);

#endif
