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
// As SafeAttachmentName for the name of a file the user attached, which is kept whole: up
// to 255 UTF-8 bytes, the longest name a file system takes.
ORVEX_EXPORT QString SafeOwnFileName(const QString& name);
// True when the name is a plain file name that SafeAttachmentName leaves as it is.
ORVEX_EXPORT bool IsSafeAttachmentName(const QString& name);
// The name of a store file for an attachment: prefix, then the safe form of the sender's
// name, cut (extension kept) so that the whole is a safe name of at most 200 bytes.
ORVEX_EXPORT QString SafeStoredName(const QString& prefix, const QString& senderName);
// True when the name is a plain file name the store may have written: a safe name of up
// to 255 bytes (earlier versions wrote the prefix in front of a full 200-byte name).
ORVEX_EXPORT bool IsSafeStoredName(const QString& name);
// A path inside folder for the safe form of name that no existing file takes: the name
// itself, else "stem (2).ext", "stem (3).ext" ...
ORVEX_EXPORT QString UniqueFilePath(const QString& folder, const QString& name);
