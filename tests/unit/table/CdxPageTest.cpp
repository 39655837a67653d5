// The compact leaf and branch page layouts, with every record-number width.
#include <gtest/gtest.h>

#include "platform/table/CdxPage.h"
#include "platform/table/TableError.h"

#include <QByteArray>

namespace {

// Builds a root leaf at offset 0xa00 by appending each entry at the end; keys are padded with
// spaces or cut to keyLength, so "" becomes all spaces.
CdxNode leafOf(int keyLength, const std::vector<std::pair<QByteArray, quint32>>& entries)
{
    CdxNode node;
    node.keyLength = keyLength;
    node.offset = 0xa00;
    node.root = true;
    for (const auto& [key, recNo] : entries)
        node.insert(node.count(), key.leftJustified(keyLength, ' ', true).constData(), recNo);
    return node;
}

} // namespace

TEST(CdxPageTest, LeavesRoundTripWithTheRecordNumberWidthTheyNeed)
{
    const struct
    {
        quint32 maxRecNo;
        int entryBytes;
    } cases[] = {{1, 3}, {65535, 3}, {65536, 4}, {16777215, 4}, {16777216, 5}, {0xFFFFFFFFu, 5}};
    for (const auto& c : cases) {
        // The duplicate key and the blank key must both survive the round trip unchanged.
        const CdxNode node = leafOf(13, {{"BOX0120240101", 7}, {"BOX0120240101", c.maxRecNo}, {"BOX02", 3}, {"", 2}});
        unsigned char page[CdxNode::PageSize];
        ASSERT_TRUE(CdxPage::encode(node, page));
        EXPECT_EQ(page[23], c.entryBytes) << c.maxRecNo;
        const CdxNode decoded = CdxPage::decode(page, node.offset, 13, QStringLiteral("T.CDX"));
        EXPECT_TRUE(decoded.leaf && decoded.root);
        EXPECT_EQ(decoded.keys, node.keys);
        EXPECT_EQ(decoded.recNos, node.recNos);
    }
}

TEST(CdxPageTest, BranchPagesHoldWholeKeysWithBigEndianNumbers)
{
    CdxNode node;
    node.leaf = false;
    node.keyLength = 5;
    node.offset = 0x400;
    node.left = 0x200;
    node.insert(0, "AAAAA", 0x01020304, 0x0c00);
    node.insert(1, "BBBBB", 9, 0x1000);
    unsigned char page[CdxNode::PageSize];
    ASSERT_TRUE(CdxPage::encode(node, page));
    // Only the first 12 + 13 + 4 bytes are compared, where 13 is the five key bytes plus the two
    // four-byte numbers each entry carries.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(page), 12 + 13 + 4).toHex(), QByteArray("0000020000020000ffffffff"
                                                                                         "4141414141"
                                                                                         "01020304"
                                                                                         "00000c00"
                                                                                         "42424242"));
    const CdxNode decoded = CdxPage::decode(page, node.offset, 5, QStringLiteral("T.CDX"));
    EXPECT_EQ(decoded.children, node.children);
    EXPECT_EQ(decoded.recNos, node.recNos);
    EXPECT_EQ(decoded.left, 0x200u);
    EXPECT_EQ(decoded.right, CdxNode::NoPage);
    EXPECT_EQ(CdxPage::branchCapacity(5), 38);
}

TEST(CdxPageTest, AFullLeafRefusesOneMoreKeyAndDamageIsReported)
{
    CdxNode node = leafOf(40, {});
    // Distinct 40-byte keys are appended until fits() says no, so the node ends with one key more
    // than the page can take.
    for (quint32 n = 1; CdxPage::fits(node); ++n)
        node.insert(node.count(), QByteArray::number(n * 7919).repeated(8).leftJustified(40, '.', true).constData(), n);
    unsigned char page[CdxNode::PageSize];
    EXPECT_FALSE(CdxPage::encode(node, page));
    node.erase(node.count() - 1);
    ASSERT_TRUE(CdxPage::encode(node, page));

    page[23] = 9; // no entry is nine bytes wide
    EXPECT_THROW(CdxPage::decode(page, 0x600, 40, QStringLiteral("T.CDX")), TableError);
    page[0] = 7; // not a page attribute
    EXPECT_THROW(CdxPage::decode(page, 0x600, 40, QStringLiteral("T.CDX")), TableError);
}
