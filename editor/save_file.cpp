// save_file.cpp -- keeps the document in "kurvel.save": written at shut-down, read at start-up.
#include "save_file.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "file_layer.h"
#include "outside_paths.h"
#include "platform.h"
#include "program_support.h"
#include "scan_info_export.h"

namespace {

const char* const kSaveFileName = "kurvel.save";
const char* const kDamagedCopyName = "kurvel.save.damaged";
const char* const kUnsavedCopyName = "kurvel.save.unsaved";
const char* const kUnsavedEnding = ".unsaved";
// Copies beyond base.100 would only pile up; by then the user has been told a hundred times.
constexpr int kMaxNumberedCopies = 100;

// The save file's text, taken from a stream byte by byte. strtod and strtol may look a few bytes past
// the end of a number before they settle on it ("1e+x" is 1), and a number then starts again at the
// first byte they did not take; those bytes are given back here and read again.
struct SaveTextReader {
    std::FILE* file;
    char givenBack[16];  // read again first, the last one given back first
    int givenBackCount = 0;
};

int nextByte(SaveTextReader& in) {
    if (in.givenBackCount > 0) return static_cast<unsigned char>(in.givenBack[--in.givenBackCount]);
    return std::getc(in.file);
}

void giveBack(SaveTextReader& in, int c) {
    if (c != EOF) in.givenBack[in.givenBackCount++] = static_cast<char>(c);
}

// The C locale's isspace, isdigit and isxdigit, and tolower for letters.
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
bool isHexDigit(int c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }
bool isNanPayloadByte(int c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_'; }

int skipSpace(SaveTextReader& in) {
    int c;
    while (isSpace(c = nextByte(in))) {}
    return c;
}

// Counts are read as strtol reads them, with a range check: a count that does not fit an int is damage,
// not a wrap-around. However many digits come, the value stops growing once it is out of range.
bool readCount(SaveTextReader& in, int& count) {
    int c = skipSpace(in);
    bool negative = c == '-';
    if (c == '+' || c == '-') c = nextByte(in);
    // A read that fails ends the reading, so nothing taken needs to be given back.
    if (!isDigit(c)) return false;
    long long value = 0;
    for (; isDigit(c); c = nextByte(in))
        if (value <= INT_MAX) value = value * 10 + (c - '0');
    giveBack(in, c);
    if (value > INT_MAX || (negative && value != 0)) return false;
    count = static_cast<int>(value);
    return true;
}

// A number as strtod reads it. Its text, up to kLiteralLength bytes, goes to strtod as it stands; a
// longer one is cut down on the way to a text of the same value: leading zeros dropped, the first
// kKeptDigits significant digits kept and a 1 standing for any non-zero digit after them, which rounds
// to the same double, since a correctly rounded conversion never needs more than 768 digits.
constexpr int kLiteralLength = 256;
constexpr int kKeptDigits = 800;
// Far beyond where every value is zero or infinite, so that no count can overflow however long the
// text runs.
constexpr long long kScaleLimit = 1000000000000000LL;
constexpr long long kTextExponentLimit = 100000;

struct NumberText {
    char literal[kLiteralLength + 1];
    int length = 0;
    bool cut = false;  // longer than literal: the fields below hold it
    bool negative = false;
    bool hex = false;
    char digits[kKeptDigits];
    int digitCount = 0;
    bool sticky = false;     // a digit after the kept ones was not zero
    long long scale = 0;     // value = digits x base^scale, in decades, or in bits for hex
    long long exponent = 0;  // the exponent part, in the same unit
};

void addLiteral(NumberText& t, int c) {
    if (t.length < kLiteralLength)
        t.literal[t.length++] = static_cast<char>(c);
    else
        t.cut = true;
}

void addDigit(NumberText& t, int c, bool afterPoint) {
    addLiteral(t, c);
    const int digit = isDigit(c) ? c - '0' : lower(c) - 'a' + 10;
    const int unit = t.hex ? 4 : 1;
    if (t.digitCount == 0 && digit == 0) {
        if (afterPoint && t.scale > -kScaleLimit) t.scale -= unit;
    } else if (t.digitCount < kKeptDigits) {
        t.digits[t.digitCount++] = "0123456789abcdef"[digit];
        if (afterPoint && t.scale > -kScaleLimit) t.scale -= unit;
    } else {
        if (digit != 0) t.sticky = true;
        if (!afterPoint && t.scale < kScaleLimit) t.scale += unit;
    }
}

double numberValue(NumberText& t) {
    if (!t.cut) {
        t.literal[t.length] = '\0';
        return std::strtod(t.literal, nullptr);
    }
    if (t.digitCount == 0) return t.negative ? -0.0 : 0.0;
    long long total = t.scale + t.exponent;
    std::string text = t.negative ? "-" : "";
    if (t.hex) text += "0x";
    text.append(t.digits, static_cast<std::size_t>(t.digitCount));
    if (t.sticky) {
        text += '1';
        total -= t.hex ? 4 : 1;
    }
    if (total > kTextExponentLimit) total = kTextExponentLimit;
    if (total < -kTextExponentLimit) total = -kTextExponentLimit;
    text += (t.hex ? "p" : "e") + std::to_string(total);
    return std::strtod(text.c_str(), nullptr);
}

// "inf" or "infinity", any case, after its first letter.
bool readInfinity(SaveTextReader& in, NumberText& t, double& value) {
    int n = nextByte(in), f = nextByte(in);
    if (lower(n) != 'n' || lower(f) != 'f') return false;
    // "infinity" or only its "inf": the letters that do not complete it are read again.
    const char rest[] = "inity";
    int taken[5];
    int count = 0;
    while (count < 5) {
        taken[count] = nextByte(in);
        if (lower(taken[count]) != rest[count]) break;
        ++count;
    }
    if (count < 5)
        for (int i = count; i >= 0; --i) giveBack(in, taken[i]);
    value = t.negative ? -HUGE_VAL : HUGE_VAL;
    return true;
}

// The bytes between the parentheses of "nan(...)". strtod reads them with strtoull in base 0 and takes
// the value only when they are one whole number; a long one is cut down to a text of the same value and
// kind: its base's prefix, then its first kPayloadDigits significant digits, enough to leave the 64-bit
// range in any base, after which strtoull's answer stays the same.
constexpr std::size_t kPayloadLength = 64;
constexpr std::size_t kPayloadDigits = 30;

struct NanPayload {
    std::string literal;
    bool cut = false;
    std::size_t count = 0;  // bytes seen
    int base = 10;
    bool whole = true;  // every byte so far is a digit of base
    std::string significant;

    std::string shortened() const {
        if (!whole) return "";  // not one number: no payload, as for none at all
        std::string prefix = base == 16 ? "0x" : base == 8 ? "0" : "";
        return prefix + (significant.empty() && base != 8 ? "0" : significant);
    }
};

void addPayloadByte(NanPayload& p, int c) {
    if (p.literal.size() < kPayloadLength)
        p.literal += static_cast<char>(c);
    else
        p.cut = true;
    const std::size_t index = p.count++;
    if (index == 0 && c == '0') {
        p.base = 8;
        return;
    }
    if (index == 1 && p.base == 8 && lower(c) == 'x') {
        p.base = 16;
        return;
    }
    const bool digit = p.base == 16 ? isHexDigit(c) : p.base == 8 ? c >= '0' && c <= '7' : isDigit(c);
    if (!digit) p.whole = false;
    if (!digit || (p.significant.empty() && c == '0')) return;
    if (p.significant.size() < kPayloadDigits) p.significant += static_cast<char>(c);
}

// "nan", any case, after its first letter, and a "(payload)" behind it as strtod takes one: the
// payload's value goes into the NaN's bits when it is one whole number.
bool readNan(SaveTextReader& in, NumberText& t, double& value) {
    int a = nextByte(in), n = nextByte(in);
    if (lower(a) != 'a' || lower(n) != 'n') return false;
    std::string text = t.negative ? "-nan" : "nan";
    int c = nextByte(in);
    if (c == '(') {
        // A payload longer than any 64-bit number keeps its value in its first significant digits
        // (once past the range, strtoull's answer no longer changes); the rest only counts by its kind.
        NanPayload payload;
        int d;
        while (isNanPayloadByte(d = nextByte(in))) addPayloadByte(payload, d);
        if (d == ')') {
            text += "(" + (payload.cut ? payload.shortened() : payload.literal) + ")";
        } else {
            // Only "nan" is a number; reading goes on at the '(', where no number starts and which is
            // no white space either, also at the file's end.
            giveBack(in, '(');
        }
    } else {
        giveBack(in, c);
    }
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

// Anything strtod takes is a value, "nan" and "inf" included: the editor writes them itself.
bool readValue(SaveTextReader& in, double& value) {
    NumberText t;
    int c = skipSpace(in);
    if (c == '+' || c == '-') {
        t.negative = c == '-';
        addLiteral(t, c);
        c = nextByte(in);
    }
    if (lower(c) == 'i') return readInfinity(in, t, value);
    if (lower(c) == 'n') return readNan(in, t, value);
    if (c == '0') {
        int x = nextByte(in);
        if (lower(x) == 'x') {
            // A hexadecimal number needs a digit, before or right after its point; else it is the 0.
            int first = nextByte(in);
            int second = EOF;
            bool digitAhead = isHexDigit(first);
            if (!digitAhead && first == '.') {
                second = nextByte(in);
                digitAhead = isHexDigit(second);
            }
            giveBack(in, second);
            giveBack(in, first);
            if (digitAhead) {
                t.hex = true;
                addLiteral(t, '0');
                addLiteral(t, x);
                c = nextByte(in);
            } else {
                giveBack(in, x);
            }
        } else {
            giveBack(in, x);
        }
    } else if (c == '.') {
        // A point alone is no number; it needs a digit right after it.
        int after = nextByte(in);
        if (!isDigit(after)) return false;
        giveBack(in, after);
    } else if (!isDigit(c)) {
        return false;
    }
    bool point = false;
    for (;; c = nextByte(in)) {
        if (t.hex ? isHexDigit(c) : isDigit(c)) {
            addDigit(t, c, point);
        } else if (c == '.' && !point) {
            point = true;
            addLiteral(t, c);
        } else {
            break;
        }
    }
    // The exponent counts only with a digit in it; "1e" and "1e+" are 1.
    if (lower(c) == (t.hex ? 'p' : 'e')) {
        int mark = c;
        int sign = nextByte(in);
        int digit = sign;
        if (sign == '+' || sign == '-') digit = nextByte(in);
        if (isDigit(digit)) {
            addLiteral(t, mark);
            if (sign != digit) addLiteral(t, sign);
            long long exponent = 0;
            for (c = digit; isDigit(c); c = nextByte(in)) {
                addLiteral(t, c);
                if (exponent < kScaleLimit) exponent = exponent * 10 + (c - '0');
            }
            t.exponent = sign == '-' ? -exponent : exponent;
        } else {
            giveBack(in, digit);
            if (sign != digit) giveBack(in, sign);
            c = mark;
        }
    }
    giveBack(in, c);
    value = numberValue(t);
    return true;
}

// Writes the document in the save file's format; false when the stream saw a write fail.
bool writeDocument(std::FILE* file) {
    const EditorState& g = editorState;
    std::fprintf(file, "%u\n", static_cast<unsigned>(g.splines.size()));
    for (const ControlSpline& spline : g.splines) {
        std::fprintf(file, "%u\n", static_cast<unsigned>(spline.size()));
        for (const ControlPoint& point : spline) std::fprintf(file, "%lf %lf\n", point.x, point.y);
    }
    std::fprintf(file, "%u\n", static_cast<unsigned>(g.scanlines.size()));
    for (double height : g.scanlines) std::fprintf(file, "%lf\n", height);
    return !std::ferror(file);
}

// The number's ending: none for 0, else ".N".
std::string numbered(const std::string& text, int number) {
    return number > 0 ? text + "." + std::to_string(number) : text;
}

// Creates the first free one of the names nameOf(0) ... nameOf(100) exclusively (never through a link,
// never over an existing file) and writes content into it. name receives the name written, or
// nameOf(0) when none could be.
bool createNumberedFile(const std::function<std::string(int)>& nameOf, mode_t mode, const ContentWriter& writeContent,
                        std::string& name) {
    for (int number = 0; number <= kMaxNumberedCopies; ++number) {
        name = nameOf(number);
        FileWrite result = createNewFile(name.c_str(), mode, writeContent);
        if (result == FileWrite::Written) return true;
        if (result != FileWrite::NameTaken) break;
    }
    name = nameOf(0);
    return false;
}

// base, base.1 ... base.100.
bool createNumberedFile(const char* base, mode_t mode, const ContentWriter& writeContent, std::string& name) {
    return createNumberedFile([base](int number) { return numbered(base, number); }, mode, writeContent, name);
}

// The save file's whole path as it is now, or as it was at start-up (atStart) where the working folder
// has been deleted since.
std::string saveFileWholePath(const std::string& atStart) {
    const std::string now = wholePath(kSaveFileName);
    return !now.empty() ? now : !atStart.empty() ? atStart : kSaveFileName;
}

// The stand-in's names in an aside folder for the save file at savePath, numbered as beside the save
// file; the number is part of the ending, so that even the hundredth fits one name however long the path.
std::function<std::string(int)> asideStandIns(const std::string& folder, const std::string& savePath) {
    return [folder, savePath](int number) {
        return asideName(savePath.c_str(), folder, numbered(kUnsavedEnding, number));
    };
}

// Writes the edits to a stand-in of their own: beside the save file, readable by whom the save file
// was; where that folder takes none (full, read-only, every name taken), in the user's own folders,
// named after the save file's whole path. name receives where.
bool saveStandIn(std::string& name) {
    if (createNumberedFile(kUnsavedCopyName, editorState.saveFileMode, writeDocument, name)) return true;
    const std::string savePath = saveFileWholePath(editorState.saveFilePath);
    for (const std::string& folder : asideFolders(true))
        if (createNumberedFile(asideStandIns(folder, savePath), editorState.saveFileMode, writeDocument, name))
            return true;
    name = kUnsavedCopyName;
    return false;
}

// The stand-ins and backups an earlier run left: the user may never have seen the line that named
// them (the terminal was closed, or there was none). Only the user's own files: in a shared folder
// anyone may make a file of that name.
void reportLeftOverFiles(const std::string& savePath) {
    std::vector<std::string> names;
    std::vector<std::function<std::string(int)>> places = {
        [](int number) { return numbered(kUnsavedCopyName, number); }};
    for (const std::string& folder : asideFolders(false)) places.push_back(asideStandIns(folder, savePath));
    for (const auto& nameOf : places) {
        for (int number = 0; number <= kMaxNumberedCopies; ++number) {
            const std::string name = nameOf(number);
            if (isOwnRegularFile(name.c_str())) names.push_back(name);
        }
    }
    // A kill during F5's, F6's mesh tool's or F7's in-place write, or during F6's copy, leaves a backup of
    // that file as well.
    for (const char* path : {kSaveFileName, kScanInfoFileName, kMeshFileName, kCopiedMeshPath, kSorFilePath})
        for (const std::string& backup : findBackups(path)) names.push_back(backup);
    if (names.empty()) return;
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "`" : ", `") + name + "'";
    printMessage("Left by an earlier run: %s\n", list.c_str());
}

// Moves out on over count zero bytes without writing them, so that the file system can leave a hole
// there; where out cannot seek that far (32-bit offsets), the zeros are written instead.
bool skipZeros(std::FILE* out, long long count) {
    constexpr long kMostSkipped = 1L << 30;
    while (count > 0) {
        const long step = count < kMostSkipped ? static_cast<long>(count) : kMostSkipped;
        if (std::fseek(out, step, SEEK_CUR) != 0) {
            const char zeros[1 << 12] = {};
            for (long done = 0; done < step;) {
                const std::size_t size = static_cast<std::size_t>(
                    step - done < static_cast<long>(sizeof zeros) ? step - done : static_cast<long>(sizeof zeros));
                if (std::fwrite(zeros, 1, size, out) != size) return false;
                done += static_cast<long>(size);
            }
        }
        count -= step;
    }
    return true;
}

bool allZero(const char* bytes, std::size_t size) {
    return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

// Copies the rest of the stream to out, byte for byte: a copy is not text, so out is switched out of
// the text mode that turns "\n" into "\r\n" on Windows. A damaged save file may be a sparse one (a
// file system's repair, a truncate) that says it is gigabytes long and takes a few blocks: its pages of
// zeros are skipped over, not written, or its copy would take the whole size and could fill the disk
// for everyone before it failed. False when a read or a write failed.
bool copyStream(std::FILE* in, std::FILE* out) {
    useBinaryMode(out);
    constexpr std::size_t kPage = 4096;
    char buffer[1 << 16];
    long long zeros = 0;  // skipped, not yet passed over in out
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        for (std::size_t at = 0; at < count; at += kPage) {
            const std::size_t size = count - at < kPage ? count - at : kPage;
            if (allZero(buffer + at, size)) {
                zeros += static_cast<long long>(size);
                continue;
            }
            if (!skipZeros(out, zeros) || std::fwrite(buffer + at, 1, size, out) != size) return false;
            zeros = 0;
        }
    }
    // The last zero is written, so that the copy ends where the original does.
    if (zeros > 0 && (!skipZeros(out, zeros - 1) || std::fputc(0, out) == EOF)) return false;
    return !std::ferror(in) && !std::ferror(out);
}

}  // namespace

bool readDocumentText(std::FILE* text, SplineList& splines, ScanlineList& scanlines) {
    SaveTextReader in{text, {}, 0};
    int splineCount = 0;
    if (!readCount(in, splineCount)) return false;
    for (int i = 0; i < splineCount; ++i) {
        int pointCount = 0;
        if (!readCount(in, pointCount)) return false;
        splines.emplace_back();
        for (int j = 0; j < pointCount; ++j) {
            ControlPoint point;
            if (!readValue(in, point.x) || !readValue(in, point.y)) return false;
            splines.back().push_back(point);
        }
    }
    int scanlineCount = 0;
    if (!readCount(in, scanlineCount)) return false;
    for (int i = 0; i < scanlineCount; ++i) {
        double height = 0.0;
        if (!readValue(in, height)) return false;
        scanlines.push_back(height);
    }
    // Anything but white space behind the document is damage too: a line added by hand without its
    // count, a note, a second document, or a spline the spline count does not know, which the counts
    // above would have taken for scanlines. A Ctrl-Z byte is no white space.
    return skipSpace(in) == EOF;
}

void loadDocument() {
    EditorState& g = editorState;
    g.keepSaveFile = false;
    g.saveFileMode = newFileMode();
    g.saveFileIdentity = FileIdentity{};
    g.saveFilePath = wholePath(kSaveFileName);
    reportLeftOverFiles(saveFileWholePath(g.saveFilePath));
    SplineList splines;
    ScanlineList scanlines;
    bool intact = true;
    bool readFailed = false;
    bool outOfMemory = false;
    FileRead read = readRegularFile(
        kSaveFileName,
        [&](std::FILE* file) {
            // The library throws when the lists cannot grow; caught here, the file layer still closes
            // the file.
            try {
                intact = readDocumentText(file, splines, scanlines);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
                SplineList().swap(splines);
                ScanlineList().swap(scanlines);
            }
            readFailed = std::ferror(file) != 0;
        },
        &g.saveFileMode, &g.saveFileIdentity);
    if (read == FileRead::Read && outOfMemory) {
        // A document too large to hold is one nobody can edit here: the file stays as it is, and the
        // edits of this run go to a file of their own.
        std::printf("Out of memory reading `%s', starting with an empty document\n", kSaveFileName);
        g.keepSaveFile = true;
        g.saveFileIdentity = FileIdentity{};
        clearAll();
        return;
    }
    // A read error is no damage: the file cannot be read, and is reported so.
    if (read == FileRead::Read && readFailed) read = FileRead::CannotRead;
    bool kept = false;
    std::string copyName = kDamagedCopyName;
    if (read == FileRead::Read && !intact) {
        // The next save replaces the damaged file with what could be read of it, so the original bytes
        // are kept aside first, under a name of their own, copied from the file a block at a time. Should
        // someone replace the file between the two reads, the save finds it changed and leaves it alone.
        FileRead again = readRegularFile(kSaveFileName, [&](std::FILE* file) {
            bool copied = false;
            kept = createNumberedFile(
                kDamagedCopyName, g.saveFileMode,
                [file, &copied](std::FILE* out) {
                    // The stream runs once; a second call could not write the same bytes again.
                    if (copied) return false;
                    copied = true;
                    return copyStream(file, out);
                },
                copyName);
        });
        if (again != FileRead::Read) kept = false;
    }
    if (read == FileRead::NotRegular || read == FileRead::CannotRead) {
        // A pipe or device here would hang the start or read without end, and a file that cannot be
        // read holds a document nobody can tell: nothing is ever written into either.
        if (read == FileRead::NotRegular)
            std::printf("Not a regular file: `%s', starting with an empty document\n", kSaveFileName);
        else
            std::printf("Cannot read `%s', starting with an empty document\n", kSaveFileName);
        g.keepSaveFile = true;
        g.saveFileIdentity = FileIdentity{};
    }
    if (read != FileRead::Read) {
        clearAll();
        return;
    }
    g.splines = std::move(splines);
    g.scanlines = std::move(scanlines);
    g.currentSpline = 0;
    g.dragSpline = -1;
    g.dragPoint = -1;
    if (g.splines.empty()) newSpline();
    if (intact) return;
    if (kept) {
        std::printf("Damaged save file `%s', kept as `%s'\n", kSaveFileName, copyName.c_str());
    } else {
        // Until the original bytes are kept somewhere, the original stays.
        std::printf("Cannot write to `%s'\n", copyName.c_str());
        g.keepSaveFile = true;
    }
}

void saveDocument() {
    EditorState& g = editorState;
    std::string name;
    LeftBehind left;
    if (!g.keepSaveFile) {
        FileWrite result =
            replaceFile(kSaveFileName, writeDocument, Targets::RegularFilesOnly, &g.saveFileIdentity, &left);
        if (!left.temporary.empty()) std::printf("Cannot remove `%s'\n", left.temporary.c_str());
        if (result == FileWrite::Written) return;
        if (result == FileWrite::Changed) {
            // Someone else's document is never written over: the edits go beside it.
            if (saveStandIn(name))
                printMessage("`%s' changed since it was read: saved the edits to `%s' instead\n", kSaveFileName,
                             name.c_str());
            else
                std::printf("`%s' changed since it was read, and `%s' cannot be written: the edits are lost\n",
                            kSaveFileName, kUnsavedCopyName);
            return;
        }
    }
    if (left.backup.empty())
        std::printf("Cannot write to `%s'\n", kSaveFileName);
    else
        printMessage("Cannot write to `%s', its old content is kept in `%s'\n", kSaveFileName, left.backup.c_str());
    if (saveStandIn(name))
        printMessage("Saved the edits to `%s' instead\n", name.c_str());
    else
        std::printf("Cannot write to `%s' either: the edits are lost\n", kUnsavedCopyName);
}
