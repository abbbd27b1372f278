/*
 * Makes pictures in memory, writes them out as PNG, JPEG, BMP and GIF data, and measures how far
 * two pictures differ. Common formats go through Qt's writer. Where a test needs a header field or
 * layout of its own, the bytes are laid by hand at fixed offsets, or libjpeg is driven directly
 * through libjpegEncode(). The byte-building functions return a QByteArray, while the write
 * functions end in a file and report failure through QtTest's macros, so they belong inside a
 * running test. No state is kept between calls.
 */
#include "test_pictures.h"

#include "core/atomic_file.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace lumeno::test {

// Red depends on x alone and green on y alone. Their steps, 53 and 71, are odd, so neither repeats
// within 256 pixels and colours stay distinct up to 256 x 256. Pixel (0, 0) is (20, 40, 0) and (1,
// 0) is (73, 40, 29).
QImage asymmetricPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 53 + 20) % 256, (y * 71 + 40) % 256, ((x + 3 * y) * 29) % 256));
    }
    return image;
}

QImage gradientPicture(int width, int height)
{
    // Red runs from 0 at the left edge to 255 at the right, green likewise from top to bottom. The
    // max() keeps a picture one pixel wide or high from dividing by zero.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 128));
    }
    return image;
}

// The outer loops step by block, so it must be at least 1. The inner ones stop at the picture's
// edges, which cuts the last blocks short when the size is no multiple of block.
QImage detailedPhoto(int width, int height, int block, quint32 seed)
{
    QImage photo(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; y += block)
        for (int x = 0; x < width; x += block) {
            const QRgb colour = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
            for (int dy = 0; dy < block && y + dy < height; ++dy)
                for (int dx = 0; dx < block && x + dx < width; ++dx)
                    photo.setPixel(x + dx, y + dy, colour);
        }
    return photo;
}

// The left pixel's column picks the sum: even columns start a pair (inside), odd ones lead to the
// next pair (across). A row of greys 10, 10, 30, 30 gives 0 inside and 20 across.
PairDifferences pairDifferences(const QImage &image)
{
    double sums[2] = {0, 0};
    qint64 counts[2] = {0, 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x + 1 < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = image.pixel(x + 1, y);
            sums[x % 2] += (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b))) / 3.0;
            ++counts[x % 2];
        }
    // A picture one pixel wide has no neighbours and one of two columns has none across; a mean
    // without samples is given as 0, not divided by zero.
    return {counts[0] ? sums[0] / counts[0] : 0, counts[1] ? sums[1] / counts[1] : 0};
}

bool savePicture(const imaging::Picture &picture, const QString &path, const imaging::EncoderId &id,
                 std::optional<int> quality)
{
    // When the encoder yields nothing, the && stops before the path is touched.
    const auto bytes = imaging::encode(picture, id, quality);
    return bytes && writeWholeFile(path, *bytes, AtomicFile::Mode::Replace).result == WriteResult::Done;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // A failed check marks the test as failed but by default returns from this function only; the
    // caller runs on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // An empty file and one that cannot be opened give the same answer, so a caller who must tell
    // them apart has to check existence itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writePicture(const QString &path, const QImage &image, const char *format, int quality)
{
    QImageWriter writer(path, format);
    // A quality of -1 leaves the choice to Qt's default for the format.
    writer.setQuality(quality);
    QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
}

// Qt encodes the picture without knowing of the orientation; the EXIF segment is then spliced into
// the finished bytes. The pixels stay as given, so only a reader that obeys the tag shows them
// turned.
void writeJpegWithOrientation(const QString &path, const QImage &image, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "jpeg", 95));

    // APP1 "Exif": a little-endian TIFF header and one IFD with the orientation.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    // The entry count (2 bytes), one entry (12) and the offset of the next directory (4), left
    // zero to end the chain.
    QByteArray ifd(2 + 12 + 4, '\0');
    qToLittleEndian<quint16>(1, ifd.data());
    // The entry in order: tag 0x0112 (orientation), type 3 (a 16-bit SHORT), a count of one, then
    // the value. Two bytes fit the four-byte value field, so the value stands there itself instead
    // of an offset.
    qToLittleEndian<quint16>(0x0112, ifd.data() + 2);
    qToLittleEndian<quint16>(3, ifd.data() + 4);
    qToLittleEndian<quint32>(1, ifd.data() + 6);
    qToLittleEndian<quint16>(quint16(orientation), ifd.data() + 10);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff + ifd;
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment's length is big-endian and counts its own two bytes but not the marker. The
    // payload is 6 + 8 + 18 = 32 bytes, so 34 is written, as 00 22.
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    segment.append(payload);
    // Offset 2 is just past the start-of-image marker, FF D8, which must stay first.
    jpeg.insert(2, segment);
    writeBytes(path, jpeg);
}

// Each pixel becomes a run of its own, two bytes long, so the data is valid RLE8 but larger than
// the plain pixels. A 3 x 2 picture takes 2 x (6 + 2) + 2 = 18 bytes.
void writeRle8Bitmap(const QString &path, const QImage &image)
{
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
    const QList<QRgb> table = indexed.colorTable();
    QByteArray pixels;
    for (int y = indexed.height() - 1; y >= 0; --y) { // bottom-up
        const uchar *line = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x)
            pixels.append(char(1)).append(char(line[x])); // runs of one pixel
        pixels.append(char(0)).append(char(0));           // end of line
    }
    pixels.append(char(0)).append(char(1)); // end of bitmap

    const int paletteBytes = int(table.size()) * 4;
    // The pixels follow the file header (14), the info header (40) and the palette of four bytes a
    // colour: 256 colours put them at 1078.
    const int offset = 14 + 40 + paletteBytes;
    // Zero-filled, so that the header fields not set below, such as the reserved ones and the
    // resolution, read as 0.
    QByteArray file(offset, '\0');
    char *d = file.data();
    d[0] = 'B';
    d[1] = 'M';
    qToLittleEndian<quint32>(quint32(offset + pixels.size()), d + 2);
    qToLittleEndian<quint32>(quint32(offset), d + 10);
    qToLittleEndian<quint32>(40, d + 14);
    qToLittleEndian<qint32>(indexed.width(), d + 18);
    // A positive height declares rows stored from the bottom up, as the loop above wrote them.
    qToLittleEndian<qint32>(indexed.height(), d + 22);
    qToLittleEndian<quint16>(1, d + 26);
    qToLittleEndian<quint16>(8, d + 28);
    qToLittleEndian<quint32>(1, d + 30); // BI_RLE8
    qToLittleEndian<quint32>(quint32(pixels.size()), d + 34);
    // The number of palette entries has to be stated, since 0 here would mean the full 256 and
    // shift where a reader expects the pixels.
    qToLittleEndian<quint32>(quint32(table.size()), d + 46);
    for (int i = 0; i < table.size(); ++i) {
        // Palette entries are stored blue, green, red and a reserved zero, starting at 54, right
        // after the two headers.
        d[54 + 4 * i] = char(qBlue(table[i]));
        d[54 + 4 * i + 1] = char(qGreen(table[i]));
        d[54 + 4 * i + 2] = char(qRed(table[i]));
    }
    writeBytes(path, file + pixels);
}

void writeBitmapV3(const QString &path, const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // No row padding is needed: at four bytes a pixel each row already ends on the four-byte
    // boundary that BMP asks for.
    const int offset = 14 + 56;
    const int pixelBytes = argb.width() * argb.height() * 4;
    QByteArray file(offset + pixelBytes, '\0');
    char *d = file.data();
    d[0] = 'B';
    d[1] = 'M';
    qToLittleEndian<quint32>(quint32(file.size()), d + 2);
    qToLittleEndian<quint32>(quint32(offset), d + 10);
    qToLittleEndian<quint32>(56, d + 14);
    qToLittleEndian<qint32>(argb.width(), d + 18);
    qToLittleEndian<qint32>(argb.height(), d + 22);
    qToLittleEndian<quint16>(1, d + 26);
    qToLittleEndian<quint16>(32, d + 28);
    qToLittleEndian<quint32>(3, d + 30); // BI_BITFIELDS
    qToLittleEndian<quint32>(quint32(pixelBytes), d + 34);
    // The four masks lie inside the 56-byte header, after its first 40 bytes (14 + 40 = 54). They
    // match QRgb's 0xAARRGGBB, so pixels are copied whole: opaque red, 0xFFFF0000, is stored as 00
    // 00 FF FF.
    qToLittleEndian<quint32>(0x00FF0000u, d + 54);
    qToLittleEndian<quint32>(0x0000FF00u, d + 58);
    qToLittleEndian<quint32>(0x000000FFu, d + 62);
    qToLittleEndian<quint32>(0xFF000000u, d + 66);
    char *pixels = d + offset;
    for (int y = argb.height() - 1; y >= 0; --y) { // bottom-up
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, pixels += 4)
            qToLittleEndian<quint32>(line[x], pixels);
    }
    writeBytes(path, file);
}

namespace {
// The CRC-32 that PNG chunks carry, worked bit by bit from the low end: it starts from all ones
// and is inverted at the close.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Through quint8, because a negative char would sign-extend and disturb the upper 24 bits.
        crc ^= quint8(c);
        // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is
        // applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
} // namespace

// The PNG must hold at least its first 33 bytes and the type must be four characters; neither is
// checked. Ten bytes of data with a declaredLength of 1000 give a chunk that claims 1000 and
// carries ten.
QByteArray withPngChunk(const QByteArray &png, const QByteArray &type, const QByteArray &data, qint64 declaredLength)
{
    const qsizetype afterHeader = 8 + 8 + 13 + 4; // signature, then IHDR
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(declaredLength < 0 ? data.size() : declaredLength), chunk.data());
    chunk += type + data;
    QByteArray crc(4, '\0');
    // The checksum covers type and data but not the length, so it stays right for the bytes
    // present even when the length field lies.
    qToBigEndian<quint32>(crc32(type + data), crc.data());
    chunk += crc;
    return png.left(afterHeader) + chunk + png.mid(afterHeader);
}

// Returns the bare 26-byte TIFF block, without the "Exif" prefix that a JPEG segment needs.
QByteArray exifWithOrientation(int orientation)
{
    QByteArray tiff("MM\0*\0\0\0\x08", 8); // big-endian, first directory at 8
    QByteArray directory(2 + 12 + 4, '\0');
    char *d = directory.data();
    qToBigEndian<quint16>(1, d);          // one entry
    qToBigEndian<quint16>(0x0112, d + 2); // Orientation
    qToBigEndian<quint16>(3, d + 4);      // SHORT
    qToBigEndian<quint32>(1, d + 6);
    // A SHORT sits at the front of the four-byte value field in big-endian order too: orientation
    // 6 is 00 06 00 00.
    qToBigEndian<quint16>(quint16(orientation), d + 10);
    return tiff + directory;
}

namespace {

// Calls f with each pair of pixels of two pictures of one size (as ARGB32).
template <typename F>
void forEachPixelPair(const QImage &a, const QImage &b, F f)
{
    // Both are brought to one format first. Only the first picture's size bounds the loops, so
    // callers compare the sizes beforehand.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col)
            f(x.pixel(col, row), y.pixel(col, row));
    }
}

} // namespace

int maxChannelDifference(const QImage &a, const QImage &b)
{
    // 256 is one more than channels can differ by, so pictures of different sizes fail whatever
    // limit a test sets up to 255.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    forEachPixelPair(a, b, [&](QRgb p, QRgb q) {
        worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    });
    return worst;
}

double meanColourDifference(const QImage &a, const QImage &b)
{
    // Null pictures are refused as well, which also keeps the division below from being by zero.
    // Alpha does not count here, unlike in maxChannelDifference().
    if (a.size() != b.size() || a.isNull())
        return 256;
    double sum = 0;
    forEachPixelPair(a, b, [&](QRgb p, QRgb q) {
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    });
    return sum / (3.0 * a.width() * a.height());
}

// A GIF of two 1 x 1 frames, as an animation is made.
QByteArray twoFrameGif()
{
    // The lengths are given because the data holds zero bytes, at which a plain C string would
    // end.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif += QByteArray("\x00\x00\x00\xff\xff\xff", 6);                 // black and white
    const QByteArray frame("\x21\xf9\x04\x00\x0a\x00\x00\x00"         // a tenth of a second
                           "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00" // 1 x 1 at 0, 0
                           "\x02\x02\x44\x01\x00",
                           23);
    // The semicolon (0x3B) is GIF's trailer byte.
    return gif + frame + frame + ';';
}

// The order is libjpeg's: error manager, create, destination, picture description, defaults, then
// setup, and only then the start. Setup comes after the defaults, which would otherwise overwrite
// what it chose.
QByteArray libjpegEncode(QSize size, int components, int colourSpace,
                         const std::function<void(jpeg_compress_struct &)> &setup,
                         const std::function<void(int y, uchar *row)> &fill)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    // libjpeg's standard error manager exits the program on a fatal error, so the calls below have
    // no results to check.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long length = 0;
    // Starting from a null buffer, libjpeg allocates and grows it; pointer and length are final
    // only after jpeg_finish_compress(), and freeing is left to the caller.
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = JDIMENSION(size.width());
    cinfo.image_height = JDIMENSION(size.height());
    cinfo.input_components = components;
    cinfo.in_color_space = J_COLOR_SPACE(colourSpace);
    jpeg_set_defaults(&cinfo);
    if (setup)
        setup(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(size.width()) * size_t(components));
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines() advances next_scanline, so fill is asked for rows 0 to height - 1
        // in order. The one row buffer is reused: fill has to set each of its width x components
        // samples.
        fill(int(cinfo.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // This constructor copies the bytes, so libjpeg's buffer can be freed right after.
    QByteArray jpeg(reinterpret_cast<const char *>(buffer), qsizetype(length));
    std::free(buffer);
    return jpeg;
}

QByteArray progressiveCmykJpeg(int width, int height)
{
    return libjpegEncode(
        QSize(width, height), 4, JCS_CMYK, [](jpeg_compress_struct &cinfo) { jpeg_simple_progression(&cinfo); },
        [width](int y, uchar *row) {
            for (int x = 0; x < width; ++x) {
                uchar *inks = row + size_t(x) * 4;
                // Cyan and magenta follow the position modulo 256 (column 300 gives 44); yellow
                // and black stay constant.
                inks[0] = uchar(x);
                inks[1] = uchar(y);
                inks[2] = 40;
                inks[3] = 10;
            }
        });
}

// Waits for the program and blocks the caller for up to a minute.
QString runTool(const QString &folder, const QString &program, const QStringList &arguments)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return program + QStringLiteral(" is missing: scripts/install-deps.sh installs it");
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(found, arguments);
    // Also false when the program could not be started, so that case reads as not finished too.
    if (!process.waitForFinished(60000))
        return program + QStringLiteral(" did not finish");
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

void writeFlatJpeg(const QString &path, int width, int height, QRgb colour)
{
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(out);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The row is filled once and handed over for each scan line, so memory grows with the width
    // only.
    std::vector<JSAMPLE> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3] = JSAMPLE(qRed(colour));
        row[size_t(x) * 3 + 1] = JSAMPLE(qGreen(colour));
        row[size_t(x) * 3 + 2] = JSAMPLE(qBlue(colour));
    }
    JSAMPROW rows[1] = {row.data()};
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows, 1);
    // This writes out what libjpeg still buffers, so the file may be closed only afterwards.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
}

QByteArray jpegWithRestarts(const QImage &picture)
{
    // RGB888 has the layout libjpeg takes for JCS_RGB. Qt pads its lines to four bytes, so width x
    // 3 bytes are copied: 15 of the 16 for a line of five pixels.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    return libjpegEncode(
        rgb.size(), 3, JCS_RGB,
        [](jpeg_compress_struct &cinfo) {
            jpeg_set_quality(&cinfo, 90, TRUE);
            // Counted in MCUs.
            cinfo.restart_interval = 1;
        },
        [&rgb](int y, uchar *row) { std::memcpy(row, rgb.constScanLine(y), size_t(rgb.width()) * 3); });
}

} // namespace lumeno::test
