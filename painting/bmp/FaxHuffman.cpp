#include "FaxHuffman.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace painting::bmp {

namespace {

// The code tables of ITU-T Recommendation T.4, 4.1 (https://www.itu.int/rec/T-REC-T.4):
// codes as bit strings, index = run length; make-up codes count in steps of 64.
constexpr std::string_view kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr std::string_view kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};
// 64, 128, ... 1728.
constexpr std::string_view kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
constexpr std::string_view kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};
// 1792, 1856, ... 2560, for both colours.
constexpr std::string_view kSharedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111"};

constexpr int kLongestCode = 13;
constexpr int kEndOfLineZeros = 11;

struct Code {
    std::uint16_t run = 0;
    std::uint8_t length = 0; // 0: no code starts with these bits
};

// The next kLongestCode bits to the code they start with.
using CodeTable = std::array<Code, 1 << kLongestCode>;

void Enter(CodeTable& table, std::string_view bits, int run)
{
    std::uint32_t prefix = 0;
    for (char bit : bits)
        prefix = prefix << 1 | std::uint32_t(bit == '1');
    const int free = kLongestCode - int(bits.size());
    for (std::uint32_t rest = 0; rest < (1u << free); ++rest)
        table[prefix << free | rest] = {std::uint16_t(run), std::uint8_t(bits.size())};
}

CodeTable MakeTable(const std::string_view (&terminating)[64], const std::string_view (&makeUp)[27])
{
    CodeTable table{};
    for (int run = 0; run < 64; ++run)
        Enter(table, terminating[run], run);
    for (int i = 0; i < 27; ++i)
        Enter(table, makeUp[i], 64 * (i + 1));
    for (int i = 0; i < 13; ++i)
        Enter(table, kSharedMakeUp[i], 1792 + 64 * i);
    return table;
}

const CodeTable& Table(bool black)
{
    static const CodeTable white = MakeTable(kWhiteTerminating, kWhiteMakeUp);
    static const CodeTable blackTable = MakeTable(kBlackTerminating, kBlackMakeUp);
    return black ? blackTable : white;
}

} // namespace

std::uint32_t FaxRowDecoder::Peek(int count) const
{
    std::uint32_t bits = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = bit_ + std::size_t(i);
        bits = bits << 1 | std::uint32_t(at < codes_.size() * 8 ? BitAt(at) : 0);
    }
    return bits;
}

// Fill bits are any number of zeros before the code, so that it may end on a byte.
bool FaxRowDecoder::SkipEndOfLine()
{
    std::size_t zeros = 0;
    while (BitsLeft() > 0 && BitAt(bit_) == 0) {
        ++bit_;
        ++zeros;
    }
    if (BitsLeft() == 0 || zeros < kEndOfLineZeros)
        return false;
    ++bit_;
    return true;
}

bool FaxRowDecoder::NextRow(std::uint8_t* pixels, int width)
{
    if (!SkipEndOfLine())
        return false;
    int x = 0;
    bool black = false;
    for (;;) {
        // Make-up codes add up until a terminating code ends the run.
        int run = 0;
        Code code;
        do {
            code = Table(black)[Peek(kLongestCode)];
            if (code.length == 0 || code.length > BitsLeft())
                return false;
            bit_ += code.length;
            run += code.run;
            // A run past the row's end is a broken row; the row shows up to its end.
            if (run > width - x) {
                std::fill(pixels + x, pixels + width, std::uint8_t(black));
                return false;
            }
        } while (code.run >= 64);
        std::fill(pixels + x, pixels + x + run, std::uint8_t(black));
        x += run;
        if (x == width)
            return true;
        black = !black;
    }
}

} // namespace painting::bmp
