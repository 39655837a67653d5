/*
 * Decides the protocol log's file from two switches, the stored setting and a per-run flag; either
 * one turns the log on.
 */
#include "settings/ProtocolLogSetting.h"

#include "platform/runtime/RunTime.h"
#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"

#include <QDir>

namespace {

bool& onForRun()
{
    static bool on = false;
    return on;
}

} // namespace

void SetProtocolLogForRun(bool on)
{
    onForRun() = on;
}

QString ProtocolLogFile()
{
    // Only the stored value 1 counts as on.
    return ProtocolLogFile(RegSetup().QueryInt(SettingKey::ProtocolLog) == 1);
}

QString ProtocolLogFile(bool chosen)
{
    if (!chosen && !onForRun())
        return {};
    return QDir(WorkDir()).filePath(QStringLiteral("protocol.log"));
}
