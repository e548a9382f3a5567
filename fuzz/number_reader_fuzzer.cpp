// number_reader_fuzzer.cpp -- the block reader against fscanf on the same bytes: the same conversions,
// the same bits, the stream left at the same place, for any block size.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "number_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses the order of "%lf" and "%d" reads (its bits, cycled) and the block size.
    if (size < 1) return 0;
    const unsigned pattern = data[0];
    const std::size_t blockSize = 1 + pattern % 7;
    ++data;
    --size;

    std::FILE* viaFscanf = streamOver(data, size);
    std::FILE* viaReader = streamOver(data, size);
    FUZZ_CHECK(viaFscanf != nullptr && viaReader != nullptr);
    ByteSource source = makeByteSource(viaReader, blockSize);
    for (int step = 0; step < 64; ++step) {
        const bool readDouble = (pattern >> (step % 8)) & 1;
        bool fscanfConverted, readerConverted;
        std::uint64_t fscanfBits = 0, readerBits = 0;
        if (readDouble) {
            double a = 0, b = 0;
            fscanfConverted = std::fscanf(viaFscanf, "%lf", &a) == 1;
            readerConverted = scanDouble(source, b) == NumberScan::Converted;
            fscanfBits = bitsOf(a);
            readerBits = bitsOf(b);
        } else {
            int a = 0, b = 0;
            fscanfConverted = std::fscanf(viaFscanf, "%d", &a) == 1;
            NumberScan scan = scanInt(source, b);
            // fscanf's "%d" wraps a number outside int; the reader saturates it and says so. Both have
            // taken every digit; the values part, which ends the comparison.
            if (scan == NumberScan::OutOfRange) {
                FUZZ_CHECK(fscanfConverted);
                FUZZ_CHECK(std::ftell(viaFscanf) == bytesTaken(source));
                break;
            }
            readerConverted = scan == NumberScan::Converted;
            fscanfBits = static_cast<std::uint32_t>(a);
            readerBits = static_cast<std::uint32_t>(b);
        }
        FUZZ_CHECK(fscanfConverted == readerConverted);
        if (!fscanfConverted) break;
        FUZZ_CHECK(fscanfBits == readerBits);
        FUZZ_CHECK(std::ftell(viaFscanf) == bytesTaken(source));
    }
    std::fclose(viaFscanf);
    std::fclose(viaReader);
    return 0;
}
