// orvexmail-bench WORKLOAD [options]: runs one benchmark and prints its figures.
#include "DownloadBench.h"
#include "FilterBench.h"
#include "LargeMessageBench.h"
#include "LargeTextBench.h"
#include "OpenFolderBench.h"
#include "ParseBench.h"
#include "SendBench.h"
#include "SharedTableBench.h"
#include "TableBench.h"

#include <QApplication>

#include <cstdio>
#include <functional>
#include <map>

using Workload = std::function<int(const QStringList&)>;

int main(int argc, char* argv[])
{
    // Benchmarks never need a screen: windows are made offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Kept in a std::map, so the usage text lists the workloads sorted by name.
    const std::map<QString, Workload> workloads = {
        {QStringLiteral("download"), runDownloadBench},
        {QStringLiteral("download-large"), runLargeMessageBench},
        {QStringLiteral("filter"), runFilterBench},
        {QStringLiteral("large-text"), runLargeTextBench},
        {QStringLiteral("open-folder"), runOpenFolderBench},
        {QStringLiteral("parse"), runParseBench},
        {QStringLiteral("send"), runSendBench},
        {QStringLiteral("shared-table"), runSharedTableBench},
        {QStringLiteral("table"), runTableBench},
    };

    // Drops the program name; the first remaining argument names the workload.
    const QStringList args = app.arguments().mid(1);
    // No arguments, or a name not in the map, print the usage and exit with 2.
    const auto found = args.isEmpty() ? workloads.end() : workloads.find(args.first());
    if (found == workloads.end()) {
        std::fprintf(stderr, "usage: orvexmail-bench WORKLOAD [options]\nworkloads:");
        for (const auto& [name, run] : workloads)
            std::fprintf(stderr, " %s", qPrintable(name));
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The workload receives only the arguments after its name, and its return value becomes the
    // exit status.
    return found->second(args.mid(1));
}
