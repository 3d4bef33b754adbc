// Telling a whole exported image from one cut short: files built here byte by byte and files
// written by a DICOM toolkit (data/), whole ones in every encoding a writer may use, every
// shorter piece of them, broken ones, and ones whose encoding cannot be read.
#include "filing/whole_dicom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/dicom_writer.h"

namespace marvessa {
namespace {

using fakes::DicomWriter;

// Runs CheckWholeDicom, with its short forms WhyNotWholeDicom and IsWholeDicomFile, over DICOM
// bytes whose right verdict is known beforehand. Builder functions drive a DicomWriter and return
// finished bytes, or a writer still open for the caller to add to. Case structs join those bytes
// to a name and the expected verdict or reason, and the INSTANTIATE blocks hand them to the
// parameterised tests. The strongest tests cut a file at every size from 0 up and expect a verdict
// for each piece, so a case must declare the pieces that are whole files themselves.
constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
// The transfer syntax named in the meta information tells a reader how the data set after it is
// encoded. The tests below also name one encoding and write another, so a builder's constant is no
// proof of what its data set holds.
constexpr std::string_view kExplicitLittleEndian = "1.2.840.10008.1.2.1";
constexpr std::string_view kImplicitLittleEndian = "1.2.840.10008.1.2";
constexpr std::string_view kExplicitBigEndian = "1.2.840.10008.1.2.2";
constexpr std::string_view kDeflated = "1.2.840.10008.1.2.1.99";
constexpr std::string_view kJpegBaseline = "1.2.840.10008.1.2.4.50";
// GE's own: implicit VR little endian (its pixel data big endian).
constexpr std::string_view kPrivateImplicit = "1.2.840.113619.5.2";

// Eight bytes, which is 2 x 2 pixels of 2 bytes. The broken cases count on this size: a header
// that promises 9 bytes before these 8 runs one byte past the end of the file.
const std::vector<std::uint8_t> kPixels = {1, 2, 3, 4, 5, 6, 7, 8};
// The value of private creator elements such as (0009,0010). It has an even 8 bytes, so with its
// 8-byte header the element takes 16, a size that PrivateGroupAfterThePixelData counts on.
const std::vector<std::uint8_t> kCreator = {'M', 'A', 'R', 'V', 'E', 'S', 'S', 'A'};

// Casts each wide character to a char, which keeps the text only while it is ASCII, as the reasons
// expected below are. Used for failure messages, never for a comparison.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Puts a word for the verdict into failure messages. The switch has no default, so a compiler that
// warns about unhandled enumerators will point here when one is added; the "?" is reached only by
// a value outside the three.
const char* KindName(DicomWholeness wholeness) {
    switch (wholeness) {
        case DicomWholeness::Whole: return "whole";
        case DicomWholeness::NotWhole: return "not whole";
        case DicomWholeness::CannotBeChecked: return "cannot be checked";
    }
    return "?";
}

// A view of the first size bytes, not a copy, so cutting a file at each of its sizes stays cheap.
// The vector must outlive the span, and size must not exceed the vector's, which nothing here
// checks.
std::span<const std::uint8_t> Piece(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    return std::span<const std::uint8_t>(bytes.data(), size);
}

// Takes bytes by value, so the caller's vector stays as it was and one case can be extended
// several times with different endings.
std::vector<std::uint8_t> With(std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// The sizes from first up to (not including) last.
std::vector<std::size_t> SizesFrom(std::size_t first, std::size_t last) {
    std::vector<std::size_t> sizes;
    // Gives an empty list when first is not below last. SizesFrom(100, 105) gives 100, 101, 102,
    // 103 and 104.
    for (std::size_t size = first; size < last; ++size) sizes.push_back(size);
    return sizes;
}

// ---- Whole files built here ----------------------------------------------------------------

// An explicit VR image: patient name, rows, columns, then 2 x 2 pixels of 16 bits.
DicomWriter ExplicitImageStart() {
    DicomWriter writer;
    // The preamble and meta information come first in each builder, since the writer appends in
    // the order of the calls and the reader expects that order.
    writer.Preamble().Meta(kExplicitLittleEndian);
    // A PN has an 8-byte header in explicit VR: tag 4, VR 2, length 2. With 6 bytes of value the
    // element takes 14; the OW pixel data added later has a 12-byte header, two reserved bytes and
    // a 4-byte length, and takes 20.
    writer.Explicit(0x0010, 0x0010, "PN", {'D', 'O', 'E', '^', 'J', 'O'});
    writer.Explicit(0x0028, 0x0010, "US", {2, 0}).Explicit(0x0028, 0x0011, "US", {2, 0});
    return writer;
}

std::vector<std::uint8_t> ExplicitImage() { return ExplicitImageStart().Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(); }

// The transfer syntax is a parameter so that the same implicit data set can also be put under a
// private name, as the last tests do.
DicomWriter ImplicitImageStart(std::string_view transferSyntax = kImplicitLittleEndian) {
    DicomWriter writer;
    writer.Preamble().Meta(transferSyntax);
    // An implicit header is a tag and a 4-byte length, 8 bytes with no VR, so where an explicit
    // reader looks for a VR this element has the low bytes of its length, 06 00.
    writer.Implicit(0x0010, 0x0010, {'D', 'O', 'E', '^', 'J', 'O'});
    writer.Implicit(0x0028, 0x0010, {2, 0}).Implicit(0x0028, 0x0011, {2, 0});
    return writer;
}

std::vector<std::uint8_t> ImplicitImage() { return ImplicitImageStart().Implicit(0x7FE0, 0x0010, kPixels).Done(); }

// A sequence of undefined length holding an item of undefined length (itself holding a nested
// sequence of undefined length) and an item of defined length.
std::vector<std::uint8_t> UndefinedLengthSequenceImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // The length 0xFFFFFFFF says that the end is not known beforehand: the reader has to walk the
    // items until it meets the sequence delimiter, and a file that ends before it is not whole.
    writer.ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined);
    writer.Item(kUndefined).Explicit(0x0008, 0x1150, "UI", {'1', '.', '2', 0});
    writer.ExplicitHeader(0x0008, 0x1199, "SQ", kUndefined).Item(kUndefined).Explicit(0x0008, 0x1155, "UI", {'3', 0});
    // Closes the inner item, the inner sequence and the outer item, in that order. The outer
    // sequence stays open, because one more item follows.
    writer.ItemDelimiter().SequenceDelimiter().ItemDelimiter();
    // An item of defined length ends by count and has no delimiter: the 8-byte UI header and 2
    // bytes of value make the 10.
    writer.Item(10).Explicit(0x0008, 0x1155, "UI", {'4', 0});
    writer.SequenceDelimiter();
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// The same in implicit VR, where every element of undefined length other than the pixel data is
// a sequence.
std::vector<std::uint8_t> ImplicitSequenceImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kImplicitLittleEndian);
    // With no VR in the file, only the undefined length shows that (0008,1140) holds items. A
    // reader that took it for a plain value would have no end to skip to.
    writer.ImplicitHeader(0x0008, 0x1140, kUndefined).Item(kUndefined).Implicit(0x0008, 0x1150, {'1', 0});
    writer.ItemDelimiter().SequenceDelimiter();
    return writer.Implicit(0x7FE0, 0x0010, kPixels).Done();
}

// A sequence of defined length: two items of defined length, 10 bytes each with their headers
// 18 and 20.
std::vector<std::uint8_t> DefinedLengthSequenceImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // The length counts the item headers as well: 8 + 10 for the first item and 8 + 12 for the
    // second, 38 bytes in all. No sequence delimiter follows, so the next tag after those 38 bytes
    // is the pixel data's.
    writer.ExplicitHeader(0x0008, 0x1140, "SQ", 8 + 10 + 8 + 12);
    writer.Item(10).Explicit(0x0008, 0x1150, "UI", {'1', 0});
    writer.Item(12).Explicit(0x0008, 0x1150, "UI", {'1', '2', '3', 0});
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// Empty sequences of either length, and empty items of either length.
std::vector<std::uint8_t> EmptySequencesImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // A length of 0 closes the sequence at once, with no delimiter after it, whereas the undefined
    // length on the next line needs its delimiter even with no items.
    writer.ExplicitHeader(0x0040, 0x0555, "SQ", 0);
    writer.ExplicitHeader(0x0040, 0x0556, "SQ", kUndefined).SequenceDelimiter();
    // Item(0) is complete in its 8-byte header; the item of undefined length beside it is empty
    // too but has to be closed by its own delimiter before the sequence is.
    writer.ExplicitHeader(0x0040, 0x0557, "SQ", kUndefined).Item(0).Item(kUndefined).ItemDelimiter().SequenceDelimiter();
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// JPEG pixel data: an empty table of offsets, two fragments, a sequence delimiter.
DicomWriter EncapsulatedImageStart() {
    DicomWriter writer;
    writer.Preamble().Meta(kJpegBaseline);
    writer.Explicit(0x0028, 0x0010, "US", {2, 0});
    // The first item of encapsulated pixel data is the table of offsets, here empty. It is no
    // fragment: the case EncapsulatedWithoutFragments has just this item and is not whole.
    writer.ExplicitHeader(0x7FE0, 0x0010, "OB", kUndefined).Item(0);
    // Each fragment is an item header with a length and then that many raw bytes. The writer does
    // not match the two, so the number given to Item must be kept equal to the count of bytes by
    // hand.
    writer.Item(4).Bytes({0xFF, 0xD8, 0xFF, 0xE0}).Item(4).Bytes({0x00, 0x10, 0xFF, 0xD9});
    return writer;
}

// The delimiter is the last 8 bytes of the file, so a cut anywhere within it leaves pixel data
// that is not closed. Callers that need the unclosed form start from EncapsulatedImageStart.
std::vector<std::uint8_t> EncapsulatedImage() { return EncapsulatedImageStart().SequenceDelimiter().Done(); }

// Two frames with their offsets in the table, and an icon whose own pixel data is encapsulated
// inside an item.
std::vector<std::uint8_t> EncapsulatedFramesAndIconImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kJpegBaseline);
    writer.ExplicitHeader(0x0088, 0x0200, "SQ", kUndefined).Item(kUndefined);
    writer.Explicit(0x0028, 0x0010, "US", {1, 0});
    // This is (7FE0,0010) too, but inside an item, so it must not count as the file's image. The
    // case lists no whole pieces, hence a cut right after the icon sequence has to be not whole.
    writer.ExplicitHeader(0x7FE0, 0x0010, "OB", kUndefined).Item(0).Item(2).Bytes({0xFF, 0xD9}).SequenceDelimiter();
    writer.ItemDelimiter().SequenceDelimiter();
    // The table holds two 4-byte offsets, 8 bytes, counted from the first fragment's item. The
    // second frame begins at 12, after the first one's 8-byte item header and 4 bytes of data.
    writer.ExplicitHeader(0x7FE0, 0x0010, "OB", kUndefined).Item(8).Number(0, 4).Number(12, 4);
    writer.Item(4).Bytes({0xFF, 0xD8, 0xFF, 0xD9}).Item(4).Bytes({0xFF, 0xD8, 0xFF, 0xD9});
    return writer.SequenceDelimiter().Done();
}

// count sequences each holding one item of undefined length, nested, around one element.
std::vector<std::uint8_t> NestedSequencesImage(int count) {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // Each level costs 20 bytes to open, 12 for the SQ header and 8 for the item, and 16 to close.
    // The depth matters to the reader and not the size, so this stays a small file even at the
    // limit.
    for (int i = 0; i < count; ++i) writer.ExplicitHeader(0x0040, 0xA730, "SQ", kUndefined).Item(kUndefined);
    writer.Explicit(0x0040, 0xA160, "UT", {'x', ' '});
    // Closes from the innermost level outwards, the item before the sequence that holds it. Every
    // level must get both delimiters, or the file would be cut short by its own structure.
    for (int i = 0; i < count; ++i) writer.ItemDelimiter().SequenceDelimiter();
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// Explicit VR big endian: numbers swapped, sequences of both lengths, and a private sequence as
// UN of undefined length, whose content is implicit VR little endian even here.
std::vector<std::uint8_t> BigEndianImage() {
    DicomWriter writer;
    // The switch to big endian comes after Meta, because the meta information stays little endian
    // whatever the data set uses. Swapping the two calls would build another kind of file.
    writer.Preamble().Meta(kExplicitBigEndian).BigEndian();
    writer.Explicit(0x0008, 0x1115, "SQ", {}).ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined).Item(kUndefined);
    writer.Explicit(0x0008, 0x1150, "UI", {'1', 0}).ItemDelimiter().SequenceDelimiter();
    // Here the delimiterless form: an item header of 8 bytes and an SH element of 8 + 2, with the
    // lengths 18 and 10 written in big endian order.
    writer.ExplicitHeader(0x0008, 0x2218, "SQ", 8 + 10).Item(10).Explicit(0x0008, 0x0100, "SH", {'1', '2'});
    writer.Explicit(0x0009, 0x0010, "LO", kCreator).ExplicitHeader(0x0009, 0x1002, "UN", kUndefined);
    // The writer goes back to little endian for the content of the UN sequence, its delimiters
    // included, and then to big endian for what follows. A reader has to change both byte order
    // and VR encoding on entry and restore them on leaving, or the PN after it would be misread.
    writer.LittleEndian().Item(kUndefined).Implicit(0x0009, 0x1003, {5, 6}).ItemDelimiter().SequenceDelimiter().BigEndian();
    writer.Explicit(0x0010, 0x0010, "PN", {'D', 'O', 'E', '^', 'J', 'O'});
    // The value bytes are given as they lie in the file, so the number 2 is {0, 2} here and {2, 0}
    // in the little endian builders.
    writer.Explicit(0x0028, 0x0010, "US", {0, 2}).Explicit(0x0028, 0x0011, "US", {0, 2});
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// A private sequence as UN of undefined length in explicit VR: items of both lengths in implicit
// VR little endian, one holding a nested sequence of undefined length (implicit too).
std::vector<std::uint8_t> UndefinedLengthUnImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // The UN header itself is still explicit VR; only what lies inside the undefined length is
    // implicit.
    writer.Explicit(0x0009, 0x0010, "LO", kCreator).ExplicitHeader(0x0009, 0x1002, "UN", kUndefined);
    writer.Item(kUndefined).Implicit(0x0009, 0x0010, kCreator).Implicit(0x0009, 0x1003, {5, 6});
    // The nested item holds one element with no value, so its 8 bytes are all header. The sequence
    // is implicit like its parent, so the reader must carry the changed encoding down into deeper
    // levels.
    writer.ImplicitHeader(0x0009, 0x1004, kUndefined).Item(8).Implicit(0x0009, 0x1005, {}).SequenceDelimiter();
    writer.ItemDelimiter().Item(10).Implicit(0x0009, 0x1003, {7, 8}).SequenceDelimiter();
    // Explicit VR again after the sequence delimiter. A reader that stayed in implicit VR would
    // take "PN" and the length 6 for one 4-byte length of 0x00064E50, 413264 bytes, and report a
    // cut.
    writer.Explicit(0x0010, 0x0010, "PN", {'D', 'O', 'E', '^', 'J', 'O'});
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// Private groups: creators, an element of unknown VR written as UN, private values of the
// standard's VRs, a private group before and after the pixel data's group.
std::vector<std::uint8_t> PrivateElementsImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // Two creators share group 0009: the first stands for elements 10xx and the second for 11xx,
    // which is why the OB below is (0009,1101).
    writer.Explicit(0x0009, 0x0010, "LO", kCreator).Explicit(0x0009, 0x0011, "LO", {'O', 'T', 'H', 'E', 'R', ' '});
    writer.Explicit(0x0009, 0x1001, "UN", {1, 2, 3, 4}).Explicit(0x0009, 0x1002, "DS", {'1', '.', '5', ' '});
    writer.Explicit(0x0009, 0x1101, "OB", {9, 9}).Explicit(0x0029, 0x0010, "LO", kCreator);
    // Group 0029 is written before group 0028, so tags go down here. The reader must not take a
    // falling tag for damage.
    writer.Explicit(0x0029, 0x1001, "SQ", {}).Explicit(0x0028, 0x0010, "US", {2, 0});
    // Two elements follow the pixel data, so this file has whole pieces;
    // PrivateGroupAfterThePixelData works out their sizes.
    writer.Explicit(0x7FE0, 0x0010, "OW", kPixels);
    return writer.Explicit(0x7FE1, 0x0010, "LO", kCreator).Explicit(0x7FE1, 0x1001, "UN", {0, 0, 0, 1}).Done();
}

// Every VR with a 4-byte length, the newer ones among them.
std::vector<std::uint8_t> LongLengthRepresentationsImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // A reader that gave UC a 2-byte length would read the two reserved bytes as length 0, the
    // real length 8 as the tag (0008,0000), "LO" as its VR and "NG" as a length of 18254. One VR
    // missing from the reader's list thus shows up as a cut file.
    writer.Explicit(0x0008, 0x0119, "UC", {'L', 'O', 'N', 'G', ' ', 'C', 'O', 'D'});
    writer.Explicit(0x0008, 0x0120, "UR", {'u', 'r', 'n', ':', 'x', ':', '1', ' '});
    writer.Explicit(0x0018, 0x1638, "OF", {0, 0, 0xC0, 0x3F, 0, 0, 0x20, 0x40});
    writer.Explicit(0x0040, 0xA160, "UT", {'s', 'o', 'm', 'e', ' ', 't', 'e', 'x', 't', ' '});
    writer.Explicit(0x0066, 0x0022, "OD", {0, 0, 0, 0, 0, 0, 0xF4, 0x3F});
    writer.Explicit(0x0066, 0x0040, "OL", {7, 0, 0, 0, 8, 0, 0, 0});
    writer.Explicit(0x0072, 0x0081, "OV", {1, 0, 0, 0, 0, 0, 0, 0});
    writer.Explicit(0x0072, 0x0082, "SV", {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    writer.Explicit(0x0072, 0x0083, "UV", {9, 0, 0, 0, 0, 0, 0, 0});
    writer.Explicit(0x0009, 0x0010, "LO", kCreator).Explicit(0x0009, 0x1001, "UN", {1, 2});
    // In the pixel data's group but not pixel data. No whole piece is listed for this case, so a
    // cut between (7FE0,0001) and (7FE0,0010) must be reported as not whole; testing the group
    // alone would not do.
    writer.Explicit(0x7FE0, 0x0001, "OV", {0, 0, 0, 0, 0, 0, 0, 0});
    return writer.Explicit(0x7FE0, 0x0010, "OB", kPixels).Done();
}

// VRs the reader does not know: a later edition's (4-byte length, capitals and reserved
// bytes), a writer's own with a 2-byte length (as GE writes "UK"), and bytes that are no VR.
std::vector<std::uint8_t> UnknownRepresentationsImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    writer.Explicit(0x0008, 0x0060, "CS", {'I', 'O'});
    // The text has 16 characters, matching the length. These two bytes of length, 16 and 0, stand
    // where a long header has its reserved zeros, which is how the short form can be told from the
    // ZV element below.
    writer.ShortHeader(0x0008, 0x0068, "UK", 16).Text("FOR PRESENTATION");
    writer.LongHeader(0x0009, 0x1001, "ZV", 4).Bytes({1, 2, 3, 4});
    writer.ShortHeader(0x0009, 0x1002, "??", 2).Bytes({5, 6});
    writer.ShortHeader(0x0009, 0x1003, "  ", 2).Bytes({7, 8});
    // An empty value makes the two bytes after the VR zero, just like reserved bytes, so only the
    // small letters tell against a long header. Read as long, the next tag, E0 7F 10 00, would
    // become a length far past the end.
    writer.ShortHeader(0x0009, 0x1004, "ob", 0);
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// Values, an item, a sequence, a fragment and the pixel data of odd length, as some write them.
std::vector<std::uint8_t> OddLengthsImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // Lengths are taken as written and not rounded up to even: after the 3 bytes of "1.2" the next
    // tag follows at once. Skipping a fourth byte would shift each later header by one.
    writer.Explicit(0x0008, 0x0018, "UI", {'1', '.', '2'}).Explicit(0x0010, 0x0010, "PN", {'D', 'O', 'E'});
    // The item holds an 8-byte header and one byte of value, 9, and the sequence 8 more for the
    // item's header, 17.
    writer.ExplicitHeader(0x0008, 0x2218, "SQ", 8 + 9).Item(9).Explicit(0x0008, 0x0100, "SH", {'1'});
    writer.Explicit(0x0009, 0x0010, "LO", {'O', 'D', 'D'}).Explicit(0x0009, 0x1001, "OB", {1, 2, 3});
    // Seven bytes of pixels are the end of the file. A reader that rounded to 8 would find it one
    // byte short.
    return writer.Explicit(0x7FE0, 0x0010, "OB", {1, 2, 3, 4, 5, 6, 7}).Done();
}

std::vector<std::uint8_t> OddFragmentImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kJpegBaseline);
    // The delimiter's tag begins right after the third byte of the fragment, so rounding to 4
    // would miss it and run on to the end of the file.
    writer.ExplicitHeader(0x7FE0, 0x0010, "OB", kUndefined).Item(0).Item(3).Bytes({0xFF, 0xD8, 0xFF});
    return writer.SequenceDelimiter().Done();
}

// Delimiters with a length other than 0, and delimiters written needlessly inside an item and a
// sequence of defined length.
std::vector<std::uint8_t> LooseDelimitersImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    writer.ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined).Item(kUndefined).Explicit(0x0008, 0x1150, "UI", {'1', 0});
    // No value follows either delimiter, although their lengths say 4 and 0x01000000. The reader
    // must pass over the 8-byte delimiter alone; skipping 4 bytes after the first would swallow
    // the tag of the second.
    writer.Tag(0xFFFE, 0xE00D).Number(4, 4).Tag(0xFFFE, 0xE0DD).Number(0x01000000, 4);
    // The item's 18 bytes are a UI of 8 + 2 and the needless item delimiter of 8. The sequence
    // adds the item header and a sequence delimiter, 8 each, for 34. The delimiters lie within the
    // counted lengths, so they must not close anything further out.
    writer.ExplicitHeader(0x0008, 0x1199, "SQ", 8 + 18 + 8).Item(18).Explicit(0x0008, 0x1155, "UI", {'2', 0}).ItemDelimiter();
    writer.SequenceDelimiter();
    // The length 2 on the last delimiter points past the end of the file, which is still whole
    // because nothing is expected after a sequence delimiter.
    writer.ExplicitHeader(0x7FE0, 0x0010, "OB", kUndefined).Item(0).Item(2).Bytes({1, 2}).Tag(0xFFFE, 0xE0DD).Number(2, 4);
    return writer.Done();
}

// Adds a padding element of 16 bytes, a 12-byte header and 4 zeros. It is returned unfinished so
// that ZerosAfterPadding can both measure it and add loose zeros behind it.
DicomWriter PixelsWithPadding() {
    return ExplicitImageStart().Explicit(0x7FE0, 0x0010, "OW", kPixels).Explicit(0xFFFC, 0xFFFC, "OB", {0, 0, 0, 0});
}

// Group lengths that are wrong, which nothing needs.
std::vector<std::uint8_t> GroupLengthsImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // The group really has 10 bytes after this element, not 9999. A reader that jumped by group
    // length would leave the file, so it has to walk the elements instead.
    writer.Explicit(0x0008, 0x0000, "UL", DicomWriter::Number32(9999)).Explicit(0x0008, 0x0060, "CS", {'I', 'O'});
    writer.Explicit(0x0028, 0x0000, "UL", DicomWriter::Number32(0)).Explicit(0x0028, 0x0010, "US", {2, 0});
    // This one is right, a 12-byte OW header and 8 bytes of pixels. It is also an element of group
    // 7FE0 ahead of the image, and a cut just after it is not whole.
    writer.Explicit(0x7FE0, 0x0000, "UL", DicomWriter::Number32(kPixels.size() + 12));
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

std::vector<std::uint8_t> UidValue(std::string_view uid) {
    std::vector<std::uint8_t> value(uid.begin(), uid.end());
    // DICOM values have an even length, and a UID is filled up with a zero byte: the 19 characters
    // of the explicit little endian one become 20. The lengths summed up in ImplicitMetaImage rest
    // on this.
    if (value.size() % 2 != 0) value.push_back(0);
    return value;
}

std::vector<std::uint8_t> MetaWithoutGroupLengthImage() {
    DicomWriter writer;
    // Without (0002,0000) nothing tells how long the meta information is, so the reader must find
    // its end at the first element outside group 0002, here (0028,0010).
    writer.Preamble().Explicit(0x0002, 0x0001, "OB", {0, 1});
    writer.Explicit(0x0002, 0x0010, "UI", UidValue(kExplicitLittleEndian));
    return writer.Explicit(0x0028, 0x0010, "US", {2, 0}).Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

std::vector<std::uint8_t> MetaGroupLengthWrongImage() {
    DicomWriter writer;
    // Only the 28 bytes of the UID element follow in this group, and the whole file is shorter
    // than the 1000 bytes claimed. The end of the meta information has to come from the tags, not
    // from this number.
    writer.Preamble().Explicit(0x0002, 0x0000, "UL", DicomWriter::Number32(1000));
    writer.Explicit(0x0002, 0x0010, "UI", UidValue(kExplicitLittleEndian));
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

// File meta information written in implicit VR, as a few writers have it.
std::vector<std::uint8_t> ImplicitMetaImage() {
    DicomWriter writer;
    // The sum is one element of 8 + 2 and one of 8 + 20, the UID padded to an even length.
    // Implicit headers are 8 bytes each, so the OB costs 10 here where explicit VR would need 14.
    writer.Preamble().Implicit(0x0002, 0x0000, DicomWriter::Number32(10 + 8 + 20));
    writer.Implicit(0x0002, 0x0001, {0, 1}).Implicit(0x0002, 0x0010, UidValue(kExplicitLittleEndian));
    return writer.Explicit(0x0028, 0x0010, "US", {2, 0}).Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

std::vector<std::uint8_t> NoTransferSyntaxImage() {
    // With no transfer syntax, the first element of the data set must show the encoding: "OW"
    // stands where a VR belongs, so it is read as explicit.
    return DicomWriter().Preamble().Explicit(0x0002, 0x0001, "OB", {0, 1}).Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

std::vector<std::uint8_t> NoTransferSyntaxImplicitImage() {
    DicomWriter writer;
    writer.Preamble().Explicit(0x0002, 0x0001, "OB", {0, 1});
    // The bytes after the first tag are the length 02 00 00 00, which begins with no VR, so the
    // data set has to be read as implicit.
    return writer.Implicit(0x0028, 0x0010, {2, 0}).Implicit(0x7FE0, 0x0010, kPixels).Done();
}

// Data sets written in the other VR encoding than the one their meta information names.
std::vector<std::uint8_t> ImplicitUnderExplicitNameImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kExplicitLittleEndian);
    // After the tag come 06 00, the length, where the named encoding would have two letters. That
    // is what lets the reader drop the name and read implicit VR, and the choice has to hold in
    // the nested item as well.
    writer.Implicit(0x0010, 0x0010, {'D', 'O', 'E', '^', 'J', 'O'}).ImplicitHeader(0x0008, 0x1140, kUndefined);
    writer.Item(kUndefined).Implicit(0x0008, 0x1150, {'1', 0}).ItemDelimiter().SequenceDelimiter();
    return writer.Implicit(0x7FE0, 0x0010, kPixels).Done();
}

std::vector<std::uint8_t> ExplicitUnderImplicitNameImage() {
    DicomWriter writer;
    writer.Preamble().Meta(kImplicitLittleEndian);
    // Taken as the name says, "PN" and 06 00 would be a length of 413264 bytes and the file would
    // seem cut. The group 0008 after group 0010 is no fault to the reader.
    writer.Explicit(0x0010, 0x0010, "PN", {'D', 'O', 'E', '^', 'J', 'O'}).ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined);
    writer.Item(kUndefined).Explicit(0x0008, 0x1150, "UI", {'1', 0}).ItemDelimiter().SequenceDelimiter();
    return writer.Explicit(0x7FE0, 0x0010, "OW", kPixels).Done();
}

std::vector<std::uint8_t> FloatPixelDataImage() {
    // The image may be float pixel data, (7FE0,0008), instead of (7FE0,0010). The reader must
    // accept either one, or this file would be reported as ending before its pixel data.
    return ExplicitImageStart().Explicit(0x7FE0, 0x0008, "OF", {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}).Done();
}

// One whole file under test. The name becomes part of the test's name, so it must be unique in the
// list and made of letters and digits only.
struct WholeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The sizes of its pieces that are whole files themselves: those that end at an element of
    // the top level after the pixel data, or in the zero bytes after it.
    std::vector<std::size_t> wholePieces = {};
};

WholeCase Padded() {
    // Measured by building the plain image instead of written as a number, so it follows any
    // change to the builders. It holds because both files begin with the same bytes.
    const std::size_t imageOnly = ExplicitImage().size();
    return {"TrailingPaddingElement", PixelsWithPadding().Done(), {imageOnly}};
}

WholeCase ZerosAfterThePixelData() {
    const std::size_t imageOnly = ExplicitImage().size();
    // Five zeros give five whole pieces: the image with 0, 1, 2, 3 or 4 of them. The image with
    // all five is the file itself, which is no shorter piece and so is not in the list.
    return {"ZerosAfterThePixelData", ExplicitImageStart().Explicit(0x7FE0, 0x0010, "OW", kPixels).Zeros(5).Done(),
            SizesFrom(imageOnly, imageOnly + 5)};
}

WholeCase ZerosAfterPadding() {
    const std::size_t imageOnly = ExplicitImage().size();
    const std::size_t padded = PixelsWithPadding().Size();
    // Covers the file with its padding element and 0, 1 or 2 of the three zeros. The size of the
    // image alone is added below; the sizes between the two cut the padding element and are not
    // whole.
    std::vector<std::size_t> whole = SizesFrom(padded, padded + 3);
    whole.insert(whole.begin(), imageOnly);
    return {"ZerosAfterPadding", PixelsWithPadding().Zeros(3).Done(), whole};
}

// The first listed size ends right at the pixel data and the second after the creator (7FE1,0010).
// Changing either trailing element in PrivateElementsImage means changing these numbers.
WholeCase PrivateGroupAfterThePixelData() {
    const std::vector<std::uint8_t> bytes = PrivateElementsImage();
    // Two elements of 16 bytes each follow the pixel data.
    return {"PrivateElements", bytes, {bytes.size() - 32, bytes.size() - 16}};
}

// The list that drives each WholeDicomFileTest. A case added here whose file goes on after its
// pixel data must list each size that ends between elements there, or the test of shorter pieces
// fails for it.
std::vector<WholeCase> WholeCases() {
    return {
        {"ExplicitVr", ExplicitImage()},
        {"ImplicitVr", ImplicitImage()},
        {"UndefinedLengthSequence", UndefinedLengthSequenceImage()},
        {"ImplicitVrSequence", ImplicitSequenceImage()},
        {"DefinedLengthSequence", DefinedLengthSequenceImage()},
        {"EmptySequencesAndItems", EmptySequencesImage()},
        {"EncapsulatedPixelData", EncapsulatedImage()},
        {"EncapsulatedFramesAndIcon", EncapsulatedFramesAndIconImage()},
        {"SequencesNestedAsDeepAsAllowed", NestedSequencesImage(kDeepestSequenceNesting)},
        {"BigEndian", BigEndianImage()},
        {"UndefinedLengthUn", UndefinedLengthUnImage()},
        PrivateGroupAfterThePixelData(),
        {"LongLengthRepresentations", LongLengthRepresentationsImage()},
        {"UnknownRepresentations", UnknownRepresentationsImage()},
        {"OddLengths", OddLengthsImage()},
        {"OddFragment", OddFragmentImage()},
        {"LooseDelimiters", LooseDelimitersImage()},
        Padded(),
        ZerosAfterThePixelData(),
        ZerosAfterPadding(),
        {"GroupLengths", GroupLengthsImage()},
        {"MetaWithoutGroupLength", MetaWithoutGroupLengthImage()},
        {"MetaGroupLengthWrong", MetaGroupLengthWrongImage()},
        {"ImplicitMetaInformation", ImplicitMetaImage()},
        {"NoTransferSyntax", NoTransferSyntaxImage()},
        {"NoTransferSyntaxImplicitVr", NoTransferSyntaxImplicitImage()},
        {"ImplicitUnderExplicitName", ImplicitUnderExplicitNameImage()},
        {"ExplicitUnderImplicitName", ExplicitUnderImplicitNameImage()},
        {"FloatPixelData", FloatPixelDataImage()},
    };
}

class WholeDicomFileTest : public testing::TestWithParam<WholeCase> {};

// The three functions must agree: a whole file has an empty reason, no answer from
// WhyNotWholeDicom and true from IsWholeDicomFile.
TEST_P(WholeDicomFileTest, IsWhole) {
    const WholeDicomCheck check = CheckWholeDicom(GetParam().bytes);
    EXPECT_EQ(check.wholeness, DicomWholeness::Whole) << Narrow(check.reason);
    EXPECT_EQ(check.reason, L"");
    EXPECT_FALSE(WhyNotWholeDicom(GetParam().bytes).has_value());
    EXPECT_TRUE(IsWholeDicomFile(GetParam().bytes));
}

// A file cut at any byte is not whole, wherever the cut falls: in the preamble, the meta
// information, a header, a value, a sequence, an item or the pixel data; only a piece that is a
// whole file itself (its image complete) is whole.
TEST_P(WholeDicomFileTest, EveryShorterPieceIsNotWholeUnlessAWholeFileItself) {
    const std::vector<std::uint8_t>& bytes = GetParam().bytes;
    const std::vector<std::size_t>& wholePieces = GetParam().wholePieces;
    // Starts at the empty file and stops one byte short of the full size, which IsWhole covers.
    // Each size is a separate check from the first byte, so the work grows with the square of the
    // file's size and the files built here are kept small.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const bool whole = std::find(wholePieces.begin(), wholePieces.end(), size) != wholePieces.end();
        const WholeDicomCheck check = CheckWholeDicom(Piece(bytes, size));
        EXPECT_EQ(check.wholeness, whole ? DicomWholeness::Whole : DicomWholeness::NotWhole)
            << "cut after " << size << " of " << bytes.size() << " bytes: " << KindName(check.wholeness) << ", "
            << Narrow(check.reason);
        // None of these pieces may come out as one that cannot be checked, so here a reason is
        // present exactly when the piece is not whole.
        EXPECT_EQ(WhyNotWholeDicom(Piece(bytes, size)).has_value(), !whole) << "cut after " << size;
        EXPECT_EQ(IsWholeDicomFile(Piece(bytes, size)), whole) << "cut after " << size;
    }
}

TEST_P(WholeDicomFileTest, ZerosAfterItArePadding) {
    EXPECT_TRUE(IsWholeDicomFile(With(GetParam().bytes, {0})));
    // Thirteen is one 8-byte header's worth of zeros and 5 left over, so padding need not come in
    // whole headers.
    EXPECT_TRUE(IsWholeDicomFile(With(GetParam().bytes, std::vector<std::uint8_t>(13, 0))));
}

// Any other byte after it begins an element, which is then cut short.
TEST_P(WholeDicomFileTest, AnyOtherByteAfterItIsNotWhole) {
    for (const std::uint8_t more : {0x01, 0x20, 0xFE, 0xFF}) {
        EXPECT_EQ(CheckWholeDicom(With(GetParam().bytes, {more})).wholeness, DicomWholeness::NotWhole) << int{more};
        // Three zeros look like padding until the fourth byte, so the reader may not settle for
        // the first few bytes. The cast to int makes a failure print a number where a std::uint8_t
        // would print as a character.
        EXPECT_EQ(CheckWholeDicom(With(GetParam().bytes, {0, 0, 0, more})).wholeness, DicomWholeness::NotWhole) << int{more};
    }
}

// Runs each test above once for each case and ends the test's name with the case's name, so a
// single file can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(WholeDicom, WholeDicomFileTest, testing::ValuesIn(WholeCases()),
                         [](const testing::TestParamInfo<WholeCase>& info) { return std::string(info.param.name); });

// ---- Files written by a DICOM toolkit (data/README.md says how) ------------------------------

std::vector<std::uint8_t> ReadDataFile(const std::string& name) {
    const std::string path = std::string(MARVESSA_SOURCE_DIR) + "/tests/unit/filing/data/" + name;
    std::ifstream file(path, std::ios::binary);
    // An assertion that returns early cannot be used in a function with a return value, so a
    // missing file is noted here and comes back as an empty vector. The size checks in the tests
    // then stop them.
    EXPECT_TRUE(file.good()) << path;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Where the meta information ends, by its group length. A single byte more may still be the
// start of another meta element, so a piece that long is not whole either.
std::size_t MetaInformationEnd(const std::vector<std::uint8_t>& bytes) {
    // The group length element starts at 132, after the preamble and "DICM", and takes 12 bytes
    // with its value at 140 to 143, low byte first; it counts what follows it. A value of 200 puts
    // the end at 344. The last byte is widened before its shift so that a high bit does not land
    // in the sign of an int. Needs at least 144 bytes and a first element that is the group
    // length.
    return 132 + 12 + (bytes[140] | bytes[141] << 8 | bytes[142] << 16 | std::size_t{bytes[143]} << 24);
}

// A file in the data folder and the verdict expected for all of it. A file that ends in a padding
// element must say so, since it has one whole piece that the others lack.
struct WrittenCase {
    const char* file;
    DicomWholeness wholeness;
    bool endsInPadding = false;  // its last element is the trailing padding (FFFC,FFFC) OB
};

class WrittenDicomFileTest : public testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenDicomFileTest, IsWholeOrCannotBeChecked) {
    const std::vector<std::uint8_t> bytes = ReadDataFile(GetParam().file);
    // Stops on a missing or stunted file, which would otherwise show up as a confusing verdict.
    ASSERT_GT(bytes.size(), 600u);
    const WholeDicomCheck check = CheckWholeDicom(bytes);
    EXPECT_EQ(check.wholeness, GetParam().wholeness) << Narrow(check.reason);
    // Holds for both verdicts in the list: no reason is given against a whole file, nor against
    // one that cannot be checked.
    EXPECT_FALSE(WhyNotWholeDicom(bytes).has_value());
}

// Every piece is not whole, but for one that ends where the trailing padding begins; in a data
// set that cannot be read, a piece that is cut after the meta information cannot be checked
// either.
TEST_P(WrittenDicomFileTest, EveryShorterPieceIsNotWhole) {
    const std::vector<std::uint8_t> bytes = ReadDataFile(GetParam().file);
    // Must come before MetaInformationEnd, which reads bytes 140 to 143 without checking the size.
    ASSERT_GT(bytes.size(), 600u);
    std::optional<std::size_t> paddingStart;
    if (GetParam().endsInPadding) {
        // The start of the padding element in explicit VR little endian: the tag (FFFC,FFFC) low
        // byte first, the VR and two reserved bytes. A file in another encoding could not be found
        // this way.
        const std::vector<std::uint8_t> header = {0xFC, 0xFF, 0xFC, 0xFF, 'O', 'B', 0, 0};
        // Takes the last match, since the same eight bytes might also turn up in a value earlier
        // in the file. With no match the result is the file's size, which the assertion below
        // refuses.
        paddingStart = std::find_end(bytes.begin(), bytes.end(), header.begin(), header.end()) - bytes.begin();
        ASSERT_LT(*paddingStart, bytes.size());
    }
    const std::size_t metaEnd = MetaInformationEnd(bytes);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        DicomWholeness expected = DicomWholeness::NotWhole;
        // An empty paddingStart equals no size, so for files without padding this line changes
        // nothing.
        if (size == paddingStart) expected = DicomWholeness::Whole;
        // Written last so that it overrides the verdict above it. Up to metaEnd + 1 bytes the meta
        // information may still be unfinished, and the piece is plainly not whole.
        if (GetParam().wholeness == DicomWholeness::CannotBeChecked && size > metaEnd + 1) expected = DicomWholeness::CannotBeChecked;
        const WholeDicomCheck check = CheckWholeDicom(Piece(bytes, size));
        EXPECT_EQ(check.wholeness, expected) << "cut after " << size << " of " << bytes.size() << " bytes: "
                                             << KindName(check.wholeness) << ", " << Narrow(check.reason);
    }
}

// The whole files cover several encodings. Only sim_deflated.dcm cannot be checked, and only
// sim_padded.dcm is marked as ending in padding. The name function drops the extension and the
// underscores, because test names may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    WholeDicom, WrittenDicomFileTest,
    testing::Values(WrittenCase{"sim_explicit_little.dcm", DicomWholeness::Whole},
                    WrittenCase{"sim_implicit_little.dcm", DicomWholeness::Whole},
                    WrittenCase{"sim_explicit_big.dcm", DicomWholeness::Whole},
                    WrittenCase{"sim_undefined_lengths.dcm", DicomWholeness::Whole},
                    WrittenCase{"sim_rle.dcm", DicomWholeness::Whole},
                    WrittenCase{"sim_jpeg_lossless.dcm", DicomWholeness::Whole},
                    WrittenCase{"sim_padded.dcm", DicomWholeness::Whole, true},
                    WrittenCase{"sim_deflated.dcm", DicomWholeness::CannotBeChecked},
                    WrittenCase{"vendor_explicit_little.dcm", DicomWholeness::Whole},
                    WrittenCase{"vendor_implicit_little.dcm", DicomWholeness::Whole},
                    WrittenCase{"vendor_explicit_big.dcm", DicomWholeness::Whole},
                    WrittenCase{"vendor_un_sequence.dcm", DicomWholeness::Whole}),
    [](const testing::TestParamInfo<WrittenCase>& info) {
        // sim_explicit_little.dcm: SimExplicitLittle
        std::string name;
        bool capital = true;
        // Stops at the first dot, so each file name must have one.
        for (const char* c = info.param.file; *c != '.'; ++c) {
            if (*c == '_') {
                capital = true;
                continue;
            }
            // Turns a small letter into a capital by its distance from 'a', so each word of a file
            // name must begin with a small letter; a digit there would come out as some other
            // character.
            name += capital ? static_cast<char>(*c - 'a' + 'A') : *c;
            capital = false;
        }
        return name;
    });

// ---- Files not whole -------------------------------------------------------------------------

struct BrokenCase {
    // Used by this suite and by the one for files that cannot be checked. The reason is compared
    // as a whole, so rewording a message means changing it here too; the view is safe to keep
    // because it points at string literals.
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::wstring_view reason;  // what the reason given must say
};

class NotWholeDicomFileTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(NotWholeDicomFileTest, IsNotWholeAndSaysWhy) {
    const WholeDicomCheck check = CheckWholeDicom(GetParam().bytes);
    EXPECT_EQ(check.wholeness, DicomWholeness::NotWhole);
    EXPECT_EQ(check.reason, GetParam().reason);
    const std::optional<std::wstring> why = WhyNotWholeDicom(GetParam().bytes);
    // Asserted and not merely expected, because the next line reads the value.
    ASSERT_TRUE(why.has_value());
    EXPECT_EQ(*why, GetParam().reason);
    EXPECT_FALSE(IsWholeDicomFile(GetParam().bytes));
}

std::vector<std::uint8_t> WithoutPrefix() {
    std::vector<std::uint8_t> bytes = ExplicitImage();
    // Offset 128 is the first letter of "DICM", right after the preamble. The rest of the file
    // stays good, so the prefix is all that can be refused.
    bytes[128] = 'X';
    return bytes;
}

std::vector<std::uint8_t> WithoutPreamble() {
    // The 200 bytes of pixels keep the file longer than 132 bytes once its preamble is gone. A
    // shorter one could be refused for its size instead, with another reason.
    std::vector<std::uint8_t> bytes = ExplicitImageStart().Explicit(0x7FE0, 0x0010, "OW", std::vector<std::uint8_t>(200, 7)).Done();
    bytes.erase(bytes.begin(), bytes.begin() + 128);
    return bytes;
}

// Each case breaks one thing and names the reason for it. A length of 0xFFFFFFF0 added to a
// position in 32 bits would wrap round (200 more gives 184), so lengths must be compared with the
// bytes left. In ElementPastItsItem a 12-byte element sits in an item of 8. Under the big endian
// name, the bytes E0 7F 10 00 read as (E07F,1000) and the length 8 as 0x08000000. Cases that break
// after a complete image show that finding the pixel data does not end the check.
INSTANTIATE_TEST_SUITE_P(
    WholeDicom, NotWholeDicomFileTest,
    testing::Values(
        BrokenCase{"NoDicmPrefix", WithoutPrefix(), L"it has no \"DICM\" after its 128-byte preamble"},
        BrokenCase{"NoPreamble", WithoutPreamble(), L"it has no \"DICM\" after its 128-byte preamble"},
        BrokenCase{"Empty", {}, L"it is shorter than its 128-byte preamble and \"DICM\""},
        BrokenCase{"NoMetaInformation", DicomWriter().Preamble().Explicit(0x0008, 0x0060, "CS", {'I', 'O'}).Done(),
                   L"it has no file meta information after \"DICM\""},
        BrokenCase{"OnlyMetaInformation", DicomWriter().Preamble().Meta(kExplicitLittleEndian).Done(),
                   L"it ends after its file meta information"},
        BrokenCase{"MetaElementOfUndefinedLength",
                   DicomWriter().Preamble().ExplicitHeader(0x0002, 0x0001, "OB", kUndefined).Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"its file meta element (0002,0001) has an undefined length"},
        BrokenCase{"NoPixelData",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).Explicit(0x0028, 0x0010, "US", {2, 0}).Done(),
                   L"it ends before its pixel data (7FE0,0010)"},
        BrokenCase{"PixelDataOnlyInAnItem",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).ExplicitHeader(0x0088, 0x0200, "SQ", kUndefined)
                       .Item(kUndefined).Explicit(0x7FE0, 0x0010, "OW", kPixels).ItemDelimiter().SequenceDelimiter().Done(),
                   L"it ends before its pixel data (7FE0,0010)"},
        BrokenCase{"ZerosBeforeThePixelData",
                   ExplicitImageStart().Zeros(16).Done(), L"it ends before its pixel data (7FE0,0010)"},
        BrokenCase{"ZerosInsideASequence",
                   ExplicitImageStart().Explicit(0x7FE0, 0x0010, "OW", kPixels).ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined)
                       .Zeros(8).Done(),
                   L"its sequence (0008,1140) holds (0000,0000) where an item should be"},
        BrokenCase{"ZerosInsideAnItem",
                   ExplicitImageStart().Explicit(0x7FE0, 0x0010, "OW", kPixels).ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined)
                       .Item(kUndefined).Zeros(16).Done(),
                   L"it ends inside an item that has not been closed"},
        BrokenCase{"LengthPastTheEnd", ExplicitImageStart().ExplicitHeader(0x7FE0, 0x0010, "OW", 9).Bytes(kPixels).Done(),
                   L"it ends inside its data element (7FE0,0010)"},
        BrokenCase{"ShortLengthPastTheEnd", ExplicitImageStart().ExplicitHeader(0x0028, 0x0100, "US", 4).Bytes({16, 0}).Done(),
                   L"it ends inside its data element (0028,0100)"},
        BrokenCase{"HugeLength", ExplicitImageStart().ExplicitHeader(0x7FE0, 0x0010, "OW", 0xFFFFFFF0).Bytes(kPixels).Done(),
                   L"it ends inside its data element (7FE0,0010)"},
        BrokenCase{"HugeImplicitLength",
                   DicomWriter().Preamble().Meta(kImplicitLittleEndian).ImplicitHeader(0x7FE0, 0x0010, 0xFFFFFFFE).Bytes(kPixels).Done(),
                   L"it ends inside its data element (7FE0,0010)"},
        BrokenCase{"HugeBigEndianLength",
                   DicomWriter().Preamble().Meta(kExplicitBigEndian).BigEndian().ExplicitHeader(0x7FE0, 0x0010, "OW", 9)
                       .Bytes(kPixels).Done(),
                   L"it ends inside its data element (7FE0,0010)"},
        BrokenCase{"LittleEndianUnderBigEndianName",
                   DicomWriter().Preamble().Meta(kExplicitBigEndian).Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"it ends inside its data element (E07F,1000)"},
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
        BrokenCase{"EncapsulatedItemOfUndefinedLength",
                   DicomWriter().Preamble().Meta(kJpegBaseline).ExplicitHeader(0x7FE0, 0x0010, "OB", kUndefined).Item(0)
                       .Item(kUndefined).SequenceDelimiter().Done(),
                   L"its pixel data (7FE0,0010) holds an item of undefined length"},
        BrokenCase{"SequenceNotClosed",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).Explicit(0x7FE0, 0x0010, "OW", kPixels)
                       .ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined).Item(10).Explicit(0x0008, 0x1150, "UI", {'1', 0}).Done(),
                   L"it ends inside its sequence (0008,1140), which has not been closed"},
        BrokenCase{"ItemNotClosed",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).Explicit(0x7FE0, 0x0010, "OW", kPixels)
                       .ExplicitHeader(0x0008, 0x1140, "SQ", kUndefined).Item(kUndefined).Explicit(0x0008, 0x1150, "UI", {'1', 0})
                       .Done(),
                   L"it ends inside an item that has not been closed"},
        BrokenCase{"UnSequenceNotClosed",
                   DicomWriter().Preamble().Meta(kExplicitLittleEndian).Explicit(0x7FE0, 0x0010, "OW", kPixels)
                       .ExplicitHeader(0x0009, 0x1002, "UN", kUndefined).Item(10).Implicit(0x0009, 0x1003, {5, 6}).Done(),
                   L"it ends inside its sequence (0009,1002), which has not been closed"},
        BrokenCase{"NestedDeeperThanAllowed", NestedSequencesImage(kDeepestSequenceNesting + 1),
                   L"its sequence (0040,A730) nests deeper than 64 sequences"},
        BrokenCase{"ItemOutsideSequence", With(ExplicitImage(), DicomWriter().Item(0).Done()),
                   L"it holds (FFFE,E000) where a data element should be"},
        BrokenCase{"ItemDelimiterOutsideItem", With(ExplicitImage(), DicomWriter().ItemDelimiter().Done()),
                   L"it holds (FFFE,E00D) where a data element should be"},
        BrokenCase{"UnknownRepresentationCut", With(ExplicitImage(), {0x09, 0x00, 0x01, 0x10, 'Z', 'V', 0, 0, 4, 0, 0, 0, 1}),
                   L"it ends inside its data element (0009,1001)"},
        BrokenCase{"TrailingGarbage", With(ExplicitImage(), {0x01, 0x02, 0x03}),
                   L"it ends inside the tag of a data element"},
        BrokenCase{"TrailingGarbageAfterZeros", With(ExplicitImage(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07}),
                   L"it ends inside the tag of a data element"},
        BrokenCase{"TrailingGarbageLikeAHeader", With(ExplicitImage(), {0xFC, 0xFF, 0xFC, 0xFF, 'O', 'B', 0, 0, 16, 0, 0, 0, 1}),
                   L"it ends inside its data element (FFFC,FFFC)"},
        BrokenCase{"UndefinedLengthOfAPlainValue",
                   ExplicitImageStart().ExplicitHeader(0x0008, 0x0060, "UT", kUndefined).Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"its data element (0008,0060) has an undefined length"},
        BrokenCase{"DeflatedCutInItsMetaInformation", With(DicomWriter().Preamble().Meta(kDeflated).Done(), {0x02}),
                   L"it ends inside its file meta information"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// ---- Files whose data set cannot be read here ----------------------------------------------

class UncheckableDicomFileTest : public testing::TestWithParam<BrokenCase> {};

// They are not set aside: WhyNotWholeDicom finds nothing, though they are not known whole.
TEST_P(UncheckableDicomFileTest, CannotBeCheckedAndSaysWhy) {
    const WholeDicomCheck check = CheckWholeDicom(GetParam().bytes);
    EXPECT_EQ(check.wholeness, DicomWholeness::CannotBeChecked);
    EXPECT_EQ(check.reason, GetParam().reason);
    // Here the two short forms part: there is no reason to refuse the file, yet IsWholeDicomFile
    // is false. A caller must pick the one that fits what it does with doubtful files.
    EXPECT_FALSE(WhyNotWholeDicom(GetParam().bytes).has_value());
    EXPECT_FALSE(IsWholeDicomFile(GetParam().bytes));
}

// Its meta information is read all the same: a piece cut inside it, or right after it, is not
// whole.
TEST_P(UncheckableDicomFileTest, APieceCutInItsMetaInformationIsNotWhole) {
    const std::vector<std::uint8_t>& bytes = GetParam().bytes;
    const std::size_t metaEnd = MetaInformationEnd(bytes);
    // Runs up to and including metaEnd + 1, so each file in this suite needs at least one byte of
    // data set after its meta information.
    for (std::size_t size = 0; size <= metaEnd + 1; ++size) {
        EXPECT_EQ(CheckWholeDicom(Piece(bytes, size)).wholeness, DicomWholeness::NotWhole) << "cut after " << size;
    }
}

// Stands in the place of a data set and is not unpacked by the check. Its first two bytes must not
// read as group 0002, or the reader would go on looking for meta information.
const std::vector<std::uint8_t> kDeflatedData = {0x63, 0x60, 0x80, 0x03, 0x00, 0x05, 0xF0, 0x01, 0x11};

// Deflated and JPIP syntaxes are known by name. A private one is tried as little endian, and the
// failure of that trial is quoted in the reason: the big endian tag 00 10 00 10 reads as
// (1000,1000), and its length 00 04 as 1024, more than the file has. The last case reads well to
// its end but has no pixel data, which under a private name is still no proof of a cut.
INSTANTIATE_TEST_SUITE_P(
    WholeDicom, UncheckableDicomFileTest,
    testing::Values(
        BrokenCase{"Deflated", DicomWriter().Preamble().Meta(kDeflated).Bytes(kDeflatedData).Done(),
                   L"its data set is deflated, which cannot be checked"},
        BrokenCase{"JpipReferencedDeflate", DicomWriter().Preamble().Meta("1.2.840.10008.1.2.4.95").Bytes(kDeflatedData).Done(),
                   L"its data set is deflated, which cannot be checked"},
        BrokenCase{"JpipReferenced",
                   DicomWriter().Preamble().Meta("1.2.840.10008.1.2.4.94").Explicit(0x0028, 0x0010, "US", {2, 0})
                       .Explicit(0x0028, 0x7FE0, "UR", {'h', 't', 't', 'p', ':', '/', '/', 'x', '/', ' '}).Done(),
                   L"its pixel data lies outside the file (JPIP), so a cut between its elements cannot be told"},
        BrokenCase{"PrivateSyntaxNotLittleEndian",
                   DicomWriter().Preamble().Meta("1.2.3.4.5").BigEndian().Explicit(0x0010, 0x0010, "PN", {'D', 'O', 'E', ' '})
                       .Explicit(0x7FE0, 0x0010, "OW", kPixels).Done(),
                   L"its transfer syntax 1.2.3.4.5 is a private one, which cannot be checked (read as little endian, it "
                   L"ends inside its data element (1000,1000))"},
        BrokenCase{"PrivateSyntaxWithoutPixelData",
                   DicomWriter().Preamble().Meta("1.2.3.4").Explicit(0x0010, 0x0010, "PN", {'D', 'O', 'E', ' '})
                       .Explicit(0x0009, 0x1001, "OB", kPixels).Done(),
                   L"its transfer syntax 1.2.3.4 is a private one, which cannot be checked (read as little endian, it "
                   L"ends before its pixel data (7FE0,0010))"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// A private syntax that reads as little endian is checked as such: whole, and its pieces cut in
// the data set cannot be checked (its maker may encode them otherwise), never set aside.
TEST(WholeDicomTest, APrivateSyntaxThatReadsAsLittleEndianIsWhole) {
    // Complete and readable as implicit VR little endian, so the private name alone does not keep
    // the file from being found whole.
    const std::vector<std::uint8_t> bytes = ImplicitImageStart(kPrivateImplicit).Implicit(0x7FE0, 0x0010, kPixels).Done();
    EXPECT_EQ(CheckWholeDicom(bytes).wholeness, DicomWholeness::Whole);
    const std::size_t metaEnd = MetaInformationEnd(bytes);
    // The same cut that makes a file with a standard syntax not whole gives a milder verdict here,
    // but only once the meta information is behind it.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_EQ(CheckWholeDicom(Piece(bytes, size)).wholeness,
                  size <= metaEnd + 1 ? DicomWholeness::NotWhole : DicomWholeness::CannotBeChecked)
            << "cut after " << size;
    }
}

// The first element shows the encoding only where it cannot be the one named: an implicit
// element whose length does not begin with a VR's name is read as implicit.
TEST(WholeDicomTest, AnImplicitFirstElementWithCapitalsInItsLengthIsReadAsImplicit) {
    // Length 0x4241 begins with "AB", no VR; the value is whole in implicit VR.
    DicomWriter writer;
    // The length 0x4241 is 16961 and lies in the file as 41 42 00 00. If any two capitals were
    // taken for a VR, the element would be read as explicit with the wrong length, so the reader
    // has to compare them with the VRs it knows before it departs from the named encoding.
    writer.Preamble().Meta(kImplicitLittleEndian).ImplicitHeader(0x0009, 0x1001, 0x4241).Bytes(std::vector<std::uint8_t>(0x4241, 7));
    const std::vector<std::uint8_t> bytes = writer.Implicit(0x7FE0, 0x0010, kPixels).Done();
    EXPECT_EQ(CheckWholeDicom(bytes).wholeness, DicomWholeness::Whole) << Narrow(CheckWholeDicom(bytes).reason);
}

}  // namespace
}  // namespace marvessa
