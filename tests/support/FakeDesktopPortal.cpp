/*
 * Starts a private session bus and serves a fake remote-desktop portal on it, so tests can drive
 * the portal handshake and end or delay sessions. The constructor connects to that bus, registers
 * the portal object in a main context of its own, claims the portal's bus name, and only then
 * starts the thread that runs that context. From then on, every incoming call is handled by
 * `on_method` on that thread. CreateSession, SelectDevices and Start each return a numbered
 * request path and then emit a Response signal on it. `session_mutex_` guards the session path,
 * the held Start request and the grant flag, which both the answering thread and the test thread
 * touch.
 */
#include "support/FakeDesktopPortal.h"

#include "platform/linux/DBusCalls.h"
#include "support/Eventually.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

// The well-known name claimed through RequestName, so that clients calling the portal reach this
// connection.
const char* const PORTAL = "org.freedesktop.portal.Desktop";
const char* const PORTAL_PATH = "/org/freedesktop/portal/desktop";
// Introspection data for the one registered interface; the Notify* input methods are listed so
// that calls to them are accepted.
const char* const INTERFACE_XML = R"(<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="NotifyPointerMotion"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerButton"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <method name="NotifyPointerAxisDiscrete"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="i" direction="in"/></method>
    <method name="NotifyKeyboardKeycode"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
  </interface>
</node>)";

}  // namespace

BusWithoutPortal::BusWithoutPortal()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1",
               "--address=unix:path=" + (folder_.path() / "bus").string()},
              {{"XDG_DATA_DIRS", folder_.path().string()}, {"XDG_DATA_HOME", folder_.path().string()}})
{
    // With --print-address=1 the daemon writes its address as the first line of its output, so the
    // first line to appear is the address; startup gets up to 20 seconds.
    if (!eventually([&] { return !daemon_.out_lines().empty(); }, 20000ms))
        throw std::runtime_error("the session bus did not start");
    address_ = daemon_.out_lines().front();
    // The 1 overwrites any existing value, so later session-bus connections in this process, and
    // programs it starts afterwards, use this bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

FakeDesktopPortal::FakeDesktopPortal(Consent consent) : context_(g_main_context_new()), consent_(consent)
{
    connection_ = connect_to_session_bus(bus_.address());
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    static const GDBusInterfaceVTable methods{&FakeDesktopPortal::on_method, nullptr, nullptr, {}};
    {
        // GDBus dispatches method calls in the thread-default context that is current at
        // registration, which makes `context_` and its answering thread handle them.
        const ThreadDefaultContext in_own_context(context_.get());
        registration_ = g_dbus_connection_register_object(connection_.get(), PORTAL_PATH, node->interfaces[0], &methods,
                                                          this, nullptr, nullptr);
    }
    g_dbus_node_info_unref(node);
    call_method(connection_.get(), {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"},
                "RequestName", g_variant_new("(su)", PORTAL, 0u));
    // The thread starts last, so no call is handled before the object is registered and the name
    // is owned.
    answering_ = std::make_unique<ContextThread>(context_.get());
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    // Stopping the thread first ensures no `on_method` runs while the object is unregistered or
    // the members are destroyed.
    answering_.reset();
    g_dbus_connection_unregister_object(connection_.get(), registration_);
}

void FakeDesktopPortal::end_session()
{
    std::lock_guard<std::mutex> lock(session_mutex_);
    // A null destination broadcasts Closed from the session path; flushing makes sure it has left
    // before the test goes on.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, session_.c_str(), "org.freedesktop.portal.Session",
                                  "Closed", g_variant_new("(a{sv})", nullptr), nullptr);
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void FakeDesktopPortal::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                  GVariant*, GDBusMethodInvocation* invocation, gpointer self)
{
    auto* portal = static_cast<FakeDesktopPortal*>(self);
    const std::string name = method;
    if (name == "CreateSession") {
        // Every session gets the same path, and it is stored as the session that `end_session`
        // closes.
        const std::string session = std::string(PORTAL_PATH) + "/session/fake/vantaloo";
        {
            std::lock_guard<std::mutex> lock(portal->session_mutex_);
            portal->session_ = session;
        }
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
        // The call's reply (the request path) goes out before the Response signal on that path.
        portal->answer(portal->respond(invocation), g_variant_builder_end(&results));
    } else if (name == "SelectDevices") {
        portal->answer(portal->respond(invocation), g_variant_new("a{sv}", nullptr));
    } else if (name == "Start") {
        // The request path is returned at once, but the Response is either sent now or kept until
        // `grant`.
        const std::string request = portal->respond(invocation);
        std::lock_guard<std::mutex> lock(portal->session_mutex_);
        if (portal->consent_ == Consent::at_once || portal->granted_)
            portal->allow(request);
        else
            portal->waiting_start_ = request;
    } else {
        // The input Notify* calls and any other method get an empty reply and are not recorded.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

std::string FakeDesktopPortal::respond(GDBusMethodInvocation* invocation)
{
    // Requests are numbered from 1, so the first call gets ".../request/fake/1" and the next
    // ".../request/fake/2".
    const std::string request = std::string(PORTAL_PATH) + "/request/fake/" + std::to_string(++requests_made_);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    return request;
}

void FakeDesktopPortal::answer(const std::string& request, GVariant* results)
{
    // Response code 0 is the portal Request interface's success code; "@a{sv}" takes `results` as
    // given and consumes its floating reference.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, request.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", 0u, results), nullptr);
}

void FakeDesktopPortal::allow(const std::string& request)
{
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(3));
    answer(request, g_variant_builder_end(&results));
}

// Runs on the test thread, and it also lets every later Start through at once; `std::exchange`
// answers the held Start and leaves nothing waiting.
void FakeDesktopPortal::grant()
{
    std::lock_guard<std::mutex> lock(session_mutex_);
    granted_ = true;
    if (!waiting_start_.empty())
        allow(std::exchange(waiting_start_, ""));
}
