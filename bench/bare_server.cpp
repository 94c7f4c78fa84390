// The memory baseline of the input server: a program that links the same libraries,
// connects to the same display and answers on the same two sockets, and does nothing else.
#include "Input.h"
#include "Networking.h"

#include <thread>

namespace {

void answer_for_ever(Socket_Client& channel)
{
    for (;;) {
        zmq::message_t request;
        receive_and_answer(channel, request);
    }
}

}  // namespace

int main()
{
    const auto input = make_platform_input();
    input->move(0, 0);
    Socket_Client keyboard("", KEYBOARD_PORT, "Keyboard");
    Socket_Client mouse("", MOUSE_PORT, "Mouse");
    std::thread keyboard_thread(answer_for_ever, std::ref(keyboard));
    answer_for_ever(mouse);
}
