// The rules of the mailbox service, the same for the table and the in-memory mailbox.
#include "StoreFixture.h"

#include "store/MemoryMailbox.h"
#include "store/TableMailbox.h"

#include <functional>

namespace {

// Runs every test once per parameter value: "table" builds a TableMailbox on the fixture's
// EmailStore, and any other value builds the in-memory one, so both must keep the same rules.
class MailboxTest : public StoreFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        // The base setup comes first because it creates the store and the MailStorage that
        // TableMailbox and letter() rely on.
        StoreFixture::SetUp();
        if (QLatin1String(GetParam()) == QLatin1String("table"))
            m_mailbox = std::make_unique<TableMailbox>(&store());
        else
            m_mailbox = std::make_unique<MemoryMailbox>();
    }
    void TearDown() override
    {
        // The mailbox is released before the base teardown, which destroys the store a
        // TableMailbox was given a pointer to.
        m_mailbox.reset();
        StoreFixture::TearDown();
    }

    Mailbox& mailbox() { return *m_mailbox; }

    // Builds a new outgoing message through MailStorage, so it needs the fixture's storage, which
    // SetUp sets and TearDown clears; the body always ends in a newline.
    CEmail letter(const QString& subject)
    {
        CEmail email = MailStorage->CreateNewEmail();
        email.SetFrom(QStringLiteral("Ann <ann@x.org>"));
        email.SetDestList(QStringLiteral("bob@y.org"));
        email.SetSubject(subject);
        email.SetBody(QStringLiteral("Body of ") + subject + QLatin1Char('\n'));
        return email;
    }
    // A message as it comes from a server.
    static CEmail arrived(const QString& subject)
    {
        return CEmail("From: Ann <ann@x.org>\r\nTo: bob@y.org\r\nSubject: " + subject.toUtf8() + "\r\n\r\nBody\r\n",
                      MailStorage);
    }
    MessageRef received(const QString& subject)
    {
        CEmail email = arrived(subject);
        const MessageRef ref = mailbox().AddReceived(email);
        // EXPECT rather than ASSERT: a refused add fails the test but still hands back the null
        // ref, with the mailbox's LastError as the failure message.
        EXPECT_FALSE(ref.IsNull()) << mailbox().LastError().toStdString();
        return ref;
    }
    MessageRef queued(const QString& subject)
    {
        CEmail email = letter(subject);
        const MessageRef ref = mailbox().Queue(email);
        EXPECT_FALSE(ref.IsNull()) << mailbox().LastError().toStdString();
        return ref;
    }
    QString subjectOf(MessageRef ref)
    {
        CEmail email;
        // Any result but Done reads as "<gone>", so lists and lookups can be compared as plain
        // strings.
        return mailbox().Read(ref, email) == MailboxResult::Done ? email.Subject() : QStringLiteral("<gone>");
    }
    QStringList subjectsIn(const QString& box)
    {
        QStringList subjects;
        for (const MessageRef& ref : mailbox().List(box))
            subjects << subjectOf(ref);
        return subjects;
    }
    QString boxOf(MessageRef ref)
    {
        const std::optional<MessageFacts> facts = mailbox().Facts(ref);
        return facts ? facts->box : QStringLiteral("<gone>");
    }

private:
    std::unique_ptr<Mailbox> m_mailbox;
};

TEST_P(MailboxTest, AddedMessagesAreListedInTheirBoxInTheOrderAdded)
{
    // The queued message between the two received ones checks two things: the Outbox is listed
    // apart, and the Inbox keeps the order of adding, giving {"one", "two"}.
    const MessageRef one = received(QStringLiteral("one"));
    const MessageRef out = queued(QStringLiteral("out"));
    received(QStringLiteral("two"));
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "two"}));
    EXPECT_EQ(subjectsIn(MailboxCode::Outbox), QStringList{"out"});
    EXPECT_TRUE(mailbox().List(MailboxCode::Deleted).isEmpty());
    // At looks a ref up by record number; 99 lies beyond the three records added here, so it gives
    // a null ref.
    EXPECT_EQ(mailbox().At(one.RecNo()), one);
    EXPECT_EQ(mailbox().At(out.RecNo()), out);
    EXPECT_TRUE(mailbox().At(99).IsNull());
    EXPECT_EQ(mailbox().First(MailboxCode::Inbox), one);
    EXPECT_EQ(mailbox().Current(), one) << "the service stands on the first message it opened";
    EXPECT_TRUE(mailbox().First(MailboxCode::SentItems).IsNull());
}

TEST_P(MailboxTest, ReceivedMessagesAreUnreadQueuedOnesReadWithTheirHeaderBuilt)
{
    MessageRef in = received(QStringLiteral("in"));
    MessageRef out = queued(QStringLiteral("out"));
    const std::optional<MessageFacts> inFacts = mailbox().Facts(in);
    const std::optional<MessageFacts> outFacts = mailbox().Facts(out);
    ASSERT_TRUE(inFacts && outFacts);
    EXPECT_EQ(inFacts->box, MailboxCode::Inbox);
    EXPECT_TRUE(inFacts->unread);
    EXPECT_FALSE(inFacts->sent);
    EXPECT_EQ(outFacts->box, MailboxCode::Outbox);
    EXPECT_FALSE(outFacts->unread);
    // The header of a queued message comes from the letter's fields, so its Subject line carries
    // the subject passed to letter().
    EXPECT_TRUE(outFacts->header.contains(QStringLiteral("Subject: out"))) << outFacts->header.toStdString();
    EXPECT_GT(outFacts->size, 0);
}

TEST_P(MailboxTest, MarkReadChangesTheStateButNotOfAMessageTriedToSend)
{
    MessageRef in = received(QStringLiteral("in"));
    // MarkRead works both ways: true clears unread, and false sets it again.
    EXPECT_EQ(mailbox().MarkRead(in, true), MailboxResult::Done);
    EXPECT_FALSE(mailbox().Facts(in)->unread);
    EXPECT_EQ(mailbox().MarkRead(in, false), MailboxResult::Done);
    EXPECT_TRUE(mailbox().Facts(in)->unread);

    MessageRef out = queued(QStringLiteral("out"));
    CEmail email;
    ASSERT_EQ(mailbox().Read(out, email), MailboxResult::Done);
    // A failed send leaves the message in the Outbox but marks it as sent; from then on MarkRead
    // still answers Done while unread stays false.
    ASSERT_EQ(mailbox().RecordSendResult(out, email, false), MailboxResult::Done);
    EXPECT_EQ(mailbox().MarkRead(out, false), MailboxResult::Done);
    EXPECT_FALSE(mailbox().Facts(out)->unread) << "a message tried to send keeps its state";
}

// Every change checks the box the message must lie in and changes nothing when it is
// elsewhere or gone.
TEST_P(MailboxTest, ChangesRefuseAMessageOutsideItsBoxOrGone)
{
    MessageRef in = received(QStringLiteral("in"));
    MessageRef gone = received(QStringLiteral("gone"));
    // gone is moved to Deleted first, because DeleteForGood is told the box the message must lie
    // in, and is then removed, so its ref points at nothing.
    ASSERT_EQ(mailbox().MoveTo(gone, MailboxCode::Inbox, MailboxCode::Deleted), MailboxResult::Done);
    ASSERT_EQ(mailbox().DeleteForGood(gone, MailboxCode::Deleted), MailboxResult::Done);
    CEmail email = arrived(QStringLiteral("in"));

    struct Case
    {
        const char* name;
        MessageRef ref;
        std::function<MailboxResult(MessageRef&)> change;
    };
    // Each row pairs a ref with a change that must answer Gone: the first three name a box that in
    // does not lie in, and the last three touch the removed message.
    const Case cases[] = {
        {"move from another box", in,
         [&](MessageRef& r) { return mailbox().MoveTo(r, MailboxCode::Outbox, MailboxCode::Deleted); }},
        {"delete outside Deleted", in, [&](MessageRef& r) { return mailbox().DeleteForGood(r, MailboxCode::Deleted); }},
        {"send result outside the Outbox", in,
         [&](MessageRef& r) { return mailbox().RecordSendResult(r, email, true); }},
        {"move a gone message", gone,
         [&](MessageRef& r) { return mailbox().MoveTo(r, MailboxCode::Deleted, MailboxCode::Inbox); }},
        {"mark a gone message", gone, [&](MessageRef& r) { return mailbox().MarkRead(r, true); }},
        {"read a gone message", gone,
         [&](MessageRef& r) {
             CEmail e;
             return mailbox().Read(r, e);
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The change takes a non-const reference, which the const row cannot give, so each row
        // works on its own copy.
        MessageRef ref = row.ref;
        EXPECT_EQ(row.change(ref), MailboxResult::Gone);
    }
    EXPECT_EQ(boxOf(in), MailboxCode::Inbox);
    EXPECT_TRUE(mailbox().Facts(in)->unread);
    EXPECT_FALSE(mailbox().Facts(gone));
    // The check accepts a removed message's record number that is now empty or holds another
    // message, but never one that resolves to gone again.
    EXPECT_TRUE(mailbox().At(gone.RecNo()).IsNull() || mailbox().At(gone.RecNo()) != gone);
}

TEST_P(MailboxTest, SendResultsMoveDeliveredMessagesAndKeepTheHeaderTheSendMade)
{
    MessageRef delivered = queued(QStringLiteral("delivered"));
    MessageRef refused = queued(QStringLiteral("refused"));
    CEmail sent;
    ASSERT_EQ(mailbox().Read(delivered, sent), MailboxResult::Done);
    // A Message-ID line is put in front of the header before the result is recorded, and the
    // stored facts must keep it after delivery.
    sent.SetMailHeader(QStringLiteral("Message-ID: <m1@x.org>\r\n") + sent.MailHeader());
    EXPECT_EQ(mailbox().RecordSendResult(delivered, sent, true), MailboxResult::Done);
    CEmail notSent;
    ASSERT_EQ(mailbox().Read(refused, notSent), MailboxResult::Done);
    // A false result leaves refused in the Outbox, yet both messages report sent, which here means
    // that a send was tried.
    EXPECT_EQ(mailbox().RecordSendResult(refused, notSent, false), MailboxResult::Done);

    EXPECT_EQ(subjectsIn(MailboxCode::SentItems), QStringList{"delivered"});
    EXPECT_EQ(subjectsIn(MailboxCode::Outbox), QStringList{"refused"});
    EXPECT_TRUE(mailbox().Facts(delivered)->sent);
    EXPECT_TRUE(mailbox().Facts(refused)->sent);
    EXPECT_TRUE(mailbox().Facts(delivered)->header.contains(QStringLiteral("<m1@x.org>")));
    // delivered now lies in SentItems, so a second result is refused as Gone instead of being
    // recorded twice.
    EXPECT_EQ(mailbox().RecordSendResult(delivered, sent, true), MailboxResult::Gone) << "not sent twice";
}

// Emptying Deleted removes its messages only; the refs of the others still find their
// messages, also where the table renumbered them.
TEST_P(MailboxTest, EmptyDeletedRemovesOnlyTheDeletedFolder)
{
    MessageRef first = received(QStringLiteral("first"));
    MessageRef kept = received(QStringLiteral("kept"));
    MessageRef out = queued(QStringLiteral("out"));
    // Only first goes to Deleted, so the emptying must keep kept in the Inbox and out in the
    // Outbox.
    ASSERT_EQ(mailbox().MoveTo(first, MailboxCode::Inbox, MailboxCode::Deleted), MailboxResult::Done);
    EXPECT_EQ(subjectsIn(MailboxCode::Deleted), QStringList{"first"});
    ASSERT_TRUE(mailbox().EmptyDeleted()) << mailbox().LastError().toStdString();
    EXPECT_TRUE(mailbox().List(MailboxCode::Deleted).isEmpty());
    // The refs taken before the emptying must still read the right subjects, even where the table
    // now numbers the records differently.
    EXPECT_EQ(subjectOf(kept), QStringLiteral("kept"));
    EXPECT_EQ(subjectOf(out), QStringLiteral("out"));
    EXPECT_EQ(boxOf(first), QStringLiteral("<gone>"));
    // An old ref still works for a change and not only for reads: kept moves into the now empty
    // Deleted box.
    EXPECT_EQ(mailbox().MoveTo(kept, MailboxCode::Inbox, MailboxCode::Deleted), MailboxResult::Done);
    EXPECT_EQ(subjectsIn(MailboxCode::Deleted), QStringList{"kept"});
}

INSTANTIATE_TEST_SUITE_P(Both, MailboxTest, ::testing::Values("table", "memory"));

// A store that refuses changes nothing and says why.
TEST(MemoryMailboxTest, RefusedChangesChangeNothingAndSayWhy)
{
    // There is no fixture here: the in-memory mailbox needs no table and no MailStorage, so a
    // default CEmail with only a subject is enough.
    MemoryMailbox mailbox;
    CEmail email;
    email.SetSubject(QStringLiteral("in"));
    MessageRef in = mailbox.AddReceived(email);
    ASSERT_FALSE(in.IsNull());
    // From here on every change must fail and leave this reason in LastError, while reads keep
    // showing the state from before.
    mailbox.RefuseChanges(QStringLiteral("The disk is full."));
    EXPECT_EQ(mailbox.MoveTo(in, MailboxCode::Inbox, MailboxCode::Deleted), MailboxResult::Failed);
    EXPECT_EQ(mailbox.MarkRead(in, true), MailboxResult::Failed);
    EXPECT_TRUE(mailbox.AddReceived(email).IsNull());
    EXPECT_FALSE(mailbox.MakeDurable());
    EXPECT_EQ(mailbox.LastError(), QStringLiteral("The disk is full."));
    EXPECT_EQ(mailbox.Facts(in)->box, MailboxCode::Inbox);
    EXPECT_TRUE(mailbox.Facts(in)->unread);
    EXPECT_EQ(mailbox.List(MailboxCode::Inbox).size(), 1);
}

} // namespace
