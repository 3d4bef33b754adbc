#pragma once
// DICOM files written byte by byte for the tests: whole images, and pieces of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marvessa::fakes {

// Writes the bytes of a DICOM file, little endian (or big endian once told), one piece at a
// time.
class DicomWriter {
public:
    // Numbers (tags, lengths) written from here on are big endian; the meta information is
    // written before.
    DicomWriter& BigEndian() {
        bigEndian_ = true;
        return *this;
    }

    DicomWriter& LittleEndian() {
        bigEndian_ = false;
        return *this;
    }

    DicomWriter& Preamble() {
        bytes_.assign(128, 0);
        return Text("DICM");
    }

    // The file meta information: group length, version and transfer syntax (padded to even).
    DicomWriter& Meta(std::string_view transferSyntax) {
        std::string uid(transferSyntax);
        if (uid.size() % 2 != 0) uid.push_back('\0');
        const std::uint32_t groupLength = 14 + 8 + static_cast<std::uint32_t>(uid.size());
        Explicit(0x0002, 0x0000, "UL", Number32(groupLength));
        Explicit(0x0002, 0x0001, "OB", {0x00, 0x01});
        return Explicit(0x0002, 0x0010, "UI", std::vector<std::uint8_t>(uid.begin(), uid.end()));
    }

    DicomWriter& ExplicitHeader(std::uint16_t group, std::uint16_t element, std::string_view vr, std::uint32_t length) {
        Tag(group, element).Text(vr);
        if (IsLong(vr)) return Number(0, 2).Number(length, 4);
        return Number(length, 2);
    }

    DicomWriter& Explicit(std::uint16_t group, std::uint16_t element, std::string_view vr, const std::vector<std::uint8_t>& value) {
        return ExplicitHeader(group, element, vr, static_cast<std::uint32_t>(value.size())).Bytes(value);
    }

    // An explicit header in the form given, whatever the VR: 2 reserved bytes and a 4-byte
    // length, or a 2-byte length.
    DicomWriter& LongHeader(std::uint16_t group, std::uint16_t element, std::string_view vr, std::uint32_t length) {
        return Tag(group, element).Text(vr).Number(0, 2).Number(length, 4);
    }

    DicomWriter& ShortHeader(std::uint16_t group, std::uint16_t element, std::string_view vr, std::uint16_t length) {
        return Tag(group, element).Text(vr).Number(length, 2);
    }

    DicomWriter& ImplicitHeader(std::uint16_t group, std::uint16_t element, std::uint32_t length) {
        return Tag(group, element).Number(length, 4);
    }

    DicomWriter& Implicit(std::uint16_t group, std::uint16_t element, const std::vector<std::uint8_t>& value) {
        return ImplicitHeader(group, element, static_cast<std::uint32_t>(value.size())).Bytes(value);
    }

    DicomWriter& Item(std::uint32_t length) { return Tag(0xFFFE, 0xE000).Number(length, 4); }
    DicomWriter& ItemDelimiter() { return Tag(0xFFFE, 0xE00D).Number(0, 4); }
    DicomWriter& SequenceDelimiter() { return Tag(0xFFFE, 0xE0DD).Number(0, 4); }

    DicomWriter& Tag(std::uint16_t group, std::uint16_t element) { return Number(group, 2).Number(element, 2); }

    DicomWriter& Number(std::uint32_t value, int byteCount) {
        for (int i = 0; i < byteCount; ++i) {
            const int shift = 8 * (bigEndian_ ? byteCount - 1 - i : i);
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
        return *this;
    }

    DicomWriter& Text(std::string_view text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }

    DicomWriter& Bytes(const std::vector<std::uint8_t>& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    DicomWriter& Zeros(std::size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }

    // How many bytes are written so far.
    std::size_t Size() const { return bytes_.size(); }

    std::vector<std::uint8_t> Done() const { return bytes_; }

    static std::vector<std::uint8_t> Number32(std::uint32_t value) {
        return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    }

private:
    static bool IsLong(std::string_view vr) {
        for (const std::string_view name : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"}) {
            if (vr == name) return true;
        }
        return false;
    }

    std::vector<std::uint8_t> bytes_;
    bool bigEndian_ = false;
};

// A small whole image (explicit VR little endian) whose patient id is marker, as the fake file
// system's content (one character a byte), so two images of different markers differ.
inline std::wstring WholeImage(std::string_view marker) {
    std::string id(marker);
    if (id.size() % 2 != 0) id.push_back(' ');
    DicomWriter writer;
    writer.Preamble().Meta("1.2.840.10008.1.2.1");
    writer.Explicit(0x0010, 0x0020, "LO", std::vector<std::uint8_t>(id.begin(), id.end()));
    const std::vector<std::uint8_t> bytes = writer.Explicit(0x7FE0, 0x0010, "OW", {1, 2, 3, 4}).Done();
    return std::wstring(bytes.begin(), bytes.end());
}

// The image cut short, as an export that broke off leaves it: its last bytes missing.
inline std::wstring CutShort(const std::wstring& image, std::size_t missing = 3) {
    return image.substr(0, image.size() > missing ? image.size() - missing : 0);
}

}  // namespace marvessa::fakes
