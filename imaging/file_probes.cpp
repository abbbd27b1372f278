/*
 * Pulls the colour profile out of TIFF, PNG and GIF containers, and the orientation out of PNG, by
 * walking their structure without decoding pixels. The three walkers reach the content through a
 * ReadAt callback, which returns how many bytes it got; readerOf supplies one over bytes in
 * memory. Offsets and lengths come from the content itself, so lengths are capped before a buffer
 * is sized from them. An empty profile stands for both absent and unusable.
 */
#include "file_probes.h"

#include "jpeg.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace lumeno::imaging {

namespace {

// No colour profile is larger; a larger one is not read.
constexpr qint64 kMostProfileBytes = 16 * 1024 * 1024;

// A zlib-compressed profile inflated; empty when broken or too large.
QByteArray inflatedProfile(QByteArrayView data)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    QByteArray out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    int status = Z_OK;
    // Input cut short ends the loop too: once inflate can make no progress it returns Z_BUF_ERROR,
    // not Z_OK. The cap is tested between rounds, so the output passes it by at most one buffer.
    while (status == Z_OK && out.size() <= kMostProfileBytes) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

} // namespace

bool openPhotoFile(QFile &file)
{
    // Opening a named pipe could block, so anything but a regular file (or a link to one) is
    // turned away first.
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
}

QByteArray tiffIccProfile(const ReadAt &readAt, qint64 size)
{
    char header[8];
    if (readAt(header, 8, 0) != 8 || (std::memcmp(header, "II", 2) != 0 && std::memcmp(header, "MM", 2) != 0))
        return {};
    const bool little = header[0] == 'I';
    const auto u16 = [little](const char *p) {
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    const auto u32 = [little](const char *p) {
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    // 42 marks classic TIFF; BigTIFF has 43 and wider offsets, which this layout would misread.
    if (u16(header + 2) != 42)
        return {};
    const qint64 ifd = u32(header + 4);
    char count[2];
    if (ifd + 2 > size || readAt(count, 2, ifd) != 2)
        return {};
    // The cap holds the table to 48 KB (4096 entries of 12 bytes).
    const int entries = std::min<int>(u16(count), 4096);
    QByteArray table(qsizetype(entries) * 12, Qt::Uninitialized);
    if (readAt(table.data(), table.size(), ifd + 2) != table.size())
        return {};
    for (int i = 0; i < entries; ++i) {
        const char *entry = table.constData() + i * 12;
        const quint16 type = u16(entry + 2);
        const qint64 length = u32(entry + 4);
        // Tag 34675 is the ICC profile. Types 1 and 7 are one byte a unit, so the count is the
        // length in bytes. Up to 4 bytes would lie in the entry itself, leaving no offset to
        // follow.
        if (u16(entry) != 34675 || (type != 1 && type != 7) || length <= 4 || length > kMostProfileBytes)
            continue;
        QByteArray icc(length, Qt::Uninitialized);
        return readAt(icc.data(), length, u32(entry + 8)) == length ? icc : QByteArray();
    }
    return {};
}

ReadAt readerOf(const QByteArray &bytes)
{
    // Holds a reference, not a copy: the array must outlive the returned reader.
    return [&bytes](char *out, qint64 length, qint64 at) -> qint64 {
        if (at < 0)
            return 0;
        // A read across the end is cut short: 8 bytes asked at 6 of 10 give 4.
        const qint64 n = std::clamp<qint64>(bytes.size() - at, 0, length);
        std::memcpy(out, bytes.constData() + at, size_t(n));
        return n;
    };
}

PngFacts inspectPng(const ReadAt &readAt, qint64 size)
{
    PngFacts facts;
    qint64 at = 8; // after the signature
    bool pixelsSeen = false;
    while (at + 12 <= size) {
        uchar header[8];
        if (readAt(reinterpret_cast<char *>(header), sizeof header, at) != qint64(sizeof header))
            return facts;
        const qint64 length = qFromBigEndian<quint32>(header);
        // The 12 are the chunk's length, type and checksum fields around its data.
        if (length > size - at - 12)
            return facts;
        const QByteArrayView type(reinterpret_cast<const char *>(header + 4), 4);
        pixelsSeen = pixelsSeen || type == "IDAT";
        // An orientation after the pixels comes too late for a decoder that
        // draws as it reads: it is ignored, as the browsers ignore it.
        if (type == "iCCP" && !pixelsSeen && length <= kMostProfileBytes) {
            // A name, a zero, the method (0: zlib), the compressed profile.
            QByteArray chunk(length, Qt::Uninitialized);
            if (readAt(chunk.data(), length, at + 8) == length) {
                const qsizetype zero = chunk.indexOf('\0');
                // With a name of 3 letters, zero is 3, the method is at 4 and the compressed data
                // starts at 5.
                if (zero > 0 && zero + 2 < chunk.size() && chunk.at(zero + 1) == 0)
                    facts.icc = inflatedProfile(QByteArrayView(chunk).sliced(zero + 2));
            }
        }
        if (type == "eXIf" && !pixelsSeen && length <= 65536) {
            QByteArray exif(length, Qt::Uninitialized);
            if (readAt(exif.data(), length, at + 8) == length)
                facts.orientation = exifOrientation(exif);
        }
        at += 12 + length;
        if (type == "IEND")
            break;
    }
    // Reached at IEND or when under 12 bytes remain; checksums are not compared, and an unusable
    // profile does not prevent it.
    facts.sound = true;
    return facts;
}

QByteArray gifIccProfile(const ReadAt &readAt, qint64 size)
{
    constexpr qint64 kMostProfile = 4 * 1024 * 1024;
    uchar screen[13];
    if (readAt(reinterpret_cast<char *>(screen), 13, 0) != 13)
        return {};
    qint64 at = 13;
    // Three bytes a colour, 2^(n+1) colours for the low bits n: n = 7 gives 3 << 8 = 768 bytes.
    if (screen[10] & 0x80)
        at += 3LL << ((screen[10] & 7) + 1); // the global colour table
    // Gives -1 past the end or on a failed read, distinct from the 0 that closes a run of
    // sub-blocks.
    auto byteAt = [&](qint64 where) -> int {
        char c = 0;
        return where < size && readAt(&c, 1, where) == 1 ? uchar(c) : -1;
    };
    while (at < size) {
        const int introducer = byteAt(at);
        if (introducer != 0x21)
            return {}; // a picture (0x2C), the end (0x3B) or something broken
        const int label = byteAt(at + 1);
        at += 2;
        QByteArray profile;
        bool icc = false;
        if (label == 0xFF && byteAt(at) == 11) {
            char name[11];
            icc = readAt(name, 11, at + 1) == 11 && QByteArrayView(name, 11) == "ICCRGBG1012";
            // Skips the length byte and the 11-byte name; other extensions are already at their
            // first sub-block.
            at += 12;
        }
        // The data sub-blocks, each after its length, up to an empty one.
        for (int length = byteAt(at); length > 0; length = byteAt(at)) {
            if (icc) {
                if (profile.size() + length > kMostProfile)
                    return {};
                const qsizetype old = profile.size();
                profile.resize(old + length);
                if (readAt(profile.data() + old, length, at + 1) != length)
                    return {};
            }
            at += 1 + length;
        }
        // The loop stops at 0 or -1; with -1 the closing block is absent, and the profile gathered
        // so far is dropped.
        if (byteAt(at) < 0)
            return {};
        ++at;
        if (icc)
            return profile;
    }
    return {};
}

} // namespace lumeno::imaging
