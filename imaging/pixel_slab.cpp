#include "pixel_slab.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace lumeno::imaging {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kAlignment = 64; // each picture's first row on a cache line

} // namespace

struct PixelSlab::Block {
    explicit Block(uchar *memory) : base(memory) {}
    ~Block() { std::free(base); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    uchar *const base;
    size_t used = 0;
};

QImage PixelSlab::copyIn(const QImage &picture)
{
    const size_t bytes = size_t(picture.sizeInBytes());
    const size_t taken = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    if (picture.isNull() || taken > kBlockBytes)
        return picture;
    std::shared_ptr<Block> block;
    uchar *place = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        // A block none of whose pictures is left is used again from its start
        // (its pages are touched already).
        if (m_current && m_current.use_count() == 1) {
            // What the last picture's thread did with its pixels comes first.
            std::atomic_thread_fence(std::memory_order_acquire);
            m_current->used = 0;
        }
        if (!m_current || m_current->used + taken > kBlockBytes) {
            auto *memory = static_cast<uchar *>(std::aligned_alloc(kHugePage, kBlockBytes));
            if (!memory)
                return picture;
            (void)madvise(memory, kBlockBytes, MADV_HUGEPAGE); // only advice: without it, ordinary pages
            m_current = std::make_shared<Block>(memory);
        }
        block = m_current;
        place = block->base + block->used;
        block->used += taken;
    }
    std::memcpy(place, picture.constBits(), bytes);
    // The picture keeps its block alive; the block's memory goes with the last of them.
    auto *owner = new std::shared_ptr<Block>(std::move(block));
    QImage copy(place, picture.width(), picture.height(), picture.bytesPerLine(), picture.format(),
                [](void *info) { delete static_cast<std::shared_ptr<Block> *>(info); }, owner);
    copy.setDevicePixelRatio(picture.devicePixelRatio());
    copy.setColorTable(picture.colorTable());
    return copy;
}

} // namespace lumeno::imaging
