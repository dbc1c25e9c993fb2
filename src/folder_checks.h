// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// The command line's folders, looked at before anything is touched: -i's and -o's must be
// there, and be spelled as a folder can be; -i beside a prefix, and a prefix that reads no
// sample file, may be a folder that the shell split at its white space, or the sample files a
// pattern expanded into. What is wrong, and the usage error's words for it, what to type
// instead.
#ifndef BATCHWAV_FOLDER_CHECKS_H
#define BATCHWAV_FOLDER_CHECKS_H

// What is wrong with a folder of the command line.
enum class folder_fault {
    none,
    unusable,           // `reason` says why
    begins_with_equals, // as -i=DIR gives it
    tilde_joined,       // ~ after = or joined to the option, which no shell expands
    tilde_quoted,       // ~ as its own argument, which the shell left as it is
    quote_at_end,       // cmd's \" left a quote at the end of the folder
    quote_swallowed,    // cmd's \" took the rest of the line into the folder
    holds_quote,        // a quote elsewhere, which no Windows name can hold
    sample_file,        // -i given a sample file rather than its folder
    sample_files,       // -i given the sample files a pattern expanded into
    split,              // -i given a folder split at its white space
    wildcard,           // -i given a pattern that cmd left as it is
    missing_drive,      // a path on a drive that is not there
    switch_form,        // on Windows, /x where no folder \x is: a switch, as other programs take
};

struct folder_refusal {
    folder_fault fault = folder_fault::none;
    char option = '\0';           // 'i' or 'o': whose folder it is
    const char *folder = nullptr; // as given; for split, the folder the pieces name once joined
    int reason = 0;               // the errno, for unusable
    int sample_files = 0;         // how many the arguments name, for sample_files
    // The option as typed, for quote_swallowed: "-i" before the folder's own argument, or
    // "--input-dir=" joined to it.
    const char *typed_option = nullptr;
    int typed_option_length = 0;
    bool typed_apart = false;
};

// The arguments as given, and which of them are ignored: those after the prefix that are no
// option, in order.
struct given_arguments {
    int count;
    char *const *values;
    const int *ignored;
    int ignored_count;
};

// -i=DIR gives -i the folder =DIR; a folder whose name begins with = is written ./=DIR. True
// when `folder` (null for none) does not begin so; else *refusal says it.
bool check_folder_spelling(char option, const char *folder, folder_refusal *refusal);

// On Windows, an argument of the form /x or /x:value (no separator in x) that names no folder
// is a switch as Windows programs take them, which batchwav does not: true when `argument`
// (null for none) is no such switch, and always elsewhere; else *refusal says it.
bool check_switch_form(const char *argument, folder_refusal *refusal);

// The folder must be there before anything is touched, and be one a name can be: true when
// `folder` (null for none) is; else *refusal says why not, in the words that fit the mistake.
bool check_folder(char option, const char *folder, const given_arguments &given,
                  folder_refusal *refusal);

// -i and a prefix, for what they more likely mean: a folder split at its white space, or the
// files a pattern expanded into (read with `extension`). *refusal says which; its fault stays
// none when neither.
void explain_input_dir_and_prefix(const char *input_dir, const char *prefix,
                                  const given_arguments &given, const char *extension,
                                  folder_refusal *refusal);

// A prefix that reads no first sample file, but names one folder with the arguments after it:
// a path with white space that the shell split. Returns that folder (allocated, for the batch)
// with *taken the ignored arguments it takes in; null, *taken 0, when there is none.
char *find_split_folder(const char *prefix, const given_arguments &given, const char *extension,
                        int *taken);

// The usage error's line: what is wrong with the folder, and what to type instead.
void say_folder_refused(const folder_refusal &refusal);

#endif
