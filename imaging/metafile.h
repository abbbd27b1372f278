#pragma once

#include "picture.h"

#include <QByteArray>

class QFile;

namespace lumeno::imaging {

// Emf or Wmf when the first bytes of a file are those of a metafile, else Unknown.
Format metafileFormatOf(const QByteArray &head);

// Renders a WMF or EMF at its natural size (96 dots per inch) on a transparent
// bitmap. The metafile libraries run in a child process with a time limit, so a
// hostile file can neither crash nor hang the program. 0 x 0 on failure.
Picture renderMetafile(const QByteArray &data, Format format);

// Renders an opened metafile; a file larger than any metafile we render is
// refused before anything of it is read.
Picture renderMetafileFile(QFile &file, Format format);

} // namespace lumeno::imaging
