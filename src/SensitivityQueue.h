#pragma once

#include "PipeLink.h"
#include "Pipes.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The sensitivity queue: whole numbers from the settings window (main process) to
// the mouse receiver (input server process), first in first out, without a limit.

// Producer's view: put never waits.
class SensitivitySink {
public:
    virtual ~SensitivitySink() = default;
    virtual void put(int value) = 0;
};

// Consumer's view: size answers from a count; get hands over the oldest value.
class SensitivitySource {
public:
    virtual ~SensitivitySource() = default;
    virtual std::size_t size() = 0;
    virtual int get() = 0;
};

// The producer's end over a pipe. Its writer has a thread of its own, so a full pipe
// never holds up the caller of put; values wait in memory meanwhile.
class SensitivityQueueWriter : public SensitivitySink {
public:
    explicit SensitivityQueueWriter(PipeHandle write_end);

    void put(int value) override;

private:
    PipeWriter writer_;
};

// The producer's end that outlives input servers: the settings window puts on it for
// the life of the main process, and it hands each value to the queue of the input
// server that runs now. It keeps the last value, which a new queue gets first, so a
// restarted input server scales by the sensitivity the user set. GUI thread only.
class SensitivityRelay : public SensitivitySink {
public:
    void put(int value) override;
    // Puts from now on go to `queue`, the last value first; the previous queue is let go.
    void connect(std::unique_ptr<SensitivitySink> queue);

private:
    std::optional<int> last_;
    std::unique_ptr<SensitivitySink> queue_;
};

// The consumer's end over a pipe. A thread of its own reads the values as they come;
// when the pipe closes (the producer's process is gone, by whatever road) it calls
// `on_closed` once, unless this end has been destroyed by then.
class SensitivityQueueReader : public SensitivitySource {
public:
    SensitivityQueueReader(PipeHandle read_end, std::function<void()> on_closed);
    ~SensitivityQueueReader() override;

    std::size_t size() override;
    int get() override;

private:
    // Shared with the reading thread, which may outlive this end while it waits in
    // a read that only the producer can end.
    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<int> values;
        std::atomic<std::size_t> count{0};
        std::function<void()> on_closed;
    };
    static void read_loop(PipeHandle read_end, std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};
