// Draws the client's icons and the frames of its three progress clips.
//
//     DrawImages ICON_DIR FRAME_DIR
//
// writes ICON_DIR/NAME.png and ICON_DIR/NAME@2x.png for every icon, and
// FRAME_DIR/CLIP/NNN.png for every frame of every clip; make-images.sh turns the frames
// into the animated GIFs. The pictures are flat vector drawings on a 16-unit grid (32 for
// the window icon), so both sizes come from the same code.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Renders each icon and each clip frame with QPainter and saves them as PNG files. main walks a
// table of icons, and writeIcon paints each one twice, at scale 1 and 2, by scaling the painter
// over the same grid-unit drawing. It then walks a table of clips, and writeFrames paints a
// background and calls the clip's frame function once per frame with a time t running from 0
// towards 1. Every frame function follows one scheme: fixed end pictures, a dotted track between
// them, and a traveller whose position, lift and opacity come from t through ease and
// travelOpacity.
const QColor kBlue(0x2f, 0x6f, 0xeb);
const QColor kBlueDark(0x1d, 0x4e, 0xd8);
const QColor kBlueLight(0xdc, 0xe8, 0xff);
const QColor kSlate(0x5b, 0x6b, 0x82);
const QColor kSlateLight(0xc3, 0xcd, 0xdb);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kAmber(0xf5, 0xb7, 0x3b);
const QColor kAmberDark(0xd9, 0x93, 0x1a);
const QColor kAmberLight(0xff, 0xd9, 0x80);
const QColor kGreen(0x1f, 0xa0, 0x6a);

using Drawing = std::function<void(QPainter&)>;

// Round joins and caps keep polyline corners and line ends soft, which matters most on the short
// strokes of a 16-unit grid.
QPen pen(const QColor& colour, qreal width = 1.0)
{
    QPen p(colour, width);
    p.setJoinStyle(Qt::RoundJoin);
    p.setCapStyle(Qt::RoundCap);
    return p;
}

// ---- icons, in units of a 16 (or 32) grid -------------------------------------------

void closedFolder(QPainter& p)
{
    // Half-unit coordinates put a 1-unit stroke on pixel centres at scale 1, so the outline covers
    // whole pixels instead of blurring across two.
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(14.5, 5.0);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setPen(pen(kAmberDark));
    p.setBrush(kAmber);
    p.drawPath(back);
    // The highlight strip is drawn after the body and without a pen, so it lies on top of the fill
    // as a plain band.
    p.setPen(Qt::NoPen);
    p.setBrush(kAmberLight);
    p.drawRect(QRectF(2.0, 6.0, 12.0, 1.0));
}

void openFolder(QPainter& p)
{
    // This path is left open: the fill still closes it implicitly, but no stroke runs along the
    // closing edge, which the front panel covers anyway.
    QPainterPath back;
    back.moveTo(1.5, 13.5);
    back.lineTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(13.5, 5.0);
    back.lineTo(13.5, 7.5);
    p.setPen(pen(kAmberDark));
    p.setBrush(kAmberDark);
    p.drawPath(back);
    // The back, then the sheet, then the front are drawn in that order, so the front panel hides
    // the lower part of the sheet.
    p.setPen(pen(kSlateLight));
    p.setBrush(kPaper);
    p.drawRect(QRectF(3.5, 6.0, 9.0, 5.0));
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(4.0, 7.5);
    front.lineTo(15.0, 7.5);
    front.lineTo(12.5, 13.5);
    front.closeSubpath();
    p.setPen(pen(kAmberDark));
    p.setBrush(kAmber);
    p.drawPath(front);
}

void envelopeBody(QPainter& p, const QColor& fill, const QColor& line)
{
    p.setPen(pen(line));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1.5, 4.5, 13.0, 9.0), 1.2, 1.2);
}

void closedEnvelope(QPainter& p, const QColor& fill, const QColor& line)
{
    envelopeBody(p, fill, line);
    p.setPen(pen(line));
    p.setBrush(Qt::NoBrush);
    // The flap is an unfilled polyline drawn over the body, so only its V line shows.
    p.drawPolyline(QPolygonF({QPointF(2.0, 5.2), QPointF(8.0, 9.8), QPointF(14.0, 5.2)}));
}

void unreadMessage(QPainter& p)
{
    closedEnvelope(p, kBlueLight, kBlue);
    // The white pen rings the blue dot and separates it from the envelope outline it overlaps.
    p.setPen(pen(kPaper, 1.0));
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(13.0, 4.0), 2.6, 2.6);
}

void readMessage(QPainter& p)
{
    // The opened flap stands up behind the letter.
    QPainterPath flap;
    // The flap, letter and pocket are painted back to front; the pocket, drawn last, hides the
    // letter's lower half.
    flap.moveTo(1.5, 7.5);
    flap.lineTo(8.0, 2.0);
    flap.lineTo(14.5, 7.5);
    p.setPen(pen(kSlate));
    p.setBrush(QColor(0xee, 0xf1, 0xf6));
    p.drawPath(flap);
    p.setPen(pen(kSlateLight));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.0, 4.5, 8.0, 6.0));
    p.setPen(pen(kSlateLight, 0.8));
    p.drawLine(QPointF(5.5, 6.2), QPointF(10.5, 6.2));
    p.drawLine(QPointF(5.5, 7.8), QPointF(9.5, 7.8));
    QPainterPath pocket;
    pocket.moveTo(1.5, 7.5);
    pocket.lineTo(8.0, 11.5);
    pocket.lineTo(14.5, 7.5);
    pocket.lineTo(14.5, 13.5);
    pocket.lineTo(1.5, 13.5);
    pocket.closeSubpath();
    p.setPen(pen(kSlate));
    p.setBrush(QColor(0xf6, 0xf8, 0xfb));
    p.drawPath(pocket);
}

void sentMessage(QPainter& p)
{
    closedEnvelope(p, QColor(0xf6, 0xf8, 0xfb), kSlate);
    // A green arrow leaving to the right.
    p.setPen(pen(kPaper, 3.0));
    p.drawLine(QPointF(8.5, 12.0), QPointF(13.5, 12.0));
    p.setPen(pen(kGreen, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(8.5, 12.0), QPointF(14.0, 12.0));
    p.drawPolyline(QPolygonF({QPointF(11.8, 9.8), QPointF(14.2, 12.0), QPointF(11.8, 14.2)}));
}

void emptyBox(QPainter& p)
{
    p.setPen(pen(kSlate));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(2.5, 2.5, 11.0, 11.0), 2.0, 2.0);
}

void tickedBox(QPainter& p)
{
    p.setPen(pen(kBlueDark));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(2.5, 2.5, 11.0, 11.0), 2.0, 2.0);
    p.setPen(pen(kPaper, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(5.0, 8.2), QPointF(7.1, 10.3), QPointF(11.2, 5.8)}));
}

void windowIcon(QPainter& p)
{
    // The gradient runs from y 1 to 31 in grid units, matching the tile's top and bottom, so it
    // scales with the painter like the shapes.
    QLinearGradient tile(0, 1, 0, 31);
    tile.setColorAt(0, QColor(0x4f, 0x8d, 0xf7));
    tile.setColorAt(1, kBlueDark);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1.0, 1.0, 30.0, 30.0), 7.0, 7.0);
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(6.0, 9.5, 20.0, 14.0), 2.0, 2.0);
    p.setPen(pen(kBlue, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(7.5, 11.0), QPointF(16.0, 17.5), QPointF(24.5, 11.0)}));
}

// The Properties dialog's picture: a written letter half out of its envelope.
void letterIcon(QPainter& p)
{
    p.setPen(pen(kSlate, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(8.0, 3.5, 16.0, 18.0));
    p.setPen(pen(kSlateLight, 1.4));
    for (const qreal y : {8.0, 11.5, 15.0})
        p.drawLine(QPointF(11.0, y), QPointF(21.0, y));
    p.setPen(pen(kBlueDark, 1.4));
    p.setBrush(kBlueLight);
    p.drawPolygon(QPolygonF(
        {QPointF(3.5, 14.0), QPointF(16.0, 22.0), QPointF(28.5, 14.0), QPointF(28.5, 28.5), QPointF(3.5, 28.5)}));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(3.5, 28.5), QPointF(13.5, 20.5)}));
    p.drawPolyline(QPolygonF({QPointF(28.5, 28.5), QPointF(18.5, 20.5)}));
}

bool writeIcon(const QString& folder, const QString& name, int grid, const Drawing& draw)
{
    // Each icon gives two files: grid 16 gives 16×16 and 32×32 pixels, grid 32 gives 32×32 and
    // 64×64.
    for (int scale : {1, 2}) {
        QImage image(grid * scale, grid * scale, QImage::Format_ARGB32_Premultiplied);
        // A QImage starts with undefined pixels, so it is cleared to transparent before anything
        // is drawn.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        draw(painter);
        // The painter is ended before saving, so every stroke has reached the image.
        painter.end();
        const QString file = folder + QLatin1Char('/') + name + (scale == 2 ? QStringLiteral("@2x") : QString()) +
                             QStringLiteral(".png");
        // Painting uses the premultiplied format; the image is converted to plain ARGB32 for the
        // file. The first failed save stops the loop, and the 1× file may already exist by then.
        if (!image.convertToFormat(QImage::Format_ARGB32).save(file, "PNG", 9))
            return false;
    }
    return true;
}

// ---- clips, in pixels -------------------------------------------------------------

// 0..1 with a gentle start and end.
qreal ease(qreal t)
{
    // This is a smoothstep curve with zero slope at both ends. For example, ease(0) = 0,
    // ease(0.25) = 0.15625, ease(0.5) = 0.5 and ease(1) = 1.
    return t * t * (3.0 - 2.0 * t);
}

void clipBackground(QPainter& p, const QSize& size)
{
    QLinearGradient panel(0, 0, 0, size.height());
    panel.setColorAt(0, QColor(0xf7, 0xf9, 0xfc));
    panel.setColorAt(1, QColor(0xea, 0xef, 0xf6));
    p.setPen(Qt::NoPen);
    p.setBrush(panel);
    p.drawRect(QRect(QPoint(0, 0), size));
    p.setPen(pen(QColor(0xd3, 0xdc, 0xe8)));
    p.setBrush(Qt::NoBrush);
    // The border rectangle starts at 0.5 and is one pixel smaller than the image, so its 1-pixel
    // stroke falls exactly on the outermost row and column of pixels.
    p.drawRect(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0));
}

void dottedTrack(QPainter& p, qreal from, qreal to, qreal y)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kSlateLight);
    // Dots are placed every 9 pixels from `from`, up to `to` but never past it. For example,
    // 74..198 gives 14 dots, at 74, 83, …, 191.
    for (qreal x = from; x <= to; x += 9.0)
        p.drawEllipse(QPointF(x, y), 1.4, 1.4);
}

void cloud(QPainter& p, const QPointF& centre)
{
    QPainterPath shape;
    // Winding fill plus simplified() merges the overlapping ellipses and bar into one outline, so
    // only the outer edge of the cloud is stroked.
    shape.setFillRule(Qt::WindingFill);
    shape.addEllipse(centre + QPointF(-11, 2), 9, 8);
    shape.addEllipse(centre + QPointF(0, -4), 11, 11);
    shape.addEllipse(centre + QPointF(11, 2), 9, 8);
    shape.addRoundedRect(QRectF(centre.x() - 19, centre.y() + 1, 38, 9), 4.5, 4.5);
    p.setPen(pen(kBlue, 1.5));
    p.setBrush(kBlueLight);
    p.drawPath(shape.simplified());
}

void tray(QPainter& p, const QPointF& centre)
{
    QPainterPath shape;
    shape.moveTo(centre + QPointF(-18, -2));
    shape.lineTo(centre + QPointF(-13, -12));
    shape.lineTo(centre + QPointF(13, -12));
    shape.lineTo(centre + QPointF(18, -2));
    shape.lineTo(centre + QPointF(18, 10));
    shape.lineTo(centre + QPointF(-18, 10));
    shape.closeSubpath();
    p.setPen(pen(kSlate, 1.5));
    p.setBrush(kPaper);
    p.drawPath(shape);
    QPainterPath well;
    // The well repeats the lower body but dips between x −7 and 7 at its top. Painted light blue
    // over the white body, it shows the tray's recess.
    well.moveTo(centre + QPointF(-18, -2));
    well.lineTo(centre + QPointF(-7, -2));
    well.lineTo(centre + QPointF(-5, 2));
    well.lineTo(centre + QPointF(5, 2));
    well.lineTo(centre + QPointF(7, -2));
    well.lineTo(centre + QPointF(18, -2));
    well.lineTo(centre + QPointF(18, 10));
    well.lineTo(centre + QPointF(-18, 10));
    well.closeSubpath();
    p.setBrush(kBlueLight);
    p.drawPath(well);
}

void laptop(QPainter& p, const QPointF& centre)
{
    p.setPen(pen(kSlate, 1.5));
    p.setBrush(kPaper);
    // The screen frame, an inset screen face without a pen, and a wider base bar below it are
    // drawn in that order.
    p.drawRoundedRect(QRectF(centre.x() - 15, centre.y() - 13, 30, 19), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlueLight);
    p.drawRect(QRectF(centre.x() - 12, centre.y() - 10, 24, 13));
    p.setPen(pen(kSlate, 1.5));
    p.setBrush(kSlateLight);
    p.drawRoundedRect(QRectF(centre.x() - 20, centre.y() + 6, 40, 4), 2, 2);
}

void folder(QPainter& p, const QPointF& centre, bool open)
{
    p.save();
    // The 16-unit folder icon is doubled to 32 pixels and shifted so that its centre lands on
    // `centre`.
    p.translate(centre - QPointF(16, 16));
    p.scale(2, 2);
    if (open)
        openFolder(p);
    else
        closedFolder(p);
    p.restore();
}

void flyingEnvelope(QPainter& p, const QPointF& centre, qreal opacity)
{
    // save/restore keeps this opacity and translation from reaching the drawings that follow.
    p.save();
    p.setOpacity(opacity);
    // The offset is half of the 22×16 envelope, so `centre` is its middle.
    p.translate(centre - QPointF(11, 8));
    p.setPen(pen(kBlueDark, 1.3));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(0.5, 0.5, 21, 15), 2, 2);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(1.5, 1.8), QPointF(11, 9), QPointF(20.5, 1.8)}));
    p.restore();
}

void paperPlane(QPainter& p, const QPointF& centre, qreal opacity, qreal tilt)
{
    p.save();
    p.setOpacity(opacity);
    p.translate(centre);
    // The tilt is in degrees, about the centre. With y pointing down, a negative tilt raises the
    // nose at (12, 0).
    p.rotate(tilt);
    QPainterPath wing;
    wing.moveTo(12, 0);
    wing.lineTo(-11, -9);
    wing.lineTo(-5, 0);
    wing.lineTo(-11, 9);
    wing.closeSubpath();
    p.setPen(pen(kBlueDark, 1.3));
    p.setBrush(kPaper);
    p.drawPath(wing);
    p.drawLine(QPointF(-5, 0), QPointF(12, 0));
    p.restore();
}

void flyingPage(QPainter& p, const QPointF& centre, qreal opacity)
{
    p.save();
    p.setOpacity(opacity);
    p.translate(centre - QPointF(8, 10));
    QPainterPath sheet;
    sheet.moveTo(0.5, 0.5);
    sheet.lineTo(11, 0.5);
    sheet.lineTo(15.5, 5);
    sheet.lineTo(15.5, 19.5);
    sheet.lineTo(0.5, 19.5);
    sheet.closeSubpath();
    p.setPen(pen(kSlate, 1.2));
    p.setBrush(kPaper);
    p.drawPath(sheet);
    // The polyline draws the fold of the cut top-right corner.
    p.drawPolyline(QPolygonF({QPointF(11, 0.5), QPointF(11, 5), QPointF(15.5, 5)}));
    p.setPen(pen(kBlue, 1.2));
    for (qreal y : {8.5, 11.5, 14.5})
        p.drawLine(QPointF(3.5, y), QPointF(12.5, y));
    p.restore();
}

// Opacity of a traveller at t: fades in after leaving and out before arriving.
qreal travelOpacity(qreal t)
{
    // The traveller is fully opaque except within 0.15 of either end. For example, t = 0 gives 0,
    // t = 0.075 gives 0.5, t = 0.5 gives 1 and t = 0.94 gives 0.4.
    return std::min({1.0, t / 0.15, (1.0 - t) / 0.15});
}

// One animation: the output folder name, the frame size in pixels, the frame count, and a function
// that draws the frame at time t on top of the background.
struct Clip
{
    const char* name;
    QSize size;
    int frames;
    std::function<void(QPainter&, qreal)> draw;
};

void receiveFrame(QPainter& p, qreal t)
{
    const QPointF from(44, 30), to(228, 33);
    dottedTrack(p, 74, 198, 30);
    cloud(p, from);
    tray(p, to);
    const qreal s = ease(t);
    // The envelope travels 26 pixels in from each end. x = 70 + 132·s, so it runs from 70 at s = 0
    // towards 202. y rises from 30 to 21 at s = 0.5 and comes back down.
    const QPointF at(from.x() + 26 + (to.x() - from.x() - 52) * s, 30 - 9 * std::sin(M_PI * s));
    flyingEnvelope(p, at, travelOpacity(t));
}

void sendFrame(QPainter& p, qreal t)
{
    const QPointF from(40, 32), to(226, 30);
    dottedTrack(p, 70, 196, 30);
    laptop(p, from);
    cloud(p, to);
    const qreal s = ease(t);
    const qreal lift = 9 * std::sin(M_PI * s);
    const QPointF at(from.x() + 28 + (to.x() - from.x() - 56) * s, 30 - lift);
    // The tilt runs from −18° (nose up) through 0 at mid-flight to +18° (nose down) as the plane
    // nears the cloud, and x = 68 + 130·s.
    paperPlane(p, at, travelOpacity(t), -18 * std::cos(M_PI * s));
}

void copyFrame(QPainter& p, qreal t)
{
    const QPointF from(44, 32), to(228, 32);
    dottedTrack(p, 72, 200, 34);
    folder(p, from, true);
    // The destination folder shows open once t > 0.8. With 26 frames that is frames 21 to 25,
    // since 21/26 ≈ 0.81.
    folder(p, to, t > 0.8);
    const qreal s = ease(t);
    const QPointF at(from.x() + 22 + (to.x() - from.x() - 44) * s, 30 - 14 * std::sin(M_PI * s));
    flyingPage(p, at, travelOpacity(t));
}

bool writeFrames(const QString& folder, const Clip& clip)
{
    const QString clipFolder = folder + QLatin1Char('/') + QString::fromLatin1(clip.name);
    if (!QDir().mkpath(clipFolder))
        return false;
    for (int i = 0; i < clip.frames; ++i) {
        // RGB32 without alpha is enough, because clipBackground covers every pixel before the
        // frame is drawn.
        QImage image(clip.size, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        clipBackground(painter, clip.size);
        // t = i / frames never reaches 1. For example, frame 25 of 26 has t ≈ 0.96, so the last
        // frame differs from the first and the clip can loop.
        clip.draw(painter, qreal(i) / clip.frames);
        painter.end();
        // The frame number is padded to three digits, as in 007.png, so the files sort in frame
        // order.
        if (!image.save(clipFolder + QStringLiteral("/%1.png").arg(i, 3, 10, QLatin1Char('0')), "PNG"))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // A wrong argument count exits with 2; any folder or file failure below exits with 1 and stops
    // at that point, leaving the files already written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: DrawImages ICON_DIR FRAME_DIR\n");
        return 2;
    }
    const QString icons = QString::fromLocal8Bit(argv[1]);
    const QString frames = QString::fromLocal8Bit(argv[2]);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(icons) || !QDir().mkpath(frames))
        return 1;

    // Each entry gives the output file base name, the grid size the drawing was made for (16 or
    // 32), and the drawing itself.
    const struct
    {
        const char* name;
        int grid;
        Drawing draw;
    } iconList[] = {
        {"BOOK", 16, closedFolder},       {"OPENBOOK", 16, openFolder},       {"READICO", 16, readMessage},
        {"UNREADICO", 16, unreadMessage}, {"SENTICO", 16, sentMessage},       {"BOX_ICON", 16, emptyBox},
        {"BOXTICK_ICON", 16, tickedBox},  {"AAP_EMAIL_ICON", 32, windowIcon}, {"letter_ico", 32, letterIcon},
    };
    for (const auto& icon : iconList) {
        if (!writeIcon(icons, QString::fromLatin1(icon.name), icon.grid, icon.draw))
            return 1;
    }

    const Clip clips[] = {
        {"FileCopyAVI", QSize(272, 60), 26, copyFrame},
        {"WebReceiveAVI", QSize(272, 60), 31, receiveFrame},
        {"WebSendAVI", QSize(270, 60), 26, sendFrame},
    };
    for (const Clip& clip : clips) {
        if (!writeFrames(frames, clip))
            return 1;
    }
    return 0;
}
