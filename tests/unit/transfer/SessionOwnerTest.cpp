/*
 * Checks which objects SessionOwner accepts as the receiver of session status, and requires
 * TakesStatus, SessionOwner, MyPop and MySmtp to give the same verdict for each candidate: only
 * the StatusWindow is kept, and every other candidate gives null. It then checks that forward
 * passes each code and text on to the owner and returns the owner's answer. Once the owner is
 * destroyed, object gives null and forward returns false.
 */
#include "StatusWindows.h"
#include "TestEndpoints.h"

#include "transfer/MyPop.h"
#include "transfer/MySmtp.h"
#include "transfer/SessionOwner.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// make builds a fresh candidate for each run, and kept says whether that candidate should be
// accepted.
struct OwnerCase
{
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
    bool kept;
};

class SessionOwnerCases : public ::testing::TestWithParam<OwnerCase>
{ };

TEST_P(SessionOwnerCases, KeptOnlyWhenItIsASessionStatusOwner)
{
    const std::unique_ptr<QObject> candidate = GetParam().make();
    const bool kept = GetParam().kept;
    QObject* const expected = kept ? candidate.get() : nullptr;
    EXPECT_EQ(SessionOwner::TakesStatus(candidate.get()), kept);
    EXPECT_EQ(SessionOwner(candidate.get()).object(), expected);
    // MyPop and MySmtp given the same candidate must report the same StatusOwner, so both session
    // kinds keep an owner by the same rule.
    EXPECT_EQ(MyPop(candidate.get(), popAt(QStringLiteral("127.0.0.1"))).StatusOwner(), expected);
    EXPECT_EQ(MySmtp(candidate.get()).StatusOwner(), expected);
    if (!kept) {
        // A refused candidate is not sent anything, and forward returns false.
        EXPECT_FALSE(SessionOwner(candidate.get()).forward(33, QStringLiteral("250 OK")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SessionOwnerCases,
    ::testing::Values(OwnerCase{"none", [] { return std::unique_ptr<QObject>(); }, false},
                      OwnerCase{"plain_window", [] { return std::make_unique<PlainWindow>(); }, false},
                      OwnerCase{"void_slot", [] { return std::make_unique<VoidStatusObject>(); }, false},
                      OwnerCase{"invokable_method", [] { return std::make_unique<InvokableStatusWindow>(); }, false},
                      OwnerCase{"status_window", [] { return std::make_unique<StatusWindow>(); }, true}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

TEST(SessionOwnerTest, ForwardsAndReturnsTheOwnersAnswer)
{
    StatusWindow window;
    const SessionOwner owner(&window);
    // forward returns whatever the window answers, false and then true, and the window records
    // both reports in order.
    window.answer = false;
    EXPECT_FALSE(owner.forward(33, QStringLiteral("250 OK")));
    window.answer = true;
    EXPECT_TRUE(owner.forward(43, QStringLiteral("+OK")));
    ASSERT_EQ(window.reports.size(), 2);
    EXPECT_EQ(window.reports.at(0), qMakePair(33, QStringLiteral("250 OK")));
    EXPECT_EQ(window.reports.at(1), qMakePair(43, QStringLiteral("+OK")));
}

TEST(SessionOwnerTest, AnOwnerThatWentAwayIsNoLongerCalled)
{
    auto window = std::make_unique<StatusWindow>();
    const SessionOwner owner(window.get());
    // Once the window is destroyed, object gives null and forward returns false without calling
    // it.
    window.reset();
    EXPECT_EQ(owner.object(), nullptr);
    EXPECT_FALSE(owner.forward(33, QStringLiteral("250 OK")));
}

} // namespace
