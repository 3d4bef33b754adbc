#pragma once
// Writes one DX intra-oral image (For Presentation) as a DICOM Part 10 file in memory:
// preamble, "DICM", file meta group, then the dataset in Explicit VR Little Endian.
#include <cstdint>
#include <string>
#include <vector>

namespace marvessa::sensorsim {

struct DicomImage {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::vector<std::uint16_t> pixels;  // rows * columns values, 12 bits used
    std::string studyUid;
    std::string seriesUid;
    std::string instanceUid;
    std::string date;  // YYYYMMDD, the moment of acquisition
    std::string time;  // HHMMSS.ffffff
};

inline constexpr char kIntraOralForPresentationSopClass[] = "1.2.840.10008.5.1.4.1.1.1.3";
inline constexpr char kExplicitVrLittleEndian[] = "1.2.840.10008.1.2.1";

std::vector<std::uint8_t> EncodeDicomFile(const DicomImage& image);

}  // namespace marvessa::sensorsim
