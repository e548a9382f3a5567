// nan_spelling_windows.cpp -- NaN written as glibc writes it: "-nan" when its sign is set, "nan" when not.
//
// MinGW-w64's C99 printf drops NaN's sign, so a point left of the axis would read "nan" in a Windows
// scan-info file where the Linux build writes "-nan". The Windows link wraps MinGW's vfprintf (through
// which printf, fprintf and vprintf go) with this function: a format whose floating-point arguments
// are all numbers goes to MinGW's own function unchanged; otherwise each conversion is written on its
// own, and a NaN is written as an infinity of the same sign, flags, width and case with "inf" spelled
// "nan" (both words have three letters, so the padding is the same).
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int __real___mingw_vfprintf(std::FILE* stream, const char* format, va_list arguments);
extern "C" int __mingw_snprintf(char* buffer, std::size_t size, const char* format, ...);

namespace {

enum class Length { None, Char, Short, Long, LongLong, Size, Max, Difference, LongDouble };

struct Conversion {
    std::string directive;  // from '%' to the conversion letter, with '*' already replaced by numbers
    Length length = Length::None;
    char letter = 0;
};

// Reads one conversion at format (just after '%'); false for a format this walker does not know,
// which then goes to MinGW's own function whole.
bool readConversion(const char*& format, va_list& arguments, Conversion& conversion) {
    conversion.directive = "%";
    while (std::strchr("-+ #0", *format)) conversion.directive += *format++;
    auto number = [&]() {
        if (*format == '*') {
            ++format;
            conversion.directive += std::to_string(va_arg(arguments, int));
            return;
        }
        while (std::isdigit(static_cast<unsigned char>(*format))) conversion.directive += *format++;
    };
    number();
    if (*format == '.') {
        conversion.directive += *format++;
        number();
    }
    if (format[0] == 'h' && format[1] == 'h') {
        conversion.length = Length::Char;
        format += 2;
    } else if (format[0] == 'l' && format[1] == 'l') {
        conversion.length = Length::LongLong;
        format += 2;
    } else if (*format == 'h') {
        conversion.length = Length::Short;
        ++format;
    } else if (*format == 'l') {
        conversion.length = Length::Long;
        ++format;
    } else if (*format == 'z') {
        conversion.length = Length::Size;
        ++format;
    } else if (*format == 'j') {
        conversion.length = Length::Max;
        ++format;
    } else if (*format == 't') {
        conversion.length = Length::Difference;
        ++format;
    } else if (*format == 'L') {
        conversion.length = Length::LongDouble;
        ++format;
    }
    conversion.letter = *format;
    if (!conversion.letter || !std::strchr("diouxXcspfFeEgGaA%", conversion.letter)) return false;
    ++format;
    return true;
}

// The length modifier as written, for the single conversion handed back to MinGW.
const char* modifier(Length length) {
    switch (length) {
        case Length::Char:
            return "hh";
        case Length::Short:
            return "h";
        case Length::Long:
            return "l";
        case Length::LongLong:
            return "ll";
        case Length::Size:
            return "z";
        case Length::Max:
            return "j";
        case Length::Difference:
            return "t";
        case Length::LongDouble:
            return "L";
        case Length::None:
            break;
    }
    return "";
}

bool isFloating(char letter) { return std::strchr("fFeEgGaA", letter) != nullptr; }

// Whether any floating-point argument of format is a NaN; walks a copy of the arguments.
bool holdsNan(const char* format, va_list arguments) {
    va_list walk;
    va_copy(walk, arguments);
    bool found = false;
    bool known = true;
    while (*format && known && !found) {
        if (*format++ != '%') continue;
        Conversion conversion;
        if (!readConversion(format, walk, conversion)) {
            known = false;
            break;
        }
        const char letter = conversion.letter;
        if (letter == '%') continue;
        if (isFloating(letter)) {
            const long double value =
                conversion.length == Length::LongDouble ? va_arg(walk, long double) : va_arg(walk, double);
            found = std::isnan(value);
        } else if (letter == 's' || letter == 'p') {
            va_arg(walk, void*);
        } else if (letter == 'c') {
            va_arg(walk, int);  // wint_t too arrives promoted to int
        } else if (conversion.length == Length::LongLong || conversion.length == Length::Max) {
            va_arg(walk, long long);
        } else if (conversion.length == Length::Size || conversion.length == Length::Difference) {
            va_arg(walk, std::size_t);
        } else if (conversion.length == Length::Long) {
            va_arg(walk, long);
        } else {
            va_arg(walk, int);
        }
    }
    va_end(walk);
    return found && known;
}

// Writes one conversion through MinGW's snprintf into out.
template <typename T>
void formatOne(std::string& out, const Conversion& conversion, T value) {
    const std::string directive = conversion.directive + modifier(conversion.length) + conversion.letter;
    char small[512];
    int length = __mingw_snprintf(small, sizeof small, directive.c_str(), value);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof small) {
        out.append(small, static_cast<std::size_t>(length));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    __mingw_snprintf(&large[0], large.size(), directive.c_str(), value);
    out.append(large.data(), static_cast<std::size_t>(length));
}

// NaN as an infinity of its sign, "inf" then spelled "nan" (or "INF" "NAN").
template <typename T>
void formatFloating(std::string& out, const Conversion& conversion, T value) {
    if (!std::isnan(value)) {
        formatOne(out, conversion, value);
        return;
    }
    const std::size_t start = out.size();
    formatOne(out, conversion, std::signbit(value) ? -HUGE_VAL : HUGE_VAL);
    for (std::size_t i = start; i + 3 <= out.size(); ++i) {
        if (out.compare(i, 3, "inf") == 0) {
            out.replace(i, 3, "nan");
            break;
        }
        if (out.compare(i, 3, "INF") == 0) {
            out.replace(i, 3, "NAN");
            break;
        }
    }
}

std::string formatted(const char* format, va_list arguments) {
    std::string out;
    while (*format) {
        const char* percent = std::strchr(format, '%');
        if (!percent) {
            out += format;
            break;
        }
        out.append(format, static_cast<std::size_t>(percent - format));
        format = percent + 1;
        Conversion conversion;
        readConversion(format, arguments, conversion);
        const char letter = conversion.letter;
        if (letter == '%') {
            out += '%';
        } else if (isFloating(letter)) {
            if (conversion.length == Length::LongDouble)
                formatFloating(out, conversion, va_arg(arguments, long double));
            else
                formatFloating(out, conversion, va_arg(arguments, double));
        } else if (letter == 's' || letter == 'p') {
            formatOne(out, conversion, va_arg(arguments, void*));
        } else if (letter == 'c') {
            formatOne(out, conversion, va_arg(arguments, int));
        } else if (letter == 'n') {
            va_arg(arguments, void*);
        } else if (conversion.length == Length::LongLong || conversion.length == Length::Max) {
            formatOne(out, conversion, va_arg(arguments, long long));
        } else if (conversion.length == Length::Size || conversion.length == Length::Difference) {
            formatOne(out, conversion, va_arg(arguments, std::size_t));
        } else if (conversion.length == Length::Long) {
            formatOne(out, conversion, va_arg(arguments, long));
        } else {
            formatOne(out, conversion, va_arg(arguments, int));
        }
    }
    return out;
}

}  // namespace

extern "C" int __wrap___mingw_vfprintf(std::FILE* stream, const char* format, va_list arguments) {
    if (!holdsNan(format, arguments)) return __real___mingw_vfprintf(stream, format, arguments);
    va_list walk;
    va_copy(walk, arguments);
    const std::string text = formatted(format, walk);
    va_end(walk);
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return -1;
    return static_cast<int>(text.size());
}
