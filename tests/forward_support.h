// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the tests of one sample file's conversion share. Each puts only V00s01.sap in place, so
// after converting it the batch stops at the missing V00s02.sap: the report and standard error
// they expect, the sample bytes and the WAV header they compare, FIFOs, sparse inputs, and the
// converter held between its two passes.
#ifndef BATCHWAV_FORWARD_SUPPORT_H
#define BATCHWAV_FORWARD_SUPPORT_H

#include "expected_text.h"
#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

// Why a case with a FIFO cannot apply to a Windows build.
inline const char *const no_fifos = "Windows has no FIFOs";
// Why a test that holds the converter between its passes cannot run off Linux.
inline const char *const holding_needs =
    "inotify tells when the counting pass has closed the input, and F_SETPIPE_SZ leaves the "
    "report pipe room for exactly the \"checking\" line";

// Standard error when V00s01.sap was converted and V00s02.sap is missing. Inline, as the
// constants below, so that it is ready for the tables of cases that tests build before they run.
inline const std::string second_missing = missing_explained("V00s02.sap", 1);
// The report of V00s01.sap converted, then V00s02.sap missing.
std::string first_converted(std::size_t size);
// The report up to "writing V00s01.wav ...", for a sample file of `size` bytes.
std::string report_until_writing(std::size_t size);
// `size` distinct-looking sample bytes, the same every time.
bytes counting_bytes(std::size_t size);

// The canonical header with the two size fields given: RIFF size, then data size.
bytes header(std::initializer_list<std::uint8_t> riff_size,
             std::initializer_list<std::uint8_t> data_size);
bytes concat(bytes a, const bytes &b);
// A WAV file in batchwav's own form of the signed sample bytes `samples`, as the converter
// writes it: what an earlier run left, which a run may bring up to date.
bytes own_form_wav(const bytes &samples);

// Wine reports a write beyond RLIMIT_FSIZE, and a read of /proc/self/mem, as Windows errors
// that its C runtime turns into EINVAL.
inline const std::string wine_reason = reason_for(EINVAL);

// Throws std::runtime_error when the FIFO cannot be made, which ends the test.
void make_fifo(const std::filesystem::path &path);
// Reads the FIFO whose reading end is `fifo` until `received` holds at least `wanted` bytes, or,
// with `wanted` 0, until its writer has come and gone; false when the deadline comes first.
bool read_fifo_until(int fifo, bytes &received, std::size_t wanted,
                     std::chrono::steady_clock::time_point deadline);

// The largest input is 2^31 - 37 bytes: one more and the RIFF size byte_count + 36 no longer
// fits a signed 32-bit number.
constexpr std::uintmax_t largest_input = (std::uintmax_t{1} << 31U) - 37;
// A sample file of `size` bytes that costs no disk.
void write_sparse_sample(const std::filesystem::path &sample, std::uintmax_t size);

// Converts V00s01.sap, which holds `counted`, applying `change` to it after the counting
// pass, with `options` (whose report_room this sets); `signal_number`, when not 0, is sent
// while the converter is held. Linux only (holding_needs says why).
batchwav_result
convert_with_change(const std::filesystem::path &dir, const bytes &counted,
                    const std::function<void(const std::filesystem::path &)> &change,
                    run_options options = {}, int signal_number = 0);

#endif
