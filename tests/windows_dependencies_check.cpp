// The libraries of the Windows build, tried on their own before the program uses
// them: prints their versions, sends a PNG picture through wxWidgets' PNG handler
// and back, and round-trips one ZeroMQ request and reply over TCP on the loopback.
// Exits 0 with "windows dependencies: OK" when all of that works.
#include <png.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>
#include <wx/utils.h>
#include <zlib.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <zmq.hpp>

namespace {

void print_versions() {
    int major = 0, minor = 0, patch = 0;
    zmq_version(&major, &minor, &patch);
    std::cout << wxGetLibraryVersionInfo().GetVersionString() << "\n"
              << "libpng " << png_get_libpng_ver(nullptr) << "\n"
              << "zlib " << zlibVersion() << "\n"
              << "libzmq " << major << '.' << minor << '.' << patch << "\n";
}

void check_png_round_trip() {
    wxImage::AddHandler(new wxPNGHandler);
    wxImage picture(5, 3);
    picture.SetRGB(4, 2, 10, 200, 30);
    wxMemoryOutputStream encoded;
    if (!picture.SaveFile(encoded, wxBITMAP_TYPE_PNG)) throw std::runtime_error("PNG: cannot encode");
    wxMemoryInputStream stored(encoded);
    wxImage read_back;
    if (!read_back.LoadFile(stored, wxBITMAP_TYPE_PNG)) throw std::runtime_error("PNG: cannot decode");
    if (read_back.GetWidth() != 5 || read_back.GetHeight() != 3 || read_back.GetGreen(4, 2) != 200)
        throw std::runtime_error("PNG: the picture read back differs");
    std::cout << "PNG round trip: " << encoded.GetLength() << " bytes\n";
}

void check_zmq_round_trip() {
    zmq::context_t context;
    zmq::socket_t replier(context, zmq::socket_type::rep);
    zmq::socket_t requester(context, zmq::socket_type::req);
    for (auto* socket : {&replier, &requester}) {
        socket->set(zmq::sockopt::rcvtimeo, 20000); // a broken network stack fails, never hangs
        socket->set(zmq::sockopt::linger, 0);
    }
    replier.bind("tcp://127.0.0.1:*");
    const std::string endpoint = replier.get(zmq::sockopt::last_endpoint);
    requester.connect(endpoint);

    requester.send(zmq::str_buffer("ping"));
    zmq::message_t request;
    if (!replier.recv(request) || request.to_string() != "ping")
        throw std::runtime_error("ZeroMQ: no request arrived at " + endpoint);
    replier.send(zmq::str_buffer("pong"));
    zmq::message_t reply;
    if (!requester.recv(reply) || reply.to_string() != "pong")
        throw std::runtime_error("ZeroMQ: no reply arrived from " + endpoint);
    std::cout << "ZeroMQ round trip: " << endpoint << "\n";
}

} // namespace

int main() {
    wxInitializer wx;
    if (!wx.IsOk()) {
        std::cerr << "wxWidgets: cannot initialise\n";
        return 1;
    }
    try {
        print_versions();
        check_png_round_trip();
        check_zmq_round_trip();
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cout << "windows dependencies: OK" << std::endl;
    return 0;
}
