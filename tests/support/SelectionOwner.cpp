// An X client that owns the primary selection and answers requests for it
// the way a test needs, including the ways that must not hold up a reader:
//
//   quillmere_selection_owner silent              never answers
//   quillmere_selection_owner trickle SECONDS TEXT  INCR, one byte every SECONDS
//   quillmere_selection_owner huge MEGABYTES        INCR, as many megabytes of 'a'
//   quillmere_selection_owner text TEXT [CHUNK]     TEXT at once, or by INCR in CHUNK-byte pieces
//
// It prints "ready" once it owns the selection and serves until killed.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

namespace {

xcb_atom_t Intern(xcb_connection_t* c, std::string_view name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

void Notify(xcb_connection_t* c, const xcb_selection_request_event_t& request, xcb_atom_t property) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::string text;
  std::size_t chunk = 0, total = 0;
  unsigned pause = 0;
  if (mode == "trickle" && argc == 4) {
    pause = static_cast<unsigned>(std::atoi(argv[2]));
    text = argv[3];
    chunk = 1;
    total = text.size();
  } else if (mode == "huge" && argc == 3) {
    total = static_cast<std::size_t>(std::atoll(argv[2])) << 20;
    chunk = 256 << 10;
  } else if (mode == "text" && (argc == 3 || argc == 4)) {
    text = argv[2];
    chunk = argc == 4 ? static_cast<std::size_t>(std::atoll(argv[3])) : 0;
    total = text.size();
  } else if (mode != "silent") {
    std::fprintf(stderr, "usage: %s silent | trickle SECONDS TEXT | huge MEGABYTES | text TEXT [CHUNK]\n", argv[0]);
    return 2;
  }

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t utf8 = Intern(c, "UTF8_STRING"), incr = Intern(c, "INCR");
  xcb_set_selection_owner(c, window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr);
  if (!owner || owner->owner != window) return 1;
  std::free(owner);
  std::printf("ready\n");
  std::fflush(stdout);

  // The transfer under way: where it goes and how far it got.
  xcb_window_t to = 0;
  xcb_atom_t into = 0;
  std::size_t sent = 0;
  const auto piece = [&](std::size_t n) {
    std::string bytes = text.empty() ? std::string(n, 'a') : text.substr(sent, n);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, into, utf8, 8, static_cast<uint32_t>(bytes.size()),
                        bytes.data());
    sent += bytes.size();
  };
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    switch (event->response_type & 0x7F) {
      case XCB_SELECTION_REQUEST: {
        const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
        if (mode == "silent") break;
        if (request.target != utf8) {
          Notify(c, request, XCB_ATOM_NONE);
        } else if (chunk == 0) {
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, utf8, 8,
                              static_cast<uint32_t>(text.size()), text.data());
          Notify(c, request, request.property);
        } else {
          // Each piece follows the reader's deletion of the one before.
          to = request.requestor, into = request.property, sent = 0;
          const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(c, to, XCB_CW_EVENT_MASK, &mask);
          const auto size = static_cast<uint32_t>(total);
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, into, incr, 32, 1, &size);
          Notify(c, request, into);
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto& change = *reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (!to || change.window != to || change.atom != into || change.state != XCB_PROPERTY_DELETE) break;
        if (sent >= total) {
          piece(0);  // the empty piece ends the transfer
          to = 0;
          break;
        }
        if (pause) ::sleep(pause);
        piece(std::min(chunk, total - sent));
        break;
      }
      default:
        break;
    }
    std::free(event);
    xcb_flush(c);
  }
  return 0;
}
