// The real program under load from many controllers at once, with valid and malformed
// requests mixed: every request is answered, nothing crashes or grows.
#include "ProcessTuning.h"
#include "Networking.h"

#include "support/LoadMix.h"
#include "support/ProgramUnderTest.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>

namespace {

constexpr int REQUESTS = 1000;
// Generous: a loaded machine may leave the allocator's pools fuller for a while.
constexpr long MEMORY_SLACK_KIB = 32 * 1024;
// More idle connections from one address than the usual descriptor limit of 1,024.
constexpr int CROWD_PER_CHANNEL = 1500;
constexpr int FIRST_CROWD_PORT = 30000;
constexpr int ANNOUNCERS_PER_CHANNEL = 20;
constexpr long ONE_GIB_IN_KIB = 1024L * 1024;

bool answers(int port, const std::string& request)
{
    zmq::socket_t sock = controller_socket(port);
    sock.set(zmq::sockopt::rcvtimeo, 30000);
    sock.send(zmq::buffer(request), zmq::send_flags::none);
    zmq::message_t reply;
    return sock.recv(reply, zmq::recv_flags::none) && reply.to_string() == REPLY_OK;
}

class Load : public testing::Test {
protected:
    TestDisplay display;
    ProgramUnderTest program;
};

TEST_F(Load, ThirtyTwoControllersOnBothChannelsAreAllAnswered)
{
    ASSERT_TRUE(program.start());
    // Warm up both channels once, so the memory figure before the load includes what
    // serving any request needs.
    ASSERT_TRUE(answers(MOUSE_PORT, mouse_packet(0, 0, 0)));
    ASSERT_TRUE(answers(KEYBOARD_PORT, "x"));
    const pid_t input_server = program.input_server();
    const long before_kib = ProgramUnderTest::memory_kib(input_server);

    EXPECT_EQ(load_both_channels(REQUESTS), 2 * LOAD_CONTROLLERS * REQUESTS);
    EXPECT_TRUE(program.process->running());
    EXPECT_TRUE(answers(MOUSE_PORT, mouse_packet(1, 1, 0)));
    EXPECT_TRUE(answers(KEYBOARD_PORT, "65"));
    // Only the plain build's memory says anything: the sanitizers' allocators keep
    // freed memory aside to catch late uses, and shadow every byte in use. (The leak
    // checker watches the program in the AddressSanitizer build instead.)
    if (std::string_view(VANTALOO_SANITIZER).empty()) {
        long after_kib = 0;
        EXPECT_TRUE(eventually([&] {
            after_kib = ProgramUnderTest::memory_kib(input_server);
            return after_kib <= before_kib + MEMORY_SLACK_KIB;
        }, 30000ms)) << "before " << before_kib << " KiB, after " << after_kib << " KiB";
        std::printf("input server resident memory: %ld KiB before the load, %ld KiB after\n", before_kib, after_kib);
    }
}

// The soft and hard limits of open descriptors of a process, from /proc.
std::pair<std::string, std::string> descriptor_limits(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream fields(line.substr(std::string("Max open files").size()));
            std::pair<std::string, std::string> both;
            fields >> both.first >> both.second;
            return both;
        }
    }
    return {};
}

TEST_F(Load, ACrowdOfIdleConnectionsFromOneAddressLocksNoOneOut)
{
    // The program starts with the usual soft limit; the crowd is larger than it.
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    rlimit usual = own;
    usual.rlim_cur = std::min<rlim_t>(1024, own.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
    // The crowd's address is an allowed one: the user's approval does not lift the share.
    std::ofstream("controllers.txt") << "127.0.0.1 allow\n127.0.0.2 allow\n";
    const auto started = program.start();
    raise_descriptor_limit();  // this process holds the crowd's side of every connection
    ASSERT_TRUE(started);
    const pid_t input_server = program.input_server();
    const auto limits = descriptor_limits(input_server);
    EXPECT_EQ(limits.first, limits.second) << "the input server raised its soft limit";

    // Completed handshakes, then silence: plain libzmq REQ sockets from 127.0.0.2.
    // libzmq connects once per endpoint, so each connection has a source port of its own.
    std::vector<std::unique_ptr<zmq::socket_t>> crowd;
    int source_port = FIRST_CROWD_PORT;
    for (const int port : {MOUSE_PORT, KEYBOARD_PORT}) {
        crowd.push_back(std::make_unique<zmq::socket_t>(context(), zmq::socket_type::req));
        crowd.back()->set(zmq::sockopt::linger, 0);
        for (int i = 0; i < CROWD_PER_CHANNEL; ++i)
            crowd.back()->connect("tcp://127.0.0.2:" + std::to_string(source_port++) + ";127.0.0.1:" +
                                  std::to_string(port));
    }
    // Controllers elsewhere are served within the usual 3 s while the crowd arrives,
    // is refused past its share, and once it has settled.
    const auto refused_line = [](const std::string& channel) {
        return "the " + channel + " channel refuses further connections from \"127.0.0.2\", which holds 64 already";
    };
    Socket_Mouse mouse("127.0.0.1", MOUSE_PORT, "Mouse");
    Socket_Keyboard keyboard("127.0.0.1", KEYBOARD_PORT, "Keyboard");
    keyboard.key = 0;
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(mouse.send_commands(), std::optional<bool>(true)) << "round " << round;
        EXPECT_EQ(keyboard.send_commands(), std::optional<bool>(true)) << "round " << round;
    }
    EXPECT_TRUE(program.process->wait_for_line(refused_line("Mouse"), 30000ms));
    EXPECT_TRUE(program.process->wait_for_line(refused_line("Keyboard"), 30000ms));
    EXPECT_EQ(mouse.send_commands(), std::optional<bool>(true));
    EXPECT_EQ(keyboard.send_commands(), std::optional<bool>(true));
    // The crowd holds no more than its share of descriptors: 64 per channel.
    size_t open = 0;
    EXPECT_TRUE(eventually([&] {
        open = ProgramUnderTest::open_descriptors(input_server).size();
        return open < 400;
    }, 30000ms)) << open << " descriptors open";
    EXPECT_TRUE(program.process->running());
}

// A connection that has finished its handshake and announces a frame of 4 GiB, as
// raw bytes: the greeting (ZMTP 3.0, NULL), READY as a REQ socket, the empty
// delimiter and the long frame's size, and nothing more.
int announcer_of_huge_frame(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.3", &from.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    std::string bytes("\xff\0\0\0\0\0\0\0\0\x7f\x03\x00", 12);
    bytes += std::string("NULL") + std::string(16, '\0') + std::string(1, '\0') + std::string(31, '\0');
    const std::string ready = std::string("\x05READY\x0bSocket-Type", 18) + std::string("\0\0\0\x03REQ", 7);
    bytes += std::string(1, '\x04') + std::string(1, static_cast<char>(ready.size())) + ready;
    bytes += std::string("\x01\x00", 2);
    bytes += std::string("\x02\0\0\0\x01\0\0\0\0", 9);
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(Load, ConnectionsAnnouncingHugeFramesAreDroppedAndTakeNoMemory)
{
    // Admitted at once, the announcers get as far as a frame's size.
    std::ofstream("controllers.txt") << "127.0.0.1 allow\n127.0.0.3 allow\n";
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(answers(MOUSE_PORT, mouse_packet(0, 0, 0)));
    const pid_t input_server = program.input_server();
    const long before_kib = ProgramUnderTest::memory_kib(input_server, "VmSize");

    std::vector<int> announcers;
    for (const int port : {MOUSE_PORT, KEYBOARD_PORT})
        for (int i = 0; i < ANNOUNCERS_PER_CHANNEL; ++i)
            announcers.push_back(announcer_of_huge_frame(port));
    // The server closes every one of them: a read sees the end.
    for (const int fd : announcers) {
        ASSERT_GE(fd, 0);
        timeval wait{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[512];
        ssize_t got;
        while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        }
        EXPECT_EQ(got, 0) << "the connection is still open";
        close(fd);
    }
    EXPECT_TRUE(answers(MOUSE_PORT, mouse_packet(1, 1, 0)));
    EXPECT_TRUE(answers(KEYBOARD_PORT, "65"));
    EXPECT_LT(ProgramUnderTest::memory_kib(input_server, "VmSize"), before_kib + ONE_GIB_IN_KIB)
        << "address space reserved for announced frames";
}

TEST_F(Load, ControllersThatVanishMidRequestLeaveTheServerServing)
{
    ASSERT_TRUE(program.start());
    for (int i = 0; i < 100; ++i) {
        zmq::socket_t sock = controller_socket(i % 2 ? MOUSE_PORT : KEYBOARD_PORT);
        sock.send(zmq::buffer(i % 3 ? mouse_packet(1, 0, 4) : std::string(ONE_MIB, '1')), zmq::send_flags::none);
        // Closed at once, before the reply: linger 0 drops whatever was not yet sent.
    }
    EXPECT_TRUE(answers(MOUSE_PORT, mouse_packet(1, 1, 0)));
    EXPECT_TRUE(answers(KEYBOARD_PORT, "65"));
    EXPECT_TRUE(program.process->running());
}

TEST_F(Load, ARequestSentBeforeTheServerIsUpIsAnsweredOnceItIs)
{
    zmq::socket_t early = controller_socket(MOUSE_PORT);
    early.send(zmq::buffer(mouse_packet(2, 2, 0)), zmq::send_flags::none);

    ASSERT_TRUE(program.start());
    zmq::message_t reply;
    ASSERT_TRUE(early.recv(reply, zmq::recv_flags::none));
    EXPECT_EQ(reply.to_string(), REPLY_OK);
}

}  // namespace
