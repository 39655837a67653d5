// The host program: chooses the data directory, loads the settings, creates the
// module-wide objects and shows the mail window.
#include "HostOptions.h"

#include "common/Container.h"
#include "mainwindow/EmailWindowMain.h"
#include "platform/runtime/RunTime.h"
#include "settings/UserInfo.h"
#include "store/DataFiles.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCoreApplication::setApplicationName(QStringLiteral("orvexmail"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEX_VERSION));
    const HostOptions options = parseHostOptions(arguments);
    if (options.exitNow)
        return options.exitCode;

    QApplication app(argc, argv);

    if (!MakePrivateFolders(options.dataDir) || !QDir::setCurrent(options.dataDir)) {
        std::fprintf(stderr, "orvexmail: cannot use the data directory %s\n", qPrintable(options.dataDir));
        return 1;
    }
    ShowTableErrorsToUser();
    if (!CreateMissingDataFiles(WorkDir()))
        return 1;

    SetUserInfo();
    Container openWindows;
    OpenWindows = &openWindows;
    MyStorage mailStorage;
    MailStorage = &mailStorage;
    CINetDial dialUp;
    DialUpConnection = &dialUp;
    EmailStore mailIndex;
    if (!mailIndex.Used() || !mailIndex.SetOrder(EmailStore::OrderBoxDate))
        return 1;
    MailIndex = &mailIndex;

    int result = 0;
    {
        EmailWindowMain window;
        window.resize(std::max(window.width(), 1000), std::max(window.height(), 640));
        window.show();
        if (!options.attachments.isEmpty()) {
            window.setProperty("CATTACHNAME", options.attachments);
            window.NewOrvexMail();
        }
        result = app.exec();
    }

    MailIndex = nullptr;
    DialUpConnection = nullptr;
    MailStorage = nullptr;
    OpenWindows = nullptr;
    return result;
}
