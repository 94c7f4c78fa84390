/*
 * PipeWriter keeps messages in a queue guarded by a mutex, and a thread of its own drains the
 * queue in order into the pipe. PipeLineReader starts a detached thread that reads chunks, splits
 * them into lines and calls the callbacks held in a Shared block. The destructor clears those
 * callbacks under the same mutex, so no callback runs once it has returned.
 */
#include "PipeLink.h"

#include <array>

// writer_ is the last member declared, so the thread starts only after mutex_, wake_ and pending_
// exist.
PipeWriter::PipeWriter(PipeHandle write_end, std::size_t most_waiting)
    : write_end_(write_end), most_waiting_(most_waiting), writer_([this] { write_loop(); })
{
}

// The loop returns only once pending_ is empty, so the join waits until every queued message is
// written or dropped. The handle is closed after the join, so the writer thread never uses a
// closed handle.
PipeWriter::~PipeWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    close_pipe(write_end_);
}

bool PipeWriter::send(std::string bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With NO_LIMIT the size can never reach the bound, so nothing is ever dropped.
        if (pending_.size() >= most_waiting_)
            return false;
        pending_.push_back(std::move(bytes));
    }
    wake_.notify_one();
    return true;
}

void PipeWriter::write_loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        // The wait predicate lets the loop get here with an empty queue only when stopping_ is
        // set.
        if (pending_.empty())
            return;
        const std::string bytes = std::move(pending_.front());
        pending_.pop_front();
        // Unlocking during the write lets send keep queueing while the pipe is full.
        lock.unlock();
        // When the reader's process has gone the message is lost, and so is every
        // later one; sends still return at once.
        const bool written = write_pipe(write_end_, bytes.data(), bytes.size());
        lock.lock();
        if (!written)
            pending_.clear();
    }
}

PipeLineReader::PipeLineReader(PipeHandle read_end, std::function<void(const std::string&)> on_line,
                               std::function<void()> on_closed)
    : shared_(std::make_shared<Shared>())
{
    shared_->on_line = std::move(on_line);
    shared_->on_closed = std::move(on_closed);
    // The thread holds its own shared_ptr, so Shared stays alive while the thread blocks in
    // read_pipe after this end is gone.
    std::thread(read_loop, read_end, shared_).detach();
}

PipeLineReader::~PipeLineReader()
{
    // The destructor neither joins the thread nor closes the pipe; the thread closes read_end
    // itself when the pipe ends.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->on_line = nullptr;
    shared_->on_closed = nullptr;
}

void PipeLineReader::read_loop(PipeHandle read_end, std::shared_ptr<Shared> shared)
{
    std::array<char, 512> buffer;
    std::string line;
    const auto deliver = [&] {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->on_line)
            shared->on_line(line);
        line.clear();
    };
    for (;;) {
        const std::size_t got = read_pipe(read_end, buffer.data(), buffer.size());
        if (got == 0)
            break;
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                deliver();
                continue;
            }
            line.push_back(buffer[i]);
            // For example, 5000 characters without a newline give a 4096-character piece at once,
            // then a 904-character piece at the newline.
            if (line.size() == LONGEST_LINE)
                deliver();
        }
    }
    close_pipe(read_end);
    // on_closed runs under the lock, so the destructor either clears it first or waits until it
    // has returned.
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->on_closed)
        shared->on_closed();
}
