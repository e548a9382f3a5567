// number_reader.cpp -- fscanf's number syntax over a block-read stream.
#include "number_reader.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__GNUC__)
#define NOT_INLINED __attribute__((noinline))
#else
#define NOT_INLINED
#endif

namespace {

// Correct rounding of a decimal never needs more than 768 significant digits; the digits after those only
// matter through whether any of them is not zero.
constexpr int kKeptDigits = 800;
// Bounds for the exponent and the digit count of absurdly long numbers, far beyond where every value is
// already zero or infinite, so that no count can overflow however long the input runs.
constexpr long long kScaleLimit = 1000000000000000LL;
constexpr long long kTextExponentLimit = 100000;

// Exact in binary, so that one multiplication or division by them rounds once, as strtod does.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kExactPowerOfTen = 22;
constexpr int kExactDigits = 15;  // any 15-digit integer is exact in a double

bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
int hexValue(int c) {
    if (isDigit(c)) return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// fscanf takes the byte that breaks "nan" or "infinity" before it gives up, so this does too.
bool takeLetter(ByteSource& source, char letter) {
    int c = peekByte(source);
    if (c == EOF) return false;
    takeByte(source);
    return lower(c) == letter;
}

// The significant digits of a mantissa, with the power of the base unit that places them.
struct Mantissa {
    unsigned char digits[kKeptDigits];
    int count = 0;                 // significant digits kept (leading zeros are not kept)
    unsigned long long value = 0;  // the first digits as an integer while there are at most 19
    bool seen = false;             // any digit, zero or not
    bool sticky = false;           // a digit beyond the kept ones was not zero
    long long scale = 0;           // value = digits x base^scale, counted in bits for hex, decades otherwise
};

void addDigit(Mantissa& m, int digit, bool afterPoint, int unit) {
    m.seen = true;
    if (m.count == 0 && digit == 0) {
        if (afterPoint && m.scale > -kScaleLimit) m.scale -= unit;
        return;
    }
    if (m.count < kKeptDigits) {
        if (m.count < 19) m.value = m.value * 10 + static_cast<unsigned>(digit);
        m.digits[m.count++] = static_cast<unsigned char>(digit);
        if (afterPoint && m.scale > -kScaleLimit) m.scale -= unit;
    } else {
        if (digit != 0) m.sticky = true;
        if (!afterPoint && m.scale < kScaleLimit) m.scale += unit;
    }
}

double assemble(const Mantissa& m, bool hex, long long exponent, bool negative) {
    if (m.count == 0) return negative ? -0.0 : 0.0;
    long long total = m.scale + exponent;
    if (!hex && !m.sticky && m.count <= kExactDigits && total >= -kExactPowerOfTen && total <= kExactPowerOfTen) {
        double d = static_cast<double>(m.value);
        d = total < 0 ? d / kPowersOfTen[-total] : d * kPowersOfTen[total];
        return negative ? -d : d;
    }
    // Everything else goes to strtod as a short text of the same value.
    char text[kKeptDigits + 32];
    int n = 0;
    if (negative) text[n++] = '-';
    if (hex) {
        text[n++] = '0';
        text[n++] = 'x';
    }
    for (int i = 0; i < m.count; ++i) text[n++] = "0123456789abcdef"[m.digits[i]];
    if (m.sticky) {
        text[n++] = '1';
        total -= hex ? 4 : 1;
    }
    if (total > kTextExponentLimit) total = kTextExponentLimit;
    if (total < -kTextExponentLimit) total = -kTextExponentLimit;
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%c%lld", hex ? 'p' : 'e', total);
    return std::strtod(text, nullptr);
}

// The shape nearly every number in a scan-info file has, at most 15 digits with or without a point and
// ending inside the current block, read straight from the block. Anything else is left for the long way.
bool scanPlainDecimal(ByteSource& source, double& value) {
    const unsigned char* const start = source.block.data() + source.next;
    const unsigned char* p = start;
    const bool negative = *p == '-';
    if (negative) ++p;
    unsigned long long mantissa = 0;  // may wrap on a long number, which is then refused below
    // The digits are counted from where their runs stop, not one by one; a byte below '0' wraps to a
    // large digit and ends the run like any other.
    const unsigned char* const wholeStart = p;
    for (unsigned digit; (digit = *p - 0u - '0') <= 9; ++p) mantissa = mantissa * 10 + digit;
    std::size_t digits = static_cast<std::size_t>(p - wholeStart), fractionDigits = 0;
    if (*p == '.') {
        const unsigned char* const fractionStart = ++p;
        for (unsigned digit; (digit = *p - 0u - '0') <= 9; ++p) mantissa = mantissa * 10 + digit;
        fractionDigits = static_cast<std::size_t>(p - fractionStart);
        digits += fractionDigits;
    }
    // The 0 behind the block's last byte is not an end: the number may go on in the next block.
    if (digits == 0 || digits > kExactDigits || p == source.block.data() + source.end) return false;
    const int c = lower(*p);
    if (c == '.' || c == 'e' || c == 'x') return false;
    // Below 10^15, so the signed conversion, the cheaper one, gives the same value.
    double d = static_cast<double>(static_cast<long long>(mantissa)) / kPowersOfTen[fractionDigits];
    value = negative ? -d : d;
    source.next += static_cast<std::size_t>(p - start);
    return true;
}

// The same for an int of at most 9 digits, which cannot leave the range.
bool scanPlainInt(ByteSource& source, int& value) {
    const unsigned char* const start = source.block.data() + source.next;
    const unsigned char* p = start;
    const bool negative = *p == '-';
    if (negative) ++p;
    int magnitude = 0, digits = 0;
    for (; isDigit(*p) && digits < 9; ++p, ++digits) magnitude = magnitude * 10 + (*p - '0');
    if (digits == 0 || isDigit(*p) || p == source.block.data() + source.end) return false;
    value = negative ? -magnitude : magnitude;
    source.next += static_cast<std::size_t>(p - start);
    return true;
}

}  // namespace

ByteSource makeByteSource(std::FILE* file, std::size_t blockSize) {
    ByteSource source;
    source.file = file;
    source.block.assign((blockSize > 0 ? blockSize : 1) + 1, 0);
    return source;
}

ByteSource makeByteSource(const ByteFile& file, long long offset, std::size_t blockSize) {
    ByteSource source = makeByteSource(static_cast<std::FILE*>(nullptr), blockSize);
    source.byteFile = &file;
    source.blockStart = offset;
    return source;
}

int skipSpaces(ByteSource& source) {
    int c;
    while (isSpace(c = peekByte(source))) takeByte(source);
    return c;
}

// Once a block: kept out of the readers that call it, which would otherwise save registers for it on
// every number.
NOT_INLINED bool refillByteSource(ByteSource& source) {
    if (source.exhausted) return false;
    source.blockStart += static_cast<long long>(source.end);
    source.next = source.end = 0;
    std::size_t n = 0;
    bool failed = false;
    if (source.byteFile) {
        const long long got = source.byteFile->readAt(source.byteFile->file, source.blockStart, source.block.data(),
                                                      source.block.size() - 1);
        failed = got < 0;
        n = failed ? 0 : static_cast<std::size_t>(got);
    } else {
        n = std::fread(source.block.data(), 1, source.block.size() - 1, source.file);
        failed = n == 0 && std::ferror(source.file) != 0;
    }
    source.block[n] = 0;
    if (n == 0) {
        source.exhausted = true;
        source.readFailed = failed;
        return false;
    }
    source.end = n;
    return true;
}

namespace {

// The steps follow the C library's own scanner, byte for byte, so that a number ends where fscanf's ends:
// "1e" and "1e+" are 1 with the 'e' and the sign taken, "1.2.3" is 1.2, "0x." is 0, "nan(1)" is nan.
// c is the first byte after the space, which the plain shape has refused.
NOT_INLINED NumberScan scanDoubleTheLongWay(ByteSource& source, int c, double& value) {
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        takeByte(source);
        c = peekByte(source);
        if (c == EOF) return NumberScan::NoNumber;
    }
    if (lower(c) == 'n') {
        takeByte(source);
        if (!takeLetter(source, 'a') || !takeLetter(source, 'n')) return NumberScan::NoNumber;
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return NumberScan::Converted;
    }
    if (lower(c) == 'i') {
        takeByte(source);
        if (!takeLetter(source, 'n') || !takeLetter(source, 'f')) return NumberScan::NoNumber;
        if (lower(peekByte(source)) == 'i') {
            takeByte(source);
            for (char letter : {'n', 'i', 't', 'y'})
                if (!takeLetter(source, letter)) return NumberScan::NoNumber;
        }
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return NumberScan::Converted;
    }

    Mantissa m;
    bool hex = false, gotDigit = false, gotPoint = false, gotExponent = false, justAfterExponentMark = false;
    bool exponentNegative = false, exponentDigits = false, tookAfterPrefix = false;
    long long exponent = 0;
    if (c == '0') {
        takeByte(source);
        c = peekByte(source);
        if (lower(c) == 'x') {
            hex = true;
            takeByte(source);
            c = peekByte(source);
        } else {
            gotDigit = true;
            m.seen = true;
        }
    }
    const int exponentMark = hex ? 'p' : 'e';
    const int unit = hex ? 4 : 1;
    for (;;) {
        if (isDigit(c)) {
            if (gotExponent) {
                if (exponent < kScaleLimit) exponent = exponent * 10 + (c - '0');
                exponentDigits = true;
                justAfterExponentMark = false;
            } else {
                addDigit(m, c - '0', gotPoint, unit);
            }
            gotDigit = true;
        } else if (hex && !gotExponent && hexValue(c) >= 0) {
            addDigit(m, hexValue(c), gotPoint, unit);
            gotDigit = true;
        } else if (justAfterExponentMark && (c == '+' || c == '-')) {
            exponentNegative = c == '-';
            justAfterExponentMark = false;
        } else if (gotDigit && !gotExponent && lower(c) == exponentMark) {
            gotExponent = gotPoint = justAfterExponentMark = true;
        } else if (!gotPoint && c == '.') {
            gotPoint = true;
        } else {
            break;
        }
        takeByte(source);
        tookAfterPrefix = true;
        c = peekByte(source);
    }
    // A bare "0x" is refused; otherwise strtod reads "0x" with no digit as the 0 in front of it.
    if (hex ? !tookAfterPrefix : !m.seen) return NumberScan::NoNumber;
    if (!exponentDigits) exponent = 0;
    value = assemble(m, hex, exponentNegative ? -exponent : exponent, negative);
    return NumberScan::Converted;
}

NOT_INLINED NumberScan scanIntTheLongWay(ByteSource& source, int c, int& value) {
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        takeByte(source);
        c = peekByte(source);
    }
    if (!isDigit(c)) return NumberScan::NoNumber;
    const long long limit =
        negative ? -static_cast<long long>(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    // Every digit is taken, as fscanf takes them, and the value saturates: 4294967296 must not read as
    // 0, nor leave its last digits behind to be read as the next number.
    long long magnitude = 0;
    bool outOfRange = false;
    do {
        if (!outOfRange) magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            outOfRange = true;
            magnitude = limit;
        }
        takeByte(source);
        c = peekByte(source);
    } while (isDigit(c));
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return outOfRange ? NumberScan::OutOfRange : NumberScan::Converted;
}

}  // namespace

// The plain shapes are tried first, apart from the long way: a call into that, with all the registers it
// saves, would cost about as much as reading the number.
NumberScan scanDouble(ByteSource& source, double& value) {
    const int c = skipSpaces(source);
    if (c == EOF) return NumberScan::NoNumber;
    if (scanPlainDecimal(source, value)) return NumberScan::Converted;
    return scanDoubleTheLongWay(source, c, value);
}

NumberScan scanInt(ByteSource& source, int& value) {
    const int c = skipSpaces(source);
    if (c == EOF) return NumberScan::NoNumber;
    if (scanPlainInt(source, value)) return NumberScan::Converted;
    return scanIntTheLongWay(source, c, value);
}
