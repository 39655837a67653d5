/*
 * Checks each icon function in turn. Each icon must be non-null and match its resource PNG in
 * size. A double-size @2x PNG must also exist. The icon must render to the same pixels as its PNG,
 * be partly visible, and differ from every icon checked before it.
 */
#include "TestEnvironment.h"

#include "common/Icons.h"

#include <QImage>

namespace {

struct IconCase
{
    const char* name;
    QIcon icon;
    int size;
};

// How many pixels of the image can be seen.
int visiblePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(IconsTest, EveryIconLoadsAPictureOfItsSize)
{
    const IconCase icons[] = {
        {"BOOK", BOOK(), 16},
        {"OPENBOOK", OPENBOOK(), 16},
        {"READICO", READICO(), 16},
        {"UNREADICO", UNREADICO(), 16},
        {"SENTICO", SENTICO(), 16},
        {"BOX_ICON", BOX_ICON(), 16},
        {"BOXTICK_ICON", BOXTICK_ICON(), 16},
        {"AAP_EMAIL_ICON", AAP_EMAIL_ICON(), 32},
        {"letter_ico", letter_ico(), 32},
    };
    QList<QImage> seen;
    for (const IconCase& c : icons) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.icon.isNull());
        const QImage image(QStringLiteral(":/icons/%1.png").arg(QString::fromLatin1(c.name)));
        ASSERT_EQ(image.size(), QSize(c.size, c.size));
        EXPECT_EQ(QImage(QStringLiteral(":/icons/%1@2x.png").arg(QString::fromLatin1(c.name))).size(),
                  QSize(2 * c.size, 2 * c.size));
        // Both images are converted to ARGB32 first, so a different stored pixel format alone
        // cannot fail the comparison.
        EXPECT_EQ(c.icon.pixmap(c.size).toImage().convertToFormat(QImage::Format_ARGB32),
                  image.convertToFormat(QImage::Format_ARGB32));
        // More than a fifth must be visible, in whole pixels. A 16-pixel icon needs over 51 of its
        // 256 pixels, and a 32-pixel icon over 204 of 1024.
        EXPECT_GT(visiblePixels(image), c.size * c.size / 5);
        EXPECT_FALSE(seen.contains(image)) << "every icon is a picture of its own";
        seen << image;
    }
}
