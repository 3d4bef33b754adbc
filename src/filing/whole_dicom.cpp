#include "filing/whole_dicom.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace marvessa {
namespace {

constexpr std::size_t kPreambleSize = 128;
constexpr std::string_view kPrefix = "DICM";
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;

// Tags as group << 16 | element.
constexpr std::uint32_t kMetaGroupLength = 0x00020000;
constexpr std::uint32_t kTransferSyntax = 0x00020010;
constexpr std::uint32_t kPixelData = 0x7FE00010;
constexpr std::uint32_t kItem = 0xFFFEE000;
constexpr std::uint32_t kItemDelimiter = 0xFFFEE00D;
constexpr std::uint32_t kSequenceDelimiter = 0xFFFEE0DD;
constexpr std::uint16_t kMetaGroup = 0x0002;
constexpr std::uint16_t kItemGroup = 0xFFFE;

constexpr std::string_view kImplicitLittleEndian = "1.2.840.10008.1.2";
// Neither is written by the sensor's export; reading them would need inflating the data set or
// swapping every number, so such a file is reported as one that cannot be checked.
constexpr std::string_view kDeflatedLittleEndian = "1.2.840.10008.1.2.1.99";
constexpr std::string_view kExplicitBigEndian = "1.2.840.10008.1.2.2";

// The value representations an explicit element may name; the first group has 2 reserved bytes
// and a 4-byte length after the name, the others a 2-byte length.
constexpr std::array<std::string_view, 13> kLongRepresentations = {
    "OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
constexpr std::array<std::string_view, 21> kShortRepresentations = {
    "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO",
    "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};

template <std::size_t N>
bool IsAmong(std::string_view name, const std::array<std::string_view, N>& names) {
    for (const std::string_view known : names) {
        if (name == known) return true;
    }
    return false;
}

std::wstring TagText(std::uint32_t tag) {
    constexpr std::wstring_view kDigits = L"0123456789ABCDEF";
    std::wstring text = L"(gggg,eeee)";
    for (int i = 0; i < 4; ++i) {
        text[1 + i] = kDigits[(tag >> (28 - 4 * i)) & 0xF];
        text[6 + i] = kDigits[(tag >> (12 - 4 * i)) & 0xF];
    }
    return text;
}

// What an element's header says: its tag, its value representation (empty in implicit VR and
// for items and delimiters), its value's length and where the value starts.
struct ElementHeader {
    std::uint32_t tag = 0;
    std::string representation;
    std::uint32_t length = 0;
    std::size_t valueStart = 0;
};

using Problem = std::optional<std::wstring>;

// Reads the bytes from front to back; each step either moves on past what it read or returns
// why the bytes are not whole. A region ends either at the end of the bytes or at the end of the
// defined-length item that holds it; nothing is read at or past that end.
class WholeDicomReader {
public:
    explicit WholeDicomReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Problem WhyNotWhole() {
        if (bytes_.size() < kPreambleSize + kPrefix.size()) {
            return L"it is shorter than its 128-byte preamble and \"DICM\"";
        }
        for (std::size_t i = 0; i < kPrefix.size(); ++i) {
            if (bytes_[kPreambleSize + i] != static_cast<std::uint8_t>(kPrefix[i])) {
                return L"it has no \"DICM\" after its 128-byte preamble";
            }
        }
        position_ = kPreambleSize + kPrefix.size();

        std::string_view transferSyntax;
        if (Problem problem = ReadMetaInformation(transferSyntax)) return problem;
        if (transferSyntax == kDeflatedLittleEndian) {
            return L"its data set is deflated, which cannot be checked";
        }
        if (transferSyntax == kExplicitBigEndian) {
            return L"its data set is in big endian, which cannot be checked";
        }
        const bool implicitVr = transferSyntax == kImplicitLittleEndian;
        if (Problem problem = ReadDataSet(bytes_.size(), implicitVr, 0, false)) return problem;
        if (!sawPixelData_) return L"it ends before its pixel data (7FE0,0010)";
        return std::nullopt;
    }

private:
    std::uint16_t Read16(std::size_t at) const {
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }

    std::uint32_t Read32(std::size_t at) const {
        return static_cast<std::uint32_t>(Read16(at)) | static_cast<std::uint32_t>(Read16(at + 2)) << 16;
    }

    std::uint32_t ReadTag(std::size_t at) const {
        return static_cast<std::uint32_t>(Read16(at)) << 16 | Read16(at + 2);
    }

    // Whether count more bytes lie before end.
    bool Holds(std::size_t end, std::uint64_t count) const { return count <= end - position_; }

    // The reason for something that needs more bytes than its region has left.
    std::wstring CutShort(std::size_t end, const std::wstring& what) const {
        if (end == bytes_.size()) return L"it ends inside " + what;
        return what + L" runs past the end of the item or sequence that holds it";
    }

    // The header of the element at the current position: an explicit VR one, an implicit VR one,
    // or an item or delimiter (tag and 4-byte length in either). Moves nothing.
    Problem ReadHeader(std::size_t end, bool implicitVr, ElementHeader& header) const {
        if (!Holds(end, 4)) return CutShort(end, L"the tag of a data element");
        header.tag = ReadTag(position_);
        const auto what = [&header] { return L"its data element " + TagText(header.tag); };
        if (implicitVr || header.tag >> 16 == kItemGroup) {
            if (!Holds(end, 8)) return CutShort(end, what());
            header.length = Read32(position_ + 4);
            header.valueStart = position_ + 8;
            return std::nullopt;
        }
        if (!Holds(end, 6)) return CutShort(end, what());
        const std::string representation = {static_cast<char>(bytes_[position_ + 4]), static_cast<char>(bytes_[position_ + 5])};
        if (IsAmong(representation, kLongRepresentations)) {
            if (!Holds(end, 12)) return CutShort(end, what());
            header.representation = representation;
            header.length = Read32(position_ + 8);
            header.valueStart = position_ + 12;
            return std::nullopt;
        }
        if (IsAmong(representation, kShortRepresentations)) {
            if (!Holds(end, 8)) return CutShort(end, what());
            header.representation = representation;
            header.length = Read16(position_ + 6);
            header.valueStart = position_ + 8;
            return std::nullopt;
        }
        return what() + L" names no known value representation";
    }

    // Moves past a value of defined length that starts at header.valueStart; false when it runs
    // past end.
    bool SkipValue(std::size_t end, const ElementHeader& header) {
        position_ = header.valueStart;
        if (!Holds(end, header.length)) return false;
        position_ += header.length;
        return true;
    }

    // The elements of group 0002 right after "DICM", always explicit VR little endian; hands
    // back the transfer syntax they name. The group length, when given, only says how far the
    // group should reach; the elements themselves are read one by one.
    Problem ReadMetaInformation(std::string_view& transferSyntax) {
        const std::size_t end = bytes_.size();
        const std::size_t start = position_;
        std::optional<std::uint64_t> groupEnd;
        bool sawTransferSyntax = false;
        while (position_ < end) {
            if (!Holds(end, 2)) return CutShort(end, L"its file meta information");
            if (Read16(position_) != kMetaGroup) break;
            ElementHeader header;
            if (Problem problem = ReadHeader(end, false, header)) return problem;
            const auto what = [&header] { return L"its file meta element " + TagText(header.tag); };
            if (header.length == kUndefinedLength) return what() + L" has an undefined length";
            if (!SkipValue(end, header)) return CutShort(end, what());
            if (header.tag == kMetaGroupLength && header.length == 4) {
                groupEnd = static_cast<std::uint64_t>(position_) + Read32(header.valueStart);
            }
            if (header.tag == kTransferSyntax) {
                std::string_view uid(reinterpret_cast<const char*>(bytes_.data() + header.valueStart), header.length);
                while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.remove_suffix(1);
                transferSyntax = uid;
                sawTransferSyntax = true;
            }
        }
        if (position_ == start) return L"it has no file meta information after \"DICM\"";
        if (groupEnd && *groupEnd > end) return L"it ends inside its file meta information";
        if (!sawTransferSyntax) return L"its file meta information names no transfer syntax (0002,0010)";
        if (position_ == end) return L"it ends after its file meta information";
        return std::nullopt;
    }

    // Data elements up to end, or, for an item of undefined length, up to its item delimiter.
    Problem ReadDataSet(std::size_t end, bool implicitVr, int depth, bool closedByDelimiter) {
        while (position_ < end) {
            ElementHeader header;
            if (Problem problem = ReadHeader(end, implicitVr, header)) return problem;
            if (header.tag == kItemDelimiter && closedByDelimiter) {
                if (header.length != 0) return L"an item delimiter has a length other than 0";
                position_ = header.valueStart;
                return std::nullopt;
            }
            if (header.tag >> 16 == kItemGroup) {
                return L"it holds " + TagText(header.tag) + L" where a data element should be";
            }
            if (Problem problem = ReadElement(end, implicitVr, depth, header)) return problem;
        }
        if (closedByDelimiter) return CutShort(end, L"an item that has not been closed");
        return std::nullopt;
    }

    Problem ReadElement(std::size_t end, bool implicitVr, int depth, const ElementHeader& header) {
        const auto what = [&header] { return L"its data element " + TagText(header.tag); };
        if (header.tag == kPixelData && depth == 0) sawPixelData_ = true;
        if (header.length == kUndefinedLength) {
            position_ = header.valueStart;
            if (header.tag == kPixelData) {
                if (implicitVr || header.representation == "OB" || header.representation == "OW") {
                    return ReadEncapsulatedPixelData(end);
                }
                return what() + L" has an undefined length";
            }
            // Implicit VR sequences have no name; an unknown one of undefined length is a sequence
            // in implicit VR.
            if (implicitVr || header.representation == "SQ") return ReadSequence(end, implicitVr, depth, true, header.tag);
            if (header.representation == "UN") return ReadSequence(end, true, depth, true, header.tag);
            return what() + L" has an undefined length";
        }
        if (header.representation == "SQ") {
            position_ = header.valueStart;
            if (!Holds(end, header.length)) return CutShort(end, what());
            return ReadSequence(position_ + header.length, implicitVr, depth, false, header.tag);
        }
        if (!SkipValue(end, header)) return CutShort(end, what());
        return std::nullopt;
    }

    // Items up to end, or, for a sequence of undefined length, up to its sequence delimiter.
    Problem ReadSequence(std::size_t end, bool implicitVr, int depth, bool closedByDelimiter, std::uint32_t tag) {
        const auto what = [tag] { return L"its sequence " + TagText(tag); };
        if (depth + 1 > kDeepestSequenceNesting) {
            return what() + L" nests deeper than " + std::to_wstring(kDeepestSequenceNesting) + L" sequences";
        }
        while (position_ < end) {
            if (!Holds(end, 8)) return CutShort(end, what());
            const std::uint32_t itemTag = ReadTag(position_);
            const std::uint32_t length = Read32(position_ + 4);
            position_ += 8;
            if (itemTag == kSequenceDelimiter && closedByDelimiter) {
                if (length != 0) return what() + L" has a sequence delimiter with a length other than 0";
                return std::nullopt;
            }
            if (itemTag != kItem) return what() + L" holds " + TagText(itemTag) + L" where an item should be";
            if (length == kUndefinedLength) {
                if (Problem problem = ReadDataSet(end, implicitVr, depth + 1, true)) return problem;
                continue;
            }
            if (!Holds(end, length)) return CutShort(end, L"an item of " + what());
            if (Problem problem = ReadDataSet(position_ + length, implicitVr, depth + 1, false)) return problem;
        }
        if (closedByDelimiter) return CutShort(end, what() + L", which has not been closed");
        return std::nullopt;
    }

    // Items of defined length, the first the table of offsets, then at least one fragment of the
    // image, then a sequence delimiter.
    Problem ReadEncapsulatedPixelData(std::size_t end) {
        const auto what = [] { return std::wstring(L"its pixel data (7FE0,0010)"); };
        int items = 0;
        while (true) {
            if (!Holds(end, 8)) return CutShort(end, what());
            const std::uint32_t itemTag = ReadTag(position_);
            const std::uint32_t length = Read32(position_ + 4);
            position_ += 8;
            if (itemTag == kSequenceDelimiter) {
                if (length != 0) return what() + L" has a sequence delimiter with a length other than 0";
                if (items < 2) return what() + L" holds no fragment of the image";
                return std::nullopt;
            }
            if (itemTag != kItem) return what() + L" holds " + TagText(itemTag) + L" where an item should be";
            if (length == kUndefinedLength) return what() + L" holds an item of undefined length";
            if (!Holds(end, length)) return CutShort(end, what());
            position_ += length;
            ++items;
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool sawPixelData_ = false;
};

}  // namespace

std::optional<std::wstring> WhyNotWholeDicom(std::span<const std::uint8_t> bytes) {
    return WholeDicomReader(bytes).WhyNotWhole();
}

bool IsWholeDicomFile(std::span<const std::uint8_t> bytes) { return !WhyNotWholeDicom(bytes).has_value(); }

}  // namespace marvessa
