#pragma once

#include <QImage>
#include <QSize>

namespace lumeno::imaging {

// An image of this size and format, uninitialised. A large one (a screen's
// surface, a sheet of thumbnails) lies in memory the system may map in 2 MB
// pages: drawn on the first time, it costs a few hundred page faults instead
// of one for every 4 KB, which on a virtual machine dominates its first
// drawing. A null image when the memory is not there.
QImage largeImage(QSize size, QImage::Format format);

} // namespace lumeno::imaging
