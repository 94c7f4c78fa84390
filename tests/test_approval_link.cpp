// The link between the two processes about controllers, over real pipes: the user's
// decisions reach the input server whole, its questions reach the main process, and
// the input server hears when the main process is gone.
#include "ApprovalLink.h"

#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Each test gets fresh pipes with both ends built over them. Members are built in declaration
// order, so pipes and main_process_gone must stay above the two ends that use them.
class Link : public testing::Test {
protected:
    // Returns a copy taken under the lock, because the listen handler may append from another
    // thread while a test polls.
    std::vector<std::string> questions()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

    ApprovalPipes pipes = make_approval_pipes();
    std::atomic<bool> main_process_gone{false};
    // The input server's end reads decisions and writes questions. Its callback only raises
    // main_process_gone, which the last test polls.
    std::unique_ptr<ApprovalLinkToMain> server_end = std::make_unique<ApprovalLinkToMain>(
        pipes.decisions.read_end, pipes.asks.write_end, [this] { main_process_gone = true; });
    std::unique_ptr<ApprovalLinkToServer> main_end = std::make_unique<ApprovalLinkToServer>(pipes);

    void listen()
    {
        main_end->listen([this](const std::string& address) {
            std::lock_guard<std::mutex> lock(mutex_);
            asked_.push_back(address);
        });
    }

private:
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

TEST_F(Link, DecisionsArriveWholeAndInOrder)
{
    ControllerApprovals& approvals = server_end->approvals();
    ControllerDecisions decisions = first_start_decisions();
    main_end->send(decisions);
    // The first standings are checked straight after this call, with no polling, so it must return
    // only once the first decisions have arrived.
    approvals.wait_until_known();
    EXPECT_EQ(approvals.standing("127.0.0.1"), Standing::allowed);
    EXPECT_EQ(approvals.standing("10.0.0.7"), Standing::unknown);

    decisions.allowed["10.0.0.7"] = false;
    decisions.allow_everyone = true;
    main_end->send(decisions);
    decisions.allowed.erase("127.0.0.1");
    main_end->send(decisions);
    EXPECT_TRUE(eventually([&] { return approvals.standing("127.0.0.1") == Standing::allowed &&
                                        approvals.standing("10.0.0.7") == Standing::refused &&
                                        approvals.standing("10.0.0.8") == Standing::allowed; }));
}

TEST_F(Link, QuestionsWaitUntilTheMainProcessListens)
{
    // Both questions are asked before anyone listens. They must be kept and then delivered in the
    // order asked once listen is called.
    server_end->approvals().ask("192.168.1.23");
    server_end->approvals().ask("192.168.1.24");
    listen();
    EXPECT_TRUE(eventually([&] { return questions().size() == 2; }));
    EXPECT_EQ(questions(), (std::vector<std::string>{"192.168.1.23", "192.168.1.24"}));
}

TEST_F(Link, TheInputServerHearsWhenTheMainProcessIsGone)
{
    // Dropping the main end is what the input server's end must notice. The flag is polled because
    // the callback may come later.
    main_end.reset();
    EXPECT_TRUE(eventually([&] { return main_process_gone.load(); }));
}

}  // namespace
