// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the tests of the way back share; back_support.h says what each is.
#include "back_support.h"

#include "expected_text.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The size test has to come first: text.size() - end.size() is unsigned, so a text shorter than
// the ending would wrap to a huge position and compare would throw. An empty ending matches every
// text.
bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The number in the name of the new file beside a sample file: the converter's process number,
// which is the test's child natively (qemu runs in that process too). Wine numbers its processes
// itself, so there the digits are masked, in the expected text and in what came.
std::string masked_process_numbers(std::string text) {
    const std::string mark = ".batchwav-";
    // After each replacement the search resumes at the inserted N, so the loop moves forward and
    // handles several names in one text. ".batchwav-4711-x" becomes ".batchwav-N-x"; where no
    // digit follows the mark, the range is empty and the N is simply inserted.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        at += mark.size();
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        text.replace(at, end - at, "N");
    }
    return text;
}

// A sample file's bytes as libsndfile's 16-bit values: v * 256.
std::vector<short> as_16_bit(const bytes &samples) {
    std::vector<short> values;
    for (const std::uint8_t sample : samples) {
        // The byte must become signed before it is multiplied: 0xFF is -1 and gives -256, where
        // the unsigned 255 would give 65280, too large for a short. The extremes fit: -128 gives
        // -32768 and 127 gives 32512.
        values.push_back(static_cast<short>(static_cast<std::int8_t>(sample) * 256));
    }
    return values;
}

} // namespace

// The hints that follow a refused WAV file `wav` (its path as the report shows it): the
// commands that make a WAV file the way back takes of it, each writing a file of its own and
// then renaming that over it.
namespace {

// The && lets the move run only when the conversion succeeded, so a failed one leaves the WAV file
// as it was. Both paths are quoted here, so callers pass them bare, but must quote the paths
// inside `command` themselves.
std::string replacing(const std::string &command, const std::string &wav,
                      const std::string &output) {
    return command + " && " + (testing_windows_build() ? "move /y " : "mv ") +
           quoted_for_shell(output) + " " + quoted_for_shell(wav);
}

std::string beside(const std::string &wav, const std::string &ending) {
    // Cuts the last four characters, so the path has to end in an extension of that length:
    // "in/a.wav" with ".22050.wav" gives "in/a.22050.wav", in the same folder as the input.
    return wav.substr(0, wav.size() - 4) + ending;
}

} // namespace

// Both alternatives write the same intermediate name, because neither sox nor ffmpeg can convert a
// file onto itself; either command then ends with the WAV file under its old name.
std::string resample_hint(const std::string &wav) {
    const std::string in = quoted_for_shell(wav);
    const std::string out = beside(wav, ".22050.wav");
    return "batchwav: resample it first: " +
           replacing("sox " + in + " -r 22050 " + quoted_for_shell(out), wav, out) + ", or " +
           replacing("ffmpeg -i " + in + " -ar 22050 " + quoted_for_shell(out), wav, out) + "\n";
}

std::string ffmpeg_convert(const std::string &wav) {
    // The same ending as in convert_hint, whose second alternative is this command.
    const std::string out = beside(wav, ".16.wav");
    return replacing("ffmpeg -i " + quoted_for_shell(wav) + " -c:a pcm_s16le -ar 22050 " +
                         quoted_for_shell(out),
                     wav, out);
}

std::string convert_hint(const std::string &wav) {
    const std::string out = beside(wav, ".16.wav");
    return "batchwav: to make a WAV file of it that batchwav reads: " +
           replacing("sox " + quoted_for_shell(wav) + " -b 16 -r 22050 " + quoted_for_shell(out),
                     wav, out) +
           ", or " + ffmpeg_convert(wav) + "\n";
}

// sox does not read RF64.
std::string wav64_hint(const std::string &wav) {
    return "batchwav: to make a WAV file of it that batchwav reads: " + ffmpeg_convert(wav) + "\n";
}

namespace {

std::string rewrite_hint_noting(const std::string &wav, const std::string &note) {
    const std::string out = beside(wav, ".fixed.wav");
    return "batchwav: if a program is still writing it, let it finish, then run again; if not, " +
           replacing("sox --ignore-length " + quoted_for_shell(wav) + " " + quoted_for_shell(out),
                     wav, out) +
           " rewrites it whole" + note + "\n";
}

} // namespace

std::string rewrite_hint(const std::string &wav) {
    return rewrite_hint_noting(wav, "");
}

std::string float_rewrite_hint(const std::string &wav) {
    return rewrite_hint_noting(wav, " (sox clips float samples beyond full scale)");
}

std::string header_fault_hint(const std::string &wav) {
    const std::string out = beside(wav, ".fixed.wav");
    return "batchwav: to give it a header that batchwav reads: " +
           replacing("sox " + quoted_for_shell(wav) + " " + quoted_for_shell(out), wav, out) + "\n";
}

std::string cut_short_hint(const std::string &wav) {
    const std::string out = beside(wav, ".fixed.wav");
    return "batchwav: if it was cut short (a download or a copy that stopped), get it again "
           "whole; to keep the frames that are there: " +
           replacing("sox " + quoted_for_shell(wav) + " " + quoted_for_shell(out), wav, out) + "\n";
}

std::string raw_hint(const std::string &wav, const std::string &sox_first,
                     const std::string &sox_second) {
    const std::string out = beside(wav, ".fixed.wav");
    return "batchwav: no program reads its header; to read its frames as they are and give them "
           "one that batchwav reads: " +
           replacing(sox_first + " " + quoted_for_shell(wav) + " " + sox_second + " " +
                         quoted_for_shell(out),
                     wav, out) +
           "\n";
}

std::string back_report(const std::string &wav, const std::string &output, std::size_t size) {
    return "checking " + wav + " \nsize = " + std::to_string(size) + "\nwriting " + output +
           " ...done.\n";
}

void add_staged(back_run_report *report, const std::string &wav, const std::string &output,
                std::size_t size) {
    report->walk += "checking " + wav + " \nsize = " + std::to_string(size) + "\n";
    report->committed += "writing " + output + " ...done.\n";
}

std::string whole_report(const back_run_report &report) {
    return report.walk + report.committed;
}

std::string report_until_writing(const std::string &wav, const std::string &output,
                                 std::size_t size) {
    return "checking " + wav + " \nsize = " + std::to_string(size) + "\nwriting " + output + " ...";
}

std::string write_error_report(const std::string &wav, const std::string &output,
                               std::size_t size) {
    // The error text continues the "writing" line, which report_until_writing leaves without a
    // line end.
    return report_until_writing(wav, output, size) + "file write  errror " + output + "\n";
}

std::string back_stop(const std::string &path, const std::string &reason, std::size_t index,
                      const std::string &fate) {
    // The fate goes in unchanged between the reason and the stop line, with no separator added. At
    // index 0 nothing came before, so the hint is left out; the ending test is case-sensitive.
    return reason_line(path, reason) + fate + back_stopped_at_line(index) +
           (index > 0 && ends_with(path, ".wav") ? keep_going_hint : "");
}

std::string failed_summary(const std::vector<std::string> &failed, bool dry_run) {
    return dry_run ? dry_run_summary(failed) : keep_going_summary(failed);
}

std::vector<std::string> new_files_left(const fs::path &dir) {
    std::vector<std::string> left;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The one exempt name contains the mark too, so it is excluded by its full name.
        // Subfolders are not searched, and the names come in the directory's own order, which is
        // unspecified.
        if (name.find(".batchwav-") != std::string::npos && name != ".batchwav-under-test") {
            left.push_back(name);
        }
    }
    return left;
}

std::string comparable_err(const std::string &err) {
    // Outside Windows builds the process number stays, so a comparison there also checks that the
    // name carries the right one.
    return masked_random_names(testing_windows_build() ? masked_process_numbers(err) : err);
}

// The new file's name as comparable_err shows it: its random part masked.
std::string new_file_name(const std::string &sample_file, pid_t pid) {
    // The N and the R must match what comparable_err puts in. In a Windows build `pid` has no
    // effect.
    return sample_file + ".batchwav-" + (testing_windows_build() ? "N" : std::to_string(pid)) +
           "-R";
}

// The new file beside `sample_file` in `dir`, as it is named there; empty when there is none.
fs::path new_file_in(const fs::path &dir, const std::string &sample_file) {
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        // rfind with position 0 looks only at the start of the name, so this is a prefix test. If
        // several files match, the first in directory order is returned.
        if (entry.path().filename().string().rfind(sample_file + ".batchwav-", 0) == 0) {
            return entry.path();
        }
    }
    return {};
}

void put_le16(bytes &to, std::uint32_t value) {
    // The low byte goes first: 22050, or 0x5622, becomes 0x22 0x56. Bits above the lowest 16 are
    // dropped without an error.
    to.push_back(static_cast<std::uint8_t>(value & 0xFFU));
    to.push_back(static_cast<std::uint8_t>((value >> 8U) & 0xFFU));
}

void put_le32(bytes &to, std::uint32_t value) {
    put_le16(to, value & 0xFFFFU);
    put_le16(to, value >> 16U);
}

void put_text(bytes &to, const char *text) {
    to.insert(to.end(), text, text + std::strlen(text));
}

// The id must have four characters, which is not checked. The recorded size leaves out the pad
// byte: a body of 3 bytes records 3 but takes 12 bytes with id, size and pad.
void put_chunk(bytes &to, const char *id, const bytes &body) {
    put_text(to, id);
    put_le32(to, static_cast<std::uint32_t>(body.size()));
    to.insert(to.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) {
        to.push_back(0x00);
    }
}

bytes pcm_fmt(std::uint32_t channels, std::uint32_t bits, bool with_extension_size) {
    bytes body;
    put_le16(body, 1);
    put_le16(body, channels);
    put_le32(body, 22050);
    // Bytes per second, then bytes per frame: 2 channels of 16 bits give 88200 and 4.
    put_le32(body, 22050 * channels * bits / 8);
    put_le16(body, channels * bits / 8);
    put_le16(body, bits);
    if (with_extension_size) {
        put_le16(body, 0);
    }
    return body;
}

bytes wav8_header(std::uint32_t data_size) {
    bytes header;
    put_text(header, "RIFF");
    // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the fmt chunk and 8 for the
    // data chunk's id and size make 36. With 100 sample bytes it is 136, in a file of 144.
    put_le32(header, data_size + 36);
    put_text(header, "WAVE");
    put_chunk(header, "fmt ", pcm_fmt(1, 8));
    // Not put_chunk, since the caller appends the samples after the header.
    put_text(header, "data");
    put_le32(header, data_size);
    return header;
}

void write_wav8(const fs::path &path, const bytes &samples) {
    bytes wav = wav8_header(static_cast<std::uint32_t>(samples.size()));
    for (const std::uint8_t sample : samples) {
        // Flipping the top bit turns signed samples into the unsigned ones of 8-bit WAV: 0x00
        // becomes 0x80, the middle, and 0x80 (-128) becomes 0x00.
        wav.push_back(static_cast<std::uint8_t>(sample ^ 0x80U));
    }
    write_file(path, wav);
}

void write_with_libsndfile(const fs::path &path, int format, int channels, int rate,
                           const std::function<sf_count_t(SNDFILE *)> &fill, sf_count_t frames,
                           const std::vector<std::pair<int, const char *>> &strings) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("libsndfile cannot write " + path.string() + ": " +
                                 sf_strerror(nullptr));
    }
    bool ok = true;
    for (const auto &[kind, text] : strings) {
        ok = ok && sf_set_string(file, kind, text) == 0;
    }
    // `fill` returns single values, not frames: 100 stereo frames must return 200. It is not
    // called once a string has failed.
    ok = ok && fill(file) == frames * channels;
    // sf_close stands first so that it runs even when an earlier step failed; its own failure
    // counts too, as closing can still write.
    if (sf_close(file) != 0 || !ok) {
        throw std::runtime_error("libsndfile could not write all of " + path.string());
    }
}

// `format` is only the sample encoding; the WAV container is added here. Mono makes the number of
// values equal the number of frames, so one size serves for both.
void write_table_wavs(const fs::path &dir, int format) {
    fs::create_directories(dir);
    for (std::size_t i = 0; i < table_names().size(); ++i) {
        const std::vector<short> values = as_16_bit(table_sample(i));
        write_with_libsndfile(
            dir / (table_names()[i] + ".wav"), SF_FORMAT_WAV | format, 1, 22050,
            [&](SNDFILE *file) {
                return sf_write_short(file, values.data(), static_cast<sf_count_t>(values.size()));
            },
            static_cast<sf_count_t>(values.size()));
    }
}

void steady_wav(const fs::path &wav, int format, int rate, std::size_t count) {
    const std::vector<short> values(count, 1000);
    write_with_libsndfile(
        wav, SF_FORMAT_WAV | format, 1, rate,
        [&](SNDFILE *file) {
            return sf_write_short(file, values.data(), static_cast<sf_count_t>(values.size()));
        },
        static_cast<sf_count_t>(count));
}

void wav_at_6000(const fs::path &wav) {
    steady_wav(wav, SF_FORMAT_PCM_16, 6000, 60);
}

back_run_report write_empty_wavs_after_first(const fs::path &dir, const std::string &input_shown,
                                             const std::string &output_shown) {
    const bytes empty_wav = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                             'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                             1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56, 0,   0,   1,
                             0,   8,   0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    back_run_report report;
    for (std::size_t i = 1; i < table_names().size(); ++i) {
        const std::string &name = table_names()[i];
        write_file(dir / (name + ".wav"), empty_wav);
        add_staged(&report, input_shown + name + ".wav", output_shown + name + ".sap", 0);
    }
    return report;
}

std::string with_first_staged(const std::string &wav, const std::string &output, std::size_t size,
                              const back_run_report &rest) {
    back_run_report report;
    add_staged(&report, wav, output, size);
    return report.walk + rest.walk + report.committed + rest.committed;
}

// A line of strace -f's log without the process number in front, its spaces squeezed.
std::string squeezed_call(const std::string &line) {
    const std::size_t start = line.find_first_not_of("0123456789 ");
    std::string squeezed;
    for (std::size_t i = start == std::string::npos ? line.size() : start; i < line.size(); ++i) {
        if (line[i] != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) {
            squeezed.push_back(line[i]);
        }
    }
    return squeezed;
}

namespace {

// A link or unlink call of strace's log, written link(FROM, TO) or unlink(NAME) whichever of
// the calls of its family was made, with its result but not the words of its error.
std::string named_call(const std::string &call) {
    std::vector<std::string> names;
    for (std::size_t at = call.find('"'); at != std::string::npos;) {
        const std::size_t end = call.find('"', at + 1);
        names.push_back(call.substr(at, end + 1 - at));
        at = call.find('"', end + 1);
    }
    std::string result = call.substr(call.rfind(") = ") + 4);
    result = result.substr(0, result.find(" ("));
    const bool unlinking = call.rfind("unlink", 0) == 0;
    return (unlinking ? "unlink(" + names.at(0) : "link(" + names.at(0) + ", " + names.at(1)) +
           ") = " + result;
}

} // namespace

// The calls of the log on the new file beside `sample_file` (its name ends in the converter's
// process number, which strace's child has), once it is open, with its descriptor written N
// and its name NEW, and the descriptor of the output folder, the first folder the run opened,
// written F; renameat2 and renameat are written rename, as glibc may make rename either, and
// the link and unlink calls as named_call writes them.
std::vector<std::string> calls_on_new_file(const std::string &log, const std::string &sample_file) {
    std::vector<std::string> calls;
    std::string descriptor;
    std::string folder;
    std::string quoted;
    bool closed = false;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end;
        std::string call = squeezed_call(log.substr(at, end - at));
        at = end + 1;
        if (descriptor.empty()) {
            const std::size_t name = call.find("\"" + sample_file + ".batchwav-");
            // glibc opens with openat, musl with open where the system has it.
            const bool opening = call.rfind("openat(", 0) == 0 || call.rfind("open(", 0) == 0;
            if (opening && folder.empty() && call.find("O_DIRECTORY") != std::string::npos) {
                folder = call.substr(call.rfind("= ") + 2);
            }
            if (opening && name != std::string::npos) {
                quoted = call.substr(name, call.find('"', name + 1) + 1 - name);
                descriptor = call.substr(call.rfind("= ") + 2);
            }
            continue;
        }
        // Once closed, the descriptor's number may be another file's.
        const bool on_descriptor =
            !closed && (call.rfind("fsync(" + descriptor + ")", 0) == 0 ||
                        call.rfind("sync_file_range(" + descriptor + ",", 0) == 0 ||
                        call.rfind("close(" + descriptor + ")", 0) == 0);
        closed = closed || (on_descriptor && call.rfind("close(", 0) == 0);
        const bool named = call.find(quoted) != std::string::npos;
        if (call.rfind("rename", 0) == 0 && named) {
            call = "rename(" + call.substr(call.find(quoted));
            call = call.substr(0, call.find(" (")); // an error's words
            const std::size_t in_folder = call.find(", " + folder + ", \"");
            if (!folder.empty() && in_folder != std::string::npos) {
                call.replace(in_folder + 2, folder.size(), "F");
            }
        } else if ((call.rfind("link", 0) == 0 || call.rfind("unlink", 0) == 0) && named) {
            call = named_call(call);
        } else if (!on_descriptor) {
            continue;
        }
        for (std::size_t p = call.find(quoted); p != std::string::npos; p = call.find(quoted)) {
            call.replace(p, quoted.size(), "NEW");
        }
        const std::string opening = call.substr(0, call.find('(') + 1);
        if (on_descriptor) {
            call.replace(opening.size(), descriptor.size(), "N");
        }
        calls.push_back(call);
    }
    return calls;
}

// The process number of the one process that strace -ff logs into `folder` (as PREFIX.PID),
// once its log is there; -1 when none comes in 10 s.
pid_t traced_process(const fs::path &folder) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension.size() > 1) {
                return static_cast<pid_t>(std::stol(extension.substr(1)));
            }
        }
        usleep(1000);
    }
    return -1;
}
