#include "korvelx/objects/event_publisher.h"
#include "korvelx/render/render_state_freezer.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvl::EventPublisher;
using kvl::EventSubscriber;

// Records "name" + code for every event, into a log shared by subscribers.
class LoggingSubscriber : public EventSubscriber {
public:
    LoggingSubscriber(std::string name, std::vector<std::string>& log) : _name(std::move(name)), _log(&log) {}
    void on_event(EventPublisher* publisher, uint32_t code) override {
        _log->push_back(_name + std::to_string(code));
        if (publish_once_from_inside) {
            publish_once_from_inside = false;
            publisher->publish(7);
        }
    }
    bool publish_once_from_inside = false;

private:
    std::string _name;
    std::vector<std::string>* _log;
};

class EventPublisherTest : public ::testing::TestWithParam<bool> {
protected:
    // The synchronisation point of the frame: the freezer's pass.
    void synchronise() { freezer.freeze(false); }

    kvl::RenderStateFreezer freezer{GetParam()};
    std::vector<std::string> log;
    LoggingSubscriber a{"A", log}, b{"B", log};
    EventPublisher publisher;
};

TEST_P(EventPublisherTest, CodesReachEverySubscriberInOrder) {
    publisher.add_subscriber(&a);
    publisher.add_subscriber(&b);
    publisher.publish(EventPublisher::EVENT_TRANSFORM);
    publisher.publish(EventPublisher::EVENT_BOUNDS);
    if (GetParam()) {
        EXPECT_TRUE(log.empty()) << "threaded rendering delivers at the synchronisation";
        EXPECT_EQ(publisher.pending_events(), (std::vector<uint32_t>{1, 2}));
    } else {
        EXPECT_EQ(log.size(), 4u) << "publish returns once every subscriber has run";
    }
    synchronise();
    EXPECT_EQ(log, (std::vector<std::string>{"A1", "B1", "A2", "B2"}));
    EXPECT_TRUE(publisher.pending_events().empty());
    synchronise();
    EXPECT_EQ(log.size(), 4u) << "equal codes are delivered once each, not again";
}

TEST_P(EventPublisherTest, WithoutSubscribersNothingIsKept) {
    publisher.publish(EventPublisher::EVENT_VISIBILITY);
    EXPECT_TRUE(publisher.pending_events().empty());
    publisher.add_subscriber(&a);
    synchronise();
    EXPECT_TRUE(log.empty());
}

TEST_P(EventPublisherTest, CodePublishedDuringDeliveryArrivesAtTheNext) {
    publisher.add_subscriber(&a);
    publisher.add_subscriber(&b);
    a.publish_once_from_inside = true;
    publisher.publish(1);
    synchronise();
    if (GetParam()) {
        EXPECT_EQ(log, (std::vector<std::string>{"A1", "B1"}));
        EXPECT_EQ(publisher.pending_events(), (std::vector<uint32_t>{7}));
        synchronise();
    }
    // Unthreaded, the inner publish is delivered at once, inside A's call.
    const std::vector<std::string> expected =
        GetParam() ? std::vector<std::string>{"A1", "B1", "A7", "B7"} : std::vector<std::string>{"A1", "A7", "B7", "B1"};
    EXPECT_EQ(log, expected);
}

TEST_P(EventPublisherTest, SubscribersComeAndGo) {
    publisher.add_subscriber(&a);
    EXPECT_EQ(kvl_test::failure_of([&] { publisher.add_subscriber(&a); }).find("Subscriber already in list!") !=
                  std::string::npos,
              true);
    EXPECT_EQ(publisher.subscribers().size(), 1u);
    publisher.remove_subscriber(&b); // absent: nothing
    publisher.add_subscriber(&b);
    publisher.remove_subscriber(&a);
    publisher.publish(0);
    synchronise();
    EXPECT_EQ(log, (std::vector<std::string>{"B0"}));
}

TEST_P(EventPublisherTest, RepeatedCodesScheduleTheWrapperOnce) {
    publisher.add_subscriber(&a);
    publisher.add_subscriber(&b);
    publisher.publish(1);
    publisher.publish(2);
    publisher.publish(1);
    EXPECT_EQ(freezer.dynamic_queue().size(), GetParam() ? 1u : 0u);
    synchronise();
    EXPECT_EQ(log, (std::vector<std::string>{"A1", "B1", "A2", "B2", "A1", "B1"}));
    EXPECT_TRUE(publisher.pending_events().empty());
    EXPECT_TRUE(freezer.dynamic_queue().empty());
}

TEST_P(EventPublisherTest, ReplaceSubscriberKeepsTheEntryOfTheCopiedOne) {
    std::vector<std::string> other_log;
    LoggingSubscriber c("C", other_log);
    const struct {
        std::vector<EventSubscriber*> before;
        EventSubscriber* new_subscriber;
        EventSubscriber* old_subscriber;
        std::vector<EventSubscriber*> after;
    } cases[] = {
        {{&c, &b, &b}, &a, &b, {&c, &a, &b}},
        {{&c}, &a, &b, {&c, &a}},
        {{&c, &a}, &a, &a, {&c, &a}},
    };
    for (const auto& test_case : cases) {
        EventPublisher subject;
        for (EventSubscriber* subscriber : test_case.before)
            subject.replace_subscriber(subscriber, nullptr);
        ASSERT_EQ(subject.subscribers(), test_case.before);
        subject.replace_subscriber(test_case.new_subscriber, test_case.old_subscriber);
        EXPECT_EQ(subject.subscribers(), test_case.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Rendering, EventPublisherTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Threaded" : "Immediate"; });

TEST(EventPublisher, DuplicateSubscriberNamesTheCheck) {
    EventPublisher publisher;
    std::vector<std::string> log;
    LoggingSubscriber a("A", log);
    publisher.add_subscriber(&a);
    const std::string text = kvl_test::failure_of([&] { publisher.add_subscriber(&a); });
    EXPECT_NE(text.find("renderableobject"), std::string::npos) << text;
    EXPECT_NE(text.find("std::find(_subscribers.begin(), _subscribers.end(), subscriber) == _subscribers.end()"),
              std::string::npos)
        << text;
    EXPECT_TRUE(publisher.is_a(EventPublisher::TYPE_ID));
}

} // namespace
