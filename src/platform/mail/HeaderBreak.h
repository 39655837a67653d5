#pragma once

#include <QByteArrayView>

// Where a message's header stops without the blank line that should end it: the offset of
// the first line that is neither a header field nor the continuation of one (a mailbox's
// "From " separator may be the first line; 0 when the text does not start with a header at
// all); -1 when the header ends with its blank line or runs to the end of head. A last line
// without its line end counts only when head is the whole message.
qsizetype MissingHeaderEnd(QByteArrayView head, bool wholeMessage);
