#include "TestEnvironment.h"

#include "platform/runtime/RunTime.h"
#include "settings/ProtocolLogSetting.h"
#include "settings/RegSetup.h"
#include "settings/ServerSettings.h"
#include "settings/SettingKeys.h"
#include "settings/UserInfo.h"

#include <QDir>
#include <optional>

namespace {

class ProtocolLogSettingTest : public TestEnvironment
{
protected:
    void TearDown() override
    {
        SetProtocolLogForRun(false);
        TestEnvironment::TearDown();
    }
};

// The sessions get the log's file with their endpoints only when the user turned the log on
// in the settings or for this run; off by default.
TEST_F(ProtocolLogSettingTest, TheEndpointsNameTheLogOnlyWhenItIsOn)
{
    const QString file = QDir(WorkDir()).filePath(QStringLiteral("protocol.log"));
    const struct
    {
        std::optional<quint32> stored;
        bool forRun;
        bool on;
    } cases[] = {
        {std::nullopt, false, false}, {0u, false, false}, {2u, false, false}, {1u, false, true},
        {std::nullopt, true, true},   {0u, true, true},   {1u, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << (c.stored ? int(*c.stored) : -1) << ", for the run "
                                        << c.forRun);
        const RegSetup reg;
        if (c.stored)
            ASSERT_TRUE(reg.SetInt(SettingKey::ProtocolLog, *c.stored));
        else
            ASSERT_TRUE(reg.Remove(SettingKey::ProtocolLog));
        SetProtocolLogForRun(c.forRun);
        ASSERT_TRUE(SetUserInfo());
        const QString expected = c.on ? file : QString();
        EXPECT_EQ(ProtocolLogFile(), expected);
        EXPECT_EQ(PopEndpoint().protocolLog, expected);
        EXPECT_EQ(SmtpEndpoint().protocolLog, expected);
    }
}

// The configuration dialog's test of the values typed follows its check box, or the run.
TEST_F(ProtocolLogSettingTest, ATypedChoiceCountsForTheDialogsTest)
{
    const QString file = QDir(WorkDir()).filePath(QStringLiteral("protocol.log"));
    EXPECT_EQ(ProtocolLogFile(true), file);
    EXPECT_EQ(ProtocolLogFile(false), QString());
    SetProtocolLogForRun(true);
    EXPECT_EQ(ProtocolLogFile(false), file);
}

} // namespace
