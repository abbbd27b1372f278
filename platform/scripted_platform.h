#pragma once

#include "platform.h"

#include <QStringList>
#include <deque>
#include <functional>

namespace lumeno {

// A platform that tests script: queued dialog answers, recorded messages, and
// held keys, cursor and screen set by the test.
class ScriptedPlatform : public Platform {
public:
    struct SaveRequest {
        QString proposedName;
        QString initialFolder;
        QString filter;
    };

    // Answers for the next dialogs, in order; nullopt answers "cancelled".
    // A dialog with no queued answer is cancelled.
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;

    QList<QList<NameFilter>> openFilters;
    std::vector<SaveRequest> saveRequests;
    QStringList messages;
    QStringList errors;

    bool ctrlDown = false;
    QList<int> keysDown;
    QPoint cursor;
    QList<QPoint> cursorMoves;
    QSize screen{1920, 1080};
    // Runs each time the held-key state is read, before it is answered: to
    // press a key midway through a run, or to close a window there.
    std::function<void()> onKeyRead;

    std::optional<QString> openPicture(QWidget *parent, const QList<NameFilter> &filters, bool withPreview) override;
    QList<bool> openPreviews; // whether each open dialog showed a preview
    // Asked and answered as the save dialog (saveRequests, saveAnswers).
    std::optional<QString> newFolderName(QWidget *parent, const QString &proposedName) override;
    std::optional<QString> saveFile(QWidget *parent, const QString &proposedName, const QString &initialFolder,
                                    const QString &filter) override;
    void message(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    bool isCtrlDown() override;
    bool isKeyDown(int qtKey) override;
    QPoint cursorPos() override { return cursor; }
    void setCursorPos(const QPoint &pos) override;
    bool canMoveCursor() override { return cursorMovable; }
    bool cursorMovable = true;
    QSize screenSize() override { return screen; }
    void setWallpaper(const QString &path, std::function<void(bool)> done) override;

    QStringList wallpapers;        // the paths asked for
    bool wallpaperAccepted = true; // the desktop's answer
};

} // namespace lumeno
