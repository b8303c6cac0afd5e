/*
 * Drives a notification centre through posts and checks who is called, in what order and for how
 * long. Handlers append to lists or bump counters captured by reference, and each test compares
 * these after posting. Registration comes in two forms: one returns a handle that ends the
 * observation with its scope, the other ties the observer to an owner object's lifetime.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/NotificationCenter.h"

using namespace foundation;

TEST(NotificationCenter, DeliversByNameAndSenderWithUserInfo) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> seen;
    // The handles are kept in variables because dropping one ends its observation. A null sender
    // matches every sender and an empty name matches every name.
    auto any = center.addObserver("Tick", nullptr, [&](const Notification& n) {
        seen.push_back("any:" + n.userInfo.at("n").asString());
    });
    auto fromA = center.addObserver("Tick", &senderA, [&](const Notification&) { seen.push_back("A"); });
    auto all = center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });
    center.post("Tick", &senderA, {{"n", Value(1)}});
    center.post("Tick", &senderB, {{"n", Value(2)}});
    center.post("Other");
    // Within one post the order is that of registration. The second Tick comes from senderB, so
    // "A" is missing there, and Other reaches only the nameless observer.
    EXPECT_EQ(seen, (std::vector<std::string>{"any:1", "A", "all:Tick", "any:2", "all:Tick", "all:Other"}));
}

TEST(NotificationCenter, ObserversChangedDuringAPostAreHonoured) {
    NotificationCenter center;
    std::vector<std::string> calls;
    Observation second, added;
    // The variable is captured by reference and is assigned before the first post, so the handler
    // can remove its own observation.
    Observation first = center.addObserver("N", nullptr, [&](const Notification&) {
        calls.push_back("first");
        first.remove();   // removes itself while running
        second.remove();  // removes a later observer of the same post
        // An observer added during a post waits for the next one, so "added" shows up only after
        // the second post.
        added = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("added"); });
    });
    second = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center.post("N");
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(NotificationCenter, ObservationEndsWithItsScopeAndOwnerObserversWithTheirOwner) {
    NotificationCenter center;
    int scoped = 0, owned = 0, kept = 0;
    {
        auto o = center.addObserver("N", nullptr, [&](const Notification&) { ++scoped; });
        center.post("N");
    }
    auto owner = std::make_shared<int>(1);
    auto survivor = std::make_shared<int>(2);
    // No handle is kept here: the observer lasts as long as the owner, and the centre does not
    // keep the owner alive.
    center.addObserver(owner, "N", nullptr, [&](const Notification&) { ++owned; });
    center.addObserver(survivor, "N", nullptr, [&](const Notification&) { ++kept; });
    center.addObserver(survivor, "M", nullptr, [&](const Notification&) { ++kept; });
    center.post("N");
    owner.reset();
    center.post("N");
    // Removing by name ends only the "N" observer of this owner; its "M" observer still gets the
    // next post.
    center.removeObserver(survivor.get(), "N");
    center.post("N");
    center.post("M");
    center.removeObserver(survivor.get());
    center.post("M");
    EXPECT_EQ(scoped, 1);
    EXPECT_EQ(owned, 1);
    // Two "N" posts before the removal by name and one "M" post before the full removal make 3.
    EXPECT_EQ(kept, 3);
}

TEST(NotificationCenter, OwnerReleasedByAnEarlierHandlerIsNotCalled) {
    NotificationCenter center;
    auto owner = std::make_shared<int>(0);
    bool lateCalled = false;
    // Registered first, so it runs first and releases the owner while the same post is still being
    // delivered.
    auto early = center.addObserver("N", nullptr, [&](const Notification&) { owner.reset(); });
    center.addObserver(owner, "N", nullptr, [&](const Notification&) { lateCalled = true; });
    center.post("N");
    EXPECT_FALSE(lateCalled);
}

TEST(NotificationCenter, PostingFromManyThreadsIsSafe) {
    NotificationCenter center;
    std::atomic<int> received{0};
    auto o = center.addObserver("N", nullptr, [&](const Notification&) { ++received; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                center.post("N");
                // Registers an observer and drops it in each round, so the list of observers
                // changes while other threads post.
                auto temp = center.addObserver("Temp", nullptr, [](const Notification&) {});
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads with 200 posts each give 800; the joins come first, so no post is still
    // running.
    EXPECT_EQ(received, 800);
}
