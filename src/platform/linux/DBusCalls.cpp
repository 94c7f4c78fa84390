#include "platform/linux/DBusCalls.h"

#include <gio/gunixfdlist.h>

namespace {

// The failure of a call, named after it.
DBusFailure call_failure(const std::string& call, GError* error)
{
    gchar* remote = error ? g_dbus_error_get_remote_error(error) : nullptr;
    const std::string remote_name = remote ? remote : "";
    g_free(remote);
    return DBusFailure(call + ": " + error_text(error), remote_name);
}

}  // namespace

GObjectPtr<GDBusConnection> connect_to_session_bus(const std::string& address)
{
    GError* error = nullptr;
    gchar* found = address.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                                   : g_strdup(address.c_str());
    if (!found)
        throw DBusFailure("no session bus: " + error_text(error));
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        found,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    const std::string shown = found;
    g_free(found);
    if (!bus)
        throw DBusFailure("cannot connect to the session bus at " + shown + ": " + error_text(error));
    // The process goes on when the bus goes away; calls fail from then on.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return GObjectPtr<GDBusConnection>(bus);
}

GVariantPtr call_method(GDBusConnection* bus, const DBusObject& object, const char* method, GVariant* arguments,
                        std::chrono::milliseconds limit)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, object.service, object.path.c_str(), object.interface, method,
                                                  arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(limit.count()), nullptr, &error);
    if (!reply)
        throw call_failure(std::string(object.interface) + "." + method, error);
    return GVariantPtr(reply);
}

int call_method_for_descriptor(GDBusConnection* bus, const DBusObject& object, const char* method,
                               GVariant* arguments, std::chrono::milliseconds limit)
{
    GError* error = nullptr;
    GUnixFDList* received = nullptr;
    const std::string name = std::string(object.interface) + "." + method;
    const GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus, object.service, object.path.c_str(), object.interface, method, arguments, G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()), nullptr, &received, nullptr, &error));
    if (!reply)
        throw call_failure(name, error);
    const GObjectPtr<GUnixFDList> descriptors(received);
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    const int descriptor = descriptors ? g_unix_fd_list_get(descriptors.get(), index, &error) : -1;
    if (descriptor < 0)
        throw DBusFailure(name + " gave no file descriptor: " + (descriptors ? error_text(error) : "none was sent"));
    return descriptor;
}

ContextThread::ContextThread(GMainContext* context)
    : loop_(g_main_loop_new(context, FALSE)), thread_([this, context] {
          const ThreadDefaultContext in_own_context(context);
          g_main_loop_run(loop_);
      })
{
}

ContextThread::~ContextThread()
{
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
}
