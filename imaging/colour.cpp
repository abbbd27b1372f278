#include "colour.h"

#include "jpeg.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <lcms2.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>
#include <memory>
#include <utility>

namespace lumeno::imaging {

namespace {

using ProfileKey = QByteArray; // the SHA-1 of the profile's bytes; empty for sRGB

ProfileKey keyOf(const QByteArray &icc)
{
    return icc.isEmpty() ? ProfileKey() : QCryptographicHash::hash(icc, QCryptographicHash::Sha1);
}

struct ProfileDeleter {
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;

struct TransformDeleter {
    void operator()(void *transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::shared_ptr<void>;

Profile openProfile(const QByteArray &icc)
{
    if (icc.isEmpty())
        return Profile(cmsCreate_sRGBProfile());
    return Profile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
}

// Whether an RGB profile is sRGB: the same colorants and the same tone curves.
bool isSrgb(cmsHPROFILE profile)
{
    Profile srgb(cmsCreate_sRGBProfile());
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int i = 0; i < 3; ++i) {
        const auto *ours = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, colorants[i]));
        const auto *theirs = static_cast<const cmsCIEXYZ *>(cmsReadTag(srgb.get(), colorants[i]));
        if (!ours || !theirs || qAbs(ours->X - theirs->X) > 0.002 || qAbs(ours->Y - theirs->Y) > 0.002 ||
            qAbs(ours->Z - theirs->Z) > 0.002)
            return false;
        const auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(profile, curves[i]));
        const auto *srgbCurve = static_cast<const cmsToneCurve *>(cmsReadTag(srgb.get(), curves[i]));
        if (!curve || !srgbCurve)
            return false;
        for (int step = 0; step <= 16; ++step) {
            const cmsFloat32Number x = step / 16.0f;
            if (qAbs(cmsEvalToneCurveFloat(curve, x) - cmsEvalToneCurveFloat(srgbCurve, x)) > 0.5f / 255)
                return false;
        }
    }
    return true;
}

// Whether a matrix profile's colorants make no sense: zero or negative
// luminance, a matrix that cannot be inverted, or a white (their sum) far
// from the D50 the profile connection space is in. Such a profile turns a
// photo black or wild; it is refused, as the browsers refuse it.
bool isDegenerate(cmsHPROFILE profile)
{
    if (!cmsIsMatrixShaper(profile))
        return false;
    const cmsTagSignature tags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsCIEXYZ *c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, tags[i]));
        if (!c[i] || c[i]->Y <= 0)
            return true;
    }
    const double determinant = c[0]->X * (c[1]->Y * c[2]->Z - c[2]->Y * c[1]->Z) -
                               c[1]->X * (c[0]->Y * c[2]->Z - c[2]->Y * c[0]->Z) +
                               c[2]->X * (c[0]->Y * c[1]->Z - c[1]->Y * c[0]->Z);
    const double whiteX = c[0]->X + c[1]->X + c[2]->X;
    const double whiteY = c[0]->Y + c[1]->Y + c[2]->Y;
    const double whiteZ = c[0]->Z + c[1]->Z + c[2]->Z;
    return qAbs(determinant) < 1e-4 || qAbs(whiteX - 0.9642) > 0.1 || qAbs(whiteY - 1.0) > 0.1 ||
           qAbs(whiteZ - 0.8249) > 0.1;
}

// What a source profile is, found once.
struct SourceFacts {
    bool usable = false; // an RGB profile lcms reads
    bool srgb = false;
};

class Transforms {
public:
    static Transforms &shared()
    {
        static Transforms transforms;
        return transforms;
    }

    void setDisplay(const QByteArray &icc)
    {
        QMutexLocker lock(&m_mutex);
        // A display profile that cannot be read, or is sRGB, counts as sRGB.
        QByteArray display = icc;
        if (!display.isEmpty()) {
            Profile profile = openProfile(display);
            if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData || isSrgb(profile.get()))
                display.clear();
        }
        m_display = display;
        m_displayKey = keyOf(display);
    }

    QByteArray display()
    {
        QMutexLocker lock(&m_mutex);
        return m_display;
    }

    bool needed(const QByteArray &icc, bool toDisplay)
    {
        QMutexLocker lock(&m_mutex);
        // A profile that is not used means sRGB, which a display of its own still converts.
        const SourceFacts facts = factsLocked(icc, keyOf(icc));
        const bool srgb = !facts.usable || facts.srgb;
        return !(srgb && (!toDisplay || m_displayKey.isEmpty()));
    }

    // The transform from the profile to the display's (or sRGB's); null when
    // none is needed or it cannot be made.
    Transform transform(const QByteArray &icc, bool toDisplay)
    {
        QMutexLocker lock(&m_mutex);
        ProfileKey key = keyOf(icc);
        const SourceFacts facts = factsLocked(icc, key);
        const QByteArray target = toDisplay ? m_display : QByteArray();
        const ProfileKey targetKey = toDisplay ? m_displayKey : ProfileKey();
        // A profile that cannot be used (broken, degenerate) is ignored, as
        // browsers ignore it: the pixels are taken as sRGB.
        const bool srgb = !facts.usable || facts.srgb;
        if (srgb && targetKey.isEmpty())
            return {};
        if (!facts.usable)
            return madeLocked({}, {}, target, targetKey);
        return madeLocked(icc, key, target, targetKey);
    }

    // The transform from a CMYK profile's inks to sRGB; null when it cannot be made.
    Transform cmykToSrgb(const QByteArray &icc, bool inverted)
    {
        QMutexLocker lock(&m_mutex);
        return madeLocked(icc, keyOf(icc), {}, {}, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
    }

    bool isCmyk(const QByteArray &icc)
    {
        if (!isWhole(icc))
            return false;
        Profile profile = openProfile(icc);
        return profile && cmsGetColorSpace(profile.get()) == cmsSigCmykData;
    }

private:
    // Whether the profile's header says no more bytes than there are.
    static bool isWhole(const QByteArray &icc)
    {
        return icc.size() >= 128 && qFromBigEndian<quint32>(icc.constData()) <= quint32(icc.size());
    }

    // The transform between two profiles, made once; a failure is remembered too.
    Transform madeLocked(const QByteArray &icc, const ProfileKey &key, const QByteArray &target,
                         const ProfileKey &targetKey, cmsUInt32Number input = TYPE_BGRA_8)
    {
        const auto pair = std::make_tuple(key, targetKey, input);
        if (const auto found = m_transforms.find(pair); found != m_transforms.end())
            return found->second;
        // Photos share a few profiles; a folder of many different ones does
        // not make the cache grow without end (transforms in use stay alive).
        if (m_transforms.size() >= kMostTransforms)
            m_transforms.clear();
        Profile source = openProfile(icc);
        Profile destination = openProfile(target);
        Transform made;
        if (source && destination) {
            const bool perceptual = cmsIsCLUT(source.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
            const cmsUInt32Number intent = perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
            // No one-pixel cache: the workers use a transform at once.
            const cmsUInt32Number alpha = input == TYPE_BGRA_8 ? cmsFLAGS_COPY_ALPHA : 0;
            const cmsUInt32Number flags = alpha | cmsFLAGS_NOCACHE | (perceptual ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION);
            if (cmsHTRANSFORM handle =
                    cmsCreateTransform(source.get(), input, destination.get(), TYPE_BGRA_8, intent, flags))
                made = Transform(handle, TransformDeleter());
        }
        if (!made)
            qCWarning(lcDecode) << "a colour profile could not be used; the picture shows as sRGB";
        m_transforms.emplace(pair, made);
        return made;
    }

    SourceFacts factsLocked(const QByteArray &icc, const ProfileKey &key)
    {
        if (icc.isEmpty())
            return {true, true}; // untagged pixels are sRGB
        if (const auto found = m_sources.find(key); found != m_sources.end())
            return found->second;
        if (m_sources.size() >= kMostTransforms)
            m_sources.clear();
        SourceFacts facts;
        // A profile cut short (its header says more bytes than there are) is not read.
        if (Profile profile = isWhole(icc) ? openProfile(icc) : Profile()) {
            facts.usable = cmsGetColorSpace(profile.get()) == cmsSigRgbData && !isDegenerate(profile.get());
            facts.srgb = facts.usable && isSrgb(profile.get());
        }
        m_sources.emplace(key, facts);
        // A profile is only known usable once a transform is made of it: the
        // one to sRGB, which a file that cannot carry the profile needs too.
        if (facts.usable && !facts.srgb && !madeLocked(icc, key, {}, {})) {
            facts.usable = false;
            m_sources[key] = facts;
        }
        return facts;
    }

    static constexpr size_t kMostTransforms = 64;
    QMutex m_mutex;
    QByteArray m_display;
    ProfileKey m_displayKey;
    std::map<ProfileKey, SourceFacts> m_sources;
    std::map<std::tuple<ProfileKey, ProfileKey, cmsUInt32Number>, Transform> m_transforms;
};

void convert(QImage &image, const QByteArray &icc, const QRect &area, bool toDisplay)
{
    if (image.isNull() || (icc.isEmpty() && !toDisplay))
        return;
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return;
    const Transform transform = Transforms::shared().transform(icc, toDisplay);
    if (!transform)
        return;
    const QRect rect = area.isEmpty() ? image.rect() : area.intersected(image.rect());
    if (rect.isEmpty())
        return;
    // Premultiplied colours are converted as they stand: exact where opaque.
    uchar *const bits = image.bits(); // detached once, here
    const qsizetype stride = image.bytesPerLine();
    const auto convertRows = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            uchar *line = bits + y * stride + rect.left() * 4;
            cmsDoTransform(transform.get(), line, line, cmsUInt32Number(rect.width()));
        }
    };
    // A photo shown by the window's own thread (a step to one not decoded
    // ahead) is converted by every core at once; the workers, which already
    // keep every core busy, convert their pictures alone.
    const int bands = QThread::idealThreadCount();
    const bool windowThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!windowThread || bands < 2 || qint64(rect.width()) * rect.height() < 256 * 1024) {
        convertRows(rect.top(), rect.bottom() + 1);
        return;
    }
    QList<int> band(bands);
    std::iota(band.begin(), band.end(), 0);
    const auto rowOf = [&](int i) { return rect.top() + int(qint64(rect.height()) * i / bands); };
    QtConcurrent::blockingMap(band, [&](const int &i) { convertRows(rowOf(i), rowOf(i + 1)); });
}

} // namespace

void setDisplayProfile(const QByteArray &icc)
{
    Transforms::shared().setDisplay(icc);
}

QByteArray displayProfile()
{
    return Transforms::shared().display();
}

bool needsConversion(const QByteArray &icc)
{
    return Transforms::shared().needed(icc, true);
}

void convertForDisplay(QImage &image, const QByteArray &icc, const QRect &area)
{
    convert(image, icc, area, true);
}

void convertToSrgb(QImage &image, const QByteArray &icc)
{
    convert(image, icc, {}, false);
}

bool isCmykProfile(const QByteArray &icc)
{
    return Transforms::shared().isCmyk(icc);
}

QImage cmykToSrgb(const QImage &inks, bool inverted, const QByteArray &icc)
{
    const Transform transform = Transforms::shared().cmykToSrgb(icc, inverted);
    if (!transform || inks.isNull())
        return {};
    QImage picture(inks.size(), QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    for (int y = 0; y < inks.height(); ++y) {
        cmsDoTransform(transform.get(), inks.constScanLine(y), picture.scanLine(y), cmsUInt32Number(inks.width()));
        // The transform leaves the fourth byte: opaque.
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < inks.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return picture;
}

QByteArray iccFromChromaticities(const Chromaticities &c, int transfer)
{
    // The sRGB curve; gamma 2.2 (BT.470 M), gamma 2.8 (BT.470 B/G), linear.
    const double gamma = transfer == 4 ? 2.2 : transfer == 5 ? 2.8 : transfer == 8 ? 1.0 : 0.0;
    constexpr Chromaticities kSrgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    const double given[] = {c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY, c.whiteX, c.whiteY};
    const double srgb[] = {kSrgb.redX,  kSrgb.redY,  kSrgb.greenX, kSrgb.greenY,
                           kSrgb.blueX, kSrgb.blueY, kSrgb.whiteX, kSrgb.whiteY};
    bool sameAsSrgb = gamma == 0.0;
    for (int i = 0; i < 8; ++i) {
        if (!(given[i] > 0.0 && given[i] < 1.0))
            return {}; // unspecified or nonsense: taken as sRGB
        sameAsSrgb = sameAsSrgb && qAbs(given[i] - srgb[i]) < 0.0015;
    }
    if (sameAsSrgb)
        return {};
    const double srgbCurve[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve *curve =
        gamma > 0.0 ? cmsBuildGamma(nullptr, gamma) : cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    if (!curve)
        return {};
    const cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
    cmsToneCurve *curves[3] = {curve, curve, curve};
    const Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        return {};
    QByteArray icc(qsizetype(size), Qt::Uninitialized);
    if (!cmsSaveProfileToMem(profile.get(), icc.data(), &size) || size < 128)
        return {};
    // The header's creation time (bytes 24 to 35) cleared: the same description
    // gives the same bytes, and so the same cached transform, photo after photo.
    std::fill(icc.begin() + 24, icc.begin() + 36, '\0');
    return icc;
}

QByteArray jpegIccProfile(const QByteArray &jpeg)
{
    // APP2 segments "ICC_PROFILE\0", each with its sequence number and the count.
    std::map<int, QByteArray> pieces;
    int count = 0;
    forEachJpegSegment(jpeg, [&](uchar marker, QByteArrayView payload) {
        if (marker == 0xE2 && payload.size() >= 14 && payload.first(12) == QByteArrayView("ICC_PROFILE\0", 12)) {
            count = uchar(payload[13]);
            pieces[uchar(payload[12])] = payload.sliced(14).toByteArray();
        }
        return true;
    });
    if (pieces.empty() || int(pieces.size()) != count)
        return {};
    QByteArray icc;
    int expected = 1;
    for (const auto &[sequence, piece] : pieces) {
        if (sequence != expected++)
            return {};
        icc += piece;
    }
    return icc;
}

} // namespace lumeno::imaging
