#pragma once

#include "platform/Export.h"

#include <QString>
#include <QStringList>

// Address lists as people type them and as the address book builds them:
// "\"Smith, Ann\" <ann@x.org>; bob@y.org". Commas and semicolons inside quotes, angle
// brackets or comments do not separate addresses. Every single address comes back in
// display form: the bare address, or the name and the address in angle brackets, the name
// quoted when it holds characters that would otherwise split or confuse the list.

ORVEX_EXPORT QStringList SplitAddressList(const QString& text);
// Joins single addresses with ", " for display; SplitAddressList reads the result back.
ORVEX_EXPORT QString AddressListText(const QStringList& addresses);
// One address in display form from its parts.
ORVEX_EXPORT QString FormatAddress(const QString& name, const QString& address);
// The display name (empty when there is none) and the bare address of one single address.
ORVEX_EXPORT QString AddressName(const QString& single);
ORVEX_EXPORT QString AddressMailbox(const QString& single);
// Both at once, for the price of one reading of the address.
ORVEX_EXPORT void SplitAddress(const QString& single, QString* name, QString* mailbox);
