#pragma once

#include <QImage>

#include <memory>
#include <mutex>

namespace lumeno::imaging {

// Memory for many pictures that are made one by one and live about as long
// as each other (a page of thumbnails), taken from large blocks the system
// may map in 2 MB pages. Fresh memory costs a page fault for every 4 KB on
// its first touch, which on a virtual machine cost a page of thumbnails at
// 200% (42 MB) a tenth of its time; in 2 MB pages it costs a few dozen. A
// block goes once the last picture in it has gone. Safe to use from several
// threads at once.
class PixelSlab {
public:
    PixelSlab() = default;
    PixelSlab(const PixelSlab &) = delete;
    PixelSlab &operator=(const PixelSlab &) = delete;

    // A copy of the picture in the slab's memory; the picture itself when it
    // is larger than a block or the memory is not there.
    QImage copyIn(const QImage &picture);

    static constexpr size_t kBlockBytes = size_t(32) << 20;

private:
    struct Block;
    std::mutex m_mutex;
    std::shared_ptr<Block> m_current;
};

} // namespace lumeno::imaging
