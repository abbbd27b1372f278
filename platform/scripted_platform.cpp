/*
 * Stands in for the desktop in tests: requests are recorded in public lists and answered at once
 * from values the test has set. No window opens and nothing waits, so answers must be queued
 * before the code that asks runs.
 */
#include "scripted_platform.h"

#include <QCoreApplication>

namespace lumeno {

namespace {
std::optional<QString> takeAnswer(std::deque<std::optional<QString>> &answers)
{
    if (answers.empty())
        return std::nullopt;
    // Copied out before pop_front() destroys the answer. A queued cancel is used up like a path.
    const bool chosen = answers.front().has_value();
    const QString path = chosen ? *answers.front() : QString();
    answers.pop_front();
    if (!chosen)
        return std::nullopt;
    return path;
}
} // namespace

std::optional<QString> ScriptedPlatform::openPicture(QWidget *, const QList<NameFilter> &filters, bool withPreview)
{
    openFilters << filters;
    openPreviews << withPreview;
    return takeAnswer(openAnswers);
}

std::optional<QString> ScriptedPlatform::saveFile(QWidget *, const QString &proposedName, const QString &initialFolder,
                                                  const QString &filter)
{
    saveRequests.push_back({proposedName, initialFolder, filter});
    return takeAnswer(saveAnswers);
}

std::optional<QString> ScriptedPlatform::newFolderName(QWidget *parent, const QString &proposedName)
{
    return saveFile(parent, proposedName, {}, {});
}

void ScriptedPlatform::message(QWidget *, const QString &text)
{
    messages << text;
}

void ScriptedPlatform::error(QWidget *, const QString &text)
{
    errors << text;
}

void ScriptedPlatform::setCursorPos(const QPoint &pos)
{
    cursor = pos;
    cursorMoves << pos;
}

void ScriptedPlatform::setWallpaper(const QString &path, std::function<void(bool)> done)
{
    wallpapers << path;
    // Runs before this call returns, whereas QtPlatform answers later from the event loop.
    done(wallpaperAccepted);
}

bool ScriptedPlatform::isCtrlDown()
{
    if (onKeyRead)
        onKeyRead();
    // Read after the hook, so a hook that sets ctrlDown changes this very answer.
    return ctrlDown;
}

bool ScriptedPlatform::isKeyDown(int qtKey)
{
    if (onKeyRead)
        onKeyRead();
    return keysDown.contains(qtKey);
}

} // namespace lumeno
