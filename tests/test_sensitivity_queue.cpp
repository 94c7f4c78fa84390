// The sensitivity queue over a real pipe, both ends in this process.
#include "SensitivityQueue.h"

#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

TEST(SensitivityQueue, KeepsOrderAndCountsWhatWaits)
{
    const Pipe pipe = make_pipe();
    SensitivityQueueWriter writer(pipe.write_end);
    SensitivityQueueReader reader(pipe.read_end, nullptr);
    EXPECT_EQ(reader.size(), 0u);

    for (const int value : {3, 2, 5, 3, -7, 1000000})
        writer.put(value);
    ASSERT_TRUE(eventually([&] { return reader.size() == 6; }));
    for (const int expected : {3, 2, 5, 3, -7, 1000000})
        EXPECT_EQ(reader.get(), expected);
    EXPECT_EQ(reader.size(), 0u);
}

TEST(SensitivityQueue, PutNeverWaitsForTheConsumer)
{
    // Far more values than a pipe holds, with nobody taking any: every put returns,
    // and the values all arrive, in order, once the consumer takes them.
    constexpr int count = 200000;
    const Pipe pipe = make_pipe();
    SensitivityQueueWriter writer(pipe.write_end);
    for (int i = 0; i < count; ++i)
        writer.put(i);

    SensitivityQueueReader reader(pipe.read_end, nullptr);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(reader.get(), i);
}

TEST(SensitivityQueue, TheConsumerHearsWhenTheProducerIsGone)
{
    const Pipe pipe = make_pipe();
    std::atomic<int> closed{0};
    SensitivityQueueReader reader(pipe.read_end, [&] { ++closed; });
    {
        SensitivityQueueWriter writer(pipe.write_end);
        writer.put(4);
    }
    EXPECT_TRUE(eventually([&] { return closed.load() == 1; }));
    EXPECT_EQ(reader.size(), 1u) << "a value sent before the end is still there";
    EXPECT_EQ(reader.get(), 4);
}

// The settings window's end across a restart of the input server: a new queue, whose
// consumer first finds the value last put, then every later one.
TEST(SensitivityRelay, GivesANewQueueTheLastValueFirst)
{
    SensitivityRelay relay;
    const Pipe first = make_pipe();
    SensitivityQueueReader first_reader(first.read_end, nullptr);
    relay.connect(std::make_unique<SensitivityQueueWriter>(first.write_end));
    relay.put(2);
    relay.put(5);
    EXPECT_EQ(first_reader.get(), 2);
    EXPECT_EQ(first_reader.get(), 5);

    const Pipe second = make_pipe();
    SensitivityQueueReader second_reader(second.read_end, nullptr);
    relay.connect(std::make_unique<SensitivityQueueWriter>(second.write_end));
    relay.put(1);
    EXPECT_EQ(second_reader.get(), 5);
    EXPECT_EQ(second_reader.get(), 1);
    EXPECT_EQ(first_reader.size(), 0u) << "the queue let go of hears nothing more";
}

// Puts while no input server runs are not lost: the last of them reaches the next one.
TEST(SensitivityRelay, KeepsThePutsMadeWithoutAQueue)
{
    SensitivityRelay relay;
    relay.put(4);
    relay.put(3);
    const Pipe pipe = make_pipe();
    SensitivityQueueReader reader(pipe.read_end, nullptr);
    relay.connect(std::make_unique<SensitivityQueueWriter>(pipe.write_end));
    EXPECT_EQ(reader.get(), 3);
    relay.connect(nullptr);
    relay.put(1);
    EXPECT_EQ(reader.size(), 0u);
}

}  // namespace
