// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// Writes sample files for batchwav: headerless signed 8-bit mono, as the converter reads them.
//
//   make_samples demo NAMES DIR         one tone per name, each at its own pitch, but the
//                                       first two: a full-scale square wave and silence; the
//                                       third is loud (its peak 126, a step from full scale),
//                                       unclipped
//   make_samples sized NAMES DIR SEED   seeded noise, sizes log-uniform from 2 KB to 300 KB
//   make_samples file PATH BYTES        one file of seeded noise
//
// NAMES is a text file of sample names (V00s01, ...), one a line; DIR/<name>.sap is written.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double sample_rate = 22050.0;
constexpr double pi = 3.14159265358979323846;

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
std::uint64_t next_random(std::uint64_t &state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

double next_unit(std::uint64_t &state) {
    return static_cast<double>(next_random(state) >> 11U) / 9007199254740992.0; // 2^53
}

[[noreturn]] void die(const char *what, const std::string &path) {
    std::fprintf(stderr, "make_samples: %s %s\n", what, path.c_str());
    std::exit(EXIT_FAILURE);
}

std::vector<std::string> read_names(const char *path) {
    std::FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        die("cannot open", path);
    }
    std::vector<std::string> names;
    char line[64];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] != '\0') {
            names.emplace_back(line);
        }
    }
    if (std::ferror(file) != 0 || std::fclose(file) != 0) {
        die("cannot read", path);
    }
    return names;
}

void write_file(const std::string &path, const std::vector<signed char> &samples) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        die("cannot create", path);
    }
    const bool written = std::fwrite(samples.data(), 1, samples.size(), file) == samples.size();
    if (std::fclose(file) != 0 || !written) {
        die("cannot write", path);
    }
}

// A decaying sine of `amplitude` at its start; file n sounds a third of a semitone above file
// n - 1 (110 Hz to about 1.6 kHz, well below the 11 kHz limit of the rate) and lasts 0.2 to
// 0.4 s, but a few: 0.08 s, 3 s and 20 s, so that the sheet shows lengths apart.
std::vector<signed char> tone(std::size_t n, double amplitude) {
    const double frequency = 110.0 * std::pow(2.0, static_cast<double>(n) / 36.0);
    const double seconds = n % 20 == 3    ? 20.0
                           : n % 20 == 13 ? 3.0
                           : n % 20 == 8  ? 0.08
                                          : 0.2 + 0.05 * double(n % 5);
    const auto length = static_cast<std::size_t>(sample_rate * seconds);
    std::vector<signed char> samples(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / sample_rate;
        const double envelope = 1.0 - static_cast<double>(i) / static_cast<double>(length);
        samples[i] = static_cast<signed char>(
            std::lround(amplitude * envelope * std::sin(2.0 * pi * frequency * t)));
    }
    return samples;
}

// 1 s of a square wave at full scale (-128 and 127), 220.5 Hz: clipped all through, and
// filling its waveform's box on the sheet.
std::vector<signed char> full_square() {
    std::vector<signed char> samples(static_cast<std::size_t>(sample_rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<signed char>((i / 50) % 2 == 0 ? 127 : -128);
    }
    return samples;
}

std::vector<signed char> noise(std::size_t length, std::uint64_t &state) {
    std::vector<signed char> samples(length);
    for (signed char &sample : samples) {
        sample = static_cast<signed char>(next_random(state) >> 56U);
    }
    return samples;
}

void write_demo(const char *names_path, const std::string &dir) {
    const std::vector<std::string> names = read_names(names_path);
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::vector<signed char> samples =
            n == 0   ? full_square()
            : n == 1 ? std::vector<signed char>(static_cast<std::size_t>(sample_rate / 2), 0)
            : n == 2 ? tone(n, 127.0)
                     : tone(n, 100.0);
        write_file(dir + "/" + names[n] + ".sap", samples);
    }
}

void write_sized(const char *names_path, const std::string &dir, std::uint64_t seed) {
    const double smallest = std::log(2000.0);
    const double largest = std::log(300000.0);
    for (const std::string &name : read_names(names_path)) {
        const double size = std::exp(smallest + (largest - smallest) * next_unit(seed));
        write_file(dir + "/" + name + ".sap", noise(static_cast<std::size_t>(size), seed));
    }
}

void write_one(const std::string &path, std::uint64_t length) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        die("cannot create", path);
    }
    std::uint64_t state = length;
    bool written = true;
    for (std::uint64_t left = length; left > 0 && written;) {
        const std::size_t chunk = left < (1U << 20U) ? static_cast<std::size_t>(left) : 1U << 20U;
        const std::vector<signed char> samples = noise(chunk, state);
        written = std::fwrite(samples.data(), 1, chunk, file) == chunk;
        left -= chunk;
    }
    if (std::fclose(file) != 0 || !written) {
        die("cannot write", path);
    }
}

int usage() {
    std::fputs("usage: make_samples demo NAMES DIR\n"
               "       make_samples sized NAMES DIR SEED\n"
               "       make_samples file PATH BYTES\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "demo" && argc == 4) {
        write_demo(argv[2], argv[3]);
    } else if (mode == "sized" && argc == 5) {
        write_sized(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
    } else if (mode == "file" && argc == 4) {
        write_one(argv[2], std::strtoull(argv[3], nullptr, 10));
    } else {
        return usage();
    }
    return EXIT_SUCCESS;
}
