// Telling a whole exported image from one cut short: files built here byte by byte, whole ones,
// every shorter piece of them, and broken ones.
#include "filing/whole_dicom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/dicom_writer.h"

namespace marvessa {
namespace {

using fakes::DicomWriter;

constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
constexpr std::string_view kExplicitLittleEndian = "1.2.840.10008.1.2.1";
constexpr std::string_view kImplicitLittleEndian = "1.2.840.10008.1.2";
constexpr std::string_view kJpegBaseline = "1.2.840.10008.1.2.4.50";

const std::vector<std::uint8_t> kPixels = {1, 2, 3, 4, 5, 6, 7, 8};

// An explicit VR image: patient name, rows, columns, then 2 x 2 pixels of 16 bits.
DicomWriter ExplicitImageStart() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    writer.Explicit(0x0010, 0x0010, "PN", {'D', 'O', 'E', '^', 'J', 'O'});
    writer.Explicit(0x0028, 0x0010, "US", {2, 0}).Explicit(0x0028, 0x0011, "US", {2, 0});
    return writer;
}

std::vector<std::uint8_t> ExplicitImage() { return ExplicitImageStart().Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(); }

std::vector<std::uint8_t> ImplicitImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kImplicitLittleEndian);
    writer.Implicit(0x0010, 0x0010, {'D', 'O', 'E', '^', 'J', 'O'});
    writer.Implicit(0x0028, 0x0010, {2, 0}).Implicit(0x0028, 0x0011, {2, 0});
    return writer.Implicit(0x7FE0, 0x0010, kPixels).Done();
}

// A sequence of undefined length holding an item of undefined length (itself holding a nested
// sequence of undefined length) and an item of defined length.
std::vector<std::uint8_t> UndefinedLengthSequenceImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    writer.ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined);
    writer.Item(kUndefined).Explicit(0x0008, 0x1150, "UI", {'1', '.', '2', 0});
    writer.ExplicitHeader(0x0008, 0x1199, "SQ", kUndefined).Item(kUndefined).Explicit(0x0008, 0x1155, "UI", {'3', 0});
    writer.ItemDelimiter().SequenceDelimiter().ItemDelimiter();
    writer.Item(10).Explicit(0x0008, 0x1155, "UI", {'4', 0});
    writer.SequenceDelimiter();
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// The same in implicit VR, where every element of undefined length other than the pixel data is
// a sequence.
std::vector<std::uint8_t> ImplicitSequenceImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kImplicitLittleEndian);
    writer.ImplicitHeader(0x0008, 0x1140, kUndefined).Item(kUndefined).Implicit(0x0008, 0x1150, {'1', 0});
    writer.ItemDelimiter().SequenceDelimiter();
    return writer.Implicit(0x7FE0, 0x0010, kPixels).Done();
}

// A sequence of defined length: two items of defined length, 10 bytes each with their headers
// 18 and 20.
std::vector<std::uint8_t> DefinedLengthSequenceImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    writer.ExplicitHeader(0x0008, 0x1140, "SQ", 8 + 10 + 8 + 12);
    writer.Item(10).Explicit(0x0008, 0x1150, "UI", {'1', 0});
    writer.Item(12).Explicit(0x0008, 0x1150, "UI", {'1', '2', '3', 0});
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// JPEG pixel data: an empty table of offsets, two fragments, a sequence delimiter.
DicomWriter EncapsulatedImageStart() {
    DicomWriter writer;
    writer.Preamble().Meta(kJpegBaseline);
    writer.Explicit(0x0028, 0x0010, "US", {2, 0});
    writer.ExplicitHeader(0x7FE0, 0x0010, "OB", kUndefined).Item(0);
    writer.Item(4).Bytes({0xFF, 0xD8, 0xFF, 0xE0}).Item(4).Bytes({0x00, 0x10, 0xFF, 0xD9});
    return writer;
}

std::vector<std::uint8_t> EncapsulatedImage() { return EncapsulatedImageStart().SequenceDelimiter().Done(); }

// count sequences each holding one item of undefined length, nested, around one element.
std::vector<std::uint8_t> NestedSequencesImage(int count) {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    for (int i = 0; i < count; ++i) writer.ExplicitHeader(0x0040, 0xA730, "SQ", kUndefined).Item(kUndefined);
    writer.Explicit(0x0040, 0xA160, "UT", {'x', ' '});
    for (int i = 0; i < count; ++i) writer.ItemDelimiter().SequenceDelimiter();
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

struct WholeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

class WholeFileTest : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeFileTest, IsWhole) {
    const std::optional<std::wstring> why = WhyNotWholeDicom(GetParam().bytes);
    EXPECT_FALSE(why.has_value()) << (why ? std::string(why->begin(), why->end()) : "");
    EXPECT_TRUE(IsWholeDicomFile(GetParam().bytes));
}

// A file cut at any byte is not whole, wherever the cut falls: in the preamble, the meta
// information, a header, a value, a sequence, an item or the pixel data.
TEST_P(WholeFileTest, EveryShorterPieceIsNotWhole) {
    const std::vector<std::uint8_t>& bytes = GetParam().bytes;
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::span<const std::uint8_t> piece(bytes.data(), size);
        EXPECT_TRUE(WhyNotWholeDicom(piece).has_value()) << "cut after " << size << " of " << bytes.size() << " bytes";
        EXPECT_FALSE(IsWholeDicomFile(piece)) << "cut after " << size << " of " << bytes.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WholeFileTest,
    testing::Values(WholeCase{"ExplicitVr", ExplicitImage()}, WholeCase{"ImplicitVr", ImplicitImage()},
                    WholeCase{"UndefinedLengthSequence", UndefinedLengthSequenceImage()},
                    WholeCase{"ImplicitVrSequence", ImplicitSequenceImage()},
                    WholeCase{"DefinedLengthSequence", DefinedLengthSequenceImage()},
                    WholeCase{"EncapsulatedPixelData", EncapsulatedImage()},
                    WholeCase{"SequencesNestedAsDeepAsAllowed", NestedSequencesImage(kDeepestSequenceNesting)}),
    [](const testing::TestParamInfo<WholeCase>& info) { return std::string(info.param.name); });

// Elements may follow the pixel data (padding, say); a file cut right after the pixel data is
// then taken for whole, since the image itself is complete, but a cut anywhere else is not.
TEST(WholeDicomTest, ElementsAfterThePixelDataMayBeCutOffOnlyWhole) {
    const std::vector<std::uint8_t> imageOnly = ExplicitImage();
    const std::vector<std::uint8_t> bytes = ExplicitImageStart()
                                                .Explicit(0x7FE0, 0x0010, "OW", kPixels)
                                                .Explicit(0xFFFC, 0xFFFC, "OB", {0, 0})
                                                .Done();
    EXPECT_TRUE(IsWholeDicomFile(bytes));
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_EQ(IsWholeDicomFile(std::span<const std::uint8_t>(bytes.data(), size)), size == imageOnly.size())
            << "cut after " << size << " of " << bytes.size() << " bytes";
    }
}

struct BrokenCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::wstring_view reason;  // what the reason given must say
};

class BrokenFileTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFileTest, IsNotWholeAndSaysWhy) {
    const std::optional<std::wstring> why = WhyNotWholeDicom(GetParam().bytes);
    ASSERT_TRUE(why.has_value());
    EXPECT_EQ(*why, GetParam().reason);
    EXPECT_FALSE(IsWholeDicomFile(GetParam().bytes));
}

std::vector<std::uint8_t> WithoutPrefix() {
    std::vector<std::uint8_t> bytes = ExplicitImage();
    bytes[128] = 'X';
    return bytes;
}

std::vector<std::uint8_t> WithoutPreamble() {
    std::vector<std::uint8_t> bytes = ExplicitImageStart().Explicit(0x7FE0, 0x0010, "OW", std::vector<std::uint8_t>(200, 7)).Done();
    bytes.erase(bytes.begin(), bytes.begin() + 128);
    return bytes;
}

std::vector<std::uint8_t> WithTrailing(std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& garbage) {
    bytes.insert(bytes.end(), garbage.begin(), garbage.end());
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenFileTest,
    testing::Values(
        BrokenCase{"NoDicmPrefix", WithoutPrefix(), L"it has no \"DICM\" after its 128-byte preamble"},
        BrokenCase{"NoPreamble", WithoutPreamble(), L"it has no \"DICM\" after its 128-byte preamble"},
        BrokenCase{"Empty", {}, L"it is shorter than its 128-byte preamble and \"DICM\""},
        BrokenCase{"NoMetaInformation", DicomWriter().Preamble().Explicit(0x0008, 0x0060, "CS", {'I', 'O'}).Done(),
                   L"it has no file meta information after \"DICM\""},
        BrokenCase{"NoTransferSyntax",
                   DicomWriter().Preamble().Explicit(0x0002, 0x0001, "OB", {0, 1}).Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"its file meta information names no transfer syntax (0002,0010)"},
        BrokenCase{"MetaGroupLengthPastTheEnd",
                   DicomWriter().Preamble().Explicit(0x0002, 0x0000, "UL", DicomWriter::Number32(1000))
                       .Explicit(0x0002, 0x0010, "UI", {'1', '.', '2', 0}).Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"it ends inside its file meta information"},
        BrokenCase{"OnlyMetaInformation", DicomWriter().Preamble().Meta(kExplicitLittleEndian).Done(),
                   L"it ends after its file meta information"},
        BrokenCase{"NoPixelData",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).Explicit(0x0028, 0x0010, "US", {2, 0}).Done(),
                   L"it ends before its pixel data (7FE0,0010)"},
        BrokenCase{"LengthPastTheEnd", ExplicitImageStart().ExplicitHeader(0x7FE0, 0x0010, "OW", 9).Bytes(kPixels).Done(),
                   L"it ends inside its data element (7FE0,0010)"},
        BrokenCase{"ShortLengthPastTheEnd", ExplicitImageStart().ExplicitHeader(0x0028, 0x0100, "US", 4).Bytes({16, 0}).Done(),
                   L"it ends inside its data element (0028,0100)"},
        BrokenCase{"HugeLength", ExplicitImageStart().ExplicitHeader(0x7FE0, 0x0010, "OW", 0xFFFFFFF0).Bytes(kPixels).Done(),
                   L"it ends inside its data element (7FE0,0010)"},
        BrokenCase{"HugeImplicitLength",
                   DicomWriter().Preamble().Meta(kImplicitLittleEndian).ImplicitHeader(0x7FE0, 0x0010, 0xFFFFFFFE).Bytes(kPixels).Done(),
                   L"it ends inside its data element (7FE0,0010)"},
        BrokenCase{"HugeItemLength",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined)
                       .Item(0xFFFFFFF0).SequenceDelimiter().Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"it ends inside an item of its sequence (0008,1140)"},
        BrokenCase{"HugeFragmentLength",
                   EncapsulatedImageStart().Item(0xFFFFFFF0).Bytes({1, 2}).SequenceDelimiter().Done(),
                   L"it ends inside its pixel data (7FE0,0010)"},
        BrokenCase{"ElementPastItsItem",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined)
                       .Item(8).Explicit(0x0008, 0x1150, "UI", {'1', '.', '2', 0}).SequenceDelimiter()
                       .Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"its data element (0008,1150) runs past the end of the item or sequence that holds it"},
        BrokenCase{"EncapsulatedWithoutSequenceDelimiter", EncapsulatedImageStart().Done(),
                   L"it ends inside its pixel data (7FE0,0010)"},
        BrokenCase{"EncapsulatedWithoutFragments",
                   DicomWriter().Preamble().Meta(kJpegBaseline).ExplicitHeader(0x7FE0, 0x0010, "OB", kUndefined).Item(0)
                       .SequenceDelimiter().Done(),
                   L"its pixel data (7FE0,0010) holds no fragment of the image"},
        BrokenCase{"SequenceNotClosed",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).Explicit(0x7FE0, 0x0010, "OW", kPixels)
                       .ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined).Item(10).Explicit(0x0008, 0x1150, "UI", {'1', 0}).Done(),
                   L"it ends inside its sequence (0008,1140), which has not been closed"},
        BrokenCase{"ItemNotClosed",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).Explicit(0x7FE0, 0x0010, "OW", kPixels)
                       .ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined).Item(kUndefined).Explicit(0x0008, 0x1150, "UI", {'1', 0})
                       .Done(),
                   L"it ends inside an item that has not been closed"},
        BrokenCase{"NestedDeeperThanAllowed", NestedSequencesImage(kDeepestSequenceNesting + 1),
                   L"its sequence (0040,A730) nests deeper than 64 sequences"},
        BrokenCase{"ItemOutsideSequence", WithTrailing(ExplicitImage(), DicomWriter().Item(0).Done()),
                   L"it holds (FFFE,E000) where a data element should be"},
        BrokenCase{"UnknownValueRepresentation", WithTrailing(ExplicitImage(), {0x08, 0x00, 0x60, 0x00, 'z', 'z', 0, 0}),
                   L"its data element (0008,0060) names no known value representation"},
        BrokenCase{"TrailingGarbage", WithTrailing(ExplicitImage(), {0x00, 0x00, 0x00}),
                   L"it ends inside the tag of a data element"},
        BrokenCase{"TrailingGarbageLikeAHeader", WithTrailing(ExplicitImage(), {0xFC, 0xFF, 0xFC, 0xFF, 'O', 'B', 0, 0, 16, 0, 0, 0, 1}),
                   L"it ends inside its data element (FFFC,FFFC)"},
        BrokenCase{"UndefinedLengthOfAPlainValue",
                   ExplicitImageStart().ExplicitHeader(0x0008, 0x0060, "UT", kUndefined).Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"its data element (0008,0060) has an undefined length"},
        BrokenCase{"Deflated", DicomWriter().Preamble().Meta("1.2.840.10008.1.2.1.99").Bytes(kPixels).Done(),
                   L"its data set is deflated, which cannot be checked"},
        BrokenCase{"BigEndian", DicomWriter().Preamble().Meta("1.2.840.10008.1.2.2").Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"its data set is in big endian, which cannot be checked"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marvessa
