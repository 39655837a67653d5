/*
 * Each icon class is a QIcon that loads, when constructed, the PNG of its own name from the
 * :/icons resource, so a window gets one of the shared icons simply by making an object of that
 * class.
 */
#include "common/Icons.h"

BOOK::BOOK()
    : QIcon(QStringLiteral(":/icons/BOOK.png"))
{
}

OPENBOOK::OPENBOOK()
    : QIcon(QStringLiteral(":/icons/OPENBOOK.png"))
{
}

READICO::READICO()
    : QIcon(QStringLiteral(":/icons/READICO.png"))
{
}

UNREADICO::UNREADICO()
    : QIcon(QStringLiteral(":/icons/UNREADICO.png"))
{
}

SENTICO::SENTICO()
    : QIcon(QStringLiteral(":/icons/SENTICO.png"))
{
}

BOX_ICON::BOX_ICON()
    : QIcon(QStringLiteral(":/icons/BOX_ICON.png"))
{
}

BOXTICK_ICON::BOXTICK_ICON()
    : QIcon(QStringLiteral(":/icons/BOXTICK_ICON.png"))
{
}

AAP_EMAIL_ICON::AAP_EMAIL_ICON()
    : QIcon(QStringLiteral(":/icons/AAP_EMAIL_ICON.png"))
{
}

letter_ico::letter_ico()
    : QIcon(QStringLiteral(":/icons/letter_ico.png"))
{
}
