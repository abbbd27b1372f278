#pragma once

#include "picture.h"

#include "core/jobs.h"

#include <QColor>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace lumeno::imaging {

// The size a photo of the given size is drawn at; empty when it is not drawn.
using DrawnSize = std::function<QSize(QSize photo)>;
// What decodes a file, called on the workers (decodeFile, or a test's own).
using Decoder = std::function<Picture(const QString &path, const DecodeHints &hints)>;

// The viewer's decoded photos: the current one, the buffer the next decode
// reuses, and the photos decoded ahead on a worker thread (the neighbours of
// the current one), each already drawn at the size it will be shown. A photo
// decoded ahead is used only while its file's size and time are those it had
// when it was asked for.
class PhotoLoader {
public:
    // Photos are decoded for a box of fitBox (the screen): a JPEG at a reduced
    // scale that still covers it, a metafile rendered into it.
    explicit PhotoLoader(QSize fitBox);
    ~PhotoLoader();
    PhotoLoader(const PhotoLoader &) = delete;
    PhotoLoader &operator=(const PhotoLoader &) = delete;

    // The box changes (the window went to a screen of another pixel ratio):
    // what was decoded ahead for the old one is dropped, and a load on its way.
    void setFitBox(QSize fitBox);
    QSize fitBox() const { return m_fitBox; }

    // The box the window shows photos in now (within the fit box): a RAW
    // whose embedded preview covers it is shown from the preview, a HEIF from
    // such a thumbnail, standing in until a larger view asks for the photo
    // itself (decodeFuller).
    void setShownBox(QSize shownBox) { m_shownBox = shownBox; }

    // What the loader's jobs decode with from now on (a test's slow decoder).
    void setDecoder(Decoder decoder) { m_decoder = std::move(decoder); }

    // Makes the photo of the path the current one, without waiting for any
    // decode: true when it is current at once (taken from the look-ahead).
    // Else it is decoded on a worker (a RAW with a
    // preview from its preview, a HEIF with a thumbnail from its largest,
    // standing in: see needsFuller), drawn at the size drawnSize gives, and
    // once it is current, landed runs on the loader's thread; until then the
    // photo before stays current. Asked for another path meanwhile, the
    // older load is dropped (none lands late); asked for the same path, it
    // goes on.
    bool load(const QString &path, const DrawnSize &drawnSize = {}, const QColor &background = {},
              std::function<void()> landed = {});
    const Picture &current() const { return m_current; }
    const QString &currentPath() const { return m_currentPath; }
    // Whether a load is on its way, and its path; drops it (the photo
    // before stays current).
    bool loading() const { return m_loading.has_value(); }
    void cancelLoad();
    QString loadingPath() const { return m_loading ? m_loading->path : QString(); }

    // Whether the current photo, drawn at this size in device pixels, would
    // look less sharp than a fuller decode of its file makes it (a preview or
    // thumbnail standing in, drawn larger than it holds).
    bool needsFuller(QSize drawn) const;

    // Decodes the current photo's file again on the worker, ahead of the
    // look-ahead, for the whole fit box. Once it is decoded, while the same
    // photo is still current, it becomes the current picture and `shown`
    // runs on the loader's thread; a load, a release or the loader's end
    // before then stops it (a RAW's development at its next stage). Asked
    // again while it runs, nothing more is started.
    void decodeFuller(std::function<void()> shown);
    bool decodingFuller() const { return m_fuller.has_value(); }

    // The current photo drawn on the background at exactly this size by the
    // look-ahead; a null image when it was not.
    QImage drawnAhead(QSize size) const;

    // Releases the current photo, and drops a load on its way; its pixels
    // stay as the buffer the next decode fills.
    void release();

    // Decodes these photos on the worker, in this order, each drawn on the
    // background at the size drawnSize gives (which runs on the worker). What
    // was held or asked for other files is dropped. A photo that would take
    // the look-ahead past its memory budget is not decoded ahead: it is
    // decoded when it is shown.
    void lookAhead(const QStringList &paths, const DrawnSize &drawnSize, const QColor &background);

    // Drops what is held or being decoded of a file that was rewritten, moved
    // or deleted.
    void forget(const QString &path);

    // Releases the current photo, the spare buffers and the look-ahead: no
    // photo is held any more.
    void releaseAll();

    // Whether the photo is held or being decoded ahead.
    bool isAhead(const QString &path) const;

    // The most memory the photos decoded ahead and the spare buffers may take
    // together, and the most the spare buffers keep (see core/work_ahead.h).
    static constexpr qint64 kLookAheadBudget = lumeno::kLookAheadBudget;
    static constexpr qint64 kMostSpareBytes = lumeno::kMostSpareBytes;

    // What the look-ahead and the spare buffers hold (or will, once decoded).
    qint64 heldBytes() const;

    // How many photos were decoded to be shown now (not ahead), how many fuller
    // decodes replaced a current photo, and whether the last load came from
    // the look-ahead.
    int decodes() const { return m_decodes; }
    int fullerDecodes() const { return m_fullerDecodes; }
    bool lastFromLookAhead() const { return m_lastFromLookAhead; }

    // Waits until the workers have finished what they were asked, a fuller
    // decode and a load included, whose results the event loop then hands
    // back (for tests and benchmarks only: never on a window's thread).
    static void waitForLookAhead();

private:
    struct Decoded {
        Picture picture;
        QImage drawn;
    };
    struct Ahead {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        qint64 bytes = 0; // what its decode takes, as its header says
        CancelToken dropped;
        QFuture<Decoded> result;
    };
    struct Buffers;
    // A load on its way: decoded now (cold), or the look-ahead's entry being decoded.
    struct Loading {
        QString path;
        CancelToken dropped;
        std::function<void()> landed;
        bool fromAhead = false;
    };

    // What a worker is given for one photo: it is decoded into a spare
    // buffer and drawn as the window draws it.
    struct DecodeJob {
        QString path;
        DecodeHints hints;
        Decoder decode;
        DrawnSize drawnSize;
        QColor background;
        std::shared_ptr<Buffers> buffers;
        Decoded run(QImage buffer, const CancelToken &dropped) const;
    };
    DecodeJob decodeJob(const QString &path, const DrawnSize &drawnSize, const QColor &background) const;

    void drop(std::list<Ahead>::iterator entry);
    void takeAhead(std::list<Ahead>::iterator entry);
    void aheadDecoded(const QString &path, const CancelToken &job);
    void decodeNow(const QString &path, const DrawnSize &drawnSize, const QColor &background);
    void landed(Decoded decoded);
    bool fullerDone(Picture fuller);
    DecodeHints hintsFor(QImage *reuse) const;

    QSize m_fitBox;
    QSize m_shownBox;
    Decoder m_decoder = [](const QString &path, const DecodeHints &hints) { return decodeFile(path, hints); };
    std::shared_ptr<Buffers> m_buffers;
    std::list<Ahead> m_ahead;
    Picture m_current;
    QString m_currentPath;
    QImage m_currentDrawn;
    QImage m_spare;
    std::optional<Loading> m_loading;
    std::optional<CancelToken> m_fuller; // the fuller decode of the current photo, while it runs
    int m_decodes = 0;
    int m_fullerDecodes = 0;
    bool m_lastFromLookAhead = false;
    // Where the workers' results are handed back: last, so it goes first.
    ReplyBox m_replies;
};

} // namespace lumeno::imaging
