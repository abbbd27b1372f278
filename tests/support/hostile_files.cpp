/*
 * Builds picture files that are damaged, contradict themselves or ask a decoder for far more work
 * than their content is worth. writeHostileFiles has outside tools encode an animated WebP and a
 * HEIC and then patches their bytes, while the JPEG XL, JPEG and DNG files are made in memory. The
 * patching helpers return nothing when they don't find the structure they alter, and
 * writeHostileFiles turns that into a test failure.
 */
#include "hostile_files.h"

#include "dng.h"
#include "test_pictures.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QtEndian>

#include <cstdio>

#include <jpeglib.h>

namespace lumeno::test {

// Bits go in from the lowest up, and fill each byte from its lowest bit: on a new writer, put(0,
// 1) then put(3, 2) leaves a first byte of 6. `bits` may be 32 at most, the width of the value
// shifted.
void BitWriter::put(quint32 value, int bits)
{
    for (int i = 0; i < bits; ++i) {
        if (m_used % 8 == 0)
            m_bytes.append('\0');
        if (value >> i & 1)
            m_bytes[m_bytes.size() - 1] = char(m_bytes.back() | 1 << (m_used % 8));
        ++m_used;
    }
}

// A header with no frame after it: 69 bits, so 9 bytes behind the 2 of the signature. Sides are
// stored less one, so they run from 1 to 2^30.
QByteArray jxlHeaderOfSize(quint32 width, quint32 height)
{
    BitWriter bits;
    bits.put(0, 1); // not a small multiple of 8
    bits.put(3, 2); // the height in 30 bits
    bits.put(height - 1, 30);
    bits.put(0, 3); // no fixed ratio: the width follows
    bits.put(3, 2);
    bits.put(width - 1, 30);
    bits.put(1, 1); // all the rest of the metadata at its defaults
    return QByteArray("\xff\x0a", 2) + bits.bytes();
}

QByteArray withLastScanRepeated(const QByteArray &jpeg, int times)
{
    // The last scan runs from its own marker to the end marker. Coded data follows an FF byte with
    // 00, so these pairs don't turn up in it by chance. The copies go in before the end marker,
    // beside the original: 3 times makes four such scans.
    const qsizetype end = jpeg.lastIndexOf("\xff\xd9");
    const qsizetype lastScan = jpeg.lastIndexOf("\xff\xda", end);
    if (lastScan <= 0 || end <= lastScan)
        return {};
    QByteArray repeated = jpeg;
    repeated.insert(end, jpeg.mid(lastScan, end - lastScan).repeated(times));
    return repeated;
}

QByteArray progressiveOddlySampledJpeg(int width, int height)
{
    return libjpegEncode(
        QSize(width, height), 3, JCS_RGB,
        [](jpeg_compress_struct &cinfo) {
            // Three samples across in the first component for one in each of the others.
            cinfo.comp_info[0].h_samp_factor = 3;
            cinfo.comp_info[0].v_samp_factor = 1;
            for (int i = 1; i < 3; ++i)
                cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
            // Splits the picture into several scans, the last of which withLastScanRepeated can
            // copy.
            jpeg_simple_progression(&cinfo);
        },
        [width](int y, uchar *row) {
            for (int x = 0; x < width; ++x) {
                row[size_t(x) * 3] = uchar(x);
                row[size_t(x) * 3 + 1] = uchar(y);
                row[size_t(x) * 3 + 2] = 90;
            }
        });
}

QByteArray onVastCanvas(QByteArray webp)
{
    // Only a WebP in the extended format has this chunk, which holds the canvas's size.
    if (webp.mid(12, 4) != "VP8X")
        return {};
    for (int at : {24, 27}) { // the canvas's sides less one, 24 bits each: 16382
        webp[at] = char(0xfe);
        webp[at + 1] = char(0x3f);
        webp[at + 2] = 0;
    }
    // The length 80 38 01 00 is 80000, low byte first, and matches the zeros that follow.
    webp += QByteArray("JUNK\x80\x38\x01\x00", 8) + QByteArray(80000, '\0');
    // RIFF's size leaves out its own first 8 bytes, and has to be set after the chunk is added, or
    // it would not cover it.
    qToLittleEndian<quint32>(quint32(webp.size() - 8), webp.data() + 4);
    return webp;
}

QByteArray withGridLie(const QByteArray &heif, GridLie lie)
{
    // The grid's own few bytes in 'idat': version, flags, rows and columns
    // less one, then the output's sides (16 bits each when the flags are 0).
    const qsizetype idat = heif.indexOf("idat");
    // `idat` is where the box's name starts, so its content begins 4 bytes on and the flags are at
    // 5. Other flags could mean wider sides, at other offsets.
    if (idat <= 0 || idat + 12 > heif.size() || heif.at(idat + 5) != 0)
        return {};
    QByteArray lying = heif;
    if (lie == GridLie::Sides20480) {
        qToBigEndian<quint16>(20480, lying.data() + idat + 8);
        qToBigEndian<quint16>(20480, lying.data() + idat + 10);
        return lying + QByteArray(1 << 20, '\0');
    }
    // Stored less one, so 256 rows by 256 columns: 65536 tiles.
    lying[idat + 6] = char(255);
    lying[idat + 7] = char(255);
    return lying;
}

QList<std::pair<QString, QByteArray>> brokenDngs()
{
    DngContent content;
    content.scene = gradientPicture(128, 96);
    const QByteArray dng = makeDng(content);
    QByteArray flipped = dng;
    // Starts after the 8-byte header, which stays readable. This DNG's only page ends at 426, so
    // the flips stay within its tags and their values.
    for (qsizetype at = 8; at < 400; at += 7)
        flipped[at] = char(flipped[at] ^ 0x5a);
    DngContent vast;
    vast.scene = gradientPicture(16, 16);
    vast.declared = QSize(100000, 100000);
    // 100 bytes end inside the eighth of the page's 23 entries.
    return {{QStringLiteral("cut in its header.dng"), dng.left(100)},
            {QStringLiteral("cut in its pixels.dng"), dng.left(dng.size() / 2)},
            {QStringLiteral("bits flipped in its tags.dng"), flipped},
            {QStringLiteral("declaring 100000 x 100000.dng"), makeDng(vast)}};
}

QStringList writeHostileFiles(const QString &folder)
{
    const QDir dir(folder);
    const auto run = [&](const QString &program, const QStringList &arguments) {
        const QString failed = runTool(folder, program, arguments);
        // qFail records the failure but doesn't leave the function, so callers have to return by
        // themselves.
        if (!failed.isEmpty())
            QTest::qFail(qPrintable(failed), __FILE__, __LINE__);
        return failed.isEmpty();
    };
    QImage red(64, 32, QImage::Format_RGB32);
    red.fill(qRgb(208, 32, 32));
    QImage blue(64, 32, QImage::Format_RGB32);
    blue.fill(qRgb(32, 32, 208));
    writePicture(dir.filePath(QStringLiteral("red.png")), red, "png");
    writePicture(dir.filePath(QStringLiteral("blue.png")), blue, "png");
    writePicture(dir.filePath(QStringLiteral("red.jpg")), red, "jpeg", 95);
    if (!run(QStringLiteral("img2webp"), {"-lossless", "red.png", "blue.png", "-o", "animated.webp"}) ||
        !run(QStringLiteral("heif-enc"), {"-q", "90", "red.jpg", "-o", "grid.heic"}))
        return {};
    const QByteArray grid = readBytes(dir.filePath(QStringLiteral("grid.heic")));
    QList<std::pair<QString, QByteArray>> files{
        {QStringLiteral("canvas 16383.webp"), onVastCanvas(readBytes(dir.filePath(QStringLiteral("animated.webp"))))},
        {QStringLiteral("grid larger than its ispe.heic"), withGridLie(grid, GridLie::Sides20480)},
        {QStringLiteral("grid of 65536 tiles.heic"), withGridLie(grid, GridLie::Tiles65536)},
        {QStringLiteral("511 x 524288.jxl"), jxlHeaderOfSize(511, 524288) + QByteArray(100000, '\0')},
        {QStringLiteral("cmyk scans.jpg"), withLastScanRepeated(progressiveCmykJpeg(256, 256), 20000)},
        {QStringLiteral("odd sampling scans.jpg"), withLastScanRepeated(progressiveOddlySampledJpeg(240, 160), 20000)},
    };
    files += brokenDngs();
    QStringList names;
    for (const auto &[name, bytes] : files) {
        // Checked before writing, so no empty file is left to pass for a hostile one.
        if (bytes.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("could not make ") + name), __FILE__, __LINE__);
            return {};
        }
        writeBytes(dir.filePath(name), bytes);
        names << name;
    }
    return names;
}

} // namespace lumeno::test
