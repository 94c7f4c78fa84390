#include "platform/linux/RemoteDesktopPortal.h"

#include "Input.h"
#include "platform/linux/DBusCalls.h"

#include <utility>

namespace {

using namespace std::chrono_literals;

const char* const PORTAL = "org.freedesktop.portal.Desktop";
const char* const PORTAL_PATH = "/org/freedesktop/portal/desktop";
const DBusObject REMOTE_DESKTOP{PORTAL, PORTAL_PATH, "org.freedesktop.portal.RemoteDesktop"};
// The portal's own steps answer at once; only the user's consent takes long.
constexpr auto STEP_LIMIT = 10s;
// Device types of SelectDevices.
constexpr std::uint32_t KEYBOARD = 1;
constexpr std::uint32_t POINTER = 2;

std::string refusal_text(std::uint32_t code)
{
    return code == 1 ? "the user did not allow remote control" : "the desktop portal ended the request";
}

}  // namespace

RemoteDesktopPortal::RemoteDesktopPortal() : context_(g_main_context_new())
{
    try {
        bus_ = connect_to_session_bus();
    } catch (const DBusFailure& failure) {
        throw InputError(std::string("no desktop portal: ") + failure.what());
    }
    {
        const ThreadDefaultContext in_own_context(context_.get());
        // Every response of the portal to this connection, kept until it is taken: one
        // can come before the call that made its request has returned.
        responses_subscription_ = std::make_unique<SignalSubscription>(
            bus_.get(), g_dbus_connection_signal_subscribe(bus_.get(), PORTAL, "org.freedesktop.portal.Request",
                                                           "Response", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &RemoteDesktopPortal::on_response, this, nullptr));
    }
}

void RemoteDesktopPortal::start(std::chrono::milliseconds consent_limit)
{
    create_session();
    try {
        select_devices();
        start_session(consent_limit);
    } catch (const InputError&) {
        close_session();
        throw;
    }
}

void RemoteDesktopPortal::abandon()
{
    abandoned_ = true;
    g_main_context_wakeup(context_.get());
}

void RemoteDesktopPortal::begin_options(GVariantBuilder* options)
{
    g_variant_builder_init(options, G_VARIANT_TYPE_VARDICT);
    const std::string token = "vantaloo" + std::to_string(++tokens_made_);
    g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
}

void RemoteDesktopPortal::create_session()
{
    GVariantBuilder options;
    begin_options(&options);
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("vantaloo"));
    const Response created = request("CreateSession", g_variant_new("(a{sv})", &options), STEP_LIMIT);
    const GVariantPtr handle(g_variant_lookup_value(created.results.get(), "session_handle", nullptr));
    if (!handle || !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                     g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)))
        throw InputError("the desktop portal created a remote-desktop session without naming it");
    session_ = g_variant_get_string(handle.get(), nullptr);
}

void RemoteDesktopPortal::select_devices()
{
    GVariantBuilder options;
    begin_options(&options);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(KEYBOARD | POINTER));
    request("SelectDevices", g_variant_new("(oa{sv})", session_.c_str(), &options), STEP_LIMIT);
}

void RemoteDesktopPortal::start_session(std::chrono::milliseconds consent_limit)
{
    GVariantBuilder options;
    begin_options(&options);
    // No parent window: the input server has none.
    const Response started = request("Start", g_variant_new("(osa{sv})", session_.c_str(), "", &options), consent_limit);
    std::uint32_t devices = 0;
    g_variant_lookup(started.results.get(), "devices", "u", &devices);
    if ((devices & (KEYBOARD | POINTER)) != (KEYBOARD | POINTER))
        throw InputError("the user allowed remote control without the keyboard and the pointer");
}

RemoteDesktopPortal::~RemoteDesktopPortal()
{
    // First, so that the close below is not taken for the desktop's.
    stop_watching_closed();
    close_session();
}

void RemoteDesktopPortal::watch_closed(std::function<void()> on_closed)
{
    on_closed_ = std::move(on_closed);
    {
        const ThreadDefaultContext in_own_context(context_.get());
        const auto on_signal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                  gpointer self) {
            auto* portal = static_cast<RemoteDesktopPortal*>(self);
            if (portal->on_closed_)
                std::exchange(portal->on_closed_, nullptr)();
        };
        closed_subscription_ = std::make_unique<SignalSubscription>(
            bus_.get(), g_dbus_connection_signal_subscribe(bus_.get(), PORTAL, "org.freedesktop.portal.Session", "Closed",
                                                           session_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           on_signal, this, nullptr));
    }
    watcher_ = std::make_unique<ContextThread>(context_.get());
}

void RemoteDesktopPortal::stop_watching_closed()
{
    watcher_.reset();
    closed_subscription_.reset();
}

void RemoteDesktopPortal::close_session()
{
    if (session_.empty())
        return;
    try {
        call_method(bus_.get(), {PORTAL, session_, "org.freedesktop.portal.Session"}, "Close", nullptr);
    } catch (const DBusFailure&) {
        // Closed already, by the portal or with the bus; the connection's end closes it too.
    }
    session_.clear();
}

void RemoteDesktopPortal::on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                                      GVariant* parameters, gpointer self)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    Response response{0, nullptr};
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
    response.results.reset(results);
    static_cast<RemoteDesktopPortal*>(self)->responses_.insert_or_assign(path, std::move(response));
}

RemoteDesktopPortal::Response RemoteDesktopPortal::request(const char* method, GVariant* arguments,
                                                           std::chrono::milliseconds limit)
{
    std::string path;
    try {
        GVariantPtr reply = call_method(bus_.get(), REMOTE_DESKTOP, method, arguments);
        const gchar* handle = nullptr;
        g_variant_get(reply.get(), "(&o)", &handle);
        path = handle;
    } catch (const DBusFailure& failure) {
        throw InputError(std::string("the desktop portal did not take the remote-desktop request: ") +
                         failure.what());
    }

    bool timed_out = false;
    GSource* timeout = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(timeout, [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timed_out, nullptr);
    g_source_attach(timeout, context_.get());
    while (!responses_.count(path) && !timed_out && !abandoned_)
        g_main_context_iteration(context_.get(), TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);

    const auto found = responses_.find(path);
    if (found == responses_.end()) {
        // The question is withdrawn: the portal takes its dialog away.
        try {
            call_method(bus_.get(), {PORTAL, path, "org.freedesktop.portal.Request"}, "Close", nullptr);
        } catch (const DBusFailure&) {
            // Answered meanwhile or gone; the session's close ends it in any case.
        }
        if (abandoned_)
            throw InputError(std::string("the remote-desktop session was given up while waiting for ") + method);
        throw InputError(std::string("the desktop portal gave no answer to ") + method + " within " +
                         std::to_string(limit.count()) + " ms");
    }
    Response response = std::move(found->second);
    responses_.erase(found);
    if (response.code != 0)
        throw InputError(refusal_text(response.code) + " (" + method + ")");
    return response;
}

void RemoteDesktopPortal::notify(const char* method, GVariant* arguments)
{
    try {
        call_method(bus_.get(), REMOTE_DESKTOP, method, arguments);
    } catch (const DBusFailure& failure) {
        throw InputError(failure.what());
    }
}

void RemoteDesktopPortal::pointer_motion(double dx, double dy)
{
    notify("NotifyPointerMotion", g_variant_new("(oa{sv}dd)", session_.c_str(), nullptr, dx, dy));
}

void RemoteDesktopPortal::pointer_button(int button, bool pressed)
{
    notify("NotifyPointerButton", g_variant_new("(oa{sv}iu)", session_.c_str(), nullptr, button, pressed ? 1u : 0u));
}

void RemoteDesktopPortal::pointer_axis_discrete(Axis axis, int steps)
{
    notify("NotifyPointerAxisDiscrete",
           g_variant_new("(oa{sv}ui)", session_.c_str(), nullptr, static_cast<std::uint32_t>(axis), steps));
}

void RemoteDesktopPortal::keyboard_keycode(int code, bool pressed)
{
    notify("NotifyKeyboardKeycode", g_variant_new("(oa{sv}iu)", session_.c_str(), nullptr, code, pressed ? 1u : 0u));
}

void RemoteDesktopPortal::keyboard_keysym(std::uint32_t keysym, bool pressed)
{
    notify("NotifyKeyboardKeysym",
           g_variant_new("(oa{sv}iu)", session_.c_str(), nullptr, static_cast<int>(keysym), pressed ? 1u : 0u));
}
