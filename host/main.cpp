// The host program: chooses the data directory, makes sure it is the only client working
// with it (a later start hands its mails over and ends; one that cannot reach the running
// client opens its own window rather than lose them), loads the settings, creates the
// module-wide objects and shows the mail window.
#include "HostOptions.h"
#include "SingleInstance.h"

#include "common/Container.h"
#include "mainwindow/EmailWindowMain.h"
#include "platform/runtime/RunTime.h"
#include "settings/ProtocolLogSetting.h"
#include "settings/UserInfo.h"
#include "store/DataFiles.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>

namespace {

// Opens the new mails asked for: one per mailto: link, and one with the files to attach.
// A start that asks for nothing brings the window to the front.
void OpenRequested(EmailWindowMain& window, const HostOptions& request)
{
    for (const QString& link : request.mailtoLinks)
        window.NewMailTo(link);
    if (!request.attachments.isEmpty()) {
        window.SetAttachNames(request.attachments);
        window.NewOrvexMail();
    }
    if (request.mailtoLinks.isEmpty() && request.attachments.isEmpty()) {
        window.showNormal();
        window.raise();
        window.activateWindow();
    }
}

} // namespace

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

    if (!MakePrivateFolders(options.dataDir)) {
        std::fprintf(stderr, "orvexmail: cannot use the data directory %s\n", qPrintable(options.dataDir));
        return 1;
    }
    SingleInstance instance(options.dataDir);
    switch (instance.StartOrHandOver(handOverArguments(options))) {
    case SingleInstance::Start::HandedOver: return 0;
    case SingleInstance::Start::Failed:
        std::fprintf(stderr, "orvexmail: %s\n", qPrintable(instance.Problem()));
        return 1;
    case SingleInstance::Start::First:
    case SingleInstance::Start::Alone:
        if (!instance.Problem().isEmpty())
            std::fprintf(stderr, "orvexmail: %s\n", qPrintable(instance.Problem()));
        break;
    }
    if (!QDir::setCurrent(options.dataDir)) {
        std::fprintf(stderr, "orvexmail: cannot use the data directory %s\n", qPrintable(options.dataDir));
        return 1;
    }
    ShowTableErrorsToUser();
    if (!CreateMissingDataFiles(WorkDir()))
        return 1;

    SetUserInfo();
    if (options.protocolLog)
        SetProtocolLogForRun(true);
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
        window.FirstRun();
        OpenRequested(window, options);
        QObject::connect(
            &instance, &SingleInstance::ArgumentsReceived, &window, [&window](const QStringList& arguments) {
                const HostOptions request = parseHostOptions(QStringList{QStringLiteral("orvexmail")} + arguments);
                if (request.exitNow)
                    return;
                if (request.protocolLog)
                    SetProtocolLogForRun(true);
                OpenRequested(window, request);
            });
        result = app.exec();
    }

    MailIndex = nullptr;
    DialUpConnection = nullptr;
    MailStorage = nullptr;
    OpenWindows = nullptr;
    return result;
}
