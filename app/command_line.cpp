/*
 * Turns the program's arguments into a CommandLine and picks the window platform, both without a
 * QApplication. readCommandLine uses parse, which hands a bad option back to the caller, where
 * process would end the program itself. Text to be printed goes into answer; otherwise photo holds
 * the first positional argument, if there is one. choosePlatform works through the environment, so
 * it has to run before the QApplication is built, when Qt reads QT_QPA_PLATFORM.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace lumeno {

CommandLine readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lumeno, a photo viewer with batch photo tools. A photo given opens in the main window."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("photo"), QStringLiteral("The photo to open."),
                                 QStringLiteral("[photo]"));
    CommandLine line;
    // Read before the application exists: the program's name from the arguments.
    const QString program = arguments.isEmpty() ? QStringLiteral("lumeno") : QFileInfo(arguments.first()).fileName();
    const QString usage = parser.helpText().replace(QStringLiteral("<executable_name>"), program);
    if (!parser.parse(arguments)) {
        line.answer = parser.errorText() + QStringLiteral("\n\n") + usage;
        line.exitCode = 1;
        return line;
    }
    // Tested before the version, so --help --version gives the usage.
    if (parser.isSet(help)) {
        line.answer = usage;
        return line;
    }
    if (parser.isSet(version)) {
        line.answer = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n';
        return line;
    }
    if (!parser.positionalArguments().isEmpty())
        line.photo = parser.positionalArguments().constFirst();
    return line;
}

void choosePlatform()
{
    // A variable set to an empty text counts as not set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace lumeno
