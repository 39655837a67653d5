/*
 * Tests MailTreeView's CustomDraw both as returned values and as painted pixels.
 * CustomDrawAnswersEveryStage feeds a record for each paint stage and item state, then checks the
 * result code and both colours. The other tests build a folder tree, grab its viewport and sample
 * each row's pixels. FolderTree is a template so that LoudTreeView, which overrides CustomDraw,
 * can be painted the same way. That shows the painter takes its colours from CustomDraw.
 */
#include "TestEnvironment.h"

#include "common/Icons.h"
#include "common/MailTreeView.h"

#include <QImage>

#include <QTreeWidgetItem>
#include <algorithm>
#include <cstdlib>

namespace {

using Record = MailTreeView::CustomDrawRecord;

const QColor kPaleCyan(190, 255, 255);
const QColor kNavy(0, 0, 128);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

// A tree that paints its unselected items red on yellow.
class LoudTreeView : public MailTreeView
{
public:
    int CustomDraw(Record& record) override
    {
        const int result = MailTreeView::CustomDraw(record);
        // The base runs first so its result code is kept. Only unselected items at the item
        // pre-paint stage are recoloured, so selected rows keep the base's white on navy.
        if (record.drawStage == ItemPrePaint && !(record.itemState & SelectedState)) {
            record.textColor = Qt::red;
            record.textBackground = Qt::yellow;
        }
        return result;
    }
};

// The folder tree as the main window builds it: a root and the four mailboxes, on pale
// cyan unless told otherwise.
template <typename Tree = MailTreeView> class FolderTree
{
public:
    explicit FolderTree(bool paleCyanBase = true)
    {
        tree.setHeaderHidden(true);
        // With paleCyanBase false the palette keeps its default Base.
        // ItemsArePaintedWithTheColoursCustomDrawGives uses this to show the pale cyan comes from
        // CustomDraw, not the palette.
        if (paleCyanBase) {
            QPalette colours = tree.palette();
            colours.setColor(QPalette::Base, MailTreeView::FolderBackground());
            tree.setPalette(colours);
        }
        auto* root = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Orvex Mail")});
        root->setIcon(0, BOOK());
        for (const char* name : {"Inbox", "Outbox", "Deleted", "Sent Items"}) {
            auto* box = new QTreeWidgetItem(root, QStringList{QString::fromLatin1(name)});
            box->setIcon(0, BOOK());
            boxes << box;
        }
        tree.expandAll();
        // The fixed size keeps the root and all four expanded mailbox rows inside the viewport, so
        // each row has pixels to sample.
        tree.resize(240, 220);
        tree.show();
    }

    QImage picture() { return tree.viewport()->grab().toImage(); }

    // The colour of the item's row right of its name.
    QColor background(const QImage& image, QTreeWidgetItem* item) const
    {
        const QRect row = tree.visualItemRect(item);
        // Samples 4 pixels in from the row's right edge at mid-height, away from the icon and name
        // at its left.
        return image.pixelColor(row.right() - 4, row.center().y());
    }

    // How many pixels of the item's row come within a small distance of this colour
    // (letters are smoothed at their edges).
    int pixelsOf(const QImage& image, QTreeWidgetItem* item, const QColor& colour) const
    {
        const QRect row = tree.visualItemRect(item);
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The distance is the largest difference over the three channels. With the limit
                // of 48, smoothed letter edges still count; for example, (30, 30, 30) is within 30
                // of black.
                const int distance =
                    std::max({std::abs(pixel.red() - colour.red()), std::abs(pixel.green() - colour.green()),
                              std::abs(pixel.blue() - colour.blue())});
                count += distance <= 48 ? 1 : 0;
            }
        }
        return count;
    }

    Tree tree;
    QList<QTreeWidgetItem*> boxes;
};

class MailTreeViewTest : public TestEnvironment
{ };

} // namespace

TEST_F(MailTreeViewTest, CustomDrawAnswersEveryStage)
{
    struct Case
    {
        quint32 stage;
        quint32 state;
        int result;
        QColor text;
        QColor background;
    };
    const QColor untouched(1, 2, 3);
    // Focus alone changes nothing, and only SelectedState gives white on navy. The raw stage
    // values at the end check that stages other than the two pre-paints return DoDefault and leave
    // the colours alone, even for a selected item.
    const Case cases[] = {
        {MailTreeView::PrePaint, 0, MailTreeView::NotifyItemDraw, untouched, untouched},
        {MailTreeView::ItemPrePaint, 0, MailTreeView::DoDefault, kBlack, kPaleCyan},
        {MailTreeView::ItemPrePaint, MailTreeView::SelectedState, MailTreeView::DoDefault, kWhite, kNavy},
        {MailTreeView::ItemPrePaint, MailTreeView::FocusState, MailTreeView::DoDefault, kBlack, kPaleCyan},
        {MailTreeView::ItemPrePaint, MailTreeView::SelectedState | MailTreeView::FocusState, MailTreeView::DoDefault,
         kWhite, kNavy},
        {0x2, MailTreeView::SelectedState, MailTreeView::DoDefault, untouched, untouched},     // post-paint
        {0x10002, MailTreeView::SelectedState, MailTreeView::DoDefault, untouched, untouched}, // item post-paint
    };
    MailTreeView tree;
    for (const Case& c : cases) {
        // Both colours start at an unlikely value, so a stage that leaves them alone can be told
        // apart from one that sets them.
        Record record{c.stage, c.state, untouched, untouched};
        EXPECT_EQ(tree.CustomDraw(record), c.result) << std::hex << c.stage << " " << c.state;
        EXPECT_EQ(record.textColor, c.text) << std::hex << c.stage << " " << c.state;
        EXPECT_EQ(record.textBackground, c.background) << std::hex << c.stage << " " << c.state;
    }
}

TEST_F(MailTreeViewTest, SelectedFolderIsWhiteOnNavyAndTheOthersBlackOnPaleCyan)
{
    FolderTree<> folders;
    folders.tree.setCurrentItem(folders.boxes[0]);
    QImage image = folders.picture();
    EXPECT_EQ(folders.background(image, folders.boxes[0]), kNavy);
    EXPECT_GT(folders.pixelsOf(image, folders.boxes[0], kWhite), 10) << "white letters";
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(folders.background(image, folders.boxes[i]), kPaleCyan) << i;
        EXPECT_GT(folders.pixelsOf(image, folders.boxes[i], kBlack), 10) << "black letters " << i;
        // No navy pixels at all in an unselected row shows the selection colour does not spill
        // into it.
        EXPECT_EQ(folders.pixelsOf(image, folders.boxes[i], kNavy), 0) << i;
    }

    // Selecting another folder moves the navy to it.
    folders.tree.setCurrentItem(folders.boxes[2]);
    image = folders.picture();
    EXPECT_EQ(folders.background(image, folders.boxes[0]), kPaleCyan);
    EXPECT_EQ(folders.pixelsOf(image, folders.boxes[0], kNavy), 0);
    EXPECT_GT(folders.pixelsOf(image, folders.boxes[0], kBlack), 10);
    EXPECT_EQ(folders.background(image, folders.boxes[2]), kNavy);
    EXPECT_GT(folders.pixelsOf(image, folders.boxes[2], kWhite), 10);

    // The colours stay while the tree has no focus.
    folders.tree.clearFocus();
    image = folders.picture();
    EXPECT_EQ(folders.background(image, folders.boxes[2]), kNavy);
}

TEST_F(MailTreeViewTest, ItemsArePaintedWithTheColoursCustomDrawGives)
{
    // Without the window's pale cyan the items still stand on it.
    FolderTree<> plain(false);
    plain.tree.setCurrentItem(plain.boxes[3]);
    QImage image = plain.picture();
    EXPECT_EQ(plain.background(image, plain.boxes[0]), kPaleCyan);
    EXPECT_EQ(plain.background(image, plain.boxes[3]), kNavy);

    FolderTree<LoudTreeView> loud;
    loud.tree.setCurrentItem(loud.boxes[1]);
    image = loud.picture();
    EXPECT_EQ(loud.background(image, loud.boxes[0]), QColor(Qt::yellow));
    EXPECT_GT(loud.pixelsOf(image, loud.boxes[0], Qt::red), 10);
    // No near-black pixels shows the base's black letters were replaced by the red, not drawn
    // beneath it.
    EXPECT_EQ(loud.pixelsOf(image, loud.boxes[0], kBlack), 0);
    // The selected row stays navy because LoudTreeView leaves selected items to the base.
    EXPECT_EQ(loud.background(image, loud.boxes[1]), kNavy);
}
