#pragma once

#include "platform/linux/GLibPointers.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

// A failed exchange on D-Bus, with the error's own text, and the D-Bus name of an
// error that the other side sent ("org.freedesktop.DBus.Error.LimitsExceeded").
class DBusFailure : public std::runtime_error {
public:
    explicit DBusFailure(const std::string& text, std::string remote_name = "")
        : std::runtime_error(text), remote_name_(std::move(remote_name))
    {
    }
    const std::string& remote_name() const { return remote_name_; }

private:
    std::string remote_name_;
};

// A connection of its own to the session bus at `address`, or to the bus that the
// environment names when `address` is empty. Objects that live as long as the
// connection (a remote-desktop session) end when it is closed, which a shared
// connection would never be. Throws DBusFailure.
GObjectPtr<GDBusConnection> connect_to_session_bus(const std::string& address = "");

// Where a method is: its service, object and interface.
struct DBusObject {
    const char* service;
    std::string path;
    const char* interface;
};

// Calls a method and waits up to `limit` for its reply; `arguments`, a floating tuple
// or nullptr, is consumed. Throws DBusFailure naming the method when the call fails.
GVariantPtr call_method(GDBusConnection* bus, const DBusObject& object, const char* method, GVariant* arguments,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// A call as `call_method` makes it, of a method that answers with one file descriptor,
// which the caller then owns and must close.
int call_method_for_descriptor(GDBusConnection* bus, const DBusObject& object, const char* method,
                               GVariant* arguments, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Makes `context` the thread's default while it lives, so that the signal
// subscriptions made meanwhile are dispatched in it.
class ThreadDefaultContext {
public:
    explicit ThreadDefaultContext(GMainContext* context) : context_(context)
    {
        g_main_context_push_thread_default(context_);
    }
    ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }
    ThreadDefaultContext(const ThreadDefaultContext&) = delete;
    ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

private:
    GMainContext* context_;
};

// A signal subscription on a connection, given up when it goes.
class SignalSubscription {
public:
    SignalSubscription(GDBusConnection* bus, unsigned id) : bus_(bus), id_(id) {}
    ~SignalSubscription() { g_dbus_connection_signal_unsubscribe(bus_, id_); }
    SignalSubscription(const SignalSubscription&) = delete;
    SignalSubscription& operator=(const SignalSubscription&) = delete;

private:
    GDBusConnection* bus_;
    unsigned id_;
};

// Dispatches what comes to `context` (signals, calls to exported objects) on a thread
// of its own while it lives; once it has gone, nothing is dispatched any more.
class ContextThread {
public:
    explicit ContextThread(GMainContext* context);
    ~ContextThread();
    ContextThread(const ContextThread&) = delete;
    ContextThread& operator=(const ContextThread&) = delete;

private:
    GMainLoop* loop_;
    std::thread thread_;
};
