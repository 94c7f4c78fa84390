#pragma once

#include "Pipes.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The two ends of a one-way pipe between the program's two processes, for messages
// that must never hold up the thread that sends them or the one that waits for them.

// The writing end. A thread of its own writes the messages in order, so a full pipe
// never holds up `send`; messages wait in memory meanwhile, up to `most_waiting`,
// past which new ones are dropped. The destructor closes the pipe once the waiting
// messages are written, or at once when the reader has gone.
class PipeWriter {
public:
    static constexpr std::size_t NO_LIMIT = static_cast<std::size_t>(-1);

    explicit PipeWriter(PipeHandle write_end, std::size_t most_waiting = NO_LIMIT);
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    // False when the message was dropped because too many wait.
    bool send(std::string bytes);

private:
    void write_loop();

    PipeHandle write_end_;
    const std::size_t most_waiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> pending_;
    bool stopping_ = false;
    std::thread writer_;
};

// The reading end for text lines. A thread of its own reads them and gives each
// line, without its "\n", to `on_line`; when the pipe closes (the writer's process is
// gone, by whatever road) it calls `on_closed`. Neither is called once this end has
// been destroyed. A line longer than `longest_line` is cut into pieces of that length.
class PipeLineReader {
public:
    static constexpr std::size_t LONGEST_LINE = 4096;

    PipeLineReader(PipeHandle read_end, std::function<void(const std::string&)> on_line,
                   std::function<void()> on_closed);
    ~PipeLineReader();
    PipeLineReader(const PipeLineReader&) = delete;
    PipeLineReader& operator=(const PipeLineReader&) = delete;

private:
    // Shared with the reading thread, which may outlive this end while it waits in
    // a read that only the writer can end.
    struct Shared {
        std::mutex mutex;
        std::function<void(const std::string&)> on_line;
        std::function<void()> on_closed;
    };
    static void read_loop(PipeHandle read_end, std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};
