#pragma once

#include "platform/Export.h"
#include "platform/table/DbTypes.h"

#include <QList>
#include <QString>

// The tables of the data directory, as the host creates them on its first run: the
// client itself only opens them.
//
// EMAIL.DBF (with EMAIL.FPT and EMAIL.CDX), tag BOXDATE on BOXID+DTOS(E_DATE):
//   BOXID C(5), E_DATE D, E_TIME C(8), E_USER C(10), E_TO C(160), E_FROM C(128),
//   E_UNREAD L, E_SUBJECT C(254), E_PRIORITY N(1), E_SIZE N(10), E_HEADER M, E_BODY M,
//   E_BODYHTML M, E_ATCH L, E_ATTACHS M, E_SENT L
// CONTACTS.DBF (with CONTACTS.CDX), tag CONTACT on CONTACT:
//   CONTACT C(60), COMPANY C(60), STREET C(60), CITY C(40), STATE C(30), PHONE C(30),
//   FAX C(30), MOBILE C(30), EMAIL C(100)
// Character widths count bytes of UTF-8 text.
ORVEX_EXPORT QList<DbFieldSpec> EmailTableFields();
ORVEX_EXPORT QList<DbTagSpec> EmailTableTags();
ORVEX_EXPORT QList<DbFieldSpec> ContactsTableFields();
ORVEX_EXPORT QList<DbTagSpec> ContactsTableTags();

// Creates EMAIL.DBF and CONTACTS.DBF with their memo and index files in folder, each
// only when its table is missing. False when one could not be created; the reason went
// to the table layer's error handler.
ORVEX_EXPORT [[nodiscard]] bool CreateMissingDataFiles(const QString& folder);

// Shows every error of the table layer to the user in the GUI library's error box.
ORVEX_EXPORT void ShowTableErrorsToUser();
