#pragma once

#include "platform/Export.h"

#include <QString>

// Text rules of the address book.

// One address for an address list: "\"name\" <address>", or the bare address when the
// name is empty.
ORVEX_EXPORT QString ContactAddress(const QString& name, const QString& address);
// The list with one more address: "list; address", or the address alone when the list
// is blank.
ORVEX_EXPORT QString AppendAddress(const QString& list, const QString& address);
