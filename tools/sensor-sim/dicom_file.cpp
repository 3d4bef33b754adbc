/*
 * Turns an image and its UIDs into the bytes of a complete DICOM file. FileMeta and ImageDataSet
 * each fill a DataSet, whose map sorts the elements by tag, and Encode then writes them out with
 * their headers. Sequences nest by encoding their items into the value of the enclosing element.
 * EncodeDicomFile joins preamble, magic, meta group and dataset, and does no file access of its
 * own.
 */
#include "dicom_file.h"

#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace marvessa::sensorsim {
namespace {

constexpr char kImplementationClassUid[] = "2.25.307910306258426124778463274066099130721";
constexpr char kImplementationVersionName[] = "SENSORSIM_1";

// The group sits in the high half, so comparing two tags as numbers compares group first and
// element second: Tag(0x0028, 0x0010) is 0x00280010. The order of DataSet's map rests on this.
constexpr std::uint32_t Tag(std::uint16_t group, std::uint16_t element) {
    return (std::uint32_t{group} << 16) | element;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(v >> 16));
}

// Writes the group and then the element, each little-endian, which differs from PutU32 on the same
// value: 0x00280010 becomes 28 00 10 00, where PutU32 would give 10 00 28 00.
void PutTag(std::vector<std::uint8_t>& out, std::uint32_t tag) {
    PutU16(out, static_cast<std::uint16_t>(tag >> 16));
    PutU16(out, static_cast<std::uint16_t>(tag & 0xFFFF));
}

// In Explicit VR these types carry two reserved bytes and a 32-bit length after the VR. A type
// outside this list is written with a 16-bit length, so a new long type must be added here before
// it is used.
bool HasLongLength(std::string_view vr) {
    return vr == "OB" || vr == "OW" || vr == "OF" || vr == "SQ" || vr == "UT" || vr == "UN";
}

// One group of elements kept in tag order, as DICOM requires, whatever order they are added in.
class DataSet {
public:
    void Text(std::uint32_t tag, const char* vr, std::string_view value) {
        std::vector<std::uint8_t> bytes(value.begin(), value.end());
        // DICOM values have even length. UIDs are padded with a NUL and other text with a space,
        // so the nine characters of "SENSORSIM" are stored as ten bytes.
        if (bytes.size() % 2 != 0) bytes.push_back(std::strcmp(vr, "UI") == 0 ? '\0' : ' ');
        Add(tag, vr, std::move(bytes));
    }
    void UnsignedShort(std::uint32_t tag, std::uint16_t value) {
        std::vector<std::uint8_t> bytes;
        PutU16(bytes, value);
        Add(tag, "US", std::move(bytes));
    }
    void SignedShort(std::uint32_t tag, std::int16_t value) {
        std::vector<std::uint8_t> bytes;
        // The cast keeps the two's complement bits, so -1 would be written as FF FF.
        PutU16(bytes, static_cast<std::uint16_t>(value));
        Add(tag, "SS", std::move(bytes));
    }
    void UnsignedLong(std::uint32_t tag, std::uint32_t value) {
        std::vector<std::uint8_t> bytes;
        PutU32(bytes, value);
        Add(tag, "UL", std::move(bytes));
    }
    void Binary(std::uint32_t tag, const char* vr, std::vector<std::uint8_t> bytes) {
        if (bytes.size() % 2 != 0) bytes.push_back(0);
        Add(tag, vr, std::move(bytes));
    }
    // Items are encoded at once, so a later change to a DataSet passed in here has no effect on
    // the sequence. An empty list gives a sequence of length zero.
    void Sequence(std::uint32_t tag, const std::vector<DataSet>& items) {
        std::vector<std::uint8_t> bytes;
        for (const DataSet& item : items) {
            // Encoded before its header is written, because the item's byte length comes ahead of
            // its content. With explicit lengths no delimiter items are needed.
            const std::vector<std::uint8_t> encoded = item.Encode();
            PutTag(bytes, Tag(0xFFFE, 0xE000));
            PutU32(bytes, static_cast<std::uint32_t>(encoded.size()));
            bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        }
        Add(tag, "SQ", std::move(bytes));
    }

    // The header takes 8 bytes with a short length and 12 with a long one. A US element is
    // therefore 10 bytes in all: 4 of tag, 2 of VR, 2 of length and 2 of value.
    std::vector<std::uint8_t> Encode() const {
        std::vector<std::uint8_t> out;
        for (const auto& [tag, element] : elements_) {
            PutTag(out, tag);
            out.push_back(static_cast<std::uint8_t>(element.vr[0]));
            out.push_back(static_cast<std::uint8_t>(element.vr[1]));
            if (HasLongLength(element.vr)) {
                PutU16(out, 0);
                PutU32(out, static_cast<std::uint32_t>(element.value.size()));
            } else {
                // Values that take this branch must stay within 65535 bytes, as the cast keeps
                // only the low 16 bits of the size.
                PutU16(out, static_cast<std::uint16_t>(element.value.size()));
            }
            out.insert(out.end(), element.value.begin(), element.value.end());
        }
        return out;
    }

private:
    struct Element {
        std::string vr;
        std::vector<std::uint8_t> value;
    };
    void Add(std::uint32_t tag, const char* vr, std::vector<std::uint8_t> value) {
        // Adding a tag a second time replaces the earlier element, so a tag occurs at most once in
        // a DataSet.
        elements_[tag] = Element{vr, std::move(value)};
    }
    std::map<std::uint32_t, Element> elements_;
};

DataSet CodeItem(std::string_view value, std::string_view scheme, std::string_view meaning) {
    DataSet item;
    item.Text(Tag(0x0008, 0x0100), "SH", value);
    item.Text(Tag(0x0008, 0x0102), "SH", scheme);
    item.Text(Tag(0x0008, 0x0104), "LO", meaning);
    return item;
}

// Builds the group that tells a reader how to decode the rest. The SOP class and instance UID here
// must equal those ImageDataSet writes into the dataset.
std::vector<std::uint8_t> FileMeta(const DicomImage& image) {
    DataSet meta;
    meta.Binary(Tag(0x0002, 0x0001), "OB", {0x00, 0x01});
    meta.Text(Tag(0x0002, 0x0002), "UI", kIntraOralForPresentationSopClass);
    meta.Text(Tag(0x0002, 0x0003), "UI", image.instanceUid);
    meta.Text(Tag(0x0002, 0x0010), "UI", kExplicitVrLittleEndian);
    meta.Text(Tag(0x0002, 0x0012), "UI", kImplementationClassUid);
    meta.Text(Tag(0x0002, 0x0013), "SH", kImplementationVersionName);
    const std::vector<std::uint8_t> body = meta.Encode();

    DataSet length;
    // The group length counts the bytes that follow this element, not the element itself. That is
    // why the other elements are encoded first and the length is put in front of them.
    length.UnsignedLong(Tag(0x0002, 0x0000), static_cast<std::uint32_t>(body.size()));
    std::vector<std::uint8_t> out = length.Encode();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> PixelBytes(const std::vector<std::uint16_t>& pixels) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(pixels.size() * 2);
    for (std::uint16_t value : pixels) PutU16(bytes, value);
    return bytes;
}

DataSet ImageDataSet(const DicomImage& image) {
    DataSet ds;
    // SOP Common
    ds.Text(Tag(0x0008, 0x0012), "DA", image.date);  // instance creation date
    ds.Text(Tag(0x0008, 0x0013), "TM", image.time);
    ds.Text(Tag(0x0008, 0x0016), "UI", kIntraOralForPresentationSopClass);
    ds.Text(Tag(0x0008, 0x0018), "UI", image.instanceUid);

    // Patient: the sensor does not know whom it images; the practice program files the image.
    ds.Text(Tag(0x0010, 0x0010), "PN", "");
    ds.Text(Tag(0x0010, 0x0020), "LO", "SENSORSIM");
    ds.Text(Tag(0x0010, 0x0030), "DA", "");
    ds.Text(Tag(0x0010, 0x0040), "CS", "");

    // General Study
    ds.Text(Tag(0x0020, 0x000D), "UI", image.studyUid);
    ds.Text(Tag(0x0008, 0x0020), "DA", image.date);
    ds.Text(Tag(0x0008, 0x0030), "TM", image.time);
    ds.Text(Tag(0x0008, 0x0090), "PN", "");
    ds.Text(Tag(0x0020, 0x0010), "SH", "1");
    ds.Text(Tag(0x0008, 0x0050), "SH", "");

    // General Series, DX Series, Intra-oral Series
    ds.Text(Tag(0x0008, 0x0060), "CS", "IO");
    ds.Text(Tag(0x0020, 0x000E), "UI", image.seriesUid);
    ds.Text(Tag(0x0020, 0x0011), "IS", "1");
    ds.Text(Tag(0x0008, 0x0021), "DA", image.date);
    ds.Text(Tag(0x0008, 0x0031), "TM", image.time);
    ds.Text(Tag(0x0008, 0x0068), "CS", "FOR PRESENTATION");

    // General Equipment
    ds.Text(Tag(0x0008, 0x0070), "LO", "Marvessa");
    ds.Text(Tag(0x0008, 0x1090), "LO", "Sensor simulator");
    ds.Text(Tag(0x0018, 0x1020), "LO", kImplementationVersionName);

    // General Image, DX Image, Intra-oral Image
    ds.Text(Tag(0x0020, 0x0013), "IS", "1");
    // A backslash separates the values of a multi-valued element, so this holds two values, L and
    // H.
    ds.Text(Tag(0x0020, 0x0020), "CS", "L\\H");
    ds.Text(Tag(0x0008, 0x0023), "DA", image.date);
    ds.Text(Tag(0x0008, 0x0033), "TM", image.time);
    ds.Text(Tag(0x0008, 0x0022), "DA", image.date);
    ds.Text(Tag(0x0008, 0x0032), "TM", image.time);
    ds.Text(Tag(0x0008, 0x0008), "CS", "ORIGINAL\\PRIMARY");
    ds.Text(Tag(0x0028, 0x0301), "CS", "NO");
    ds.Text(Tag(0x0028, 0x1040), "CS", "LIN");
    ds.SignedShort(Tag(0x0028, 0x1041), 1);
    // Intercept 0 and slope 1 leave the stored values unchanged: 1000 * 1 + 0 is 1000.
    ds.Text(Tag(0x0028, 0x1052), "DS", "0");
    ds.Text(Tag(0x0028, 0x1053), "DS", "1");
    ds.Text(Tag(0x0028, 0x1054), "LO", "US");
    ds.Text(Tag(0x0028, 0x2110), "CS", "00");
    ds.Text(Tag(0x2050, 0x0020), "CS", "IDENTITY");
    ds.Text(Tag(0x0018, 0x1508), "CS", "NONE");

    // DX Anatomy Imaged
    ds.Text(Tag(0x0020, 0x0062), "CS", "R");
    DataSet region = CodeItem("70925003", "SCT", "Maxilla");
    // The modifier has to be in region before region goes into the outer sequence, which encodes
    // its own copy on the spot.
    region.Sequence(Tag(0x0008, 0x2220), {CodeItem("24028007", "SCT", "Right")});
    ds.Sequence(Tag(0x0008, 0x2218), {region});

    // Image Pixel
    ds.UnsignedShort(Tag(0x0028, 0x0002), 1);
    ds.Text(Tag(0x0028, 0x0004), "CS", "MONOCHROME2");
    ds.UnsignedShort(Tag(0x0028, 0x0010), image.rows);
    ds.UnsignedShort(Tag(0x0028, 0x0011), image.columns);
    ds.UnsignedShort(Tag(0x0028, 0x0100), 16);
    // Of the 16 bits allocated per pixel, 12 are used, with the highest at bit 11. Pixel values
    // must therefore lie in 0 to 4095. These three elements have to change together, and the
    // window at the end with them.
    ds.UnsignedShort(Tag(0x0028, 0x0101), 12);
    ds.UnsignedShort(Tag(0x0028, 0x0102), 11);
    ds.UnsignedShort(Tag(0x0028, 0x0103), 0);
    ds.Binary(Tag(0x7FE0, 0x0010), "OW", PixelBytes(image.pixels));

    // DX Detector
    ds.Text(Tag(0x0018, 0x7004), "CS", "SCINTILLATOR");
    ds.Text(Tag(0x0018, 0x1164), "DS", "0.026\\0.026");

    // Acquisition Context
    ds.Sequence(Tag(0x0040, 0x0555), {});

    // VOI LUT: the whole 12-bit range
    ds.Text(Tag(0x0028, 0x1050), "DS", "2048");
    // With centre 2048 and width 4096, DICOM's linear window runs from 2047.5 - 2047.5 = 0 to
    // 2047.5 + 2047.5 = 4095.
    ds.Text(Tag(0x0028, 0x1051), "DS", "4096");
    return ds;
}

}  // namespace

// The pixel vector must hold rows * columns values. Its own size sets the length of the pixel
// element while rows and columns are written as given, so a mismatch would give a file that
// contradicts itself.
std::vector<std::uint8_t> EncodeDicomFile(const DicomImage& image) {
    const std::vector<std::uint8_t> meta = FileMeta(image);
    std::vector<std::uint8_t> out;
    // An estimate that spares reallocations: preamble, magic, meta group, two bytes per pixel and
    // some room for the other elements. A wrong guess does not change the output. Widening rows
    // first keeps the product out of int arithmetic.
    out.reserve(128 + 4 + meta.size() + std::size_t{image.rows} * image.columns * 2 + 4096);
    out.resize(128, 0);
    for (char c : std::string_view("DICM")) out.push_back(static_cast<std::uint8_t>(c));
    out.insert(out.end(), meta.begin(), meta.end());
    const std::vector<std::uint8_t> body = ImageDataSet(image).Encode();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace marvessa::sensorsim
