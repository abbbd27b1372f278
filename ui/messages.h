#pragma once

#include "imaging/turn_refusal.h"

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
    switch (reason) {
    case TurnRefusal::None: break;
    case TurnRefusal::Missing: return QStringLiteral("файла нет");
    case TurnRefusal::HardLinks: return QStringLiteral("у файла есть другие имена (жёсткие ссылки)");
    case TurnRefusal::TooLarge: return QStringLiteral("файл слишком велик");
    case TurnRefusal::ChangedMeanwhile: return QStringLiteral("файл изменился, пока его поворачивали");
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
    return {};
}

// A command on a file that failed, with the file and the reason.
inline QString notTurned(const QString &path, const QString &reason)
{
    return QStringLiteral("Файл \"%1\" не повёрнут: %2.").arg(path, reason);
}
inline QString notCopied(const QString &path, const QString &reason)
{
    return QStringLiteral("Файл \"%1\" не скопирован: %2").arg(path, reason);
}
inline QString notMoved(const QString &path, const QString &reason)
{
    return QStringLiteral("Файл \"%1\" не перемещён: %2").arg(path, reason);
}

} // namespace lumeno::messages
