#pragma once

#include <QByteArray>

// "--ratio R" among a bench's arguments: the offscreen screen scaled by R
// (2: a screen at 200%), as the application must be from its start.
inline void scaleScreenFromArguments(int argc, char *argv[])
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--ratio")
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
}
