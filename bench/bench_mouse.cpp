// Mouse channel figures, each a ratio against a baseline measured in the same run:
//  - round trip of one packet (send to "OK") against a bare REQ/REP echo;
//  - a stream of 2,000 motion packets through the whole program against the floor the
//    protocol sets (1 ms sleep + 5 ms action pause per packet);
//  - resident memory of the input server while serving against a bare program that
//    links the same libraries and opens the same sockets.
#include "Client.h"
#include "Networking.h"

#include "support/InputRecording.h"
#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Round trips of single packets with the reply side idle before each, in microseconds.
std::vector<double> round_trips(Socket_Mouse& controller, int count)
{
    std::vector<double> micros;
    for (int i = 0; i < count; ++i) {
        controller.mouse_x = i % 2 ? 1 : -1;
        const auto start = Clock::now();
        controller.send_commands();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // Let the receiver finish its work and sleep, so each packet meets it waiting.
        std::this_thread::sleep_for(10ms);
    }
    return micros;
}

void round_trip_figure()
{
    constexpr int count = 300;
    set_action_pause(0.005);

    Socket_Client echo_side("", 0, "Echo");
    const std::string echo_endpoint = echo_side.sock->get(zmq::sockopt::last_endpoint);
    std::thread echo([&] {
        for (int i = 0; i < count; ++i) {
            zmq::message_t request;
            (void)echo_side.sock->recv(request, zmq::recv_flags::none);
            echo_side.sock->send(zmq::buffer(REPLY_OK), zmq::send_flags::none);
        }
    });
    Socket_Mouse echo_controller("127.0.0.1", std::stoi(echo_endpoint.substr(echo_endpoint.rfind(':') + 1)), "Echo");
    const double bare = median(round_trips(echo_controller, count));
    echo.join();

    const Pipe pipe = make_pipe();
    SensitivityQueueReader queue(pipe.read_end, nullptr);
    InputRecording input;
    Client_Mouse receiver("", queue, input, 0);
    const std::string endpoint = receiver.mouse_socket.sock->get(zmq::sockopt::last_endpoint);
    std::thread serving([&] {
        int scrll_tmr = 0;
        for (int i = 0; i < count; ++i)
            receiver.serve_request(scrll_tmr);
    });
    Socket_Mouse controller("127.0.0.1", std::stoi(endpoint.substr(endpoint.rfind(':') + 1)), "Mouse");
    const double receiver_median = median(round_trips(controller, count));
    serving.join();
    close_pipe(pipe.write_end);

    std::printf("mouse round trip: median %.1f us, bare REQ/REP echo %.1f us, ratio %.2f (goal <= 1.2)\n",
                receiver_median, bare, receiver_median / bare);
}

double stream_packets(int count)
{
    Socket_Mouse controller("127.0.0.1", MOUSE_PORT, "Mouse");
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        controller.mouse_x = i % 2 ? 3 : -3;
        controller.send_commands();
    }
    // The last reply comes before the last packet's work; one more exchange waits for it.
    controller.send_commands();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void program_figures()
{
    TestDisplay display(TestDisplay::WindowManager::icewm);
    constexpr int count = 2000;
    long served_kib, served_private_kib;
    {
        ProgramUnderTest program;
        std::ofstream("slider.txt") << "1";
        if (!program.start()) {
            std::printf("the program did not start\n");
            return;
        }
        const double seconds = stream_packets(count);
        const double rate = count / seconds;
        const double floor_rate = 1.0 / (0.001 + 0.005);
        std::printf("motion stream: %d packets in %.2f s, %.1f packets/s, protocol floor %.1f packets/s, "
                    "ratio %.3f (goal >= 0.97)\n",
                    count, seconds, rate, floor_rate, rate / floor_rate);
        served_kib = ProgramUnderTest::memory_kib(program.input_server());
        served_private_kib = ProgramUnderTest::memory_kib(program.input_server(), "RssAnon");
    }

    Subprocess bare({VANTALOO_BARE_SERVER});
    if (!bare.wait_for_line("create socket", 20000ms, 2)) {
        std::printf("the bare server did not start\n");
        return;
    }
    stream_packets(count);
    const long bare_kib = ProgramUnderTest::memory_kib(bare.pid());
    const long bare_private_kib = ProgramUnderTest::memory_kib(bare.pid(), "RssAnon");
    std::printf("input server resident memory: %ld KiB, bare server %ld KiB, ratio %.2f (goal <= 1.5)\n",
                served_kib, bare_kib, static_cast<double>(served_kib) / static_cast<double>(bare_kib));
    std::printf("  of which private (not mapped from files): %ld KiB, bare server %ld KiB, ratio %.2f\n",
                served_private_kib, bare_private_kib,
                static_cast<double>(served_private_kib) / static_cast<double>(bare_private_kib));
}

}  // namespace

int main()
{
    round_trip_figure();
    program_figures();
}
