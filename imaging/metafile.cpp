/*
 * Recognises WMF and EMF content and paints it by way of SVG. The conversion by libwmf or
 * libemf2svg runs in a forked child, so that a crash or an endless loop there does not take the
 * program with it. Only the SVG text comes back, through a pipe, and the parent has Qt parse and
 * draw it. A failure at any stage gives a null picture.
 */
#include "metafile.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

extern "C" {
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

namespace lumeno::imaging {

namespace {

constexpr qint64 kMaxSvgBytes = 256LL * 1024 * 1024;
constexpr int kChildSeconds = 10;
constexpr int kMaxSide = 32767;

// Runs work() in a forked child and returns what it wrote, or nothing when the
// child failed, crashed or ran out of time. The child touches no Qt object.
std::optional<QByteArray> runIsolated(const std::function<std::string()> &work)
{
    int fds[2];
    // Close-on-exec keeps the pipe out of programs that other threads may start meanwhile.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(fds[0]);
        // Two limits that hold even if the parent is gone: the alarm counts elapsed time and fires
        // a second after the parent's own deadline, the other counts processor time.
        alarm(kChildSeconds + 1);
        rlimit cpu{kChildSeconds, kChildSeconds};
        setrlimit(RLIMIT_CPU, &cpu);
        const std::string out = work();
        const char *p = out.data();
        size_t left = out.size();
        while (left > 0) {
            // A pipe may take only part of the bytes, so the rest is offered again.
            const ssize_t n = write(fds[1], p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(2);
            p += n;
            left -= size_t(n);
        }
        // _exit skips the exit handlers and static destructors inherited from the parent. Empty
        // output counts as a failure (status 1).
        _exit(out.empty() ? 1 : 0);
    }
    // While the parent held this end open, read would never report the end of the output.
    close(fds[1]);
    QByteArray result;
    bool tooBig = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
    char buffer[65536];
    for (;;) {
        // Worked out anew on each round, so that interruptions and slow output do not extend the
        // deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = poll(&pfd, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buffer, n);
        if (result.size() > kMaxSvgBytes) {
            tooBig = true;
            break;
        }
    }
    close(fds[0]);
    // Ends a child that is still running after a timeout or too much output; otherwise waitpid
    // could block on it.
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has not exited in this sense, so its partial output is dropped.
    if (tooBig || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

std::string wmfToSvg(const QByteArray &data)
{
    wmfAPI *api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None)
        return {};
    std::string svg;
    // libwmf takes a writable buffer, and data is const.
    QByteArray copy = data;
    if (wmf_mem_open(api, reinterpret_cast<unsigned char *>(copy.data()), long(copy.size())) == wmf_E_None) {
        wmfD_Rect bbox{};
        unsigned int width = 0;
        unsigned int height = 0;
        // The scan comes first, as it finds the bounding box; the display size is then asked for
        // at 96 dots per inch.
        if (wmf_scan(api, 0, &bbox) == wmf_E_None && wmf_display_size(api, &width, &height, 96, 96) == wmf_E_None &&
            width > 0 && height > 0 && width <= unsigned(kMaxSide) && height <= unsigned(kMaxSide)) {
            wmf_svg_t *device = WMF_SVG_GetData(api);
            device->out = wmf_stream_create(api, nullptr);
            device->Description = const_cast<char *>("metafile");
            device->bbox = bbox;
            device->width = width;
            device->height = height;
            device->flags |= WMF_SVG_INLINE_IMAGES;
            const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
            char *text = nullptr;
            unsigned long length = 0;
            // Destroying the memory stream is what hands over its text, so this happens whether or
            // not playing succeeded.
            wmf_stream_destroy(api, device->out, &text, &length);
            if (played && text)
                svg.assign(text, length);
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    return svg;
}

std::string emfToSvg(const QByteArray &data)
{
    generatorOptions options{};
    options.nameSpace = const_cast<char *>(""); // Qt SVG does not take prefixed elements
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    QByteArray copy = data;
    char *out = nullptr;
    size_t length = 0;
    if (!emf2svg(copy.data(), size_t(copy.size()), &out, &length, &options) || !out)
        return {};
    return std::string(out, length);
}

} // namespace

Format metafileFormatOf(const QByteArray &head)
{
    // Read as little-endian, so the file starts with the bytes D7 CD C6 9A.
    if (head.size() >= 4 && qFromLittleEndian<quint32>(head.constData()) == 0x9AC6CDD7u)
        return Format::Wmf; // placeable metafile
    // An EMF starts with a record of type 1 and has its signature at bytes 40 to 43, hence the 44
    // bytes needed.
    if (head.size() >= 44 && qFromLittleEndian<quint32>(head.constData()) == 1 && head.mid(40, 4) == " EMF")
        return Format::Emf;
    // A WMF without the placeable header has no magic number, so several fields must agree; its
    // header is 9 words, which are these 18 bytes.
    if (head.size() >= 18) {
        const quint16 type = qFromLittleEndian<quint16>(head.constData());
        const quint16 headerWords = qFromLittleEndian<quint16>(head.constData() + 2);
        const quint16 version = qFromLittleEndian<quint16>(head.constData() + 4);
        if ((type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300))
            return Format::Wmf;
    }
    return Format::None;
}

Picture renderMetafile(const QByteArray &data, Format format, QSize fitBox)
{
    if (data.isEmpty() || data.size() > kMaxMetafileBytes)
        return {};
    // The child has its own copy of the memory, so capturing by reference works there. A format
    // other than Wmf is taken as EMF.
    const auto svg = runIsolated([&]() { return format == Format::Wmf ? wmfToSvg(data) : emfToSvg(data); });
    if (!svg)
        return {};
    QSvgRenderer renderer(*svg);
    if (!renderer.isValid())
        return {};
    const QSize size = renderer.defaultSize();
    if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    // Drawn at the size it is shown at: a large metafile costs no more than its view.
    QSize drawn = size;
    // Only ever shrinks: 4000 x 2000 in a box of 1000 x 1000 is drawn at 1000 x 500. A thin 10000
    // x 2 in 100 x 100 would come to a height of 0, which is raised to 1.
    if (fitBox.isValid() && !fitBox.isEmpty() && (size.width() > fitBox.width() || size.height() > fitBox.height()))
        drawn = size.scaled(fitBox, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    Picture canvas = newBitmap(drawn.width(), drawn.height());
    if (canvas.isNull())
        return {};
    QPainter painter(&canvas.image());
    renderer.render(&painter, QRectF(0, 0, drawn.width(), drawn.height()));
    // The painter must let go of the image before it is moved out.
    painter.end();
    // The picture keeps the metafile's full size beside the pixels drawn.
    return Picture(std::move(canvas.image()), size);
}

} // namespace lumeno::imaging
