#pragma once

#include "platform/Export.h"

#include <QIcon>

// The nine icons the windows share, each loaded from the icon resource of its own name
// (":/icons/NAME.png", with a NAME@2x.png for high-density screens).

// Folder tree, image 1: a folder.
class ORVEX_EXPORT BOOK : public QIcon
{
public:
    BOOK();
};

// Folder tree, image 2: an open folder.
class ORVEX_EXPORT OPENBOOK : public QIcon
{
public:
    OPENBOOK();
};

// Message list, image 1: a read message.
class ORVEX_EXPORT READICO : public QIcon
{
public:
    READICO();
};

// Message list, image 2: an unread message.
class ORVEX_EXPORT UNREADICO : public QIcon
{
public:
    UNREADICO();
};

// Message list, image 3: a sent message.
class ORVEX_EXPORT SENTICO : public QIcon
{
public:
    SENTICO();
};

// Header list of the header inspection, image 1: an unticked box.
class ORVEX_EXPORT BOX_ICON : public QIcon
{
public:
    BOX_ICON();
};

// Header list of the header inspection, image 2: a ticked box.
class ORVEX_EXPORT BOXTICK_ICON : public QIcon
{
public:
    BOXTICK_ICON();
};

// The 32x32 window icon of the main, compose and display windows and of the dialogs.
class ORVEX_EXPORT AAP_EMAIL_ICON : public QIcon
{
public:
    AAP_EMAIL_ICON();
};

// The picture at the top of the Properties dialog: a letter.
class ORVEX_EXPORT letter_ico : public QIcon
{
public:
    letter_ico();
};
