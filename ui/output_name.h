#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace lumeno {

class Platform;

// What a command asks when it writes a new file beside or from a photo.
struct OutputQuestion {
    QString proposedName{};    // the name the save dialog proposes
    QString initialFolder{};   // where the dialog opens; empty: its own choice
    QString sourceExtension{}; // the save-name rule's extension
    // The path written for the name the rule gives (its extension replaced,
    // or a folder made for it); nothing ends the command, having said why.
    std::function<std::optional<QString>(const QString &named)> place{};
    bool activate = false; // the window is made active again after the dialog
    bool focus = false;    // the window takes the focus back after the dialog
};

// Asks for the output's name in the save dialog over the window, applies the
// save-name rule, places the name, and refuses a name that is taken with
// "Файл с таким именем уже существует...". The path to write, or nothing
// when the user cancelled or the name was refused.
[[nodiscard]] std::optional<QString> askOutputName(Platform &platform, QWidget *window, const OutputQuestion &question);

// The path of a file name in a folder, the folder made when it is missing;
// nothing, having said so in an error box, when it cannot be made.
[[nodiscard]] std::optional<QString> inFolderMade(Platform &platform, QWidget *window, const QString &folder,
                                                  const QString &name);

} // namespace lumeno
