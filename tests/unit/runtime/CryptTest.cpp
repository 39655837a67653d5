/*
 * Checks that Crypt applied twice with the same key gives back the original text, that its output
 * depends on the key, and that enciphered text comes back unchanged through the settings store.
 * The samples cover the empty string, blanks, non-Latin and emoji text, characters used in
 * settings syntax, a run of one letter, and a 20000-character text.
 */
#include "TestEnvironment.h"

#include "platform/runtime/Crypt.h"
#include "platform/runtime/Registry.h"

#include <QRandomGenerator>

namespace {

const QString key = QStringLiteral("LAMP IS UP");

QStringList sampleTexts()
{
    QString longText;
    for (int i = 0; i < 20000; ++i)
        longText += QChar(u'a' + i % 26);
    return {QString(),
            QStringLiteral("secret"),
            QStringLiteral("  blanks at both ends  "),
            QStringLiteral("pässwörd ünïcødé ☃ 日本語 😀"),
            QStringLiteral("\\back\\slash \"quoted\" ;,=#[]"),
            QStringLiteral("aaaaaaaaaaaaaaaa"),
            longText};
}

} // namespace

class CryptTest : public TestEnvironment
{ };

TEST_F(CryptTest, IsItsOwnInverseAndHidesTheText)
{
    for (const QString& text : sampleTexts()) {
        const QString hidden = Crypt(text, key);
        EXPECT_EQ(Crypt(hidden, key), text) << text.left(40).toStdString();
        // Short texts, the empty one among them, are only checked for the round trip.
        if (text.size() > 3) {
            EXPECT_NE(hidden, text) << text.left(40).toStdString();
        }
    }
}

TEST_F(CryptTest, DependsOnTheKey)
{
    EXPECT_NE(Crypt(QStringLiteral("password"), key), Crypt(QStringLiteral("password"), QStringLiteral("OTHER KEY")));
}

TEST_F(CryptTest, EncipheredTextSurvivesTheSettingsFile)
{
    QStringList texts = sampleTexts();
    auto* random = QRandomGenerator::global();
    for (int n = 0; n < 50; ++n) {
        QString text;
        for (int i = 0; i < 30; ++i)
            text += QChar(static_cast<char16_t>(random->bounded(0x20, 0xD7FF)));
        texts += text;
    }
    for (int i = 0; i < texts.size(); ++i) {
        const QString name = QStringLiteral("Value%1").arg(i);
        EXPECT_TRUE(SetRTRegString(QStringLiteral("EMail Sample"), name, Crypt(texts.at(i), key)));
    }
    // Reading starts only after all values are written, so the values must coexist under one
    // subkey with distinct names.
    for (int i = 0; i < texts.size(); ++i) {
        const QString stored = QueryRTRegString(QStringLiteral("EMail Sample"), QStringLiteral("Value%1").arg(i));
        EXPECT_EQ(Crypt(stored, key), texts.at(i)) << "text " << i;
    }
}
