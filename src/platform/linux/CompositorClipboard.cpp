#include "platform/linux/CompositorClipboard.h"

#include "Input.h"
#include "Log.h"
#include "platform/linux/DBusCalls.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const COMPOSITOR = "org.gnome.Mutter.RemoteDesktop";
const DBusObject REMOTE_DESKTOP{COMPOSITOR, "/org/gnome/Mutter/RemoteDesktop", COMPOSITOR};
const char* const SESSION_INTERFACE = "org.gnome.Mutter.RemoteDesktop.Session";

// The types under which the pasted text is offered: the Wayland name first, then the
// names that programs running through Xwayland ask for.
const std::vector<std::string> TEXT_TYPES = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
// Names that X11 programs list among their types, which describe the offer rather
// than hold content; Xwayland answers them itself.
const std::vector<std::string> X11_META_TYPES = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE"};

// How long reading what the clipboard holds may take, all types together: a program
// that offers content and never gives it does not hold up the keys.
constexpr auto READ_LIMIT = 2s;
// How long a program that asked for the offered content may take to read it.
constexpr auto WRITE_LIMIT = 2s;
// How long the compositor may take to tell of the new offer, and the focused program
// to ask for the text after the paste keys; one that does not paste with them never asks.
constexpr auto OFFER_LIMIT = 1s;
constexpr auto PASTE_LIMIT = 1s;
// The compositor's clipboard manager reads every new offer at once, to keep a copy:
// that read comes before the paste keys, and is not the paste.
constexpr auto MANAGER_COPY_LIMIT = 200ms;
// A program may ask again, once for each type it tries: the text stays offered this
// long after the first answer.
constexpr auto AFTER_FIRST_ANSWER = 100ms;

bool is_text_type(const std::string& type)
{
    return std::find(TEXT_TYPES.begin(), TEXT_TYPES.end(), type) != TEXT_TYPES.end();
}

// The compositor gives the types as an array, or as an array in a tuple.
std::vector<std::string> offered_types(GVariant* options)
{
    std::vector<std::string> types;
    GVariantPtr value(g_variant_lookup_value(options, "mime-types", nullptr));
    if (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(as)")))
        value.reset(g_variant_get_child_value(value.get(), 0));
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("as")))
        return types;
    GVariantIter iterator;
    const gchar* type = nullptr;
    g_variant_iter_init(&iterator, value.get());
    while (g_variant_iter_next(&iterator, "&s", &type))
        types.emplace_back(type);
    return types;
}

// Waits until `descriptor` is ready for `events`, or `deadline` passes: false then.
bool ready_before(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            return false;
        pollfd ready{descriptor, events, 0};
        const int result = poll(&ready, 1, static_cast<int>(left.count()));
        if (result > 0)
            return true;
        if (result < 0 && errno != EINTR)
            return false;
    }
}

// Reads until the writer closes: the content, or an error that says why there is none.
std::string read_all(int descriptor, Clock::time_point deadline, std::size_t most)
{
    std::string content;
    char buffer[65536];
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    for (;;) {
        if (!ready_before(descriptor, POLLIN, deadline))
            throw ClipboardError("the program that holds the clipboard did not give its content in time");
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got == 0)
            return content;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw ClipboardError(std::string("cannot read the clipboard's content: ") + std::strerror(errno));
        }
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > most)
            throw ClipboardError("the clipboard holds more than " +
                                 std::to_string(CompositorClipboard::MOST_KEPT_BYTES / (1024 * 1024)) + " MiB");
    }
}

bool write_all(int descriptor, const std::string& content, Clock::time_point deadline)
{
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    while (written < content.size()) {
        if (!ready_before(descriptor, POLLOUT, deadline))
            return false;
        const ssize_t put = write(descriptor, content.data() + written, content.size() - written);
        if (put < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (put > 0)
            written += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

CompositorClipboard::CompositorClipboard() : context_(g_main_context_new())
{
    try {
        bus_ = connect_to_session_bus();
        const GVariantPtr created = call_method(bus_.get(), REMOTE_DESKTOP, "CreateSession", nullptr);
        const gchar* path = nullptr;
        g_variant_get(created.get(), "(&o)", &path);
        session_ = path;
    } catch (const DBusFailure& failure) {
        throw InputError(std::string("the compositor offers no clipboard to remote input: ") + failure.what());
    }
    {
        // The compositor tells of the clipboard's owner at once when the clipboard is
        // turned on: the subscription comes first.
        const ThreadDefaultContext in_own_context(context_.get());
        subscription_ = std::make_unique<SignalSubscription>(
            bus_.get(), g_dbus_connection_signal_subscribe(bus_.get(), COMPOSITOR, SESSION_INTERFACE, nullptr,
                                                           session_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &CompositorClipboard::on_signal, this, nullptr));
    }
    try {
        call_method(bus_.get(), {COMPOSITOR, session_, SESSION_INTERFACE}, "EnableClipboard", g_variant_new("(a{sv})", nullptr));
    } catch (const DBusFailure& failure) {
        throw InputError(std::string("the compositor's clipboard cannot be used: ") + failure.what());
    }
    dispatcher_ = std::make_unique<ContextThread>(context_.get());
}

void CompositorClipboard::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GVariant* parameters, gpointer self)
{
    auto* clipboard = static_cast<CompositorClipboard*>(self);
    const std::string signal = name;
    if (signal == "SelectionOwnerChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(a{sv})"))) {
        const GVariantPtr options(g_variant_get_child_value(parameters, 0));
        clipboard->on_owner_changed(options.get());
    } else if (signal == "SelectionTransfer" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(su)"))) {
        const gchar* type = nullptr;
        guint32 serial = 0;
        g_variant_get(parameters, "(&su)", &type, &serial);
        clipboard->on_transfer(type, serial);
    }
}

void CompositorClipboard::on_owner_changed(GVariant* options)
{
    gboolean owns = FALSE;
    g_variant_lookup(options, "session-is-owner", "b", &owns);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        offered_types_ = offered_types(options);
        session_owns_ = owns;
        ++owner_changes_;
        // Someone has copied since: what was kept is theirs to offer no more.
        if (!owns && !pasting_)
            kept_.clear();
    }
    changed_.notify_all();
}

void CompositorClipboard::on_transfer(const std::string& type, std::uint32_t serial)
{
    std::string content;
    bool have = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++transfers_asked_;
        if (pasting_ && is_text_type(type)) {
            content = pasted_text_;
            have = true;
        } else if (const auto kept = kept_.find(type); !pasting_ && kept != kept_.end()) {
            content = kept->second;
            have = true;
        }
    }
    bool written = false;
    const DBusObject session{COMPOSITOR, session_, SESSION_INTERFACE};
    try {
        if (have) {
            const int descriptor = call_method_for_descriptor(bus_.get(), session, "SelectionWrite", g_variant_new("(u)", serial));
            written = write_all(descriptor, content, Clock::now() + WRITE_LIMIT);
            close(descriptor);
        }
        call_method(bus_.get(), session, "SelectionWriteDone", g_variant_new("(ub)", serial, written));
    } catch (const DBusFailure& failure) {
        log_line(std::string("cannot give the clipboard's content to the program that pastes: ") + failure.what());
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++transfers_served_;
    }
    changed_.notify_all();
}

int CompositorClipboard::open_type(const std::string& type, Clock::time_point deadline)
{
    for (;;) {
        try {
            return call_method_for_descriptor(bus_.get(), {COMPOSITOR, session_, SESSION_INTERFACE}, "SelectionRead",
                                              g_variant_new("(s)", type.c_str()));
        } catch (const DBusFailure& failure) {
            // The compositor finishes a read a moment after the reader has seen its
            // end, and takes one read at a time: the next one waits for that moment.
            if (failure.remote_name() != "org.freedesktop.DBus.Error.LimitsExceeded" || Clock::now() >= deadline)
                throw ClipboardError(std::string("cannot read the clipboard: ") + failure.what());
        }
        std::this_thread::sleep_for(5ms);
    }
}

CompositorClipboard::Content CompositorClipboard::read_offer(const std::vector<std::string>& types)
{
    Content content;
    std::size_t total = 0;
    const auto deadline = Clock::now() + READ_LIMIT;
    for (const std::string& type : types) {
        if (std::find(X11_META_TYPES.begin(), X11_META_TYPES.end(), type) != X11_META_TYPES.end())
            continue;
        const int descriptor = open_type(type, deadline);
        try {
            content[type] = read_all(descriptor, deadline, MOST_KEPT_BYTES - total);
        } catch (const ClipboardError&) {
            close(descriptor);
            throw;
        }
        close(descriptor);
        total += content[type].size();
    }
    return content;
}

void CompositorClipboard::offer(const std::vector<std::string>& types)
{
    // No types at all is no offer: the clipboard is left to the compositor.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    if (!types.empty()) {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE_STRING_ARRAY);
        for (const std::string& type : types)
            g_variant_builder_add(&names, "s", type.c_str());
        g_variant_builder_add(&options, "{sv}", "mime-types", g_variant_builder_end(&names));
    }
    try {
        call_method(bus_.get(), {COMPOSITOR, session_, SESSION_INTERFACE}, "SetSelection", g_variant_new("(a{sv})", &options));
    } catch (const DBusFailure& failure) {
        throw ClipboardError(std::string("cannot offer the clipboard's content: ") + failure.what());
    }
}

void CompositorClipboard::wait_for_owner_change(std::unique_lock<std::mutex>& lock, std::uint64_t seen)
{
    changed_.wait_for(lock, OFFER_LIMIT, [&] { return owner_changes_ > seen && session_owns_; });
}

void CompositorClipboard::paste(const std::string& text, const std::function<void()>& press_paste)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!session_owns_) {
        const std::vector<std::string> types = offered_types_;
        lock.unlock();
        Content kept = read_offer(types);
        lock.lock();
        kept_ = std::move(kept);
    }
    std::vector<std::string> kept_types;
    for (const auto& [type, content] : kept_)
        kept_types.push_back(type);
    pasting_ = true;
    pasted_text_ = text;
    const std::uint64_t seen = owner_changes_;
    lock.unlock();

    // Whatever happens from here on, the kept content is offered again.
    struct OfferKeptAtEnd {
        CompositorClipboard& clipboard;
        const std::vector<std::string>& types;
        ~OfferKeptAtEnd()
        {
            {
                std::lock_guard<std::mutex> lock(clipboard.mutex_);
                clipboard.pasting_ = false;
                clipboard.pasted_text_.clear();
            }
            try {
                clipboard.offer(types);
            } catch (const ClipboardError& error) {
                log_line(std::string("the clipboard's former content could not be put back: ") + error.what());
            }
        }
    } offer_kept_at_end{*this, kept_types};

    lock.lock();
    const std::uint64_t asked_before_offer = transfers_asked_;
    lock.unlock();
    offer(TEXT_TYPES);
    lock.lock();
    wait_for_owner_change(lock, seen);
    changed_.wait_for(lock, MANAGER_COPY_LIMIT, [&] { return transfers_asked_ > asked_before_offer; });
    const std::uint64_t asked = transfers_asked_;
    lock.unlock();
    press_paste();
    lock.lock();
    // Taken once a read asked for after the keys has been answered, with every other.
    const bool taken = changed_.wait_for(
        lock, PASTE_LIMIT, [&] { return transfers_asked_ > asked && transfers_served_ == transfers_asked_; });
    // Unlocked before the kept content is offered again, which takes the lock.
    lock.unlock();
    if (taken)
        std::this_thread::sleep_for(AFTER_FIRST_ANSWER);
}
