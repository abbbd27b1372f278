#include "fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace lumeno {

void loadFonts()
{
    static const char *const files[] = {
        "/usr/share/wine/fonts/tahoma.ttf",
        "/usr/share/wine/fonts/tahomabd.ttf",
        "/usr/share/wine/fonts/ms_sans_serif.ttf",
    };
    for (const char *file : files)
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    const QStringList standIns{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), standIns);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), standIns);
}

QFont pixelFont(const char *family, int pixels)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    // A bitmap font (MS Sans Serif) has a few sizes only, and the nearest
    // would be drawn: a scalable face of the same kind draws the size asked.
    if (QFontInfo(font).pixelSize() != pixels) {
        font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        font.setPixelSize(pixels);
    }
    return font;
}

} // namespace lumeno
