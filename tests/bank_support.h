// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// The bank's tests share these: what a sample file is (to tell that a run left it as it was),
// a bank made by the converter (its sample files in <dir>/back, their WAV files in <dir>/wav),
// and the sounds an edit gives.
#ifndef BATCHWAV_TESTS_BANK_SUPPORT_H
#define BATCHWAV_TESTS_BANK_SUPPORT_H

#include "back_support.h"
#include "expected_text.h"
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

// What a sample file is, as a replacement would change it.
struct identity {
    bool exists = false;
    ino_t inode = 0;
    long long mtime_ns = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    bytes content;
};

inline identity identity_of(const std::filesystem::path &path) {
    identity found;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return found;
    }
    found.exists = true;
    found.inode = status.st_ino;
    found.mtime_ns = modified_ns(status);
    found.mode = status.st_mode & 07777;
    found.links = status.st_nlink;
    found.content = read_file(path);
    return found;
}

inline std::vector<identity> bank_identities(const std::filesystem::path &folder) {
    std::vector<identity> found;
    for (const std::string &name : table_names()) {
        found.push_back(identity_of(folder / (name + ".sap")));
    }
    return found;
}

// Nothing of the table changed: each file there is the same file with the same bytes and time.
inline void expect_bank_as_it_was(const std::vector<identity> &before,
                                  const std::filesystem::path &folder) {
    const std::vector<identity> after = bank_identities(folder);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string &name = table_names()[i];
        EXPECT_EQ(after[i].exists, before[i].exists) << name;
        EXPECT_EQ(after[i].inode, before[i].inode) << name;
        EXPECT_EQ(after[i].mtime_ns, before[i].mtime_ns) << name;
        EXPECT_EQ(after[i].content, before[i].content) << name;
    }
}

inline std::vector<std::string> new_files_in(const std::filesystem::path &folder) {
    std::vector<std::string> left;
    for (const std::filesystem::directory_entry &entry :
         std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".batchwav-") != std::string::npos && name != ".batchwav-under-test") {
            left.push_back(name);
        }
    }
    return left;
}

// The table's sample files in <dir>/back, made WAV files by the converter in <dir>/wav.
inline void make_bank(const std::filesystem::path &dir) {
    write_table_samples(dir / "back");
    std::filesystem::create_directories(dir / "wav");
    const batchwav_result forward = run_batchwav(dir / "wav", {"../back/"});
    ASSERT_EQ(forward.exit_status, 0) << forward.err;
}

// The WAV file of 8-bit samples, as the converter writes them (signed in, unsigned out).
inline bytes wav_of(const bytes &samples) {
    bytes wav = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0, 1, 0,   1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56,
                 0,   0,   1,   0,   8, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    const auto put32 = [&](std::size_t at, std::size_t value) {
        for (int i = 0; i < 4; ++i) {
            wav[at + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>((value >> (8U * static_cast<unsigned>(i))) & 0xFFU);
        }
    };
    put32(4, 36 + samples.size());
    put32(40, samples.size());
    for (const std::uint8_t sample : samples) {
        wav.push_back(static_cast<std::uint8_t>(sample ^ 0x80U));
    }
    return wav;
}

// An edit of entry `index`: its sound with one sample more.
inline bytes edited_sample(std::size_t index) {
    bytes edited = table_sample(index);
    edited.push_back(static_cast<std::uint8_t>(index));
    return edited;
}

inline std::string full_report(const std::string &input, const std::string &output) {
    std::string report;
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        report += "checking " + input + name +
                  ".wav \nsize = " + std::to_string(table_sample(i).size()) + "\nwriting " +
                  output + name + ".sap ...done.\n";
    }
    return report;
}

#endif
