/*
 * Carries a photo's metadata from one file to another with Exiv2. readMetadata() gathers it into a
 * Metadata that is shared as const from then on, so a change such as withColourProfile() makes a
 * copy. carryMetadata() tries to write all of it, then less, by default through writeMetadata(),
 * and pngMetadataChunks() goes the same way by means of a tiny PNG. Exiv2 reports trouble by
 * throwing; reading and writing each catch that and return null or nothing instead.
 */
#include "metadata.h"

#include "heif.h"
#include "jxl.h"
#include "png_writer.h"
#include "raw.h"

#include <QBuffer>

#include <QString>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>

namespace lumeno::imaging {

// orientation is taken out at reading time, so it still tells how the source was turned after
// writeMetadata() has reset the tag in its own copy.
struct Metadata {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    QByteArray icc;
    int orientation = 1;
};

void startMetadata()
{
    Exiv2::XmpParser::initialize(); // not thread-safe itself: done once, up front
    Exiv2::enableBMFF();            // HEIF, AVIF and JPEG XL files: their EXIF and XMP
}

namespace {

// What the metadata library does not read of a HEIF or JPEG XL file (their
// EXIF and XMP), read with the formats' own means.
void addEmbeddedMetadata(Metadata &meta, const QByteArray &file)
{
    QByteArray exif;
    QByteArray xmp;
    if (isJxl(file)) {
        const JxlMetadata found = jxlMetadata(file);
        exif = found.exif;
        xmp = found.xmp;
    } else if (heifFormatOf(file) != Format::None) {
        QByteArray data = file; // shared, not copied
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        const EmbeddedMetadata found = heifMetadata(buffer);
        exif = found.exif;
        xmp = found.xmp;
    }
    // Each kind is filled in only where Exiv2 found none, so its own reading is not mixed with a
    // second one.
    if (meta.exif.empty() && !exif.isEmpty()) {
        Exiv2::ExifParser::decode(meta.exif, reinterpret_cast<const Exiv2::byte *>(exif.constData()),
                                  uint32_t(exif.size()));
    }
    if (meta.xmp.empty() && !xmp.isEmpty())
        Exiv2::XmpParser::decode(meta.xmp, xmp.toStdString());
}

// A RAW file's first page describes its raw data (sizes, samples, colour
// filters, the DNG's colour calibration): none of it is true of a picture
// developed from it. Only what describes the photo stays: the camera, the
// date, the orientation and the like, and the EXIF, GPS and maker's groups.
void keepOnlyWhatDescribesThePhoto(Exiv2::ExifData &exif)
{
    static const char *const kept[] = {"Make",      "Model",     "Orientation", "DateTime",       "Software",
                                       "Artist",    "Copyright", "ImageDescription", "XResolution", "YResolution",
                                       "ResolutionUnit"};
    for (auto datum = exif.begin(); datum != exif.end();) {
        const std::string group = datum->groupName();
        // Exif.Image.Make stays, Exif.Image.BitsPerSample and the whole of Exif.SubImage1 go, and
        // Exif.Photo.ExposureTime stays because its group is none of these.
        const bool imageTag = group == "Image" || group.rfind("SubImage", 0) == 0 || group == "Thumbnail";
        const bool describes =
            group == "Image" &&
            std::any_of(std::begin(kept), std::end(kept), [&](const char *name) { return datum->tagName() == name; });
        datum = imageTag && !describes ? exif.erase(datum) : std::next(datum);
    }
}

bool isRawFile(const QByteArray &file)
{
    return isRawContent(readerOf(file), file.size());
}

} // namespace

MetadataPtr readMetadata(const QByteArray &file)
{
    try {
        auto image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(file.constData()), long(file.size()));
        if (image.get() == nullptr)
            return nullptr;
        image->readMetadata();
        auto meta = std::make_shared<Metadata>();
        meta->exif = image->exifData();
        meta->xmp = image->xmpData();
        meta->iptc = image->iptcData();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf *icc = image->iccProfile();
            meta->icc = QByteArray(reinterpret_cast<const char *>(icc->pData_), int(icc->size_));
        }
        // The order matters: EXIF found by the formats' own means must be in place before the RAW
        // trimming and the orientation lookup work on it.
        addEmbeddedMetadata(*meta, file);
        if (isRawFile(file))
            keepOnlyWhatDescribesThePhoto(meta->exif);
        const auto found = meta->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (found != meta->exif.end() && found->count() > 0)
            meta->orientation = int(found->toLong());
        return meta;
    } catch (...) {
        return nullptr;
    }
}

int orientationOf(const MetadataPtr &metadata)
{
    return metadata ? metadata->orientation : 1;
}

bool hasExif(const MetadataPtr &metadata)
{
    return metadata && !metadata->exif.empty();
}

MetadataPtr withColourProfile(const MetadataPtr &metadata, const QByteArray &icc)
{
    if (icc.isEmpty())
        return metadata;
    // Others may hold the same Metadata, so the profile goes into a copy; for null metadata it
    // goes into a new one that holds nothing else.
    auto changed = metadata ? std::make_shared<Metadata>(*metadata) : std::make_shared<Metadata>();
    changed->icc = icc;
    return changed;
}

MetadataPtr colourProfileOf(const MetadataPtr &metadata)
{
    // Not null even for null metadata, so carryMetadata() can dereference the result.
    auto colours = std::make_shared<Metadata>();
    if (metadata)
        colours->icc = metadata->icc;
    return colours;
}

std::optional<QByteArray> writeMetadata(const QByteArray &jpeg, const Metadata &metadata, int width, int height)
{
    // A copy, as the profile, orientation and sizes are changed below. An ICC header names its
    // colour space in bytes 16 to 19, hence the test for at least 20 bytes.
    Metadata meta = metadata;
    // The pixels written are RGB: a CMYK photo's profile does not describe them.
    if (meta.icc.size() >= 20 && QByteArrayView(meta.icc.constData() + 16, 4) == "CMYK")
        meta.icc.clear();
    if (meta.exif.empty() && meta.xmp.empty() && meta.iptc.empty() && meta.icc.isEmpty())
        return jpeg;
    try {
        auto image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(jpeg.constData()), long(jpeg.size()));
        if (image.get() == nullptr)
            return std::nullopt;
        // Read first, so that a kind of metadata the file has and meta lacks stays in it; the
        // calls below replace the others.
        image->readMetadata();
        if (!meta.exif.empty()) {
            // The orientation is written even if the tag was absent, the pixel sizes only where
            // the EXIF has them. A 4000 x 3000 photo with orientation 6 is written upright as 3000
            // x 4000, so its PixelXDimension becomes 3000.
            meta.exif["Exif.Image.Orientation"] = uint16_t(1);
            for (const char *key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
                const auto found = meta.exif.findKey(Exiv2::ExifKey(key));
                if (found != meta.exif.end())
                    meta.exif[key] = uint32_t(QByteArrayView(key).endsWith("XDimension") ? width : height);
            }
            image->setExifData(meta.exif);
        }
        if (!meta.xmp.empty()) {
            const auto found = meta.xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
            if (found != meta.xmp.end())
                meta.xmp["Xmp.tiff.Orientation"] = "1";
            image->setXmpData(meta.xmp);
        }
        if (!meta.iptc.empty())
            image->setIptcData(meta.iptc);
        if (!meta.icc.isEmpty()) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte *>(meta.icc.constData()), long(meta.icc.size()));
            // false skips Exiv2's check of the profile, which could throw and cost the other
            // metadata too.
            image->setIccProfile(icc, false);
        }
        image->writeMetadata();
        // The new content lies in the image's own memory, not in jpeg, and is read back from its
        // start.
        Exiv2::BasicIo &io = image->io();
        if (io.open() != 0)
            return std::nullopt;
        const long size = long(io.size());
        QByteArray out(size, Qt::Uninitialized);
        io.seek(0, Exiv2::BasicIo::beg);
        const long got = io.read(reinterpret_cast<Exiv2::byte *>(out.data()), size);
        io.close();
        if (got != size)
            return std::nullopt;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

QByteArray carryMetadata(const QByteArray &jpeg, const MetadataPtr &metadata, int width, int height,
                         const MetadataWriter &writer)
{
    if (!metadata)
        return jpeg;
    // EXIF too large for a JPEG's 64 KB segment, for one, makes the full write fail; the colour
    // profile alone may still fit.
    if (auto full = writer(jpeg, *metadata, width, height))
        return *full;
    if (auto some = writer(jpeg, *colourProfileOf(metadata), width, height))
        return *some;
    return jpeg;
}

QByteArray pngMetadataChunks(const MetadataPtr &metadata, int width, int height)
{
    if (!metadata)
        return {};
    // Written by the metadata library into the smallest PNG, and taken out of it.
    QImage dot(1, 1, QImage::Format_Grayscale8);
    dot.fill(0);
    const auto tiny = encodePngFast(dot);
    if (!tiny)
        return {};
    // width and height are the real picture's, not the dot's, as they go into the EXIF pixel
    // sizes.
    return pngAncillaryChunks(carryMetadata(*tiny, metadata, width, height));
}

} // namespace lumeno::imaging
