/*
 * Builds the Russian sentences the windows show the user: a few fixed texts, and functions that
 * turn a failure code or a path into a finished message. Nothing here shows anything or keeps
 * state; the caller gets a QString and picks the box or label for it. The turn messages take two
 * steps: turnReason gives a bare phrase for the refusal, and notTurned sets it into a sentence
 * with the path, as TForm7g::turnEnded does. notDecoded makes its whole text in one step, and the
 * viewer puts it in the middle of the photo area.
 */
#pragma once

#include "imaging/decode_failure.h"
#include "imaging/turn_refusal.h"

#include <QSize>
#include <QString>

namespace lumeno::messages {

// The fixed texts more than one window shows.
inline const QString NoFile = QStringLiteral("Нет файла.");
// Shown with one line break between the two sentences.
inline const QString NameTaken = QStringLiteral("Файл с таким именем уже существует.\nСМЕНИТЕ ПАПКУ или ИМЯ ФАЙЛА.");
inline const QString FolderExists = QStringLiteral("Папка с этим именем уже существует");
inline const QString Done = QStringLiteral("ГОТОВО");

// Why a photo file was not turned, in the user's words; systemError is the
// system's own reason, given with SystemError.
inline QString turnReason(imaging::TurnRefusal reason, const QString &systemError = {})
{
    using imaging::TurnRefusal;
    // Without a default label, a compiler that checks switches over enums can report a refusal
    // added later and left without a text here. The phrases start in lower case and have no full
    // stop, because notTurned puts them after a colon and adds the stop: Missing ends up as "не
    // повёрнут: файла нет."
    switch (reason) {
    case TurnRefusal::None: break;
    case TurnRefusal::Missing: return QStringLiteral("файла нет");
    case TurnRefusal::HardLinks: return QStringLiteral("у файла есть другие имена (жёсткие ссылки)");
    case TurnRefusal::TooLarge: return QStringLiteral("файл слишком велик");
    case TurnRefusal::ChangedMeanwhile: return QStringLiteral("файл изменился, пока его поворачивали");
    // The one case that uses the second argument; it comes back unchanged, so it is empty when the
    // caller left the default.
    case TurnRefusal::SystemError: return systemError;
    case TurnRefusal::Broken: return QStringLiteral("файл повреждён");
    case TurnRefusal::ManyPictures: return QStringLiteral("в нём несколько изображений");
    case TurnRefusal::ManyFrames: return QStringLiteral("в нём несколько кадров");
    case TurnRefusal::BmpKind: return QStringLiteral("этот вид BMP не поворачивается");
    case TurnRefusal::TiffKind: return QStringLiteral("этот вид TIFF не поворачивается");
    case TurnRefusal::CompressedPixels: return QStringLiteral("его пиксели сжаты");
    case TurnRefusal::OutOfMemory: return QStringLiteral("не хватает памяти");
    case TurnRefusal::NotRewritten: return QStringLiteral("его не удалось записать заново");
    case TurnRefusal::MetadataNotWritten: return QStringLiteral("не удалось записать метаданные");
    case TurnRefusal::JxlNeedsRecoding: return QStringLiteral("JPEG XL не поворачивается без перекодирования");
    case TurnRefusal::CameraRaw: return QStringLiteral("это снимок RAW: файл камеры не перезаписывается");
    case TurnRefusal::FormatNotTurned: return QStringLiteral("этот формат не поворачивается");
    case TurnRefusal::FrameOutside: return QStringLiteral("его кадр выходит за края картинки");
    case TurnRefusal::DataNotMovable: return QStringLiteral("его данные нельзя переложить");
    case TurnRefusal::DataWouldBeWrong: return QStringLiteral("в нём данные, которые поворот сделал бы неверными");
    case TurnRefusal::Lossy: return QStringLiteral("он сжат с потерями, и поворот ухудшил бы его");
    case TurnRefusal::TooManyPixels: return QStringLiteral("в нём слишком много пикселей для поворота");
    case TurnRefusal::UnknownLayout: return QStringLiteral("его части устроены так, что поворот мог бы их испортить");
    }
    // Reached for None, where there is no refusal to explain.
    return {};
}

// Why a photo could not be shown, in the user's words, the decoder's own
// (its name and message) after them.
inline QString notDecoded(imaging::DecodeFailure why, const QString &words)
{
    using imaging::DecodeFailure;
    QString reason;
    switch (why) {
    case DecodeFailure::Unreadable: reason = QStringLiteral("Файл не удалось прочитать"); break;
    case DecodeFailure::Broken: reason = QStringLiteral("Файл повреждён"); break;
    case DecodeFailure::TooLarge: reason = QStringLiteral("Рисунок слишком велик"); break;
    case DecodeFailure::Unsupported: reason = QStringLiteral("Такой рисунок не читается"); break;
    // None still gets a sentence, since the viewer asks for a text whenever the picture is null,
    // whatever failure it carries.
    case DecodeFailure::None: reason = QStringLiteral("Рисунок не прочитан"); break;
    }
    // Broken with the words "bad header" gives "Файл повреждён: bad header"; with no words the
    // colon is left out too.
    return words.isEmpty() ? reason : reason + QStringLiteral(": ") + words;
}

// The main window's picture container, refusing a file.
inline QString unknownPictureExtension(const QString &extension)
{
    // An empty extension is named in words, so the brackets are never left empty.
    return QStringLiteral("Неизвестное расширение файла рисунка (%1)")
        .arg(extension.isEmpty() ? QStringLiteral("без расширения") : extension);
}
inline QString noSuchPictureFile(const QString &path)
{
    return QStringLiteral("Не удаётся открыть файл \"%1\": такого файла нет.").arg(path);
}
inline QString pictureFileNotReadable(const QString &path)
{
    return QStringLiteral("Не удаётся открыть файл \"%1\": нет доступа.").arg(path);
}
inline QString pictureTooLarge(const QString &path, QSize declared)
{
    return QStringLiteral("Рисунок \"%1\" слишком велик: %2 × %3 точек.")
        .arg(path)
        .arg(declared.width())
        .arg(declared.height());
}
// words: the decoder's own, when it gave some.
inline QString notAPictureOfItsFormat(const QString &path, const QString &words)
{
    // The path is filled in before the tail is joined on, and the tail fills its own %1, so the
    // decoder's words cannot land in a marker inside the path.
    return QStringLiteral("Файл \"%1\" не является рисунком этого формата или повреждён").arg(path) +
           (words.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (%1).").arg(words));
}

// A command on a file that failed, with the file and the reason.
inline QString notTurned(const QString &path, const QString &reason)
{
    // Both values go in with a single arg call, which replaces the markers in one pass: a file
    // name that itself contains "%2" is shown as it is.
    return QStringLiteral("Файл \"%1\" не повёрнут: %2.").arg(path, reason);
}
inline QString notCopied(const QString &path, const QString &reason)
{
    // Unlike in notTurned, no full stop is added here: the message ends just as the reason does.
    return QStringLiteral("Файл \"%1\" не скопирован: %2").arg(path, reason);
}
inline QString notMoved(const QString &path, const QString &reason)
{
    // Ends with the reason as given, like notCopied.
    return QStringLiteral("Файл \"%1\" не перемещён: %2").arg(path, reason);
}

} // namespace lumeno::messages
