#pragma once
// Whether an exported image is a whole DICOM file, so that one cut short by a run that ended
// abnormally (a crash in the middle of an export, a kill) is never filed as an X-ray.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace marvessa {

// How deep sequences may nest within each other; deeper counts as not whole.
constexpr int kDeepestSequenceNesting = 64;

// Why bytes do not hold a whole DICOM file, as a short English sentence for the support log
// (e.g. "it ends inside its data element (0028,0010)"); nothing when they do.
//
// A whole file has a 128-byte preamble, then "DICM", then its file meta information (group
// 0002, explicit VR little endian), then a data set in the transfer syntax that (0002,0010)
// names: implicit VR little endian, explicit VR little endian, or any other syntax read as
// explicit VR little endian (JPEG and the like, their pixel data encapsulated). Deflated and
// big-endian data sets are not checked and count as not whole. Every data element, sequence,
// item and the pixel data must be complete and the last of them must end exactly at the end of
// the bytes. The data set must hold its pixel data (7FE0,0010): an image file cut between two
// of its elements before the pixel data has no other sign of being cut. Sequences may nest
// kDeepestSequenceNesting levels deep at most.
std::optional<std::wstring> WhyNotWholeDicom(std::span<const std::uint8_t> bytes);

// True when WhyNotWholeDicom finds nothing wrong.
bool IsWholeDicomFile(std::span<const std::uint8_t> bytes);

}  // namespace marvessa
