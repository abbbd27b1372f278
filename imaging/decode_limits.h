#pragma once

#include <QSize>
#include <QtGlobal>

namespace lumeno::imaging {

class Picture;

// Whether a decoder may allocate for a declared size decoded at 1/reduction
// of it: what is decoded within the largest picture decoded, and, above a
// few megapixels, the declared size no more pixels than a file of this many
// bytes can hold. Checked from the header, before any allocation.
bool sizeAllowed(QSize size, qint64 fileSize, int reduction = 1);

// The picture a decoder gives for a declared size sizeAllowed refuses: too
// large, with that size, and the decoder's words say whether past what is
// ever decoded or past what a file so small holds.
Picture refusedForSize(QSize size, qint64 fileSize, int reduction, const char *decoder);

// Whether a camera's raw data of the stored size can lie in a file of this
// many bytes: at least a bit a sample, which the most compressed raw formats
// keep well above. LibRaw believes what a file declares (tiles that all lie
// at one place, strips shorter than said) and develops gigabytes from it.
bool rawDataPlausible(QSize stored, qint64 fileSize);

// Whether a turn may decode and encode again a picture of this size and
// depth (bits a pixel) from a file of this many bytes: within the decoder's
// limits, with its pixels and their turned copy within the memory a decode
// may have, and no more pixels (for fewer than 8 bits a pixel, bytes of
// them) than a file of its size holds when it is more than mostly flat: the
// turn's time follows its pixels, and a hostile file declares many from few
// bytes.
bool turnAllowed(QSize size, int bitsPerPixel, qint64 fileSize);

// Whether this many more bytes can be had for a decode: within the room an
// address-space limit leaves, and within half the machine's memory. A
// library that ends the program when an allocation fails (libjxl) is asked
// only for what this allows.
bool memoryAllows(qint64 bytes);

// The largest reduction (1, 2, 4 or 8) of a picture of the raw size (turned:
// shown a quarter turned) that still gives at least the pixels a fit into the
// box draws; 1 without a box.
int reductionFor(QSize raw, bool turned, QSize box);

} // namespace lumeno::imaging
