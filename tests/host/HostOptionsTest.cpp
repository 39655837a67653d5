/*
 * Checks how parseHostOptions turns a command line into attachments, mailto links and the
 * protocol-log flag, and that handOverArguments builds a list that parses back to the same
 * request. The fixture's parse helper puts a program name in front of every argument list, because
 * the parser is given the whole argument vector. Results are compared as joined strings, so a
 * failure prints the complete list.
 */
#include "HostOptions.h"

#include "TestEnvironment.h"

#include <QDir>

namespace {

// Joins with " | " so that a failed comparison prints readable output and an entry containing
// spaces still shows as one element.
std::string joined(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

class HostOptionsTest : public TestEnvironment
{
protected:
    static HostOptions parse(const QStringList& arguments)
    {
        // Prepends the program name because parseHostOptions receives the full argument vector,
        // just as main would pass it.
        return parseHostOptions(QStringList{QStringLiteral("orvexmail")} + arguments);
    }
};

TEST_F(HostOptionsTest, FilesToAttachAreFoundWhereTheyWereNamed)
{
    // The host works in its data directory later; a relative name must still mean the file
    // beside the caller.
    const QString here = QDir::currentPath();
    // Each --attach takes one value, yet the bare sub/notes.txt after the second value is still
    // kept as an attachment. Relative names are resolved against the current directory, and
    // absolute ones are returned unchanged.
    const HostOptions options =
        parse({QStringLiteral("--attach"), QStringLiteral("report.pdf"), QStringLiteral("--attach"),
               QStringLiteral("/srv/plan.odt"), QStringLiteral("sub/notes.txt")});
    EXPECT_EQ(joined(options.attachments),
              joined({here + QStringLiteral("/report.pdf"), QStringLiteral("/srv/plan.odt"),
                      here + QStringLiteral("/sub/notes.txt")}));
    EXPECT_TRUE(options.mailtoLinks.isEmpty());
}

TEST_F(HostOptionsTest, MailtoLinksAreLinksWhereverTheyStand)
{
    const QString link = QStringLiteral("mailto:ann@example.org?subject=Hi");
    // Each case gives the arguments followed by the attachments and the links expected back.
    const struct
    {
        QStringList arguments;
        QStringList attachments;
        QStringList links;
    } cases[] = {
        {{link}, {}, {link}},
        {{QStringLiteral("MAILTO:bob@example.org")}, {}, {QStringLiteral("MAILTO:bob@example.org")}},
        {{QStringLiteral("--attach"), QStringLiteral("/a.txt"), QStringLiteral("/b.txt"), link},
         {QStringLiteral("/a.txt"), QStringLiteral("/b.txt")},
         {link}},
        {{link, QStringLiteral("--data-dir"), QStringLiteral("/tmp/mail"), QStringLiteral("mailto:cy@example.org")},
         {},
         {link, QStringLiteral("mailto:cy@example.org")}},
        {{QStringLiteral("stray.txt")}, {}, {}},
    };
    // A link is recognised by its scheme whatever the letter case, even right after --attach
    // values or after --data-dir and its value. A lone stray.txt with no --attach before it
    // becomes neither an attachment nor a link.
    for (const auto& c : cases) {
        const HostOptions options = parse(c.arguments);
        // None of these inputs may ask the host to stop at once.
        EXPECT_FALSE(options.exitNow) << joined(c.arguments);
        EXPECT_EQ(joined(options.attachments), joined(c.attachments)) << joined(c.arguments);
        EXPECT_EQ(joined(options.mailtoLinks), joined(c.links)) << joined(c.arguments);
    }
}

TEST_F(HostOptionsTest, HandedOverArgumentsAskForTheSameMails)
{
    HostOptions options;
    // A space, a leading dash and a mailto: prefix are the forms an argument list could misread as
    // separate words, an option or a link. The round trip must keep all three as attachments.
    options.attachments = {QStringLiteral("/home/ann/a b.txt"), QStringLiteral("/home/ann/-x"),
                           QStringLiteral("/home/ann/mailto:odd")};
    options.mailtoLinks = {QStringLiteral("mailto:ann@example.org?body=a%20b"),
                           QStringLiteral("mailto:bob@example.org")};
    // The hand-over list goes back through parseHostOptions, so equal results show that nothing
    // was lost or reclassified on the way.
    const HostOptions received = parse(handOverArguments(options));
    EXPECT_FALSE(received.exitNow);
    EXPECT_EQ(joined(received.attachments), joined(options.attachments));
    EXPECT_EQ(joined(received.mailtoLinks), joined(options.mailtoLinks));
}

TEST_F(HostOptionsTest, TheProtocolLogIsOnOnlyWhenAskedFor)
{
    const struct
    {
        QStringList arguments;
        bool protocolLog;
    } cases[] = {
        {{}, false},
        {{QStringLiteral("--protocol-log")}, true},
        {{QStringLiteral("--data-dir"), QStringLiteral("/tmp/mail"), QStringLiteral("--protocol-log"),
          QStringLiteral("mailto:ann@example.org")},
         true},
        {{QStringLiteral("mailto:ann@example.org")}, false},
    };
    for (const auto& c : cases) {
        const HostOptions options = parse(c.arguments);
        EXPECT_FALSE(options.exitNow) << joined(c.arguments);
        // The flag is set only by --protocol-log itself, wherever it stands among other options
        // and links.
        EXPECT_EQ(options.protocolLog, c.protocolLog) << joined(c.arguments);
        // A later start that asks for the log asks the running client for it too.
        EXPECT_EQ(parse(handOverArguments(options)).protocolLog, c.protocolLog) << joined(c.arguments);
    }
}

} // namespace
