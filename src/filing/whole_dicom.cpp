#include "filing/whole_dicom.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace marvessa {
namespace {

constexpr std::size_t kPreambleSize = 128;
constexpr std::string_view kPrefix = "DICM";
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;

// Tags as group << 16 | element.
constexpr std::uint32_t kTransferSyntax = 0x00020010;
constexpr std::uint32_t kPixelData = 0x7FE00010;
constexpr std::uint32_t kFloatPixelData = 0x7FE00008;
constexpr std::uint32_t kDoubleFloatPixelData = 0x7FE00009;
constexpr std::uint32_t kItem = 0xFFFEE000;
constexpr std::uint32_t kItemDelimiter = 0xFFFEE00D;
constexpr std::uint32_t kSequenceDelimiter = 0xFFFEE0DD;
constexpr std::uint16_t kMetaGroup = 0x0002;
constexpr std::uint16_t kItemGroup = 0xFFFE;

constexpr std::string_view kImplicitLittleEndian = "1.2.840.10008.1.2";
constexpr std::string_view kExplicitBigEndian = "1.2.840.10008.1.2.2";
constexpr std::string_view kDeflatedLittleEndian = "1.2.840.10008.1.2.1.99";
constexpr std::string_view kJpipReferenced = "1.2.840.10008.1.2.4.94";
constexpr std::string_view kJpipReferencedDeflate = "1.2.840.10008.1.2.4.95";
// Every other syntax of the standard is explicit VR little endian.
constexpr std::string_view kStandardSyntaxRoot = "1.2.840.10008.1.2.";

// The value representations of the standard; the first group has 2 reserved bytes and a 4-byte
// length after the name in explicit VR, the others a 2-byte length.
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

bool IsCapital(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

std::wstring TagText(std::uint32_t tag) {
    constexpr std::wstring_view kDigits = L"0123456789ABCDEF";
    std::wstring text = L"(gggg,eeee)";
    for (int i = 0; i < 4; ++i) {
        text[1 + i] = kDigits[(tag >> (28 - 4 * i)) & 0xF];
        text[6 + i] = kDigits[(tag >> (12 - 4 * i)) & 0xF];
    }
    return text;
}

// How a data set's elements are written.
struct Encoding {
    bool implicitVr = false;
    bool bigEndian = false;
};

constexpr Encoding kImplicitLittle{true, false};
constexpr Encoding kExplicitLittle{false, false};

// What the transfer syntax says of the data set.
enum class SyntaxKind {
    Standard,        // read as named, told whole or not whole
    NotNamed,        // read as its first element shows, told whole or not whole
    Private,         // read as its first element shows; whole, or cannot be checked
    JpipReferenced,  // standard, but its pixel data lies outside the file
    Deflated         // cannot be read
};

struct Syntax {
    SyntaxKind kind = SyntaxKind::Standard;
    Encoding encoding = kExplicitLittle;
};

Syntax SyntaxNamed(const std::optional<std::string_view>& uid) {
    if (!uid || uid->empty()) return {SyntaxKind::NotNamed, kExplicitLittle};
    if (*uid == kImplicitLittleEndian) return {SyntaxKind::Standard, kImplicitLittle};
    if (*uid == kExplicitBigEndian) return {SyntaxKind::Standard, {false, true}};
    if (*uid == kDeflatedLittleEndian || *uid == kJpipReferencedDeflate) return {SyntaxKind::Deflated, kExplicitLittle};
    if (*uid == kJpipReferenced) return {SyntaxKind::JpipReferenced, kExplicitLittle};
    if (uid->starts_with(kStandardSyntaxRoot)) return {SyntaxKind::Standard, kExplicitLittle};
    return {SyntaxKind::Private, kExplicitLittle};
}

// The UID for a log line, when it looks like one.
std::wstring UidText(std::string_view uid) {
    constexpr std::size_t kLongestUid = 64;
    if (uid.empty() || uid.size() > kLongestUid) return L"";
    for (const char c : uid) {
        if ((c < '0' || c > '9') && c != '.') return L"";
    }
    return std::wstring(uid.begin(), uid.end()) + L" ";
}

// What an element's header says: its tag, its value representation (empty in implicit VR and
// for items and delimiters), its value's length and where the value starts.
struct ElementHeader {
    std::uint32_t tag = 0;
    std::string_view representation;
    std::uint32_t length = 0;
    std::size_t valueStart = 0;
};

using Problem = std::optional<std::wstring>;

// Reads the bytes from front to back; each step either moves on past what it read or returns
// why the bytes are not whole. A region ends either at the end of the bytes or at the end of the
// defined-length item or sequence that holds it; nothing is read at or past that end.
class WholeDicomReader {
public:
    explicit WholeDicomReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), zerosFrom_(bytes.size()) {
        while (zerosFrom_ > 0 && bytes_[zerosFrom_ - 1] == 0) --zerosFrom_;
    }

    WholeDicomCheck Check() {
        if (bytes_.size() < kPreambleSize + kPrefix.size()) {
            return NotWhole(L"it is shorter than its 128-byte preamble and \"DICM\"");
        }
        for (std::size_t i = 0; i < kPrefix.size(); ++i) {
            if (bytes_[kPreambleSize + i] != static_cast<std::uint8_t>(kPrefix[i])) {
                return NotWhole(L"it has no \"DICM\" after its 128-byte preamble");
            }
        }
        position_ = kPreambleSize + kPrefix.size();

        std::optional<std::string_view> uid;
        if (Problem problem = ReadMetaInformation(uid)) return NotWhole(std::move(*problem));
        const Syntax syntax = SyntaxNamed(uid);
        if (syntax.kind == SyntaxKind::Deflated) {
            return {DicomWholeness::CannotBeChecked, L"its data set is deflated, which cannot be checked"};
        }
        const Encoding encoding = syntax.encoding.bigEndian ? syntax.encoding : AsWritten(syntax.encoding);
        Problem problem = ReadDataSet(bytes_.size(), encoding, 0, false);
        if (!problem && !sawPixelData_) {
            if (syntax.kind == SyntaxKind::JpipReferenced) {
                return {DicomWholeness::CannotBeChecked,
                        L"its pixel data lies outside the file (JPIP), so a cut between its elements cannot be told"};
            }
            problem = L"it ends before its pixel data (7FE0,0010)";
        }
        if (!problem) return {DicomWholeness::Whole, L""};
        if (syntax.kind == SyntaxKind::Private) {
            return {DicomWholeness::CannotBeChecked, L"its transfer syntax " + UidText(*uid) +
                                                         L"is a private one, which cannot be checked (read as little endian, " +
                                                         *problem + L")"};
        }
        return NotWhole(std::move(*problem));
    }

private:
    static WholeDicomCheck NotWhole(std::wstring reason) { return {DicomWholeness::NotWhole, std::move(reason)}; }

    std::uint16_t Read16(std::size_t at, bool bigEndian) const {
        if (bigEndian) return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }

    std::uint32_t Read32(std::size_t at, bool bigEndian) const {
        const std::uint32_t first = Read16(at, bigEndian);
        const std::uint32_t second = Read16(at + 2, bigEndian);
        return bigEndian ? first << 16 | second : second << 16 | first;
    }

    std::uint32_t ReadTag(std::size_t at, bool bigEndian) const {
        return static_cast<std::uint32_t>(Read16(at, bigEndian)) << 16 | Read16(at + 2, bigEndian);
    }

    // Whether count more bytes lie before end.
    bool Holds(std::size_t end, std::uint64_t count) const { return count <= end - position_; }

    // The reason for something that needs more bytes than its region has left.
    std::wstring CutShort(std::size_t end, const std::wstring& what) const {
        if (end == bytes_.size()) return L"it ends inside " + what;
        return what + L" runs past the end of the item or sequence that holds it";
    }

    // The encoding of a little-endian data set as its first element shows it: a writer that
    // names one VR encoding and writes the other gives itself away there. An explicit element
    // has two capital letters after its tag (or "??", which some write); an implicit element
    // whose length happened to begin with a VR's name is not told from an explicit one.
    Encoding AsWritten(Encoding named) const {
        if (!Holds(bytes_.size(), 6) || Read16(position_, false) == kItemGroup) return named;
        const std::uint8_t first = bytes_[position_ + 4];
        const std::uint8_t second = bytes_[position_ + 5];
        if (named.implicitVr) {
            const std::string_view representation(reinterpret_cast<const char*>(bytes_.data() + position_ + 4), 2);
            const bool reservedZero = Holds(bytes_.size(), 8) && bytes_[position_ + 6] == 0 && bytes_[position_ + 7] == 0;
            const bool explicitHeader = IsAmong(representation, kShortRepresentations) ||
                                        (IsAmong(representation, kLongRepresentations) && reservedZero);
            return explicitHeader ? kExplicitLittle : named;
        }
        const bool capitals = IsCapital(first) && IsCapital(second);
        const bool questioned = first == '?' && second == '?';
        return capitals || questioned ? named : kImplicitLittle;
    }

    // The header of the element at the current position: an explicit VR one, an implicit VR one,
    // or an item or delimiter (tag and 4-byte length in either). Moves nothing.
    Problem ReadHeader(std::size_t end, Encoding encoding, ElementHeader& header) const {
        if (!Holds(end, 4)) return CutShort(end, L"the tag of a data element");
        header.tag = ReadTag(position_, encoding.bigEndian);
        const auto what = [&header] { return L"its data element " + TagText(header.tag); };
        if (encoding.implicitVr || header.tag >> 16 == kItemGroup) {
            if (!Holds(end, 8)) return CutShort(end, what());
            header.length = Read32(position_ + 4, encoding.bigEndian);
            header.valueStart = position_ + 8;
            return std::nullopt;
        }
        if (!Holds(end, 8)) return CutShort(end, what());
        const std::string_view representation(reinterpret_cast<const char*>(bytes_.data() + position_ + 4), 2);
        header.representation = representation;
        // One the reader does not know has a 4-byte length when it is two capitals followed by
        // the 2 reserved bytes, as every VR added to the standard has; else a 2-byte length.
        const bool longForm = IsAmong(representation, kLongRepresentations) ||
                              (!IsAmong(representation, kShortRepresentations) && IsCapital(bytes_[position_ + 4]) &&
                               IsCapital(bytes_[position_ + 5]) && bytes_[position_ + 6] == 0 && bytes_[position_ + 7] == 0);
        if (longForm) {
            if (!Holds(end, 12)) return CutShort(end, what());
            header.length = Read32(position_ + 8, encoding.bigEndian);
            header.valueStart = position_ + 12;
            return std::nullopt;
        }
        header.length = Read16(position_ + 6, encoding.bigEndian);
        header.valueStart = position_ + 8;
        return std::nullopt;
    }

    // Moves past a value of defined length that starts at header.valueStart; false when it runs
    // past end.
    bool SkipValue(std::size_t end, const ElementHeader& header) {
        position_ = header.valueStart;
        if (!Holds(end, header.length)) return false;
        position_ += header.length;
        return true;
    }

    // The elements of group 0002 right after "DICM", explicit VR little endian (or implicit,
    // as a few writers have it, when the first has no VR letters); hands back the transfer
    // syntax they name. The group length is not needed: the elements are read one by one.
    Problem ReadMetaInformation(std::optional<std::string_view>& transferSyntax) {
        const std::size_t end = bytes_.size();
        const std::size_t start = position_;
        Encoding encoding = kExplicitLittle;
        if (Holds(end, 6) && !(IsCapital(bytes_[position_ + 4]) && IsCapital(bytes_[position_ + 5]))) encoding = kImplicitLittle;
        while (position_ < end) {
            if (!Holds(end, 2)) return CutShort(end, L"its file meta information");
            if (Read16(position_, false) != kMetaGroup) break;
            ElementHeader header;
            if (Problem problem = ReadHeader(end, encoding, header)) return problem;
            const auto what = [&header] { return L"its file meta element " + TagText(header.tag); };
            if (header.length == kUndefinedLength) return what() + L" has an undefined length";
            if (!SkipValue(end, header)) return CutShort(end, what());
            if (header.tag == kTransferSyntax) {
                std::string_view uid(reinterpret_cast<const char*>(bytes_.data() + header.valueStart), header.length);
                while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.remove_suffix(1);
                while (!uid.empty() && uid.front() == ' ') uid.remove_prefix(1);
                transferSyntax = uid;
            }
        }
        if (position_ == start) return L"it has no file meta information after \"DICM\"";
        if (position_ == end) return L"it ends after its file meta information";
        return std::nullopt;
    }

    // Data elements up to end, or, for an item of undefined length, up to its item delimiter.
    // At the top level (depth 0), once the pixel data has been read, zero bytes to the end are
    // padding.
    Problem ReadDataSet(std::size_t end, Encoding encoding, int depth, bool closedByDelimiter) {
        while (position_ < end) {
            if (depth == 0 && sawPixelData_ && position_ >= zerosFrom_) {
                position_ = end;
                return std::nullopt;
            }
            ElementHeader header;
            if (Problem problem = ReadHeader(end, encoding, header)) return problem;
            if (header.tag == kItemDelimiter && depth > 0) {
                position_ = header.valueStart;
                if (closedByDelimiter) return std::nullopt;
                continue;  // written needlessly in an item of defined length
            }
            if (header.tag >> 16 == kItemGroup) {
                return L"it holds " + TagText(header.tag) + L" where a data element should be";
            }
            if (Problem problem = ReadElement(end, encoding, depth, header)) return problem;
            if (depth == 0 && (header.tag == kPixelData || header.tag == kFloatPixelData || header.tag == kDoubleFloatPixelData)) {
                sawPixelData_ = true;
            }
        }
        if (closedByDelimiter) return CutShort(end, L"an item that has not been closed");
        return std::nullopt;
    }

    Problem ReadElement(std::size_t end, Encoding encoding, int depth, const ElementHeader& header) {
        const auto what = [&header] { return L"its data element " + TagText(header.tag); };
        if (header.length == kUndefinedLength) {
            position_ = header.valueStart;
            if (header.tag == kPixelData) return ReadEncapsulatedPixelData(end, encoding);
            // Implicit VR sequences have no name; an unknown one of undefined length is a sequence
            // in implicit VR little endian, whatever the data set's encoding.
            if (encoding.implicitVr || header.representation == "SQ") return ReadSequence(end, encoding, depth, true, header.tag);
            if (header.representation == "UN") return ReadSequence(end, kImplicitLittle, depth, true, header.tag);
            return what() + L" has an undefined length";
        }
        if (header.representation == "SQ") {
            position_ = header.valueStart;
            if (!Holds(end, header.length)) return CutShort(end, what());
            return ReadSequence(position_ + header.length, encoding, depth, false, header.tag);
        }
        if (!SkipValue(end, header)) return CutShort(end, what());
        return std::nullopt;
    }

    // Items up to end, or, for a sequence of undefined length, up to its sequence delimiter.
    Problem ReadSequence(std::size_t end, Encoding encoding, int depth, bool closedByDelimiter, std::uint32_t tag) {
        const auto what = [tag] { return L"its sequence " + TagText(tag); };
        if (depth + 1 > kDeepestSequenceNesting) {
            return what() + L" nests deeper than " + std::to_wstring(kDeepestSequenceNesting) + L" sequences";
        }
        while (position_ < end) {
            if (!Holds(end, 8)) return CutShort(end, what());
            const std::uint32_t itemTag = ReadTag(position_, encoding.bigEndian);
            const std::uint32_t length = Read32(position_ + 4, encoding.bigEndian);
            position_ += 8;
            if (itemTag == kSequenceDelimiter) {
                if (closedByDelimiter) return std::nullopt;
                continue;  // written needlessly in a sequence of defined length
            }
            if (itemTag != kItem) return what() + L" holds " + TagText(itemTag) + L" where an item should be";
            if (length == kUndefinedLength) {
                if (Problem problem = ReadDataSet(end, encoding, depth + 1, true)) return problem;
                continue;
            }
            if (!Holds(end, length)) return CutShort(end, L"an item of " + what());
            if (Problem problem = ReadDataSet(position_ + length, encoding, depth + 1, false)) return problem;
        }
        if (closedByDelimiter) return CutShort(end, what() + L", which has not been closed");
        return std::nullopt;
    }

    // Items of defined length, the first the table of offsets, then at least one fragment of the
    // image, then a sequence delimiter.
    Problem ReadEncapsulatedPixelData(std::size_t end, Encoding encoding) {
        const auto what = [] { return std::wstring(L"its pixel data (7FE0,0010)"); };
        int items = 0;
        while (true) {
            if (!Holds(end, 8)) return CutShort(end, what());
            const std::uint32_t itemTag = ReadTag(position_, encoding.bigEndian);
            const std::uint32_t length = Read32(position_ + 4, encoding.bigEndian);
            position_ += 8;
            if (itemTag == kSequenceDelimiter) {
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
    std::size_t zerosFrom_;  // where the zero bytes at the end begin
    std::size_t position_ = 0;
    bool sawPixelData_ = false;
};

}  // namespace

WholeDicomCheck CheckWholeDicom(std::span<const std::uint8_t> bytes) { return WholeDicomReader(bytes).Check(); }

std::optional<std::wstring> WhyNotWholeDicom(std::span<const std::uint8_t> bytes) {
    WholeDicomCheck check = CheckWholeDicom(bytes);
    if (check.wholeness != DicomWholeness::NotWhole) return std::nullopt;
    return std::move(check.reason);
}

bool IsWholeDicomFile(std::span<const std::uint8_t> bytes) {
    return CheckWholeDicom(bytes).wholeness == DicomWholeness::Whole;
}

}  // namespace marvessa
