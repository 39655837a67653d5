#pragma once

#include "platform/mail/GMimeSupport.h"

#include <QString>

// The text of a leaf part (internal to this folder), as gmime::decodeText reads its decoded
// content: the declared charset when known, else UTF-8 when the content is valid UTF-8,
// else Windows-1252 (Latin-1 for its gaps); LF line ends, no NUL characters. complete, when
// given, says whether the whole encoded text decoded (see PartDecoder::Complete).
//
// The content is read in pieces, never held whole, into a text reserved once at its final
// size: a text part of N bytes costs about the 2N bytes of the text it becomes. UTF-8 (and
// ASCII) text is read in one pass that also settles the line ends.
QString PartText(GMimePart* part, bool* complete = nullptr);
