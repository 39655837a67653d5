#pragma once

#include "platform/Export.h"

#include <QString>
#include <QVariant>

#include <array>

// Slot numbers of the settings array, in the order of their registry values.
enum UserSlot : int {
    SlotEmailAddress = 1,    // Email_Address, text
    SlotSmtpServer = 2,      // Email_SmtpServer, text
    SlotPopServer = 3,       // Email_PopServer, text ("host" or "host:port")
    SlotFullName = 4,        // Email_Fullname, text
    SlotAccount = 5,         // Email_Account, text
    SlotPassword = 6,        // Email_Password, text (deciphered)
    SlotDirectory = 7,       // Email_Directory, text ending in the separator
    SlotInspectHeaders = 8,  // Email_InspectPopHeaders, switch
    SlotDeleteDownloads = 9, // Email_DeleteDownloads, switch
    SlotCheckDelay = 10,     // Email_CheckDelay, minutes
    SlotSmtpAuth = 11,       // Email_SmtpAuthentication, switch
    SlotSmtpUserName = 12,   // Email_SmtpUserName, text
    SlotSmtpPassword = 13,   // Email_SmtpPassword, text (deciphered)
    SlotStartupInbox = 14,   // Email_StartupInbox, switch
    SlotSmtpPort = 15,       // SmtpPort, number
};

// The module-wide settings array: fifteen typed slots numbered from 1, empty until
// SetUserInfo (settings/UserInfo.h) has run once. Every layer above this one reads it.
class ORVEX_EXPORT UserSettings
{
public:
    static constexpr int SlotCount = 15;

    bool isEmpty() const { return !m_filled; }
    QVariant at(int slot) const;
    QString text(int slot) const { return at(slot).toString(); }
    bool flag(int slot) const { return at(slot).toBool(); }
    quint32 number(int slot) const { return at(slot).toUInt(); }

    void set(int slot, const QVariant& value);
    void clear();

private:
    std::array<QVariant, SlotCount> m_slots;
    bool m_filled = false;
};

ORVEX_EXPORT extern UserSettings UserInfo;
