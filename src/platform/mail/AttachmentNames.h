#pragma once

#include "platform/Export.h"

#include <QString>

// File names for attachments. The name of an attachment comes from its sender, so it is
// never used as given: it becomes a plain file name that stays inside the folder it is
// written to.

// The last path component of the sender's name without control characters, without the
// characters that Windows forbids in names (each becomes '_'), without leading and trailing
// blanks and dots; "attachment" when nothing is left; reserved device names (CON, NUL,
// COM1 ...) get a leading '_'; at most 200 UTF-8 bytes, the extension kept.
ORVEX_EXPORT QString SafeAttachmentName(const QString& senderName);
// True when the name is a plain file name that SafeAttachmentName leaves as it is.
ORVEX_EXPORT bool IsSafeAttachmentName(const QString& name);
// A path inside folder for the safe form of name that no existing file takes: the name
// itself, else "stem (2).ext", "stem (3).ext" ...
ORVEX_EXPORT QString UniqueFilePath(const QString& folder, const QString& name);
