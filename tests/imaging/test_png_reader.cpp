// The simple PNG reader of thumbnail entries: the same pixels as Qt's reader
// for every filter, other kinds left to another reader, broken files refused.

#include "imaging/picture.h"
#include "imaging/png_reader.h"
#include "imaging/png_writer.h"
#include "tests/support/test_pictures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>
#include <QtEndian>

#include <zlib.h>

using namespace lumeno::imaging;

namespace {

constexpr int kMostSide = 1024;

// Encoded by Qt (libpng's own choice of filter row by row: Paeth, Average...).
QByteArray qtPng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return png;
}

// As the cache writes its entries: the Sub filter, text chunks ahead.
QByteArray entryPng(const QImage &image)
{
    QByteArray png;
    const ByteSink append = [&png](const char *data, qint64 length) {
        png.append(data, qsizetype(length));
        return true;
    };
    if (!writePngFast(image, append, pngTextChunk("Thumb::URI", "file:///a.jpg")))
        return {};
    return png;
}

QByteArray chunk(const char type[4], const QByteArray &data)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), bytes.data());
    bytes += QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData() + 4), bytes.size() - 4)),
                          crc.data());
    return bytes + crc;
}

// A PNG of 8-bit RGB (colour type 2) or RGBA (6) whose compressed data are
// these rows, each with its filter byte, as they stand.
QByteArray pngOfRows(int width, int height, int colourType, const QByteArray &rows)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8;
    header[9] = char(colourType);
    uLongf size = compressBound(uLong(rows.size()));
    QByteArray packed(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(rows.constData()),
             uLong(rows.size()));
    packed.resize(qsizetype(size));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", {});
}

// Rows of random bytes, each with the filter of its row number (0 to 4 in turn).
QByteArray randomRows(int width, int height, int unit)
{
    QByteArray rows;
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        rows += char(y % 5);
        for (int i = 0; i < width * unit; ++i) {
            seed = seed * 1664525u + 1013904223u;
            rows += char(seed >> 24);
        }
    }
    return rows;
}

// A PNG with a chunk put in after IHDR, its CRC right.
QByteArray withChunk(const QByteArray &png, const char type[4], const QByteArray &data)
{
    return png.left(33) + chunk(type, data) + png.mid(33);
}

} // namespace

class TestPngReader : public QObject {
    Q_OBJECT

private slots:
    void readsAsQtDoes_data();
    void readsAsQtDoes();
    void leavesOtherKindsToAnotherReader_data();
    void leavesOtherKindsToAnotherReader();
    void refusesBrokenFiles_data();
    void refusesBrokenFiles();
    void photosReadAsQtReadsThem_data();
    void photosReadAsQtReadsThem();
};

void TestPngReader::readsAsQtDoes_data()
{
    QTest::addColumn<QByteArray>("png");
    const QImage photo = lumeno::test::detailedPhoto(251, 67, 3, 5); // odd width: rows not a multiple of 4
    QImage translucent = lumeno::test::gradientPicture(97, 31).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xFFFFFF) | (quint32((x * 7 + y) & 0xFF) << 24));
    QTest::newRow("entry, opaque RGBA") << entryPng(photo.convertToFormat(QImage::Format_ARGB32));
    QTest::newRow("entry, translucent RGBA") << entryPng(translucent);
    QTest::newRow("entry, RGB") << entryPng(photo.convertToFormat(QImage::Format_RGB32));
    QTest::newRow("Qt's filters, RGB") << qtPng(photo.convertToFormat(QImage::Format_RGB32));
    QTest::newRow("Qt's filters, RGBA") << qtPng(translucent);
    QTest::newRow("one pixel") << entryPng(QImage(1, 1, QImage::Format_ARGB32));
    // Every filter, on rows that make every byte of every predictor count.
    QTest::newRow("every filter, RGB") << pngOfRows(33, 15, 2, randomRows(33, 15, 3));
    QTest::newRow("every filter, RGBA") << pngOfRows(33, 15, 6, randomRows(33, 15, 4));
}

void TestPngReader::readsAsQtDoes()
{
    QFETCH(QByteArray, png);
    QVERIFY(!png.isEmpty());
    const std::optional<QImage> read = decodeSimplePng(png, kMostSide);
    QVERIFY(read);
    const QImage expected = QImage::fromData(png, "png");
    QVERIFY(!read->isNull());
    QCOMPARE(read->format(), expected.format());
    QCOMPARE(*read, expected);
}

void TestPngReader::leavesOtherKindsToAnotherReader_data()
{
    QTest::addColumn<QByteArray>("png");
    const QImage photo = lumeno::test::detailedPhoto(40, 30, 3, 5);
    QTest::newRow("grey") << qtPng(photo.convertToFormat(QImage::Format_Grayscale8));
    QTest::newRow("palette") << qtPng(photo.convertToFormat(QImage::Format_Indexed8));
    QTest::newRow("16 bits") << qtPng(photo.convertToFormat(QImage::Format_RGBA64));
    const QByteArray entry = entryPng(photo.convertToFormat(QImage::Format_ARGB32));
    QTest::newRow("gamma") << withChunk(entry, "gAMA", QByteArray::fromHex("0000b18f"));
    QTest::newRow("colour profile") << withChunk(entry, "iCCP", QByteArray("p\0\0", 3) + QByteArray(20, 'x'));
    QByteArray interlaced = entry;
    interlaced[28] = 1; // the header's interlace byte (its CRC then wrong too)
    QTest::newRow("interlaced") << interlaced;
    QTest::newRow("not a PNG") << QByteArray("GIF89a and more bytes than a PNG's header needs");
}

void TestPngReader::leavesOtherKindsToAnotherReader()
{
    QFETCH(QByteArray, png);
    QVERIFY(!decodeSimplePng(png, kMostSide));
}

void TestPngReader::refusesBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("png");
    const QByteArray entry = entryPng(lumeno::test::detailedPhoto(64, 48, 3, 5).convertToFormat(QImage::Format_ARGB32));
    const qsizetype idat = entry.indexOf("IDAT");
    QTest::newRow("cut in its pixels") << entry.left(idat + 40);
    QTest::newRow("no end") << entry.left(entry.size() - 12);
    QByteArray flipped = entry;
    flipped[idat + 30] = char(flipped[idat + 30] ^ 0x10);
    QTest::newRow("a byte changed") << flipped;
    QTest::newRow("wider than allowed") << entryPng(QImage(kMostSide + 1, 2, QImage::Format_ARGB32));
    QByteArray taller = entry;
    qToBigEndian<quint32>(49, taller.data() + 20); // says a row more than it holds
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(taller.constData() + 12), 17)),
                          taller.data() + 29);
    QTest::newRow("fewer rows than it says") << taller;
    QByteArray filter = randomRows(2, 2, 4);
    filter[9] = 5; // the second row's filter
    QTest::newRow("unknown filter") << pngOfRows(2, 2, 6, filter);
}

void TestPngReader::refusesBrokenFiles()
{
    QFETCH(QByteArray, png);
    const std::optional<QImage> read = decodeSimplePng(png, kMostSide);
    QVERIFY(read);
    QVERIFY(read->isNull());
}

// The same PNG with its compressed pixels cut into IDAT chunks of this many bytes.
QByteArray splitIdat(const QByteArray &png, int piece)
{
    const qsizetype idat = png.indexOf("IDAT") - 4;
    const qsizetype length = qFromBigEndian<quint32>(png.constData() + idat);
    const QByteArray data = png.mid(idat + 8, length);
    QByteArray pieces;
    for (qsizetype at = 0; at < data.size(); at += piece)
        pieces += chunk("IDAT", data.mid(at, piece));
    return png.left(idat) + pieces + png.mid(idat + 12 + length);
}

// A profile as an iCCP chunk holds it: a name, a nul, the method, the profile deflated.
QByteArray iccpData(const QByteArray &icc)
{
    uLongf size = compressBound(uLong(icc.size()));
    QByteArray packed(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(icc.constData()),
             uLong(icc.size()));
    packed.resize(qsizetype(size));
    return QByteArray("Adobe RGB\0\0", 11) + packed;
}

void TestPngReader::photosReadAsQtReadsThem_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<int>("orientation"); // of its eXIf
    const QImage photo = lumeno::test::detailedPhoto(251, 67, 3, 5);
    const QByteArray rgb = qtPng(photo.convertToFormat(QImage::Format_RGB32));
    QImage translucent = lumeno::test::gradientPicture(97, 31).convertToFormat(QImage::Format_ARGB32);
    translucent.setPixel(3, 4, qRgba(10, 20, 30, 40));
    // Written as image editors write photos: a gamma with sRGB's primaries.
    const QByteArray edited = withChunk(withChunk(rgb, "cHRM",
                                                  QByteArray::fromHex("00007a26000080e80000fa00000080e800007530"
                                                                      "0000ea6000003a9800001770")),
                                        "gAMA", QByteArray::fromHex("0000b18f"));
    QTest::newRow("plain") << rgb << 1;
    QTest::newRow("gamma and primaries") << edited << 1;
    QTest::newRow("gamma alone") << withChunk(rgb, "gAMA", QByteArray::fromHex("0000b18f")) << 1;
    QTest::newRow("sRGB") << withChunk(rgb, "sRGB", QByteArray(1, '\0')) << 1;
    QTest::newRow("a colour profile") << withChunk(rgb, "iCCP",
                                                   iccpData(QColorSpace(QColorSpace::AdobeRgb).iccProfile()))
                                      << 1;
    QTest::newRow("many IDATs") << splitIdat(edited, 1000) << 1;
    QTest::newRow("RGBA, many IDATs") << splitIdat(qtPng(translucent), 333) << 1;
    // eXIf: a TIFF header, one entry, orientation 6.
    const QByteArray exif = QByteArray::fromHex("4d4d002a000000080001011200030000000100060000000000000000");
    QTest::newRow("turned by its eXIf") << withChunk(rgb, "eXIf", exif) << 6;
}

void TestPngReader::photosReadAsQtReadsThem()
{
    // A photo decoded whole reads its PNG through the simple reader when it
    // can: the same pixels and colour profile as Qt's reader gives, turned by
    // its eXIf, also into a buffer that held another photo.
    QFETCH(QByteArray, png);
    QFETCH(int, orientation);
    QImage expected = QImage::fromData(png, "png");
    QVERIFY(!expected.isNull());
    const QByteArray icc = expected.colorSpace().isValid() ? expected.colorSpace().iccProfile() : QByteArray();
    // Read by the simple reader itself (a broken read would be left to Qt's
    // reader), its IDATs joined in its own copy of the bytes.
    SimplePngOptions options;
    options.colourChunks = true;
    QByteArray bytes = png;
    options.rearrange = &bytes;
    const std::optional<QImage> direct = decodeSimplePng(bytes, kMostSide, options);
    QVERIFY(direct && !direct->isNull());
    QCOMPARE(*direct, expected);
    QCOMPARE(direct->colorSpace(), expected.colorSpace());
    if (orientation == 6)
        expected = expected.transformed(QTransform().rotate(90));
    expected.setColorSpace(QColorSpace());
    QImage reused(expected.size(), expected.format());
    reused.fill(Qt::red);
    for (QImage *into : {static_cast<QImage *>(nullptr), &reused}) {
        DecodeHints hints;
        hints.reuse = into;
        const Picture read = decodeBytes(png, hints);
        QCOMPARE(read.image().format(), expected.format());
        QCOMPARE(read.image(), expected);
        QCOMPARE(read.iccProfile(), icc);
    }
}

QTEST_GUILESS_MAIN(TestPngReader)
#include "test_png_reader.moc"
