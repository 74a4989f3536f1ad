/* A native stand-in for the emulator that shows a window as an emulator does, for the start's
   busy state. Beside itself it reads "<own path>.conf", two numbers in milliseconds: the delay
   before its window is mapped (negative: it never shows one) and how long it runs in all. Each
   start appends its process id to "<own path>.starts". Its window carries _NET_WM_PID, as every
   toolkit's does. */

#include <unistd.h>
#include <xcb/xcb.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

static void sleepms(long ms) {
  const timespec span{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&span, NULL);
}

static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
  free(reply);
  return value;
}

int main(void) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 16);
  if (length <= 0) {
    return 2;
  }
  self[length] = '\0';
  char path[4096 + 16];
  long delay = 0;
  long lifetime = 0;
  snprintf(path, sizeof path, "%s.conf", self);
  FILE* conf = fopen(path, "r");
  if (!conf || fscanf(conf, "%ld %ld", &delay, &lifetime) != 2) {
    return 2;
  }
  fclose(conf);
  snprintf(path, sizeof path, "%s.starts", self);
  FILE* starts = fopen(path, "a");
  if (!starts) {
    return 2;
  }
  fprintf(starts, "%ld\n", (long)getpid());
  fclose(starts);

  xcb_connection_t* connection = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(connection)) {
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 64, 64, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, NULL);
  const uint32_t pid = (uint32_t)getpid();
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_flush(connection);
  if (delay >= 0) {
    sleepms(delay);
    xcb_map_window(connection, window);
    xcb_flush(connection);
  }
  sleepms(lifetime - (delay > 0 ? delay : 0));
  xcb_disconnect(connection);
  return 0;
}
