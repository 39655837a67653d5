/*
 * Turns the command line into HostOptions and back. parseHostOptions answers --help, --version and
 * parse errors by setting exitNow; otherwise it resolves the data directory, the protocol-log
 * flag, the mailto links and the attachment paths. handOverArguments writes the part a running
 * client should act on, in a form parseHostOptions reads again.
 */
#include "HostOptions.h"

#include "mainwindow/MailtoLink.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

HostOptions parseHostOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Orvex Mail: a desktop e-mail client for one POP3 account and one SMTP server."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Keep the mail tables and files in <dir>."), QStringLiteral("dir"));
    const QCommandLineOption attach(
        QStringLiteral("attach"),
        QStringLiteral("Open a new mail with <file> attached (repeatable; more files may follow)."),
        QStringLiteral("file"));
    const QCommandLineOption protocolLog(
        QStringLiteral("protocol-log"),
        QStringLiteral("Write every line sent to and received from the mail servers to protocol.log in the data "
                       "directory (passwords masked, message contents left out)."));
    parser.addOption(dataDir);
    parser.addOption(attach);
    parser.addOption(protocolLog);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Further files to attach after --attach."),
                                 QStringLiteral("[files...]"));
    parser.addPositionalArgument(
        QStringLiteral("mailto"),
        QStringLiteral("A mailto: link: open a new mail with its addresses, subject and text."),
        QStringLiteral("[mailto:...]"));

    HostOptions options;
    // A bad option prints the parser's message and exits with 2; --help and --version below exit
    // with 0.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        options.exitNow = true;
        options.exitCode = 2;
        return options;
    }
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                               QStringLiteral("orvexmail"))));
        options.exitNow = true;
        return options;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", "orvexmail", ORVEX_VERSION);
        options.exitNow = true;
        return options;
    }
    // The default depends on the application and organization names, so they must be set before
    // this call.
    options.dataDir = parser.isSet(dataDir) ? parser.value(dataDir)
                                            : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    options.protocolLog = parser.isSet(protocolLog);
    QStringList files = parser.values(attach);
    // Mailto links are taken from anywhere; other positional arguments count as files only once
    // --attach gave one, so "--attach a.txt b.txt mailto:x" attaches a.txt and b.txt, while a lone
    // "b.txt" is dropped.
    for (const QString& argument : parser.positionalArguments()) {
        if (MailtoLink::IsMailtoLink(argument))
            options.mailtoLinks << argument;
        else if (!files.isEmpty())
            files << argument;
    }
    // Paths are made absolute now, against the directory the command ran in, so they still hold
    // after the working directory changes or when another client receives them.
    for (const QString& file : std::as_const(files))
        options.attachments << QDir::current().absoluteFilePath(file);
    return options;
}

QStringList handOverArguments(const HostOptions& options)
{
    QStringList arguments;
    if (options.protocolLog)
        arguments << QStringLiteral("--protocol-log");
    for (const QString& file : options.attachments)
        arguments << QStringLiteral("--attach=") + file;
    return arguments + options.mailtoLinks;
}
