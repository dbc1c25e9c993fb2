// One sample file to one WAV file: two reading passes over the input (count, then copy) and
// one writing pass over the output, with the complete header written in front of the samples.
//
// Standard output carries the report and nothing else. When a conversion fails, standard
// error says why, how far the batch came and, where it helps, what to try next.

#include "sample_conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// The conversion in hand. Every call of convert_sample sets all of it afresh; only the
// memory behind input_path is kept, for the next call to reuse.
std::int32_t sample_rate;
std::int32_t bits_per_sample;
char sample_name[7];
char *input_path; // grown to fit the prefix, so a prefix may be of any length
std::size_t input_path_capacity;
std::size_t path_prefix_length; // input_path begins with this many characters of prefix
bool prefix_given;              // the command line had a first argument
char output_path[11];
std::int32_t byte_count;
std::FILE *input_file;
std::FILE *output_file;

// How far the batch has come, for the message that ends it early.
int conversions_begun;
bool input_counted;             // the conversion in hand is past its counting pass
constexpr int batch_size = 140; // the entries of the table in main.cpp

// byte_count is a signed 32-bit number, and so is the RIFF size byte_count + 36 computed
// from it: from this size on the sum no longer fits.
constexpr std::int64_t too_large_count = (std::int64_t{1} << 31) - 36;

// Samples pass through this one buffer in blocks, so memory use does not grow with a file.
constexpr std::size_t block_size = std::size_t{1024} * 1024;
unsigned char block[block_size];

// The output stream's own buffer: large enough that the header and a small file leave in one
// write, yet small beside a block, so that the stream writes most of each block straight
// from `block` instead of copying it through this buffer.
char output_buffer[std::size_t{64} * 1024];

// Unsigned 8-bit WAV silence; fills the data if the input shrank after it was counted.
constexpr unsigned char silence = 0x80;

#ifdef _WIN32
constexpr bool backslash_separates = true;

// Paths are kept in UTF-8, as the command line gave them (main.cpp); Windows wants them in
// UTF-16 for names beyond its narrow code page. Returns null, with errno set, on failure.
wchar_t *wide_path(const char *path) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (length <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto *wide = static_cast<wchar_t *>(std::malloc(sizeof(wchar_t) * length));
    if (wide == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, length);
    return wide;
}

bool names_directory(const char *path) {
    wchar_t *wide = wide_path(path);
    struct _stat64 status {};
    const bool directory =
        wide != nullptr && _wstat64(wide, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
    std::free(wide);
    return directory;
}

// Windows refuses to open a directory as a file with "Permission denied"; say what it is.
std::FILE *open_file(const char *path, const char *mode) {
    wchar_t *wide = wide_path(path);
    if (wide == nullptr) {
        return nullptr;
    }
    wchar_t wide_mode[4] = {};
    for (int i = 0; i < 3 && mode[i] != '\0'; ++i) {
        wide_mode[i] = static_cast<wchar_t>(mode[i]);
    }
    std::FILE *file = _wfopen(wide, wide_mode);
    std::free(wide);
    if (file == nullptr && errno == EACCES && names_directory(path)) {
        errno = EISDIR;
    }
    return file;
}
#else
constexpr bool backslash_separates = false;

bool names_directory(const char *path) {
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::FILE *open_file(const char *path, const char *mode) {
    return std::fopen(path, mode);
}
#endif

// Each message is flushed at once, so "writing ..." stands on a terminal during the copy.
// The report is best effort: SIGPIPE is ignored (main.cpp), so a console or pipe that can no
// longer be written to costs the report and nothing else.
void report(const char *format, const char *text) {
    std::printf(format, text);
    std::fflush(stdout);
}

bool ends_in_separator(const char *text, std::size_t length) {
    const char last = text[length - 1];
    return last == '/' || (backslash_separates && (last == '\\' || last == ':'));
}

// At most one hint, for the two mistakes that a sample file not found most often means.
void print_hint(int error) {
    if (error != ENOENT || input_counted) {
        return;
    }
    if (path_prefix_length > 0 && !ends_in_separator(input_path, path_prefix_length)) {
        const char kept = input_path[path_prefix_length];
        input_path[path_prefix_length] = '\0';
        if (names_directory(input_path)) {
            std::fprintf(stderr,
                         "batchwav: %s is a directory: give %s/ to read the files inside it\n",
                         input_path, input_path);
        }
        input_path[path_prefix_length] = kept;
    } else if (!prefix_given && conversions_begun == 1) {
        std::fprintf(stderr, "batchwav: run batchwav in the directory that holds the sample "
                             "files, or give that directory with its trailing separator, as in "
                             "batchwav samples/\n");
    }
}

// Ends the whole batch: the report's own message on standard output, then the reason and
// the progress on standard error. The process exit flushes and closes whatever is still open.
[[noreturn]] void fail(const char *message, const char *path, int error, const char *reason) {
    report(message, path);
    std::fprintf(stderr, "batchwav: %s: %s\n", path, reason);
    std::fprintf(stderr, "batchwav: stopped at file %d of %d (%s); %d converted\n",
                 conversions_begun, batch_size, sample_name, conversions_begun - 1);
    print_hint(error);
    std::exit(EXIT_FAILURE);
}

// The system's reason for the failure just seen; EIO when the stream kept none.
int failure_error() {
    return errno != 0 ? errno : EIO;
}

[[noreturn]] void fail_read(int error) {
    fail("file read errror %s\n", input_path, error, std::strerror(error));
}

[[noreturn]] void fail_read(const char *reason) {
    fail("file read errror %s\n", input_path, 0, reason);
}

[[noreturn]] void fail_write(int error) {
    fail("file write  errror %s\n", output_path, error, std::strerror(error));
}

char decimal_digit(std::int32_t value) {
    return static_cast<char>('0' + value % 10);
}

// V<group:2 digits>s<item:2 digits>, or V<group:2 digits><item:3 digits> from item 100 up.
void form_sample_name(std::int32_t group, std::int32_t item) {
    sample_name[0] = 'V';
    sample_name[1] = decimal_digit(group / 10);
    sample_name[2] = decimal_digit(group);
    sample_name[3] = item < 100 ? 's' : decimal_digit(item / 100);
    sample_name[4] = decimal_digit(item / 10);
    sample_name[5] = decimal_digit(item);
    sample_name[6] = '\0';
}

// The six characters that end a token; the locale plays no part.
bool is_white_space(char character) {
    switch (character) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

// Makes room for a path of `length` characters. The buffer is kept for the next conversion,
// which needs the same room again.
void reserve_input_path(std::size_t length) {
    if (length < input_path_capacity) {
        return;
    }
    void *grown = std::realloc(input_path, length + 1);
    if (grown == nullptr) {
        std::fprintf(stderr, "batchwav: %s\n", std::strerror(ENOMEM));
        std::exit(EXIT_FAILURE);
    }
    input_path = static_cast<char *>(grown);
    input_path_capacity = length + 1;
}

// The prefix is the first white-space-delimited token of the first argument, used as it is.
void form_input_path(std::int32_t arg_count, const char *first_arg) {
    const char *prefix = "";
    std::size_t prefix_length = 0;
    prefix_given = arg_count >= 2 && first_arg != nullptr;
    if (prefix_given) {
        prefix = first_arg;
        while (*prefix != '\0' && is_white_space(*prefix)) {
            ++prefix;
        }
        while (prefix[prefix_length] != '\0' && !is_white_space(prefix[prefix_length])) {
            ++prefix_length;
        }
    }
    reserve_input_path(prefix_length + 10);
    std::memcpy(input_path, prefix, prefix_length);
    std::memcpy(input_path + prefix_length, sample_name, 6);
    std::memcpy(input_path + prefix_length + 6, ".sap", 5);
    path_prefix_length = prefix_length;
}

void form_output_path() {
    std::memcpy(output_path, sample_name, 6);
    std::memcpy(output_path + 6, ".wav", 5);
}

// The two passes must read the same bytes, which only a regular file promises: a pipe, a
// FIFO or a device would be used up by the count, or never end.
void require_regular_file() {
    struct stat status {};
    if (fstat(fileno(input_file), &status) != 0) {
        fail_read(failure_error());
    }
    if (S_ISDIR(status.st_mode)) {
        fail_read(EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
        fail_read("Not a regular file");
    }
}

void open_input() {
    errno = 0;
    input_file = open_file(input_path, "rb");
    if (input_file == nullptr) {
        fail_read(failure_error());
    }
    require_regular_file();
    // Reads go a block at a time straight into `block`, so a stream buffer would only cost an
    // allocation and a copy.
    std::setvbuf(input_file, nullptr, _IONBF, 0);
}

void open_output() {
    errno = 0;
    output_file = open_file(output_path, "wb");
    if (output_file == nullptr) {
        fail_write(failure_error());
    }
    std::setvbuf(output_file, output_buffer, _IOFBF, sizeof output_buffer);
}

void close_input() {
    const bool read_failed = std::ferror(input_file) != 0;
    errno = 0;
    if (std::fclose(input_file) != 0 || read_failed) {
        fail_read(failure_error());
    }
}

// A full disk often shows only when the last buffer is written, so that write is made here
// and checked on its own: Windows' C runtime (msvcrt) does not report a failure of the flush
// that its fclose makes, and the header of an empty file would go missing unnoticed.
void close_output() {
    errno = 0;
    const bool write_failed = std::fflush(output_file) != 0 || std::ferror(output_file) != 0;
    const int error = failure_error();
    if (std::fclose(output_file) != 0 || write_failed) {
        fail_write(write_failed ? error : failure_error());
    }
}

// The first reading pass: the size goes into the header before any sample is written.
// Counting stops at the first size too large to describe, however long the file is.
void count_input_bytes() {
    input_counted = false;
    byte_count = 0;
    open_input();
    std::int64_t count = 0;
    errno = 0;
    while (count < too_large_count) {
        const std::size_t got = std::fread(block, 1, block_size, input_file);
        if (got == 0) {
            break;
        }
        count += static_cast<std::int64_t>(got);
    }
    close_input();
    if (count >= too_large_count) {
        static char reason[64];
        std::snprintf(reason, sizeof reason, "larger than the limit of %lld bytes",
                      static_cast<long long>(too_large_count - 1));
        fail("file too large %s\n", input_path, 0, reason);
    }
    byte_count = static_cast<std::int32_t>(count);
    input_counted = true;
}

// A failed put leaves the stream's error flag set; close_output looks at it.
void put_byte(std::uint32_t value) {
    std::putc(static_cast<int>(value & 0xFFU), output_file);
}

void write_le16(std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    put_byte(bits);
    put_byte(static_cast<std::uint32_t>(bits) >> 8U);
}

void write_le32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    put_byte(bits);
    put_byte(bits >> 8U);
    put_byte(bits >> 16U);
    put_byte(bits >> 24U);
}

void write_tag(const char *tag) {
    for (int i = 0; i < 4; ++i) {
        put_byte(static_cast<unsigned char>(tag[i]));
    }
}

// The canonical 44-byte header: RIFF, a 16-byte PCM "fmt " chunk, then the "data" chunk.
void write_wav_header() {
    write_tag("RIFF");
    write_le32(byte_count + 36);
    write_tag("WAVE");
    write_tag("fmt ");
    write_le32(16);
    write_le16(1); // integer PCM
    write_le16(1); // mono
    write_le32(sample_rate);
    write_le32(bits_per_sample * sample_rate / 8);
    write_le16(static_cast<std::int16_t>(bits_per_sample / 8));
    write_le16(static_cast<std::int16_t>(bits_per_sample));
    write_tag("data");
    write_le32(byte_count);
}

// Two's-complement samples become offset binary (silence at 128) by flipping the top bit.
void flip_top_bits(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        block[i] = static_cast<unsigned char>(block[i] ^ 0x80U);
    }
}

// The second reading pass. Exactly byte_count samples are written whatever the input yields
// now, so the data always matches the size the header declares. Returns how many of them
// the input still held.
std::size_t copy_samples() {
    std::size_t left = static_cast<std::size_t>(byte_count);
    std::size_t copied = 0;
    while (left > 0) {
        const std::size_t want = left < block_size ? left : block_size;
        errno = 0;
        const std::size_t got = std::fread(block, 1, want, input_file);
        if (got < want && std::ferror(input_file) != 0) {
            fail_read(failure_error());
        }
        flip_top_bits(got);
        std::memset(block + got, silence, want - got);
        errno = 0;
        if (std::fwrite(block, 1, want, output_file) != want) {
            fail_write(failure_error());
        }
        left -= want;
        copied += got;
    }
    return copied;
}

// The file came out complete and matching its header, but with silence where samples were
// lost: that is no success.
[[noreturn]] void fail_shrunk_input(std::size_t copied) {
    static char reason[96];
    std::snprintf(reason, sizeof reason,
                  "shrank while being converted (%lld of %d bytes left); the rest is silence",
                  static_cast<long long>(copied), byte_count);
    fail_read(reason);
}

} // namespace

void convert_sample(std::int32_t arg_count, const char *first_arg, std::int32_t group,
                    std::int32_t item) {
    ++conversions_begun;
    sample_rate = 22050;
    bits_per_sample = 8;
    form_sample_name(group, item);
    form_input_path(arg_count, first_arg);
    report("checking %s \n", input_path);

    count_input_bytes();
    std::printf("size = %d\n", byte_count);
    std::fflush(stdout);

    form_output_path();
    report("writing %s ...", output_path);
    open_output();
    open_input();
    write_wav_header();
    const std::size_t copied = copy_samples();
    close_input();
    close_output();
    if (copied < static_cast<std::size_t>(byte_count)) {
        fail_shrunk_input(copied);
    }
    report("%s", "done.\n");
}
