/*
 * Follows the offset in the DOS header to the PE signature and reads fields of the headers behind
 * it, as little-endian numbers. A file cut short or with another magic gives no result instead of
 * a partly filled one.
 */
#include "workstation_check/pe_header.h"

namespace marvessa {

namespace {

std::optional<std::uint32_t> Read(std::string_view bytes, std::size_t at, std::size_t size) {
    // Tested by subtraction, since at comes from the file and at + size could wrap around.
    if (at > bytes.size() || bytes.size() - at < size) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

}  // namespace

std::optional<PeHeader> ReadPeHeader(std::string_view bytes) {
    if (bytes.substr(0, 2) != "MZ") return std::nullopt;
    const auto peAt = Read(bytes, 0x3C, 4);
    if (!peAt || Read(bytes, *peAt, 4) != 0x00004550u) return std::nullopt;  // "PE\0\0"
    // The signature was just read at peAt, so the offset lies inside the buffer and these sums
    // stay small.
    const std::size_t fileHeader = *peAt + 4;
    const std::size_t optionalHeader = fileHeader + 20;
    const auto machine = Read(bytes, fileHeader, 2);
    const auto characteristics = Read(bytes, fileHeader + 18, 2);
    const auto magic = Read(bytes, optionalHeader, 2);
    const auto dllCharacteristics = Read(bytes, optionalHeader + 70, 2);  // the same place in PE32 and PE32+
    if (!machine || !characteristics || !magic || !dllCharacteristics || (*magic != 0x10B && *magic != 0x20B))
        return std::nullopt;
    return PeHeader{static_cast<std::uint16_t>(*machine), static_cast<std::uint16_t>(*characteristics),
                    static_cast<std::uint16_t>(*dllCharacteristics), *magic == 0x20B};
}

}  // namespace marvessa
