/*
 * Carries sensitivity values from the main process to the input server over a pipe, each as four
 * little-endian bytes. The relay stores the latest value and replays it to each newly connected
 * queue. The reader's detached thread decodes whole values into a deque under a mutex, wakes get,
 * and calls on_closed when the pipe ends, unless the reader was destroyed first.
 */
#include "SensitivityQueue.h"

#include "LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstdint>

// Each value crosses the pipe as four bytes, little-endian.
namespace {

constexpr std::size_t VALUE_SIZE = 4;

}  // namespace

SensitivityQueueWriter::SensitivityQueueWriter(PipeHandle write_end) : writer_(write_end) {}

void SensitivityQueueWriter::put(int value)
{
    std::array<std::uint8_t, VALUE_SIZE> bytes;
    put_le32(bytes.data(), value);
    writer_.send(std::string(bytes.begin(), bytes.end()));
}

void SensitivityRelay::put(int value)
{
    // Stored before forwarding, so a value put while no queue is connected still reaches the next
    // connect.
    last_ = value;
    if (queue_)
        queue_->put(value);
}

void SensitivityRelay::connect(std::unique_ptr<SensitivitySink> queue)
{
    queue_ = std::move(queue);
    if (queue_ && last_)
        queue_->put(*last_);
}

SensitivityQueueReader::SensitivityQueueReader(PipeHandle read_end, std::function<void()> on_closed)
    : shared_(std::make_shared<Shared>())
{
    shared_->on_closed = std::move(on_closed);
    std::thread(read_loop, read_end, shared_).detach();
}

SensitivityQueueReader::~SensitivityQueueReader()
{
    // A read loop that has not yet copied the callback will find it empty once this runs.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->on_closed = nullptr;
}

std::size_t SensitivityQueueReader::size() { return shared_->count.load(); }

int SensitivityQueueReader::get()
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->arrived.wait(lock, [this] { return !shared_->values.empty(); });
    const int value = shared_->values.front();
    shared_->values.pop_front();
    // The atomic mirrors the deque's size, so size() answers without taking the mutex.
    shared_->count.store(shared_->values.size());
    return value;
}

void SensitivityQueueReader::read_loop(PipeHandle read_end, std::shared_ptr<Shared> shared)
{
    std::array<unsigned char, 256 * VALUE_SIZE> buffer;
    std::size_t filled = 0;
    for (;;) {
        const std::size_t got = read_pipe(read_end, buffer.data() + filled, buffer.size() - filled);
        if (got == 0)
            break;
        filled += got;
        // Example: filled 10 gives whole 8, so two values are pushed and 2 leftover bytes move to
        // the front, leaving filled 2.
        const std::size_t whole = filled / VALUE_SIZE * VALUE_SIZE;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            for (std::size_t offset = 0; offset < whole; offset += VALUE_SIZE)
                shared->values.push_back(get_le32(&buffer[offset]));
            shared->count.store(shared->values.size());
        }
        shared->arrived.notify_all();
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
                  buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
        filled -= whole;
    }
    close_pipe(read_end);
    std::function<void()> on_closed;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Copied under the lock but called outside it, so the callback runs without holding the
        // mutex.
        on_closed = shared->on_closed;
    }
    if (on_closed)
        on_closed();
}
