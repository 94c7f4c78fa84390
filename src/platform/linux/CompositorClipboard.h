#pragma once

#include "Input.h"
#include "platform/linux/DBusCalls.h"
#include "platform/linux/GLibPointers.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A failure of the clipboard itself, rather than of the desktop's session.
class ClipboardError : public InputError {
public:
    using InputError::InputError;
};

// The desktop's clipboard through the compositor's own remote-desktop interface, for
// typing by paste what no key of the keyboard layout types. GNOME's compositor
// (mutter) offers it; the desktop portal of Debian 12 has no clipboard, and other
// compositors have neither.
//
// A session of the compositor's of its own, never started (it drives no device), with
// its clipboard on. A thread of its own answers the desktop's requests for what this
// session offers: the text being pasted, and then the content that the clipboard held
// before, offered again until someone else copies. Every failure throws
// ClipboardError with a text that says what went wrong.
class CompositorClipboard {
public:
    // The most that is kept of what the clipboard held, all its types together: a paste
    // over more than that would lose it, and is refused.
    static constexpr std::size_t MOST_KEPT_BYTES = 16 * 1024 * 1024;

    // Throws InputError where the compositor has no such interface.
    CompositorClipboard();
    CompositorClipboard(const CompositorClipboard&) = delete;
    CompositorClipboard& operator=(const CompositorClipboard&) = delete;

    // Keeps what the clipboard holds, offers `text` in its place, runs `press_paste`
    // (which presses the paste keys), lets the focused program take the text, and
    // offers the kept content again. When what the clipboard holds cannot be kept
    // whole, throws before anything is offered or pressed. Not for two threads at once.
    void paste(const std::string& text, const std::function<void()>& press_paste);

private:
    // What the clipboard holds, by type.
    using Content = std::map<std::string, std::string>;

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                          GVariant* parameters, gpointer self);
    void on_owner_changed(GVariant* options);
    void on_transfer(const std::string& type, std::uint32_t serial);
    // Reads every type of what another program offers now.
    Content read_offer(const std::vector<std::string>& types);
    // What the clipboard holds as `type`, to be read from the descriptor given.
    int open_type(const std::string& type, std::chrono::steady_clock::time_point deadline);
    void offer(const std::vector<std::string>& types);
    // Waits until the compositor has told of an owner change after the `seen`th one.
    void wait_for_owner_change(std::unique_lock<std::mutex>& lock, std::uint64_t seen);

    GMainContextPtr context_;
    // The session ends with the connection; what it offered goes with it.
    GObjectPtr<GDBusConnection> bus_;
    std::string session_;
    std::unique_ptr<SignalSubscription> subscription_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // The clipboard as the compositor last told of it.
    std::vector<std::string> offered_types_;
    bool session_owns_ = false;
    std::uint64_t owner_changes_ = 0;
    // What this session offers: while a paste runs the text, afterwards the kept content.
    std::string pasted_text_;
    bool pasting_ = false;
    Content kept_;
    // Reads of what this session offers: asked for, and answered.
    std::uint64_t transfers_asked_ = 0;
    std::uint64_t transfers_served_ = 0;
    // Last, so that it stops first: its handlers use all of the above.
    std::unique_ptr<ContextThread> dispatcher_;
};
