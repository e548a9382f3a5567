// number_reader_test.cpp -- the block reader against the C library's own fscanf, on the same bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "number_reader.h"

namespace {

// One conversion: whether it stored a number, the number's bits, and where the stream stood afterwards.
struct Step {
    bool converted = false;
    // A double is kept as its raw bit pattern and an int as its value sign-extended to 64 bits, so
    // -1 becomes sixteen hex f's. Both readers must fill it the same way or the comparison means
    // nothing.
    std::uint64_t bits = 0;
    // Counted from the start of the content: `ftell` gives it for fscanf, `bytesTaken` for the
    // block reader.
    long long position = 0;
    bool operator==(const Step& o) const {
        return converted == o.converted && (!converted || (bits == o.bits && position == o.position));
    }
};

// Comparing bits instead of values tells -0.0 from 0.0, which `==` calls equal, and lets a NaN
// match the same NaN, which `==` never does.
std::uint64_t bitsOf(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The caller owns the stream and must close it, which also deletes the temporary file. A failed
// setup aborts, since no comparison would mean anything after it.
std::FILE* fileWith(const std::string& content) {
    std::FILE* f = std::tmpfile();
    if (!f) std::abort();
    // The length comes from the string and not from a terminator, so a NUL byte inside the content
    // reaches the file.
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) std::abort();
    std::rewind(f);
    return f;
}

// Both step loops share this bound, so if it ever cuts a long input short, it cuts both lists at
// the same step.
constexpr int kMaxSteps = 64;

// Reads content with fscanf, cycling through pattern ('f' = "%lf", 'd' = "%d") until a conversion fails.
std::vector<Step> fscanfSteps(std::FILE* f, const std::string& pattern) {
    // The same stream serves every pattern and block size in turn; rewinding also clears the
    // end-of-file mark left by the run before.
    std::rewind(f);
    std::vector<Step> steps;
    for (int i = 0; i < kMaxSteps; ++i) {
        Step step;
        // The pattern repeats for as long as numbers come: with "fddf", step 4 is index 0 again
        // and reads a double.
        if (pattern[static_cast<size_t>(i) % pattern.size()] == 'f') {
            double d = 0;
            step.converted = std::fscanf(f, "%lf", &d) == 1;
            step.bits = bitsOf(d);
        } else {
            int n = 0;
            step.converted = std::fscanf(f, "%d", &n) == 1;
            step.bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
        }
        step.position = std::ftell(f);
        steps.push_back(step);
        // The failed step is already in the list, so the place where reading stopped is part of
        // what gets compared.
        if (!step.converted) break;
    }
    return steps;
}

// The same with the block reader; an integer out of range is reported in outOfRangeAt (else -1).
std::vector<Step> readerSteps(std::FILE* f, const std::string& pattern, std::size_t blockSize, int& outOfRangeAt) {
    std::rewind(f);
    ByteSource source = makeByteSource(f, blockSize);
    std::vector<Step> steps;
    outOfRangeAt = -1;
    for (int i = 0; i < kMaxSteps; ++i) {
        Step step;
        NumberScan scan;
        if (pattern[static_cast<size_t>(i) % pattern.size()] == 'f') {
            double d = 0;
            scan = scanDouble(source, d);
            step.bits = bitsOf(d);
        } else {
            int n = 0;
            scan = scanInt(source, n);
            step.bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
        }
        // A refused integer counts as not converted and ends the loop below, so `outOfRangeAt`,
        // when set, is the index of the last step in the list.
        step.converted = scan == NumberScan::Converted;
        if (scan == NumberScan::OutOfRange) outOfRangeAt = i;
        step.position = bytesTaken(source);
        steps.push_back(step);
        if (!step.converted) break;
    }
    // Running out of input, or meeting a byte that starts no number, must not be reported as a
    // failed read.
    EXPECT_FALSE(source.readFailed);
    return steps;
}

// Turns a list into text, so that a mismatch prints both sides readably. A failed step becomes
// "[none]" without bits or position: where a stream stands after a failed conversion is therefore
// not compared. The unused arguments are harmless, as snprintf ignores those its format does not
// ask for.
std::string describe(const std::vector<Step>& steps) {
    std::string s;
    char line[96];
    for (const Step& step : steps) {
        std::snprintf(line, sizeof line, step.converted ? "[%016llx @%lld] " : "[none] ",
                      static_cast<unsigned long long>(step.bits), step.position);
        s += line;
    }
    return s;
}

// The two readers must agree on every stored value and on where every conversion leaves the stream. The one
// allowed difference: an integer too big for an int, which fscanf wraps and the reader refuses.
void expectSameAsFscanf(const std::string& content) {
    std::FILE* f = fileWith(content);
    for (const std::string pattern : {"f", "d", "fddf", "dfd"}) {
        const std::vector<Step> reference = fscanfSteps(f, pattern);
        // With blocks of one byte, every token longer than that is split at each byte; 2, 3 and 7
        // move the block ends to other places inside it, and the default size holds short inputs
        // whole.
        for (std::size_t blockSize :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, kDefaultBlockSize}) {
            // A fresh copy for each block size, because the out-of-range branch shortens it and
            // the reference must stay whole.
            std::vector<Step> expected = reference;
            int outOfRangeAt = -1;
            std::vector<Step> actual = readerSteps(f, pattern, blockSize, outOfRangeAt);
            if (outOfRangeAt >= 0) {
                // Everything before agrees; the refused number is one fscanf took but could not hold.
                ASSERT_EQ(actual.size(), static_cast<std::size_t>(outOfRangeAt) + 1);
                // Worked case: for "2147483648 7" read with "d", the reader refuses step 0. The
                // token then runs from 0 to fscanf's position 10, and its full value is one more
                // than `INT_MAX`, so the refusal is right.
                ASSERT_GT(expected.size(), static_cast<std::size_t>(outOfRangeAt));
                // The previous step's end is this token's start, so the token may carry leading
                // white space, which `strtoll` skips.
                long long start = outOfRangeAt == 0 ? 0 : expected[outOfRangeAt - 1].position;
                long long stop = expected[outOfRangeAt].position;
                ASSERT_TRUE(expected[outOfRangeAt].converted) << "input: \"" << content << "\"";
                std::string token = content.substr(start, stop - start);
                // `strtoll` sets errno only on overflow, so a stale ERANGE would make a wrong
                // refusal look justified.
                errno = 0;
                long long full = std::strtoll(token.c_str(), nullptr, 10);
                EXPECT_TRUE(errno == ERANGE || full > INT_MAX || full < INT_MIN)
                    << "refused \"" << token << "\" in \"" << content << "\"";
                // fscanf went on after the number the reader refused, so its list is cut to the
                // steps before it, and the reader's own refused step is dropped to match.
                expected.resize(actual.size() - 1);
                actual.pop_back();
            }
            ASSERT_EQ(describe(actual), describe(expected))
                << "input: \"" << content << "\", pattern " << pattern << ", block size " << blockSize;
        }
    }
    std::fclose(f);
}

TEST(NumberReader, AgreesWithFscanfOnTrickyTokens) {
    const char* tokens[] = {
        "0.250000",
        "-0.003333",
        "12.5",
        "-0.000000",
        "0",
        "-0",
        "+0",
        "007",
        "0.",
        ".5",
        "+.5",
        "-.5",
        "-.",
        ".",
        "+",
        "-",
        "+-1",
        "-+1",
        "nan",
        "-nan",
        "+nan",
        "NaN",
        "NAN",
        "nan(12)",
        "na",
        "nax",
        "n",
        "inf",
        "-inf",
        "INF",
        "infinity",
        "-Infinity",
        "infin",
        "infinit",
        "infinityx",
        "infx",
        "in",
        "i",
        "0x1p3",
        "0X1P3",
        "-0x1.8p1",
        "0x1p-1074",
        "0x1p-1075",
        "0x1.0000000000000fp0",
        "0x",
        "-0x",
        "0x.",
        "-0x.",
        "0x.p1",
        "0x.8",
        "0x1p",
        "0x1p+",
        "0x1p-",
        "0x1e+5",
        "0xg",
        "00x1",
        "0x0x1",
        "1e5",
        "1E5",
        "1e",
        "1e+",
        "1e-",
        "1ex",
        "1e+x",
        "1e5e3",
        "1e5.3",
        "1.2.3",
        "1..2",
        ".5.5",
        ".e5",
        "e5",
        "1,5",
        "1;2",
        "3abc",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "99999999999999999999",
        "-99999999999999999999",
        "4294967296",
        "9223372036854775808",
        "000000000000000000000000012",
        "1e308",
        "1.8e308",
        "1e309",
        "-1e309",
        "4.9e-324",
        "2.4703282292062328e-324",
        "2.4703282292062327e-324",
        "1e-400",
        "1e-99999999999999999999",
        "1e99999999999999999999",
        "0e99999999999999999999",
        "123456789012345678901234567890",
        "0.1234567890123456789",
        "9007199254740993",
        "9007199254740992.5",
        "0.30000000000000004",
        "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171"
        "540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508"
        "455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858"
        "368.000000",
        "\x01",
        "\xff",
        "z",
        "#",
    };
    // Text put before and after each token. Most suffixes end the token, but "5 6" is glued on and
    // makes new ones: "1e" becomes "1e5 6", a complete number. With four patterns and five block
    // sizes, each token is read 120 times by the block reader.
    const char* surroundings[][2] = {{"", ""},         {"", " 7"},      {"  ", "\r\n"},
                                     {"\t", "\t-2 x"}, {"\n\n", "5 6"}, {"\v\f", ","}};
    for (const char* token : tokens)
        for (const auto& around : surroundings) expectSameAsFscanf(std::string(around[0]) + token + around[1]);
}

TEST(NumberReader, AgreesWithFscanfOnWholeLines) {
    // The patterns deliberately ignore the layout of the lines. On "0.100000 2", "d" takes 0,
    // stops at the point and fails there, while "dfd" takes 0, then .100000, then 2.
    for (const char* content : {
             "",
             " ",
             "\n",
             "0.100000 2 0 0.500000 1 0.400000\n0.200000 1 1 -nan\n",
             "0.100000 2 0 0.500000 1 0.400000\r\n0.200000 1 0 nan\r\n",  // written on another system
             "0.1\t1\t0\t0.5",                                            // no final newline
             "0.1 1 0 0.5\n0.2 1 0",                                      // cut short
             "0.1 1 0 0.5 end of data\n",
         })
        expectSameAsFscanf(content);
    // A NUL byte stops both like any other non-number byte.
    expectSameAsFscanf(std::string("1.5 2\0 3", 8));
}

TEST(NumberReader, AgreesWithFscanfOnRandomBytes) {
    // The seed is fixed, so a failing input comes up again on the next run.
    std::mt19937 random(20240611u);
    // Digits fill 40 of the 73 places, so many strings start as numbers; the letters are mostly
    // those of exponents, hex, nan and infinity.
    const std::string alphabet = "0123456789012345678901234567890123456789..++--eeEExXpPaAnNiIfFtTyYbc \t\n\r,";
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 23, so empty input occurs too, and `kMaxSteps` is never reached,
        // as each conversion takes at least one byte.
        std::string content(random() % 24, ' ');
        for (char& c : content) c = alphabet[random() % alphabet.size()];
        expectSameAsFscanf(content);
    }
}

// Decimal and hex numbers as writers produce them, plus random digit strings: the exact fast conversion and
// the fallback must both give strtod's bits.
TEST(NumberReader, AgreesWithFscanfOnRandomNumbers) {
    std::mt19937_64 random(987654321u);
    char text[128];
    for (int i = 0; i < 2000; ++i) {
        double d;
        // Random bits, not random values, so that every exponent can occur, along with subnormals,
        // infinities and NaNs.
        std::uint64_t bits = random();
        std::memcpy(&d, &bits, sizeof d);
        std::string content;
        for (const char* format : {"%.6f ", "%.17g ", "%a ", "%.3e ", "%.0f "}) {
            // Large values are scaled down because "%.0f" of 1e308 needs 309 digits and would be
            // cut off by the buffer; scaled, it is about 1e8. Infinities and NaNs come through the
            // scaling as they are.
            std::snprintf(text, sizeof text, format, std::isfinite(d) && std::fabs(d) < 1e30 ? d : d * 1e-300);
            content += text;
        }
        std::string digits(1 + random() % 30, '0');
        for (char& c : digits) c = static_cast<char>('0' + random() % 10);
        digits.insert(random() % (digits.size() + 1), ".");
        // The cast comes before the subtraction, since 0 - 40 in the generator's unsigned type
        // would wrap. Exponents run from -40 to 39.
        content += digits + "e" + std::to_string(static_cast<int>(random() % 80) - 40);
        expectSameAsFscanf(content);
    }
}

// The shapes the plain paths take, and their neighbours just past them (16 and more digits, a sign and no
// digit), two million of them in one stream: every value as strtod or strtol reads it, every number ending
// where theirs ends, across block ends of a small block as well as inside the default one.
TEST(NumberReader, AgreesWithStrtodOnMillionsOfShortNumbers) {
    std::mt19937_64 random(31415926u);
    std::string content;
    // Remembers which scan each number is meant for, since the text alone does not tell: "12" may
    // have been made as either.
    std::vector<bool> isDouble;
    const char* separators[] = {" ", "\n", "\t", "  ", "\r\n"};
    for (int i = 0; i < 2000000; ++i) {
        const bool asDouble = random() % 3 != 0;
        if (random() % 4 == 0) content += '-';
        std::size_t whole = random() % 4 == 0 ? random() % 18 : random() % 3;
        std::size_t fraction = asDouble ? (random() % 2 == 0 ? 6 : random() % 18) : 0;
        // Each number needs at least one digit. A bare "-" or "." would not convert, and the test
        // expects every entry to be taken.
        if (whole == 0 && fraction == 0) whole = 1;
        for (std::size_t k = 0; k < whole; ++k) content += static_cast<char>('0' + random() % 10);
        // One in eight doubles without a fraction still gets its point, as in "12.".
        if (asDouble && (fraction > 0 || random() % 8 == 0)) content += '.';
        for (std::size_t k = 0; k < fraction; ++k) content += static_cast<char>('0' + random() % 10);
        content += separators[random() % 5];
        isDouble.push_back(asDouble);
    }
    for (std::size_t blockSize : {std::size_t{7}, kDefaultBlockSize}) {
        std::FILE* f = fileWith(content);
        ByteSource source = makeByteSource(f, blockSize);
        // Walks the same bytes in memory as the source reads from the file; both must stand at the
        // same offset after each number.
        const char* text = content.c_str();
        for (std::size_t i = 0; i < isDouble.size(); ++i) {
            char* end = nullptr;
            if (isDouble[i]) {
                const double expected = std::strtod(text, &end);
                double value = 0;
                ASSERT_EQ(scanDouble(source, value), NumberScan::Converted) << "number " << i;
                ASSERT_EQ(bitsOf(value), bitsOf(expected)) << "number " << i << ", block size " << blockSize;
            } else {
                errno = 0;
                const long expected = std::strtol(text, &end, 10);
                int value = 0;
                const NumberScan scan = scanInt(source, value);
                if (errno == ERANGE || expected > INT_MAX || expected < INT_MIN) {
                    ASSERT_EQ(scan, NumberScan::OutOfRange) << "number " << i;
                    // A refused integer still stores the nearest int limit, so -99999999999 gives
                    // `INT_MIN`.
                    ASSERT_EQ(value, expected < 0 ? INT_MIN : INT_MAX) << "number " << i;
                } else {
                    ASSERT_EQ(scan, NumberScan::Converted) << "number " << i;
                    ASSERT_EQ(value, expected) << "number " << i << ", block size " << blockSize;
                }
            }
            // This holds after a refusal as well: the digits of a number too large are taken in
            // full, so the next scan starts at the separator. The separator itself is left for
            // that scan to skip.
            ASSERT_EQ(bytesTaken(source), end - content.c_str()) << "number " << i << ", block size " << blockSize;
            text = end;
        }
        // Only the last separator remains, so white space up to the end must give no number.
        double after = 0;
        EXPECT_EQ(scanDouble(source, after), NumberScan::NoNumber);
        std::fclose(f);
    }
}

// Numbers far longer than any writer makes: the digits that decide the rounding may sit anywhere.
TEST(NumberReader, AgreesWithFscanfOnVeryLongNumbers) {
    std::mt19937 random(5u);
    std::vector<std::string> contents;
    // Exact halfway points between neighbouring doubles, as they are, and with a far-off nonzero digit
    // behind them that breaks the tie.
    for (double high : {1.0, 0.1, 3.0e-320, 4.9406564584124654e-324, 1.7976931348623157e308}) {
        // A midpoint between neighbouring doubles needs one bit more than a double has, hence long
        // double. For the smallest subnormal the lower neighbour is 0 and the midpoint is 2^-1075.
        long double middle = (static_cast<long double>(high) + static_cast<long double>(std::nextafter(high, 0.0))) / 2;
        std::vector<char> exact(2000);
        std::snprintf(exact.data(), exact.size(), "%.1100Le", middle);
        std::string base(exact.data());
        // Split at the exponent so that digits can be added behind the mantissa without changing
        // its scale.
        std::string mantissa = base.substr(0, base.find('e'));
        std::string exponent = base.substr(base.find('e'));
        contents.push_back(base);
        contents.push_back(mantissa + std::string(900, '0') + "1" + exponent);
        contents.push_back("-" + mantissa + "00000001" + exponent);
    }
    // Long random digit strings with the point anywhere, many leading zeros, huge integer parts.
    for (int i = 0; i < 40; ++i) {
        std::string digits(700 + random() % 600, '0');
        for (char& c : digits) c = static_cast<char>('0' + random() % 10);
        // Every third string has a stretch of its front replaced by zeros; the two counts are
        // drawn separately, so its length may change too.
        if (i % 3 == 0) digits.replace(0, random() % 500, random() % 500, '0');
        digits.insert(random() % (digits.size() + 1), ".");
        // Exponents from -700 to 699 push some values past either end of the double range. The "
        // 1" behind shows whether the long number ended where it should.
        contents.push_back(digits + "e" + std::to_string(static_cast<int>(random() % 1400) - 700) + " 1");
        contents.push_back("0x" + digits.substr(0, 300) + "p-" + std::to_string(random() % 3000));
    }
    contents.push_back("1" + std::string(5000, '0'));
    // Here and in the next line the exponent makes up for the length: 5000 zeros and a 1 scaled by
    // 1e5000 is 0.1, and 3000 nines scaled by 1e-3300 is about 1e-300. Judging by the digits or
    // the exponent alone would give zero or infinity.
    contents.push_back("0." + std::string(5000, '0') + "1e5000");
    contents.push_back(std::string(3000, '9') + "e-3300");
    for (const std::string& content : contents) expectSameAsFscanf(content);
}

TEST(NumberReader, ReportsAStreamThatCannotBeRead) {
    // A folder can be opened for reading here, but reads from it fail, which gives a real read
    // error without any special setup.
    std::FILE* folder = std::fopen("/", "r");
    ASSERT_NE(folder, nullptr);
    ByteSource source = makeByteSource(folder);
    double d = 0;
    // The scan result is the same as at the end of input; only `readFailed` tells the two apart,
    // so a caller has to check it.
    EXPECT_EQ(scanDouble(source, d), NumberScan::NoNumber);
    EXPECT_TRUE(source.readFailed);
    std::fclose(folder);
}

}  // namespace
