#pragma once

// RFC 2047 encoded words in a raw header value (internal to this folder).

#include <QByteArray>

// The raw value with every run of adjacent encoded words (words apart only by blanks and
// line folds) replaced by one UTF-8 encoded word holding their joined text: the blanks
// between them vanish (RFC 2047 section 6.2), and a character whose bytes are split over
// two words of one charset comes out whole. Each word of the run is decoded on its own, so
// a padded base64 word never hides the words after it. Text outside encoded words stays
// as it is; folds become single blanks.
QByteArray JoinEncodedWords(const QByteArray& rawValue);
