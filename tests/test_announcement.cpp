#include "Discovery/Announcement.h"
#include "Discovery/Udp.h"

#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

// The announcer is checked on a LAN of its own: the desktop and the controller each live
// in a network namespace made by the test, joined by a veth pair, so that every
// broadcast stays between the two. The test process itself must already run in a
// private namespace (the test harness starts it under `unshare -n`); it never sends
// anything from the namespace it was started in.

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string DESKTOP_ADDRESS = "192.0.2.2";
const std::string CONTROLLER_ADDRESS = "192.0.2.1";
const std::string SENT_LINE = "sent service announcement";

std::string os_text(int error_number) { return std::system_category().message(error_number); }

// The name of an interface other than loopback that is up in the test's own namespace,
// which tells that the test was started in a namespace with a real network.
std::optional<std::string> interface_up_besides_loopback()
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return "(the interfaces cannot be listed: " + os_text(errno) + ")";
    std::optional<std::string> found;
    for (const ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK))
            found = entry->ifa_name;
    }
    freeifaddrs(interfaces);
    return found;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Runs a program to its end; throws unless it succeeds.
void run_command(const std::vector<std::string>& argv)
{
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (auto& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    pid_t pid;
    const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + os_text(error));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(joined(argv) + " failed");
}

// Forks a child that must never return into the test. Pending output is flushed
// first, or the child would write the test's buffered lines a second time.
pid_t fork_child()
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork: " + os_text(errno));
    if (pid == 0)
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // no child outlives a crashed test
    return pid;
}

void end_child(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A network namespace of its own with loopback up, held by a child process for the
// object's life; it disappears with its last member.
class NetworkNamespace {
public:
    NetworkNamespace()
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe: " + os_text(errno));
        holder_ = fork_child();
        if (holder_ == 0) {
            const char made = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &made, 1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char made = 'n';
        (void)!read(ready[0], &made, 1);
        close(ready[0]);
        if (made != 'y') {
            end_child(holder_);
            throw std::runtime_error("cannot make a network namespace");
        }
        run({"ip", "link", "set", "lo", "up"});
    }
    ~NetworkNamespace() { end_child(holder_); }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    pid_t holder() const { return holder_; }

    // Moves the calling thread into this namespace: what it opens or starts afterwards
    // belongs here.
    void enter() const
    {
        const std::string path = "/proc/" + std::to_string(holder_) + "/ns/net";
        const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0 || setns(handle, CLONE_NEWNET) != 0)
            throw std::runtime_error("cannot enter " + path + ": " + os_text(errno));
        close(handle);
    }

    // Runs `work` on a thread of its own that has entered this namespace, so that the
    // test's own thread stays where it is.
    template <typename Work>
    auto inside(Work work) const
    {
        return std::async(std::launch::async, [this, &work] {
                   enter();
                   return work();
               }).get();
    }

    void run(const std::vector<std::string>& command) const
    {
        inside([&] { run_command(command); });
    }

private:
    pid_t holder_ = -1;
};

// Runs in the announcer's process, inside the desktop's namespace, before it starts.
using Preparation = void (*)();

// `Announcement::announce` in a child process inside `network`, its log lines on a
// pipe that the test reads; killed when the object goes.
class AnnouncerProcess {
public:
    explicit AnnouncerProcess(const NetworkNamespace& network, Preparation prepare = nullptr)
    {
        int log[2];
        if (pipe2(log, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe: " + os_text(errno));
        pid_ = fork_child();
        if (pid_ == 0) {
            dup2(log[1], STDOUT_FILENO);
            try {
                network.enter();
                if (prepare)
                    prepare();
            } catch (const std::exception& error) {
                std::printf("cannot prepare the announcer: %s\n", error.what());
                std::fflush(stdout);
                _exit(127);
            }
            Announcement::announce();
        }
        close(log[1]);
        log_ = log[0];
    }
    ~AnnouncerProcess()
    {
        if (running())
            end_child(pid_);
        close(log_);
    }
    AnnouncerProcess(const AnnouncerProcess&) = delete;
    AnnouncerProcess& operator=(const AnnouncerProcess&) = delete;

    bool running()
    {
        if (!ended_)
            ended_ = waitpid(pid_, nullptr, WNOHANG) == pid_;
        return !ended_;
    }

    // Reads log lines until `enough` holds for them or the timeout passes; gives every
    // line read so far.
    template <typename Enough>
    const std::vector<std::string>& read_log_until(Enough enough, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (!enough(lines_) && Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{log_, POLLIN, 0};
            if (poll(&readable, 1, static_cast<int>(left.count()) + 1) <= 0)
                continue;
            char buffer[4096];
            const ssize_t size = read(log_, buffer, sizeof buffer);
            if (size <= 0)
                break;  // the announcer has ended
            pending_.append(buffer, static_cast<size_t>(size));
            for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1))
                lines_.push_back(pending_.substr(0, end));
        }
        return lines_;
    }

    const std::vector<std::string>& read_log_lines(size_t count, std::chrono::milliseconds timeout)
    {
        return read_log_until([count](const auto& lines) { return lines.size() >= count; }, timeout);
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int log_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

std::vector<std::string> lines_containing(const std::vector<std::string>& lines, const std::string& part)
{
    std::vector<std::string> result;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(result),
                 [&](const std::string& line) { return line.find(part) != std::string::npos; });
    return result;
}

struct Datagram {
    std::string bytes;
    std::string source_address;
    std::uint16_t source_port;
    // When the controller's kernel received it, so that a test slow to read it does
    // not shift the time.
    std::chrono::nanoseconds arrived;
};

// The controller's side: a UDP socket bound to the announcement port, opened inside
// the controller's namespace.
class ControllerListener {
public:
    explicit ControllerListener(const NetworkNamespace& network)
        : socket_(network.inside([] {
              const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
              sockaddr_in any{};
              any.sin_family = AF_INET;
              any.sin_port = htons(Announcement::PORT);
              const int on = 1;
              // Shared, so that a controller program can listen beside the test.
              if (handle < 0 || setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                  bind(handle, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
                  setsockopt(handle, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
                  throw std::runtime_error("cannot listen on the announcement port: " + os_text(errno));
              return handle;
          }))
    {
    }
    ~ControllerListener() { close(socket_); }
    ControllerListener(const ControllerListener&) = delete;
    ControllerListener& operator=(const ControllerListener&) = delete;

    std::optional<Datagram> receive(std::chrono::milliseconds timeout)
    {
        pollfd readable{socket_, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        // Larger than any announcement, so that a trailing byte would show.
        char buffer[2048];
        sockaddr_in source{};
        iovec data{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t size = recvmsg(socket_, &message, 0);
        const cmsghdr* stamp = CMSG_FIRSTHDR(&message);
        if (size < 0 || !stamp || stamp->cmsg_type != SCM_TIMESTAMPNS)
            return std::nullopt;
        timespec received{};
        std::memcpy(&received, CMSG_DATA(stamp), sizeof received);
        char address[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &source.sin_addr, address, sizeof address);
        return Datagram{std::string(buffer, static_cast<size_t>(size)), address, ntohs(source.sin_port),
                        std::chrono::seconds(received.tv_sec) + std::chrono::nanoseconds(received.tv_nsec)};
    }

private:
    int socket_;
};

// The announcer pauses 2 seconds after each datagram. The upper bound is loose on
// purpose: it tells a pause from a stall, not how busy the machine is.
void expect_about_two_seconds_apart(std::chrono::nanoseconds earlier, std::chrono::nanoseconds later)
{
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(later - earlier).count();
    EXPECT_GE(gap, 1900);
    EXPECT_LE(gap, 10000);
}

// Every case that opens sockets builds its namespaces only after checking that the
// test runs in a private namespace of its own.
class PrivateNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto name = interface_up_besides_loopback())
            GTEST_SKIP() << "interface " << *name << " is up here: this test runs only in a "
                         << "private network namespace (unshare -n), never on the machine's own network";
    }
};

// The desktop and the controller joined by a veth pair; the desktop's default route
// leads through the controller.
class AnnouncementOnLan : public PrivateNetworkTest {
protected:
    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped())
            return;
        desktop.emplace();
        controller.emplace();
        desktop->run({"ip", "link", "add", "desktop0", "type", "veth", "peer", "name", "controller0",
                      "netns", std::to_string(controller->holder())});
        desktop->run({"ip", "address", "add", DESKTOP_ADDRESS + "/24", "dev", "desktop0"});
        desktop->run({"ip", "link", "set", "desktop0", "up"});
        desktop->run({"ip", "route", "add", "default", "via", CONTROLLER_ADDRESS});
        controller->run({"ip", "address", "add", CONTROLLER_ADDRESS + "/24", "dev", "controller0"});
        controller->run({"ip", "link", "set", "controller0", "up"});
        listener.emplace(*controller);
    }

    std::optional<NetworkNamespace> desktop;
    std::optional<NetworkNamespace> controller;
    std::optional<ControllerListener> listener;
};

// A desktop with loopback alone: no route leads anywhere.
class AnnouncementWithoutNetwork : public PrivateNetworkTest {
protected:
    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped())
            return;
        desktop.emplace();
    }

    std::optional<NetworkNamespace> desktop;
};

// The address that the host's name resolves to, found independently of the announcer.
std::optional<std::string> resolve_host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0)
        return std::nullopt;
    char address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, address,
              sizeof address);
    freeaddrinfo(found);
    return address;
}

}  // namespace

struct DatagramCase {
    const char* name;
    const char* address;
    const char* bytes;
};

void PrintTo(const DatagramCase& row, std::ostream* out) { *out << row.name; }

class AnnouncementDatagram : public ::testing::TestWithParam<DatagramCase> {};

TEST_P(AnnouncementDatagram, IsTheTagFollowedDirectlyByTheAddress)
{
    EXPECT_EQ(announcement_datagram(GetParam().address), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AnnouncementDatagram,
    ::testing::Values(DatagramCase{"ShortestAddressGives15Bytes", "1.2.3.4", "vte130yj1.2.3.4"},
                      DatagramCase{"HomeNetworkAddress", "192.168.1.23", "vte130yj192.168.1.23"},
                      DatagramCase{"LongestAddressGives23Bytes", "255.255.255.255",
                                   "vte130yj255.255.255.255"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AnnouncementOnLan, GetIpGivesTheAddressOfTheInterfaceWithTheRouteOutside)
{
    EXPECT_EQ(desktop->inside(&Announcement::get_ip), DESKTOP_ADDRESS);
}

TEST_F(AnnouncementOnLan, DatagramHoldsTheTagAndTheDesktopAddressAndNothingElse)
{
    AnnouncerProcess announcer(*desktop);

    const auto datagram = listener->receive(5s);

    ASSERT_TRUE(datagram) << "no announcement reached the controller";
    EXPECT_EQ(datagram->bytes, "vte130yj" + DESKTOP_ADDRESS);
    EXPECT_EQ(datagram->source_address, DESKTOP_ADDRESS);
    EXPECT_NE(datagram->source_port, Announcement::PORT) << "the source port should be the system's pick";
}

TEST_F(AnnouncementOnLan, RepeatsEveryTwoSecondsAndLogsTheAddressOnceThenEachSend)
{
    AnnouncerProcess announcer(*desktop);

    std::vector<Datagram> datagrams;
    for (int count = 0; count < 3; ++count) {
        auto datagram = listener->receive(5s);
        ASSERT_TRUE(datagram) << "announcement " << count + 1 << " did not come";
        datagrams.push_back(*datagram);
    }
    const auto log = announcer.read_log_lines(4, 5s);

    expect_about_two_seconds_apart(datagrams[0].arrived, datagrams[1].arrived);
    expect_about_two_seconds_apart(datagrams[1].arrived, datagrams[2].arrived);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{DESKTOP_ADDRESS, SENT_LINE, SENT_LINE, SENT_LINE}));
}

TEST_F(AnnouncementOnLan, StartedBeforeTheNetworkIsUpAnnouncesTheAddressOnceItIs)
{
    desktop->run({"ip", "route", "del", "default"});
    AnnouncerProcess announcer(*desktop);
    // The first round finds no route outside: whatever it logs, it cannot broadcast.
    ASSERT_FALSE(announcer.read_log_lines(1, 5s).empty());

    desktop->run({"ip", "route", "add", "default", "via", CONTROLLER_ADDRESS});
    // A round that found its address just before the route came still sends the old one.
    std::vector<std::string> received;
    for (int round = 0; round < 2; ++round) {
        if (const auto datagram = listener->receive(10s))
            received.push_back(datagram->bytes);
    }

    ASSERT_FALSE(received.empty()) << "no announcement came once the network was up";
    EXPECT_EQ(received.back(), "vte130yj" + DESKTOP_ADDRESS) << testing::PrintToString(received);
    // The address line comes once, not before every datagram.
    const auto& log = announcer.read_log_until(
        [](const auto& lines) { return lines_containing(lines, SENT_LINE).size() >= 3; }, 15s);
    ASSERT_GE(lines_containing(log, SENT_LINE).size(), 3u) << testing::PrintToString(log);
    EXPECT_EQ(lines_containing(log, DESKTOP_ADDRESS).size(), 1u) << testing::PrintToString(log);
}

// `vantaloo-remote discover`, run in the controller's namespace.
Finished discover_from(const NetworkNamespace& controller, const std::string& wait_seconds)
{
    return controller.inside([&] { return run_to_end({VANTALOO_REMOTE, "discover", "--wait", wait_seconds}); });
}

TEST_F(AnnouncementOnLan, DiscoverPrintsEachDesktopOnceAndPassesOverForgedDatagrams)
{
    AnnouncerProcess announcer(*desktop);
    auto heard = std::async(std::launch::async, [&] { return discover_from(*controller, "5"); });
    // Forged all through the wait, so that some come while the controller listens.
    desktop->inside([] {
        UdpSocket forger;
        for (int round = 0; round < 10; ++round) {
            for (const char* forged : {"vte130yj999.1.1.1", "hello192.0.2.9", "vte130yj192.0.2.9\n"})
                forger.send_to(CONTROLLER_ADDRESS, Announcement::PORT, forged);
            std::this_thread::sleep_for(300ms);
        }
        return 0;
    });

    const Finished result = heard.get();

    EXPECT_EQ(result.status, 0) << testing::PrintToString(result.err);
    EXPECT_EQ(result.out, std::vector<std::string>{DESKTOP_ADDRESS});
}

TEST_F(AnnouncementOnLan, DiscoverHearingNobodyFailsWithAClearLine)
{
    const Finished result = discover_from(*controller, "1");

    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.empty()) << testing::PrintToString(result.out);
    EXPECT_EQ(result.err, std::vector<std::string>{"vantaloo-remote: no desktop announced itself within 1 s"});
}

struct FailureCase {
    const char* name;
    Preparation hobble;
    int error_number;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

// The desktop keeps its default route, but broadcasts have nowhere to go.
void block_broadcast_route() { run_command({"ip", "route", "add", "unreachable", "255.255.255.255/32"}); }

// The desktop's only ephemeral port is taken, so the announcer's socket cannot be
// bound. (Starving the process of descriptors would do too, but would also starve the
// sanitizers of the checked builds.)
void take_the_only_ephemeral_port()
{
    constexpr std::uint16_t only_port = 40000;
    std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range << only_port << " " << only_port << std::flush;
    if (!range)
        throw std::runtime_error("cannot narrow the ephemeral port range");
    // Held open for the life of this process, which is the announcer's.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(only_port);
    if (holder < 0 || bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot take the ephemeral port: " + os_text(errno));
}

class AnnouncerFailure : public AnnouncementOnLan, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AnnouncerFailure, IsLoggedAndTriedAgainTwoSecondsLaterWithoutEnding)
{
    const std::string error_text = os_text(GetParam().error_number);
    const auto started = Clock::now();
    AnnouncerProcess announcer(*desktop, GetParam().hobble);

    const auto& log = announcer.read_log_until(
        [&](const auto& lines) { return lines_containing(lines, error_text).size() >= 2; }, 15s);

    // One try every 2 seconds at most: a loop that retried at once would have written
    // far more lines in the time the reading took.
    const auto errors = lines_containing(log, error_text);
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);
    ASSERT_GE(errors.size(), 2u) << "log so far: " << testing::PrintToString(log);
    EXPECT_LE(errors.size(), static_cast<size_t>(elapsed.count() / 2 + 2)) << testing::PrintToString(log);
    EXPECT_TRUE(lines_containing(log, SENT_LINE).empty());
    EXPECT_TRUE(announcer.running());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AnnouncerFailure,
    ::testing::Values(FailureCase{"SendWithoutBroadcastRoute", block_broadcast_route, EHOSTUNREACH},
                      FailureCase{"BindWithoutAFreePort", take_the_only_ephemeral_port, EADDRINUSE}),
    [](const auto& info) { return info.param.name; });

TEST_F(AnnouncementWithoutNetwork, GetIpFailsWithTheSystemsOwnText)
{
    try {
        desktop->inside(&Announcement::get_ip);
        FAIL() << "get_ip found an address without any route";
    } catch (const UdpError& error) {
        EXPECT_NE(std::string(error.what()).find(os_text(ENETUNREACH)), std::string::npos) << error.what();
    }
}

TEST_F(AnnouncementWithoutNetwork, AnnouncesTheAddressThatTheHostNameResolvesTo)
{
    const auto expected = desktop->inside(resolve_host_name);
    if (!expected)
        GTEST_SKIP() << "the host's name does not resolve without a network on this machine";
    AnnouncerProcess announcer(*desktop);

    const auto log = announcer.read_log_lines(1, 5s);

    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], *expected);
}
