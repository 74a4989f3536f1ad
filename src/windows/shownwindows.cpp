/*
 * Asks the X server which processes own the shown windows, over the connection Qt already holds.
 * The window list comes first, from the root window's property or else from its children, then one
 * process id is asked for per window. Where many windows are asked about, the requests go out in
 * one loop and the replies are read in a second, in the same order.
 */
#include "windows/shownwindows.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb hands each reply over as a malloc'd block that the caller must free.
template <typename T>
using reply = std::unique_ptr<T, decltype(&std::free)>;

// The 1 asks only for an atom that exists already. XCB_ATOM_NONE then makes the later property
// requests fail, which reads as an empty list or a window without a process id.
xcb_atom_t internatom(xcb_connection_t* connection, const char* name) {
  const reply<xcb_intern_atom_reply_t> answer(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
          nullptr),
      &std::free);
  return answer ? answer->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The windows of the property `atom` of `window`, a list of WINDOW or CARDINAL values.
std::vector<std::uint32_t> listproperty(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t atom, xcb_atom_t type) {
  // The length counts 32-bit units, so at most 4096 windows are read.
  const reply<xcb_get_property_reply_t> answer(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, window, atom, type, 0, 4096), nullptr),
      &std::free);
  // A property that is not set answers with format 0.
  if (!answer || answer->format != 32) {
    return {};
  }
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
  // The length is in bytes: 12 bytes are three windows. The values are copied out because they lie
  // inside the reply, which is freed on return.
  return {values, values + xcb_get_property_value_length(answer.get()) / 4};
}

// The root window's children that are mapped now.
std::vector<std::uint32_t> mappedchildren(xcb_connection_t* connection, xcb_window_t root) {
  const reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
  if (!tree) {
    return {};
  }
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> asked;
  asked.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Sending them together costs about one round trip in all, not one per window.
    asked.push_back(xcb_get_window_attributes(connection, children[i]));
  }
  std::vector<std::uint32_t> mapped;
  for (int i = 0; i < count; ++i) {
    const reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, asked[static_cast<std::size_t>(i)], nullptr),
        &std::free);
    // Viewable means mapped with its ancestors mapped too. A window destroyed since the tree was
    // read gives no reply and is left out.
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      mapped.push_back(children[i]);
    }
  }
  return mapped;
}

}  // namespace

std::optional<std::vector<int>> shownwindowpids() {
  const auto* x11 =
      qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (connection == nullptr) {
    // No value means that windows cannot be asked about; an empty vector means that no window has
    // given a process id.
    return std::nullopt;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen == nullptr) {
    return std::nullopt;
  }
  const xcb_atom_t clientlist = internatom(connection, "_NET_CLIENT_LIST");
  const xcb_atom_t wmpid = internatom(connection, "_NET_WM_PID");
  std::vector<std::uint32_t> windows =
      listproperty(connection, screen->root, clientlist, XCB_ATOM_WINDOW);
  // Also taken when a window manager lists no windows at present.
  if (windows.empty()) {
    windows = mappedchildren(connection, screen->root);
  }
  std::vector<xcb_get_property_cookie_t> asked;
  asked.reserve(windows.size());
  for (const std::uint32_t window : windows) {
    asked.push_back(xcb_get_property(connection, 0, window, wmpid, XCB_ATOM_CARDINAL, 0, 1));
  }
  std::vector<int> pids;
  for (const xcb_get_property_cookie_t& cookie : asked) {
    const reply<xcb_get_property_reply_t> answer(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // Windows without a process id are skipped, and a process with several windows appears several
    // times, so the result does not line up with `windows`.
    if (answer && answer->format == 32 && xcb_get_property_value_length(answer.get()) >= 4) {
      pids.push_back(static_cast<int>(
          *static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()))));
    }
  }
  return pids;
}
