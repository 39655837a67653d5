/*
 * Checks that Container keeps registered objects in first-registration order without duplicates,
 * that unregistering an unknown object changes nothing, and that walking a copy of the list stays
 * sound while each element removes itself.
 */
#include <gtest/gtest.h>

#include "common/Container.h"

#include <QObject>

TEST(ContainerTest, KeepsEachObjectOnceInRegistrationOrder)
{
    Container registry;
    QObject a, b, c;
    EXPECT_TRUE(registry.Elements().isEmpty());
    EXPECT_EQ(registry.Register(&a), &a);
    registry.Register(&b);
    // Registering &a again neither adds a second entry nor moves it to the end.
    registry.Register(&a);
    registry.Register(&c);
    EXPECT_EQ(registry.Elements(), (QList<QObject*>{&a, &b, &c}));

    EXPECT_EQ(registry.UnRegister(&b), &b);
    EXPECT_EQ(registry.Elements(), (QList<QObject*>{&a, &c}));

    QObject stranger;
    // Unregistering an object that was never registered still returns it and leaves the list as it
    // was.
    EXPECT_EQ(registry.UnRegister(&stranger), &stranger);
    EXPECT_EQ(registry.Elements(), (QList<QObject*>{&a, &c}));

    registry.Clear();
    EXPECT_TRUE(registry.Elements().isEmpty());
}

TEST(ContainerTest, WalkingACopyEndsEveryWindowOnceWhileTheyUnregister)
{
    Container registry;
    QObject windows[3];
    for (QObject& w : windows)
        registry.Register(&w);
    int ended = 0;
    // The loop runs over a copy because UnRegister shrinks the live list while the loop walks it.
    const QList<QObject*> copy = registry.Elements();
    for (QObject* w : copy) {
        registry.UnRegister(w); // what a window does when it ends
        ++ended;
    }
    EXPECT_EQ(ended, 3);
    EXPECT_TRUE(registry.Elements().isEmpty());
}
