#pragma once

#include "picture.h"

#include <QByteArray>

namespace lumeno::imaging {

// Emf or Wmf when the first bytes of a file are those of a metafile, else Unknown.
Format metafileFormatOf(const QByteArray &head);

// The largest metafile rendered; a larger file is refused before it is read.
constexpr qint64 kMaxMetafileBytes = 64LL * 1024 * 1024;

// Renders a WMF or EMF on a transparent bitmap: at its natural size (96 dots
// per inch), or fitted into fitBox when that is smaller; the picture's size is
// the natural one either way. The metafile libraries run in a child process
// with a time limit, so a hostile file can neither crash nor hang the
// program. 0 x 0 on failure.
Picture renderMetafile(const QByteArray &data, Format format, QSize fitBox = {});

} // namespace lumeno::imaging
