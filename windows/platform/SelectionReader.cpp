/*
 * Fetches the selected text on one of two paths. Under xcb, read() starts a thread for the call,
 * and ReadX11() opens its own X connection, asks the selection's owner to put the text into a
 * property of a hidden window, and collects it there, in pieces if the owner sends it so.
 * Elsewhere QClipboard is read on the calling thread. Both paths post the result to this object's
 * event loop, so `done` never runs inside read(). One deadline, set when read() is called, covers
 * all the waits for the owner together.
 */
#include "windows/platform/SelectionReader.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "core/ByteText.h"

namespace quillmere::windows::platform {
namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Owned<T> Own(T* p) {
  return Owned<T>(p, &std::free);
}

// Sends the request without waiting; Atom() fetches the answer. The 0 has the server create a name
// it does not know yet.
xcb_intern_atom_cookie_t AskAtom(xcb_connection_t* c, std::string_view name) {
  return xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data());
}

xcb_atom_t Atom(xcb_connection_t* c, xcb_intern_atom_cookie_t asked) {
  const Owned<xcb_intern_atom_reply_t> reply = Own(xcb_intern_atom_reply(c, asked, nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The next event that `wanted` accepts, or none once the deadline passed or
// the connection failed.
template <typename Wanted>
Owned<xcb_generic_event_t> WaitFor(xcb_connection_t* c, Clock::time_point deadline, Wanted wanted) {
  for (;;) {
    // Events already received are looked at before any waiting; those not wanted are freed and
    // lost, so a caller must not need them later.
    while (Owned<xcb_generic_event_t> event = Own(xcb_poll_for_event(c)))
      if (wanted(*event)) return event;
    // A broken connection brings no more events, and its descriptor could make poll() return at
    // once again and again.
    if (xcb_connection_has_error(c)) break;
    // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as over.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    // A timeout or an interrupted poll needs no handling: the next round looks for events and at
    // the deadline again.
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left));
  }
  return Own<xcb_generic_event_t>(nullptr);
}

// A Latin-1 byte is the number of its character, 0xE9 being U+00E9. The cast keeps bytes from 0x80
// up from turning negative where char is signed.
std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

// A connection with an unmapped window of its own that receives the selection.
struct Requestor {
  xcb_connection_t* c;
  xcb_window_t window = 0;
  // xcb_connect() gives a connection object even when it fails, so disconnecting is due on every
  // way out of ReadX11(), the early returns included.
  ~Requestor() {
    if (window) xcb_destroy_window(c, window);
    xcb_flush(c);
    xcb_disconnect(c);
  }
};

}  // namespace

SelectionReader::SelectionReader(std::size_t maxBytes, QObject* parent) : QObject(parent), maxBytes_(maxBytes) {}

SelectionReader::~SelectionReader() = default;  // the threads are joined

void SelectionReader::read(std::function<void(const Selection&)> done) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data =
        clipboard->mimeData(clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
    Selection s;
    const QByteArray text = data && data->hasText() ? data->text().toUtf8() : QByteArray();
    // The limit counts UTF-8 bytes, not characters: a Bengali letter takes three.
    s.outcome = text.isEmpty()                                      ? Outcome::Nothing
                : static_cast<std::size_t>(text.size()) > maxBytes_ ? Outcome::TooLarge
                                                                    : Outcome::Text;
    if (s.outcome == Outcome::Text) s.text = text.toStdString();
    QMetaObject::invokeMethod(
        this, [done = std::move(done), s] { done(s); }, Qt::QueuedConnection);
    return;
  }
  // Erasing an entry joins its thread. The flag is set as the thread's last step, so that join
  // hardly waits; reads still under way are kept, and several may overlap.
  std::erase_if(reads_, [](const Read& r) { return r.done->load(); });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // Taken before the thread starts, so that its start counts too.
  const Clock::time_point deadline = Clock::now() + kDeadline;
  // `this` stays valid in the thread, because the destructor joins the threads in reads_ before
  // the QObject part is destroyed.
  std::jthread thread([this, done = std::move(done), finished, deadline, max = maxBytes_] {
    const Selection s = ReadX11(nullptr, max, deadline);
    // Run by the event loop, where a reader that went drops it.
    QMetaObject::invokeMethod(
        this, [done, s] { done(s); }, Qt::QueuedConnection);
    finished->store(true);
  });
  reads_.push_back({std::move(finished), std::move(thread)});
}

SelectionReader::Selection SelectionReader::ReadX11(const char* display, std::size_t maxBytes,
                                                    Clock::time_point deadline) {
  Selection result;
  Requestor r{xcb_connect(display, nullptr)};
  if (xcb_connection_has_error(r.c)) return result;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(r.c)).data;
  if (!screen) return result;
  r.window = xcb_generate_id(r.c);
  // Chosen when the window is created, so that no piece of an INCR transfer can arrive unnoticed.
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(r.c, XCB_COPY_FROM_PARENT, r.window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  // Asked together: one round trip.
  const xcb_intern_atom_cookie_t asked[] = {AskAtom(r.c, "UTF8_STRING"), AskAtom(r.c, "INCR"),
                                            AskAtom(r.c, "QUILLMERE_SELECTION")};
  const xcb_atom_t utf8 = Atom(r.c, asked[0]), incr = Atom(r.c, asked[1]), property = Atom(r.c, asked[2]);

  // Asks for UTF-8 text, then for Latin-1 text when the owner has none.
  xcb_atom_t target = XCB_ATOM_NONE;
  // A refusal comes as a notify without a property, and the next target is tried. With no owner
  // the server itself answers so, both times, and the outcome stays Nothing.
  for (const xcb_atom_t asked : {utf8, xcb_atom_t(XCB_ATOM_STRING)}) {
    xcb_convert_selection(r.c, r.window, XCB_ATOM_PRIMARY, asked, property, XCB_CURRENT_TIME);
    xcb_flush(r.c);
    // The mask takes off the top bit, which marks an event sent by another client, as the owner's
    // answer is.
    const Owned<xcb_generic_event_t> notify = WaitFor(r.c, deadline, [&](const xcb_generic_event_t& e) {
      return (e.response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
             reinterpret_cast<const xcb_selection_notify_event_t&>(e).requestor == r.window;
    });
    if (!notify) {
      result.outcome = Outcome::NoAnswer;
      return result;
    }
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get())->property != XCB_ATOM_NONE) {
      target = asked;
      break;
    }
  }
  if (target == XCB_ATOM_NONE) return result;  // no owner, or no text

  // A property of up to the limit and a little more, to tell a larger one.
  const uint32_t longs = static_cast<uint32_t>(maxBytes / 4 + 2);
  // The 1 deletes the property once it is read to its end. A limit of 1000 asks for 252 longs, or
  // 1008 bytes, so a value too large shows either in its length or in bytes_after.
  const auto get = [&] {
    return Own(
        xcb_get_property_reply(r.c, xcb_get_property(r.c, 1, r.window, property, XCB_ATOM_ANY, 0, longs), nullptr));
  };
  Owned<xcb_get_property_reply_t> reply = get();
  if (!reply) return result;
  std::string bytes;
  if (reply->type == incr) {
    // Deleting the property (done by reading it) asks for the first piece;
    // each piece comes as a new value of it, and an empty one ends them.
    if (xcb_get_property_value_length(reply.get()) >= 4) {
      // The announced size is only a lower bound: a large one ends the read early, a small one
      // proves nothing, and the pieces are counted as well.
      uint32_t announced = 0;
      std::memcpy(&announced, xcb_get_property_value(reply.get()), 4);
      if (announced > maxBytes) result.outcome = Outcome::TooLarge;
    }
    while (result.outcome != Outcome::TooLarge) {
      // Deleting the property raises an event too, hence the test for a new value. The event for
      // the INCR value itself came before the owner's notify and was dropped while waiting for
      // that.
      const Owned<xcb_generic_event_t> event = WaitFor(r.c, deadline, [&](const xcb_generic_event_t& e) {
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
        return (e.response_type & 0x7F) == XCB_PROPERTY_NOTIFY && p.window == r.window && p.atom == property &&
               p.state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!event) {
        result.outcome = Outcome::NoAnswer;
        return result;
      }
      reply = get();
      if (!reply) return result;
      const int length = xcb_get_property_value_length(reply.get());
      if (length == 0) break;
      // Checked before appending, so the text held never passes the limit: with a limit of 1000
      // and 900 bytes held, a piece of 200 ends the read.
      if (reply->bytes_after > 0 || bytes.size() + static_cast<std::size_t>(length) > maxBytes) {
        result.outcome = Outcome::TooLarge;
        break;
      }
      bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
    }
  } else {
    const int length = xcb_get_property_value_length(reply.get());
    if (reply->bytes_after > 0 || static_cast<std::size_t>(length) > maxBytes)
      result.outcome = Outcome::TooLarge;
    else
      bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
  }
  if (result.outcome == Outcome::TooLarge) {
    // What was not read stays with the server otherwise.
    xcb_delete_property(r.c, r.window, property);
    return result;
  }
  if (bytes.empty()) return result;
  result.outcome = Outcome::Text;
  // The limit was applied to the bytes received; a Latin-1 character above 0x7F grows to two bytes
  // here.
  result.text = target == utf8 ? std::move(bytes) : Latin1ToUtf8(bytes);
  return result;
}

}  // namespace quillmere::windows::platform
