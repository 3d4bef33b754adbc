#pragma once
// Whether an exported image is a whole DICOM file, so that one cut short by a run that ended
// abnormally (a crash in the middle of an export, a kill, a copy cut by a power cut) is never
// filed as an X-ray, while every whole file a modality or a toolkit may write is filed.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace marvessa {

// How deep sequences may nest within each other; deeper counts as not whole.
constexpr int kDeepestSequenceNesting = 64;

enum class DicomWholeness {
    Whole,           // read to its end: every element complete, the image among them
    NotWhole,        // cut short or broken: never to be filed as an X-ray
    CannotBeChecked  // its data set is in an encoding that cannot be read here; to be filed
};

struct WholeDicomCheck {
    DicomWholeness wholeness = DicomWholeness::Whole;
    // Why it is not whole or cannot be checked, as a short English sentence for the support log
    // (e.g. "it ends inside its data element (0028,0010)"); empty when whole.
    std::wstring reason;
};

// Reads bytes as a DICOM file from front to back.
//
// A file has a 128-byte preamble (of any content), "DICM", its file meta information (group
// 0002, explicit VR little endian; a writer's meta information in implicit VR is read too;
// (0002,0000) may be missing or wrong, the elements are read one by one), then its data set in
// the transfer syntax that (0002,0010) names:
// - implicit VR little endian, explicit VR big endian (numbers swapped), and every other
//   syntax of the standard (1.2.840.10008.1.2.*, explicit VR little endian: JPEG, RLE and the
//   like, their pixel data encapsulated) are read and told Whole or NotWhole. Where the first
//   element of a little-endian data set shows plainly that it was written in the other VR
//   encoding than the one named (a writer's mistake), it is read as written.
// - deflated syntaxes (1.2.840.10008.1.2.1.99, 1.2.840.10008.1.2.4.95) cannot be read without
//   inflating them: CannotBeChecked once the meta information is whole.
// - a private syntax (any other UID) is read as explicit or implicit VR little endian, as its
//   first element shows; Whole when it reads so, else CannotBeChecked (its encoding is its
//   maker's), never NotWhole for its data set.
// - with no transfer syntax named, the data set is read as explicit or implicit VR little
//   endian, as its first element shows, and told Whole or NotWhole.
// - JPIP referenced pixel data (1.2.840.10008.1.2.4.94) lies outside the file: read whole but
//   without pixel data it is CannotBeChecked.
//
// The data set is read element by element: items and sequences of defined and undefined length
// (delimiters of any length value; a delimiter inside an item or sequence of defined length is
// passed over), encapsulated pixel data (an offset table, then at least one fragment, then a
// sequence delimiter), an undefined-length UN element read as an implicit VR little endian
// sequence (also in a big-endian data set), odd value lengths, private elements, group lengths
// (read as any element, never held to their value). A value representation the reader does not
// know: two capital letters with the 2 reserved bytes zero have a 4-byte length (as every VR
// added to the standard since has), with them not zero a 2-byte length (a writer's own VR); any
// other two bytes (e.g. "??") have a 2-byte length.
//
// Wholeness: every element, item, sequence and the pixel data must be complete, and the data
// set must hold its pixel data (7FE0,0010) (or float pixel data (7FE0,0008)/(7FE0,0009)) at its
// top level: a file cut between two elements before its pixel data has no other sign of being
// cut. After the last element of the top level only zero bytes may follow (a writer's padding,
// or a file whose size was set before its tail was written); a cut file ends inside an element,
// and any byte other than zero after the last element is read as a further element, which must
// then be complete. So a piece of a whole file is taken for whole only when it ends at an
// element of the top level after the pixel data (or in the zeros after it): it is then a whole
// file itself, its image complete; only elements after the pixel data (padding, a signature)
// can be lost that way unseen.
WholeDicomCheck CheckWholeDicom(std::span<const std::uint8_t> bytes);

// Why bytes do not hold a whole DICOM file (CheckWholeDicom's reason when NotWhole); nothing
// when they are whole or cannot be checked, since such a file is filed.
std::optional<std::wstring> WhyNotWholeDicom(std::span<const std::uint8_t> bytes);

// True when CheckWholeDicom finds the bytes Whole (not when they cannot be checked).
bool IsWholeDicomFile(std::span<const std::uint8_t> bytes);

}  // namespace marvessa
